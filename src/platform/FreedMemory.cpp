#include "platform/FreedMemory.h"

#include "platform/MainThread.h"

#include <malloc.h>

void FreedMemory::returnToSystemSoon()
{
    MainThread::post([] { ::malloc_trim(0); });
}
