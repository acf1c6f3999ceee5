#pragma once

#include <QByteArray>

// The remote entries this program is dragging right now. A drop of "com.velmora.sftp-file"
// data is taken only while it matches, so another application cannot hand a local pane remote
// paths to download. The application delegate owns the one session every window's browsers
// and panes share (a drag may end in another window); it outlives them all. GUI thread only.
class SFTPDragSession
{
public:
    void begin(const QByteArray &payload) { m_payload = payload; }
    void end() { m_payload.clear(); }
    bool isCurrent(const QByteArray &payload) const { return !m_payload.isEmpty() && payload == m_payload; }

private:
    QByteArray m_payload;
};
