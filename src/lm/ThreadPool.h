#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lm {

// The runtime's compute threads: one pool for the whole process, so that two generations running
// at once share the cores instead of each starting a full set of threads. A parallel loop runs on
// the pool threads that are awake plus its caller; a loop started from inside a pool task runs
// inline, and loops from two callers take turns.
class ThreadPool
{
public:
    static ThreadPool &shared();

    explicit ThreadPool(int threadCount);
    ~ThreadPool();

    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // Threads taking part in a loop, the caller included.
    int threadCount() const { return int(m_workers.size()) + 1; }

    // Calls task(i) once for every i in [0, taskCount), spread over the threads; returns when all are done.
    void parallelFor(int taskCount, const std::function<void(int)> &task);

private:
    void workerLoop();
    // Claims and runs tasks of the current loop while any are left.
    void runTasks();

    std::vector<std::thread> m_workers;
    std::mutex m_callerMutex;
    // Loop number (24 bits), task count (20 bits) and next task (20 bits) in one word, so that a
    // claim also tells which loop the task belongs to.
    // On lines of their own: every waiting thread polls the state while finished tasks count up.
    alignas(64) std::atomic<uint64_t> m_state{0};
    alignas(64) std::atomic<int> m_done{0};
    alignas(64) char m_padding = 0;
    const std::function<void(int)> *m_task = nullptr;
    std::atomic<bool> m_stop{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    std::atomic<int> m_sleepers{0};
};

} // namespace lm
