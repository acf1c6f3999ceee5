#include "platform/FreedMemory.h"

#include "platform/MainThread.h"

#include <QThreadPool>

#include <malloc.h>

namespace FreedMemory {

void giveBack()
{
    // Every arena: the listing's sort runs on threads of their own.
    ::malloc_trim(0);
}

void giveBackAfterLargeWork(std::size_t count)
{
    if (count < 10000)
        return;
    QThreadPool::globalInstance()->start([] { giveBack(); });
}

void giveBackAfterWindowCloses()
{
    MainThread::post([] { QThreadPool::globalInstance()->start([] { giveBack(); }); });
}

} // namespace FreedMemory
