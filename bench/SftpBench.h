#pragma once

#include <QStringList>

// velmora-bench sftp-get HOST PORT USER REMOTE LOCAL / sftp-put HOST PORT USER LOCAL REMOTE:
// one transfer through the session manager, the password from VELMORA_BENCH_PASSWORD and the
// host key checked against ~/.ssh/known_hosts as in the program. Prints bytes and seconds
// (connecting not counted). `args` are the five arguments after the command.
int runSftpGetBench(const QStringList &args);
int runSftpPutBench(const QStringList &args);
