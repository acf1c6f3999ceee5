#include "lm/ThreadPool.h"

#include <chrono>
#include <cstdlib>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LM_PAUSE() _mm_pause()
#else
#define LM_PAUSE() ((void)0)
#endif

namespace lm {

namespace {

thread_local bool insidePoolTask = false;

constexpr int FieldBits = 20;
constexpr uint64_t FieldMask = (uint64_t(1) << FieldBits) - 1;
// Room above the count for the claims that find a loop's tasks all taken.
constexpr int MaxTasks = int(FieldMask) - 4096;

uint64_t loopOf(uint64_t state)
{
    return state >> (2 * FieldBits);
}

// Workers keep polling this long after a loop before they sleep: generating one token runs a
// hundred or more short loops back to back, and waking a sleeping thread costs more than one of them.
// After the first stretch they poll between yields, so that on a busy machine a thread that holds
// a task (and that everybody waits for) gets the core sooner.
constexpr auto SpinTime = std::chrono::microseconds(2000);
constexpr auto PauseTime = std::chrono::microseconds(50);

void waitBriefly(std::chrono::steady_clock::duration waited)
{
    if (waited < PauseTime) {
        for (int i = 0; i < 16; ++i)
            LM_PAUSE();
    } else {
        sched_yield();
    }
}

int defaultThreadCount()
{
    if (const char *env = std::getenv("VELMORA_LM_THREADS")) {
        const int n = std::atoi(env);
        if (n > 0 && n <= 1024)
            return n;
    }
    // The processors this process may run on (a container or taskset may allow fewer than the machine has).
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : int(hw);
}

} // namespace

ThreadPool &ThreadPool::shared()
{
    static ThreadPool pool(defaultThreadCount());
    return pool;
}

ThreadPool::ThreadPool(int threadCount)
{
    for (int i = 1; i < threadCount; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_sleepMutex);
        m_stop.store(true);
    }
    m_wake.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void ThreadPool::runTasks()
{
    insidePoolTask = true;
    // A claim is one atomic add to the state, which returns the loop it was made in. A loop cannot
    // end while a task of it is claimed and not yet counted as done, so the tasks counted here all
    // belong to that loop, and its m_task stays valid until they are counted. Claims past the end
    // only raise the next-task field a little beyond the count (once per thread and loop).
    int done = 0;
    for (;;) {
        const uint64_t state = m_state.fetch_add(1, std::memory_order_acq_rel);
        const uint64_t index = state & FieldMask;
        const uint64_t count = (state >> FieldBits) & FieldMask;
        if (index >= count)
            break;
        (*m_task)(int(index));
        ++done;
    }
    if (done > 0)
        m_done.fetch_add(done, std::memory_order_acq_rel);
    insidePoolTask = false;
}

void ThreadPool::workerLoop()
{
    uint64_t seen = 0;
    for (;;) {
        auto spinStart = std::chrono::steady_clock::now();
        int polls = 0;
        auto waited = std::chrono::steady_clock::duration::zero();
        while (loopOf(m_state.load(std::memory_order_acquire)) == seen) {
            waitBriefly(waited);
            if (++polls % 16 == 0 && (waited = std::chrono::steady_clock::now() - spinStart) > SpinTime) {
                std::unique_lock lock(m_sleepMutex);
                m_sleepers.fetch_add(1);
                m_wake.wait(lock, [&] { return m_stop.load() || loopOf(m_state.load()) != seen; });
                m_sleepers.fetch_sub(1);
                if (m_stop.load())
                    return;
                spinStart = std::chrono::steady_clock::now();
            }
        }
        seen = loopOf(m_state.load(std::memory_order_acquire));
        runTasks();
    }
}

void ThreadPool::parallelFor(int taskCount, const std::function<void(int)> &task)
{
    if (taskCount <= 0)
        return;
    if (taskCount == 1 || m_workers.empty() || insidePoolTask) {
        for (int i = 0; i < taskCount; ++i)
            task(i);
        return;
    }
    std::lock_guard lock(m_callerMutex);
    for (int first = 0; first < taskCount; first += MaxTasks) {
        const int count = std::min(MaxTasks, taskCount - first);
        const std::function<void(int)> shifted = [&](int i) { task(first + i); };
        m_task = first == 0 ? &task : &shifted;
        m_done.store(0, std::memory_order_relaxed);
        const uint64_t loop = ((loopOf(m_state.load()) + 1) & 0xffffff) | (loopOf(m_state.load()) == 0xffffff ? 1 : 0);
        m_state.store((loop << (2 * FieldBits)) | (uint64_t(count) << FieldBits));
        // A worker counts itself asleep before it last looks at the state, under the mutex this
        // notification takes, so it either sees the new loop or is woken.
        if (m_sleepers.load() > 0) {
            { std::lock_guard sleepLock(m_sleepMutex); }
            m_wake.notify_all();
        }
        runTasks();
        const auto waitStart = std::chrono::steady_clock::now();
        int polls = 0;
        auto waited = std::chrono::steady_clock::duration::zero();
        while (m_done.load(std::memory_order_acquire) != count) {
            waitBriefly(waited);
            if (++polls % 16 == 0)
                waited = std::chrono::steady_clock::now() - waitStart;
        }
    }
}

} // namespace lm
