#include "lm/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using namespace lm;

namespace {

// Runs one loop of `count` tasks and reports whether every task ran exactly once.
bool loopRunsEachTaskOnce(ThreadPool &pool, int count)
{
    std::unique_ptr<std::atomic<int>[]> hits(new std::atomic<int>[size_t(count)]);
    for (int i = 0; i < count; ++i)
        hits[size_t(i)].store(0);
    pool.parallelFor(count, [&](int i) { hits[size_t(i)].fetch_add(1); });
    for (int i = 0; i < count; ++i) {
        if (hits[size_t(i)].load() != 1)
            return false;
    }
    return true;
}

} // namespace

// Loops of many sizes back to back from two callers at once, loops started inside a task, and
// loops after the workers went to sleep: every task runs exactly once and each call returns only
// when its tasks are done.
TEST(ThreadPool, EveryTaskRunsExactlyOnce)
{
    ThreadPool pool(6);
    std::atomic<int> failures{0};
    auto caller = [&](int seed) {
        for (int i = 0; i < 3000; ++i) {
            if (!loopRunsEachTaskOnce(pool, 1 + (i * 37 + seed) % 200))
                failures.fetch_add(1);
        }
    };
    std::thread other(caller, 11);
    caller(5);
    other.join();
    EXPECT_EQ(failures.load(), 0);

    std::atomic<int> inner{0};
    pool.parallelFor(16, [&](int) { pool.parallelFor(10, [&](int) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 160);

    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // long enough for the workers to sleep
        EXPECT_TRUE(loopRunsEachTaskOnce(pool, 64));
    }
}

// Short loops back to back on more threads than the machine may have free, with as many tasks as
// threads, fewer, and a few more: threads that finish early take tasks from the shares of threads
// that have not started, also from a loop published while they were still looking at the last one,
// and each loop still ends exactly when all its tasks are done. (A task counted under the wrong
// loop shows as a call that never returns, ended by the test's time limit.)
TEST(ThreadPool, ShortLoopsWithTasksTakenFromOtherThreads)
{
    ThreadPool pool(32);
    const int counts[] = {32, 3, 31, 33, 2, 32, 16, 1};
    std::vector<std::atomic<int>> hits(33);
    int failures = 0;
    for (int i = 0; i < 200000; ++i) {
        const int count = counts[i % 8];
        for (int t = 0; t < count; ++t)
            hits[size_t(t)].store(0, std::memory_order_relaxed);
        pool.parallelFor(count, [&](int t) { hits[size_t(t)].fetch_add(1, std::memory_order_relaxed); });
        for (int t = 0; t < count; ++t)
            failures += hits[size_t(t)].load(std::memory_order_relaxed) != 1;
    }
    EXPECT_EQ(failures, 0);
}

// Loops narrowed to fewer threads, right after wide ones (a thread left out of a narrow loop may
// still be finishing the wide one and take a task of the next): every task runs exactly once, and
// once the wide loop is a few loops behind, a narrowed loop runs on no more threads than its width.
TEST(ThreadPool, NarrowedLoopsUseTheirWidthOnly)
{
    ThreadPool pool(8);
    std::vector<std::atomic<int>> hits(64);
    std::mutex lock;
    int failures = 0, tooWide = 0;
    for (int phase = 0; phase < 400; ++phase) {
        const int width = 1 + phase % 7;
        for (int i = 0; i < 50; ++i) {
            const ThreadPool::Narrowing narrowing(pool, i == 0 ? 8 : width);
            const int count = 1 + (phase + i) % 64;
            for (int t = 0; t < count; ++t)
                hits[size_t(t)].store(0, std::memory_order_relaxed);
            std::set<std::thread::id> threads;
            pool.parallelFor(count, [&](int t) {
                hits[size_t(t)].fetch_add(1, std::memory_order_relaxed);
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            });
            for (int t = 0; t < count; ++t)
                failures += hits[size_t(t)].load(std::memory_order_relaxed) != 1;
            tooWide += i >= 10 && int(threads.size()) > pool.width();
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(tooWide, 0);
    EXPECT_EQ(pool.width(), 8);
}

namespace {

// How often a thread of this process has gone to sleep.
long voluntarySwitches(pid_t thread)
{
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

void busyFor(std::chrono::microseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

} // namespace

// Loops narrowed to two threads after the pool's threads went to sleep wake only the thread they
// run on: the threads they leave out sleep on (one wake-up for all made each of them wake and
// sleep again at every loop, on the lock the woken thread needed).
TEST(ThreadPool, ANarrowedLoopWakesOnlyTheThreadsItRunsOn)
{
    ThreadPool pool(8);
    std::mutex lock;
    std::set<pid_t> all, narrowed;
    auto loop = [&](std::set<pid_t> &seen) {
        pool.parallelFor(160, [&](int) {
            busyFor(std::chrono::microseconds(20));
            std::lock_guard guard(lock);
            seen.insert(pid_t(syscall(SYS_gettid)));
        });
    };
    loop(all);
    {
        const ThreadPool::Narrowing narrowing(pool, 2);
        for (int i = 0; i < 5; ++i)
            loop(narrowed);
    }
    std::vector<pid_t> leftOut;
    for (const pid_t thread : all) {
        if (!narrowed.count(thread))
            leftOut.push_back(thread);
    }
    ASSERT_FALSE(leftOut.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // long enough for the workers to sleep
    std::vector<long> before;
    for (const pid_t thread : leftOut)
        before.push_back(voluntarySwitches(thread));
    {
        const ThreadPool::Narrowing narrowing(pool, 2);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the one thread of the loop sleeps
            loop(narrowed);
        }
    }
    for (size_t i = 0; i < leftOut.size(); ++i)
        EXPECT_LT(voluntarySwitches(leftOut[i]) - before[i], 5) << "thread " << leftOut[i];
}

// The system's count of threads ready to run includes threads that are busy right now: four that
// spin (the caller among them) are all counted.
TEST(ThreadPool, CountsTheThreadsReadyToRun)
{
    std::atomic<bool> stop{false};
    std::atomic<int> spinning{0};
    std::vector<std::thread> spinners;
    for (int i = 0; i < 3; ++i)
        spinners.emplace_back([&] {
            spinning.fetch_add(1);
            while (!stop.load())
                ;
        });
    while (spinning.load() < 3)
        std::this_thread::yield();
    const int ready = ThreadPool::threadsReadyToRun();
    stop.store(true);
    for (std::thread &t : spinners)
        t.join();
    EXPECT_GE(ready, 4);
}
