/*
 * Runs batches of numbered tasks on the calling thread and workers_ - 1 spawned ones. run()
 * publishes a batch under mu_ and bumps generation_, the threads claim indices in drain(), and the
 * last to finish wakes run(). Batches share one set of counters, so run() calls must not overlap.
 */
#include "thread_pool.h"

namespace tarnix {

ThreadPool::ThreadPool(int workers) : workers_(workers < 1 ? 1 : workers)
{
    for (int w = 1; w < workers_; w++) threads_.emplace_back([this, w] { worker_loop(w); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto &t : threads_) t.join();
}

// Takes tasks until none is left. Tasks are coarse (a block of markers), so
// one lock per task costs nothing measurable.
void ThreadPool::drain(int w)
{
    std::unique_lock<std::mutex> lock(mu_);
    while (next_ < n_tasks_) {
        const size_t t = next_++;
        const auto *task = task_;
        lock.unlock();
        (*task)(t, w);
        lock.lock();
        if (++finished_ == n_tasks_) done_.notify_all();
    }
}

void ThreadPool::worker_loop(int w)
{
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mu_);
            // Comparing generations lets a worker that was not yet waiting at the notification
            // still see the new batch.
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        drain(w);
    }
}

void ThreadPool::run(size_t n_tasks, const std::function<void(size_t, int)> &task)
{
    if (n_tasks == 0) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        task_ = &task;
        n_tasks_ = n_tasks;
        next_ = finished_ = 0;
        generation_++;
    }
    wake_.notify_all();
    drain(0);
    std::unique_lock<std::mutex> lock(mu_);
    // An empty queue is not completion: other workers may still be inside `task`, which must
    // outlive their calls.
    done_.wait(lock, [&] { return finished_ == n_tasks_; });
    task_ = nullptr;
}

}  // namespace tarnix
