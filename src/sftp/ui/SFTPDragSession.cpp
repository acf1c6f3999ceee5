#include "sftp/ui/SFTPDragSession.h"

SFTPDragSession &SFTPDragSession::shared()
{
    static SFTPDragSession session;
    return session;
}
