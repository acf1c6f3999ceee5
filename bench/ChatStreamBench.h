#pragma once

#include <QStringList>

// velmora-bench chat-stream [CHARS] [PIECES_PER_SECOND]: a reply of CHARS characters (12000 unless
// given) streamed in pieces of four characters at the given rate (200 a second, a fast on-device
// model, unless given; 0: as fast as they come) into the AI sidebar's chat and into the assistant
// window. For each, and for an idle event loop beside them: how long the reply took, how often a
// 2 ms timer got its turn and the longest the event loop was kept from it.
int runChatStreamBench(const QStringList &args);
