// Stands for another copy of the program whose session has an upload under way: it marks a
// session of its own as alive, notes the temporary file given as its second argument for the
// login given as its first, says "noted" and waits until it is killed.
#include "sftp/SFTPPartialUploads.h"
#include "sftp/SFTPSessionLock.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const SFTPSessionLock alive;
    if (!alive.isHeld())
        return 3;
    SFTPPartialUploads::remember({QString::fromUtf8(argv[1]), alive.id()}, QByteArray(argv[2]));
    std::fputs("noted\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
