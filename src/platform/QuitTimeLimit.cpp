#include "platform/QuitTimeLimit.h"

#include <csignal>

#include <unistd.h>

namespace {

void endNow(int)
{
    // Only what a signal handler may call.
    static const char message[] = "velmora: work still running when the time for Quit had passed was left "
                                  "(a file system that does not answer?); the program ends now\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(0);
}

} // namespace

namespace QuitTimeLimit {

void start(unsigned seconds)
{
    struct sigaction action {};
    action.sa_handler = endNow;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(seconds);
}

} // namespace QuitTimeLimit
