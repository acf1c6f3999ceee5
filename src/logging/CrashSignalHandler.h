#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The half of the crash reporter that runs inside a fatal-signal or terminate handler. A
// handler may interrupt any thread anywhere (in the allocator, holding the logger's lock),
// so nothing in here allocates, locks or touches Qt once the handlers are set: the report
// is formatted into fixed buffers and written with plain system calls. CrashReporter is the
// other half and prepares everything the handlers need.
namespace CrashSignalHandler {

// Lines of the log a report carries, the handler's own "Received signal" line included.
inline constexpr int RecentLogLimit = 100;

// What the handlers write, prepared outside them.
struct Setup {
    std::string pendingPath; // the JSON report
    std::string textPath;    // the text report
    std::string appVersion;
    std::string osVersion;
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildNumber;
    std::string physicalMemory;
    std::string processorCount;
    std::string activeProcessorCount;
    std::string logFile; // the day's log file; empty when there is none
    int textLogLineCount = 0;
};

// Called by the terminate handler with the exception in flight; it writes the report.
using ExceptionReporter = void (*)(std::exception_ptr);

// Sets the handlers of the fatal signals (on an alternate stack of the calling thread) and
// the terminate handler. A later call, after disable(), replaces what the first prepared.
void install(const Setup &setup, ExceptionReporter reportException);
// After this the handlers write nothing; the process still ends by its signal.
void disable();
// Whether a handler is writing a report at this moment.
bool isHandling();
// The newest log lines (oldest first) for the next report, and the local time's offset for
// the handler's own line. Lines beyond the buffer's room are dropped oldest first.
void publishRecentLines(std::span<const std::string_view> lines, long utcOffsetSeconds);

// Formatting shared with the Qt side; each writes at most 64 bytes to `out`.
std::size_t signalName(int signal, char *out);
std::size_t memoryText(unsigned long long bytes, char *out);
// VmRSS of /proc/self/status in bytes.
bool residentBytes(unsigned long long *bytes);
// Writes `size` bytes to a 0600 file beside `path` and renames it over `path`, so a reader
// sees the old file or the new one. Returns 0 or the errno of the first failure.
int writeFileAtomically(const char *path, const char *data, std::size_t size);

} // namespace CrashSignalHandler
