// A fixed set of worker threads that run numbered tasks. Which worker runs
// which task is left to timing; callers keep results per task (or per
// worker, combined exactly), so no result depends on it.
#ifndef TARNIX_ENGINE_THREAD_POOL_H
#define TARNIX_ENGINE_THREAD_POOL_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnix {

class ThreadPool {
  public:
    // `workers` >= 1 threads in total; the calling thread is one of them.
    // Throws std::bad_alloc, with no thread left running, when the system
    // cannot start them all (a thread is a stack to map: under an address
    // space limit that is memory the machine would not give).
    explicit ThreadPool(int workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int workers() const { return workers_; }

    // Calls task(t, w) for t = 0..n_tasks-1, each once, w being the index
    // (0..workers()-1) of the worker that runs it; returns when all are done.
    // Called from the thread that owns the pool, or from inside a job of
    // run_jobs; two calls in flight at once (from two jobs) share the
    // workers, and no worker runs two tasks at once, so per-worker buffers
    // stay private to one task. A task that throws does not end the
    // process from a worker: the tasks not yet started are skipped and the
    // first exception is thrown again from run() once the others are done.
    void run(size_t n_tasks, const std::function<void(size_t, int)> &task);

    // Calls job(j, w) for j = 0..n_jobs-1, each once, at most `width` (>= 1)
    // at a time, each on one worker w; returns when all are done. A job may
    // call run(): its own worker takes its tasks first, and any worker with
    // no job left to start, or waiting for its own pass's last task, helps,
    // so the workers stay busy until the last job ends. Only the owning
    // thread calls this, and not from inside a job. While the owning thread
    // has no job of its own it calls `idle` (when set) about every
    // kIdleMilliseconds: what must be asked on that thread (Python's signal
    // check) is then still asked while other workers run the last jobs.
    // A job that throws is handled as a task of run() is.
    void run_jobs(size_t n_jobs, size_t width, const std::function<void(size_t, int)> &job,
                  const std::function<void()> &idle = nullptr);
    static constexpr int kIdleMilliseconds = 50;

  private:
    // One call's tasks; `job` batches are taken only by workers not already
    // inside one.
    struct Batch {
        const std::function<void(size_t, int)> *task = nullptr;
        size_t n = 0, next = 0, finished = 0, running = 0, width = 0;
        bool job = false;
        std::exception_ptr failure;  // the first task's exception; the rest are skipped
    };

    void worker_loop(int w);
    // Ends and joins every worker started so far.
    void stop_all();
    // Runs one task of `b`, taken under `lock`, which is held again on return.
    void run_one(Batch *b, std::unique_lock<std::mutex> &lock, int w);
    // A task set other than `own` with a task left, for a helper; null: none.
    Batch *helpable(const Batch *own, bool may_take_jobs);
    // The index of the calling thread in this pool (0 for the owner).
    int self() const;

    int workers_;
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable changed_;  // work was added, or a batch finished
    std::list<Batch *> batches_;       // in flight, oldest first
    bool stop_ = false;
};

}  // namespace tarnix

#endif
