#pragma once

#include <QStringList>

// velmora-bench sftp-get HOST PORT USER REMOTE LOCAL / sftp-put HOST PORT USER LOCAL REMOTE:
// one transfer through the session manager (a local folder goes up whole, as the browser sends
// one), the password from VELMORA_BENCH_PASSWORD and the host key checked against
// ~/.ssh/known_hosts as in the program. Prints files, bytes and seconds (connecting not
// counted). `args` are the five arguments after the command.
int runSftpGetBench(const QStringList &args);
int runSftpPutBench(const QStringList &args);
// velmora-bench sftp-list HOST PORT USER REMOTE_DIR: one listing as the browser makes it
// (listing, sort, rows to the table's model, the first screenful of cells); prints the times.
int runSftpListBench(const QStringList &args);
