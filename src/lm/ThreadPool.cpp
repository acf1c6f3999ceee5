#include "lm/ThreadPool.h"

#include <algorithm>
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

constexpr uint64_t LoopMask = (uint64_t(1) << 24) - 1;
constexpr int CountBits = 40;

uint64_t loopOf(uint64_t range)
{
    return range >> (2 * FieldBits);
}

uint64_t packRange(uint64_t loop, uint64_t begin, uint64_t end)
{
    return (loop << (2 * FieldBits)) | (end << FieldBits) | begin;
}

uint64_t packDone(uint64_t loop, uint64_t count)
{
    return (loop << CountBits) | count;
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
        LM_PAUSE();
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
    : m_shares(new Share[size_t(std::max(1, threadCount))]), m_done(new DoneCount[size_t(std::max(1, threadCount))])
{
    for (int i = 1; i < threadCount; ++i)
        m_workers.emplace_back([this, i] { workerLoop(i); });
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

void ThreadPool::runTasks(int self)
{
    insidePoolTask = true;
    // A claim is one atomic add to a share's range, which returns the loop it was made in. A loop
    // cannot end while a task of it is claimed and not yet counted as done, so m_task stays valid
    // for the claimed task until it is counted. A share found empty is left for good (it cannot
    // fill again within the loop), so a failed claim raises a share's next-task field at most once
    // per thread and loop. A task of a later loop may be claimed from another's share: the earlier
    // loop has ended by then, and the task is counted under its own loop.
    DoneCount &mine = m_done[size_t(self)];
    uint64_t done = mine.value.load(std::memory_order_relaxed);
    const uint64_t current = loopOf(m_shares[size_t(self)].range.load(std::memory_order_acquire));
    // A count left from an earlier loop starts again at zero; one of a later loop (tasks taken from
    // a share published before this thread's own) is kept.
    const uint64_t behind = (current - (done >> CountBits)) & LoopMask;
    if (behind != 0 && behind < LoopMask / 2) {
        done = packDone(current, 0);
        mine.value.store(done, std::memory_order_release);
    }
    const int threads = threadCount();
    for (int k = 0; k < threads; ++k) {
        std::atomic<uint64_t> &range = m_shares[size_t((self + k) % threads)].range;
        for (;;) {
            uint64_t state = range.load(std::memory_order_relaxed);
            if ((state & FieldMask) >= ((state >> FieldBits) & FieldMask))
                break;
            state = range.fetch_add(1, std::memory_order_acq_rel);
            const uint64_t index = state & FieldMask;
            if (index >= ((state >> FieldBits) & FieldMask))
                break;
            (*m_task)(int(index));
            const uint64_t loop = loopOf(state);
            done = done >> CountBits == loop ? done + 1 : packDone(loop, 1);
            mine.value.store(done, std::memory_order_release);
        }
    }
    insidePoolTask = false;
}

void ThreadPool::workerLoop(int self)
{
    std::atomic<uint64_t> &range = m_shares[size_t(self)].range;
    uint64_t seen = 0;
    for (;;) {
        auto spinStart = std::chrono::steady_clock::now();
        int polls = 0;
        auto waited = std::chrono::steady_clock::duration::zero();
        while (loopOf(range.load(std::memory_order_acquire)) == seen) {
            waitBriefly(waited);
            if (++polls % 64 == 0 && (waited = std::chrono::steady_clock::now() - spinStart) > SpinTime) {
                std::unique_lock lock(m_sleepMutex);
                m_sleepers.fetch_add(1);
                m_wake.wait(lock, [&] { return m_stop.load() || loopOf(range.load()) != seen; });
                m_sleepers.fetch_sub(1);
                if (m_stop.load())
                    return;
                spinStart = std::chrono::steady_clock::now();
            }
        }
        seen = loopOf(range.load(std::memory_order_acquire));
        runTasks(self);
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
    const int threads = threadCount();
    for (int first = 0; first < taskCount; first += MaxTasks) {
        const int count = std::min(MaxTasks, taskCount - first);
        const std::function<void(int)> shifted = [&](int i) { task(first + i); };
        m_task = first == 0 ? &task : &shifted;
        m_loop = m_loop % LoopMask + 1; // never 0, the number the workers start from
        // Each thread's share a run of neighbouring tasks (neighbouring rows of a matrix, read as one stream).
        for (int k = 0; k < threads; ++k) {
            const uint64_t begin = uint64_t(count) * uint64_t(k) / uint64_t(threads);
            const uint64_t end = uint64_t(count) * uint64_t(k + 1) / uint64_t(threads);
            m_shares[size_t(k)].range.store(packRange(m_loop, begin, end), std::memory_order_release);
        }
        // A worker counts itself asleep before it last looks at its share, under the mutex this
        // notification takes, so it either sees the new loop or is woken.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (m_sleepers.load() > 0) {
            { std::lock_guard sleepLock(m_sleepMutex); }
            m_wake.notify_all();
        }
        runTasks(0);
        const auto waitStart = std::chrono::steady_clock::now();
        int polls = 0;
        auto waited = std::chrono::steady_clock::duration::zero();
        for (;;) {
            uint64_t finished = 0;
            for (int k = 0; k < threads; ++k) {
                const uint64_t done = m_done[size_t(k)].value.load(std::memory_order_acquire);
                if (done >> CountBits == m_loop)
                    finished += done & ((uint64_t(1) << CountBits) - 1);
            }
            if (finished >= uint64_t(count))
                break;
            waitBriefly(waited);
            if (++polls % 64 == 0)
                waited = std::chrono::steady_clock::now() - waitStart;
        }
    }
}

} // namespace lm
