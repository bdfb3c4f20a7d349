// A fixed set of worker threads that run numbered tasks. Which worker runs
// which task is left to timing; callers keep results per task (or per
// worker, combined exactly), so no result depends on it.
#ifndef TARNIX_ENGINE_THREAD_POOL_H
#define TARNIX_ENGINE_THREAD_POOL_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnix {

class ThreadPool {
  public:
    // `workers` >= 1 threads in total; the calling thread is one of them.
    explicit ThreadPool(int workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int workers() const { return workers_; }

    // Calls task(t, w) for t = 0..n_tasks-1, each once, w being the index
    // (0..workers()-1) of the worker that runs it; returns when all are done.
    void run(size_t n_tasks, const std::function<void(size_t, int)> &task);

  private:
    void worker_loop(int w);
    void drain(int w);

    int workers_;
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t, int)> *task_ = nullptr;
    size_t n_tasks_ = 0, next_ = 0, finished_ = 0;
    unsigned long generation_ = 0;
    bool stop_ = false;
};

}  // namespace tarnix

#endif
