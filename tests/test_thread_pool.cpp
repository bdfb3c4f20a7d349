// The pool's promises that the engine's determinism and buffers rest on:
// every task once, no worker in two tasks at once (per-worker buffers), and
// jobs that run their own tasks side by side, at most `width` at a time,
// without a worker stuck waiting for another's.
#include <atomic>
#include <new>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "thread_pool.h"

namespace {

using tarnix::ThreadPool;

// Marks worker w busy for the length of a task; a second task on the same
// worker at once is a clash.
struct Occupancy {
    explicit Occupancy(int workers) : busy(static_cast<size_t>(workers)) {}
    void enter(int w)
    {
        if (busy[static_cast<size_t>(w)].exchange(true)) clashes++;
    }
    void leave(int w) { busy[static_cast<size_t>(w)] = false; }
    std::vector<std::atomic<bool>> busy;
    std::atomic<int> clashes{0};
};

TEST(ThreadPool, JobsWithTheirOwnTasksRunEachOnceWithinTheirWidth)
{
    struct Case {
        int workers;
        size_t jobs, width, tasks;
    };
    for (const Case c : {Case{1, 3, 2, 5}, Case{2, 5, 2, 7}, Case{3, 4, 2, 1}, Case{4, 6, 4, 9}, Case{4, 2, 8, 3}}) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.jobs << " jobs of width " << c.width);
        ThreadPool pool(c.workers);
        Occupancy occupied(c.workers);
        std::vector<std::atomic<int>> job_runs(c.jobs), task_runs(c.jobs * c.tasks);
        std::atomic<int> jobs_now{0}, jobs_most{0};
        std::atomic<bool> bad_worker{false};
        pool.run_jobs(c.jobs, c.width, [&](size_t j, int w) {
            if (w < 0 || w >= c.workers) bad_worker = true;
            job_runs[j]++;
            const int now = ++jobs_now;
            for (int seen = jobs_most; now > seen && !jobs_most.compare_exchange_weak(seen, now);) {
            }
            // A job's passes, whose tasks any worker may help with.
            for (int pass = 0; pass < 3; pass++)
                pool.run(c.tasks, [&, j, pass](size_t t, int tw) {
                    if (tw < 0 || tw >= c.workers) bad_worker = true;
                    occupied.enter(tw);
                    if (pass == 0) task_runs[j * c.tasks + t]++;
                    volatile double x = 0;
                    for (int s = 0; s < 2000; s++) x = x + s;
                    occupied.leave(tw);
                });
            jobs_now--;
        });
        for (auto &n : job_runs) EXPECT_EQ(n, 1);
        for (auto &n : task_runs) EXPECT_EQ(n, 1);
        EXPECT_LE(static_cast<size_t>(jobs_most.load()), std::min<size_t>(c.width, static_cast<size_t>(c.workers)));
        EXPECT_EQ(occupied.clashes, 0);
        EXPECT_FALSE(bad_worker);
        // The pool is reusable for plain passes afterwards.
        std::atomic<int> after{0};
        pool.run(10, [&](size_t, int) { after++; });
        EXPECT_EQ(after, 10);
    }
}

// Python's signal check answers on the thread that started the fits only:
// the pool must keep asking there while another worker runs the last job.
TEST(ThreadPool, IdleIsAskedOnTheOwningThreadWhileAnotherRunsTheLastJob)
{
    ThreadPool pool(2);
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> idle_calls{0}, foreign_calls{0};
    std::atomic<bool> other_started{false};
    auto wait_for = [](const std::function<bool()> &done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    pool.run_jobs(
        2, 2,
        [&](size_t, int) {
            if (std::this_thread::get_id() == owner) {
                wait_for([&] { return other_started.load(); });
            } else {
                other_started = true;
                wait_for([&] { return idle_calls >= 3; });
            }
        },
        [&] {
            idle_calls++;
            if (std::this_thread::get_id() != owner) foreign_calls++;
        });
    EXPECT_TRUE(other_started);
    EXPECT_GE(idle_calls, 3);
    EXPECT_EQ(foreign_calls, 0);
}

// A worker's task that throws (bad_alloc deep inside a fit) must not end
// the process from that thread: the owner gets the exception once the
// batch is over, and the pool stays usable.
TEST(ThreadPool, ATaskThatThrowsOnAWorkerIsRethrownOnTheCallerAndThePoolGoesOn)
{
    ThreadPool pool(4);
    // The first task a worker other than the owner takes throws; tasks last
    // long enough that the workers take some.
    std::atomic<bool> thrown{false};
    auto task = [&](size_t, int w) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (w != 0 && !thrown.exchange(true)) throw std::bad_alloc();
    };
    EXPECT_THROW(pool.run(50, task), std::bad_alloc);
    EXPECT_TRUE(thrown);
    // A job whose own pass fails, beside jobs that finish.
    thrown = false;
    EXPECT_THROW(pool.run_jobs(6, 3, [&](size_t, int) { pool.run(8, task); }), std::bad_alloc);
    EXPECT_TRUE(thrown);
    std::atomic<int> after{0};
    pool.run(20, [&](size_t, int) { after++; });
    EXPECT_EQ(after.load(), 20);
}

}  // namespace
