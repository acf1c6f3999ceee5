#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lm {

// The runtime's compute threads: one pool for the whole process, so that two generations running
// at once share the cores instead of each starting a full set of threads. A parallel loop runs on
// the pool threads that are awake plus its caller; a loop started from inside a pool task runs
// inline, and loops from two callers take turns.
//
// Generating one token runs about a hundred loops of a few dozen microseconds each, so a loop's
// start and end must cost little: every thread has its own share of the tasks and its own count of
// tasks done, each on a cache line of its own, and only a thread that runs out of work touches the
// shares of the others (taking what they have not started, so a thread the system has put aside
// does not hold up the loop with its whole share).
class ThreadPool
{
public:
    static ThreadPool &shared();

    explicit ThreadPool(int threadCount);
    ~ThreadPool();

    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // The pool's threads, the caller included.
    int threadCount() const { return int(m_workers.size()) + 1; }
    // Threads taking part in the calling thread's loops: threadCount(), or fewer inside a Narrowing.
    int width() const;
    // Whether the calling thread is inside a Narrowing.
    bool isNarrowed() const;

    // Calls task(i) once for every i in [0, taskCount), spread over width() threads; returns when all are done.
    void parallelFor(int taskCount, const std::function<void(int)> &task);

    // Threads for loops whose pace the memory sets (one token's products read every weight
    // once): half the pool, where a machine's read bandwidth is mostly reached (the whole pool of
    // four or fewer, or when VELMORA_LM_THREADS is set). More threads than that wait longer for
    // the one the system has put aside on a busy machine. (Not measured at start: while other
    // programs hold the processors, a short measurement favours more threads than the steps then
    // run well on; a generation's first steps count those programs' threads instead.) A
    // generation's steps move between the narrowest and the widest: a quarter of the pool (where
    // steps on a busy machine still seldom wait) and the whole pool (on a quiet machine the last
    // threads still add a little). All three are the same when the count is fixed.
    int memoryBoundWidth() const;
    int narrowestMemoryBoundWidth() const;
    int widestMemoryBoundWidth() const;

    // How long the calling thread's loops have waited, once their tasks were all taken, past a
    // millisecond: the time a thread the system put aside held up a loop with its task. Seconds,
    // counted from the thread's first loop.
    static double stalledSeconds();

    // The threads of the whole system ready to run at this moment (running or waiting for a
    // processor), the caller's own included: the fourth field of /proc/loadavg. -1 where the
    // system does not tell.
    static int threadsReadyToRun();
    // The processors this process may run on, each hardware thread of a core counted.
    static int processorCount();

    // While it lives, the loops its thread starts run on the first `width` threads only (the
    // others stay asleep).
    class Narrowing
    {
    public:
        Narrowing(ThreadPool &pool, int width);
        ~Narrowing();
        Narrowing(const Narrowing &) = delete;
        Narrowing &operator=(const Narrowing &) = delete;

    private:
        int m_previous;
    };

private:
    // One thread's part of the current loop.
    struct alignas(64) Share
    {
        // Loop number (24 bits), end (20 bits) and next task (20 bits) of this thread's range, in one
        // word, so that a claim also tells which loop the task belongs to. The owner polls it for the
        // next loop.
        std::atomic<uint64_t> range{0};
        std::atomic<bool> sleeping{false};
        std::atomic<uint32_t> wake{0}; // raised to wake the owner; it sleeps on this word
    };
    struct alignas(64) DoneCount
    {
        // Loop number (24 bits) and the tasks of it this thread has finished (40 bits).
        std::atomic<uint64_t> value{0};
    };

    void workerLoop(int self);
    // Claims and runs tasks of the current loop, its own share first, while any are left.
    void runTasks(int self);

    std::vector<std::thread> m_workers;
    std::mutex m_callerMutex;
    std::unique_ptr<Share[]> m_shares;
    std::unique_ptr<DoneCount[]> m_done;
    alignas(64) const std::function<void(int)> *m_task = nullptr;
    uint64_t m_loop = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_width{1}; // threads of the current loop
};

} // namespace lm
