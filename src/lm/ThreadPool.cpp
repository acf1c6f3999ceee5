#include "lm/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LM_PAUSE() _mm_pause()
#else
#define LM_PAUSE() ((void)0)
#endif

namespace lm {

namespace {

thread_local bool insidePoolTask = false;
thread_local int narrowedWidth = 0;
thread_local double stalledByOthers = 0;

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
// A wait this long is not a thread that was late to the loop.
constexpr auto StalledAfter = std::chrono::microseconds(1000);

void waitBriefly(std::chrono::steady_clock::duration waited)
{
    if (waited < PauseTime) {
        LM_PAUSE();
        LM_PAUSE();
    } else {
        sched_yield();
    }
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Sleeps while `word` holds `expected` (or until woken; a wake-up may also be spurious).
void sleepOn(std::atomic<uint32_t> &word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void wakeOne(std::atomic<uint32_t> &word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

int threadsFromEnvironment()
{
    if (const char *env = std::getenv("VELMORA_LM_THREADS")) {
        const int n = std::atoi(env);
        if (n > 0 && n <= 1024)
            return n;
    }
    return 0;
}

// The processors this process may run on (a container or taskset may allow fewer than the
// machine has); false where the system does not tell.
bool allowedProcessors(cpu_set_t &allowed)
{
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0;
}

int hardwareThreads()
{
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : int(hw);
}

// The cores this process may run on, a core's hardware threads counted once: two threads of one
// core share its arithmetic units, so the second adds little to the batched products and makes
// each loop wait on the slower of the two.
int defaultThreadCount()
{
    if (const int n = threadsFromEnvironment())
        return n;
    cpu_set_t allowed;
    if (!allowedProcessors(allowed))
        return hardwareThreads();
    std::set<std::string> cores;
    int unknown = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        std::ifstream siblings("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list");
        std::string list;
        if (siblings && std::getline(siblings, list) && !list.empty())
            cores.insert(list);
        else
            ++unknown;
    }
    return std::max(1, int(cores.size()) + unknown);
}

} // namespace

ThreadPool &ThreadPool::shared()
{
    static ThreadPool pool(defaultThreadCount());
    return pool;
}

double ThreadPool::stalledSeconds()
{
    return stalledByOthers;
}

int ThreadPool::processorCount()
{
    cpu_set_t allowed;
    return allowedProcessors(allowed) ? CPU_COUNT(&allowed) : hardwareThreads();
}

int ThreadPool::threadsReadyToRun()
{
    // "0.52 0.58 0.59 3/467 12345": the averages, then ready to run / all threads, then the last pid.
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    const char *field = text;
    for (int spaces = 0; spaces < 3; ++field) {
        if (*field == '\0')
            return -1;
        if (*field == ' ')
            ++spaces;
    }
    char *end = nullptr;
    const long ready = std::strtol(field, &end, 10);
    return end != field && *end == '/' && ready >= 0 ? int(std::min<long>(ready, 1 << 20)) : -1;
}

bool ThreadPool::isNarrowed() const
{
    return narrowedWidth > 0;
}

int ThreadPool::width() const
{
    return narrowedWidth > 0 ? std::min(narrowedWidth, threadCount()) : threadCount();
}

ThreadPool::Narrowing::Narrowing(ThreadPool &pool, int width) : m_previous(narrowedWidth)
{
    narrowedWidth = std::clamp(width, 1, pool.threadCount());
}

ThreadPool::Narrowing::~Narrowing()
{
    narrowedWidth = m_previous;
}

int ThreadPool::memoryBoundWidth() const
{
    // A small machine's memory feeds all its cores.
    if (threadsFromEnvironment() > 0 || threadCount() <= 4)
        return threadCount();
    return threadCount() / 2;
}

int ThreadPool::narrowestMemoryBoundWidth() const
{
    if (memoryBoundWidth() == threadCount())
        return threadCount();
    return std::max(1, threadCount() / 4);
}

int ThreadPool::widestMemoryBoundWidth() const
{
    return threadCount();
}

ThreadPool::ThreadPool(int threadCount)
    : m_shares(new Share[size_t(std::max(1, threadCount))]), m_done(new DoneCount[size_t(std::max(1, threadCount))])
{
    for (int i = 1; i < threadCount; ++i)
        m_workers.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool()
{
    m_stop.store(true);
    for (size_t k = 1; k <= m_workers.size(); ++k) {
        m_shares[k].wake.fetch_add(1);
        wakeOne(m_shares[k].wake);
    }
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
    // The current loop's threads; a share beyond them holds no task that is not taken.
    const int threads = std::min(threadCount(), m_width.load(std::memory_order_relaxed));
    for (int k = 0; k < threads; ++k) {
        std::atomic<uint64_t> &range = m_shares[size_t((self + k) % threads)].range;
        for (;;) {
            uint64_t state = range.load(std::memory_order_relaxed);
            if ((state & FieldMask) >= ((state >> FieldBits) & FieldMask))
                break;
            // A thread left out of a narrower loop published since stops taking its tasks (its
            // own loop has ended by then); one claim may still win the race and is run.
            if (self >= m_width.load(std::memory_order_relaxed)) {
                insidePoolTask = false;
                return;
            }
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
                // Counted asleep before the last look at the share: a caller publishing a loop
                // after that look sees the mark and raises the word this thread sleeps on. Each
                // thread sleeps on a word of its own, so a loop wakes only the threads it runs on
                // (one word for all woke the threads a narrowed loop leaves out as well, and they
                // queued on a lock the woken ones needed).
                Share &mine = m_shares[size_t(self)];
                const uint32_t ticket = mine.wake.load();
                mine.sleeping.store(true);
                if (loopOf(range.load()) == seen && !m_stop.load())
                    sleepOn(mine.wake, ticket);
                mine.sleeping.store(false);
                if (m_stop.load())
                    return;
                spinStart = std::chrono::steady_clock::now();
                waited = std::chrono::steady_clock::duration::zero();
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
    const int threads = width();
    m_width.store(threads, std::memory_order_relaxed);
    for (int first = 0; first < taskCount; first += MaxTasks) {
        const int count = std::min(MaxTasks, taskCount - first);
        const std::function<void(int)> shifted = [&](int i) { task(first + i); };
        m_task = first == 0 ? &task : &shifted;
        m_loop = m_loop % LoopMask + 1; // never 0, the number the workers start from
        // Each thread's share a run of neighbouring tasks (neighbouring rows of a matrix, read as one stream).
        for (int k = 0; k < threads; ++k) {
            const uint64_t begin = uint64_t(count) * uint64_t(k) / uint64_t(threads);
            const uint64_t end = uint64_t(count) * uint64_t(k + 1) / uint64_t(threads);
            m_shares[size_t(k)].range.store(packRange(m_loop, begin, end));
        }
        // A worker counts itself asleep before it last looks at its share, so it either sees the
        // new loop or is seen asleep here and woken.
        for (int k = 1; k < threads; ++k) {
            Share &share = m_shares[size_t(k)];
            if (share.sleeping.load()) {
                share.wake.fetch_add(1);
                wakeOne(share.wake);
            }
        }
        runTasks(0);
        const auto waitStart = std::chrono::steady_clock::now();
        int polls = 0;
        auto waited = std::chrono::steady_clock::duration::zero();
        for (;;) {
            // Every thread's count: one outside the loop's width may still have taken a task
            // of it while finishing the one before.
            uint64_t finished = 0;
            for (int k = 0; k < threadCount(); ++k) {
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
        if (waited > StalledAfter)
            stalledByOthers += std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
    }
}

} // namespace lm
