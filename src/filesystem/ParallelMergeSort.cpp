#include "filesystem/ParallelMergeSort.h"

#include <QThreadPool>

QThreadPool *ParallelMergeSort::pool()
{
    // Never deleted: idle threads need no orderly end at exit.
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}
