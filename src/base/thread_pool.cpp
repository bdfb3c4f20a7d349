#include "thread_pool.h"

#include <chrono>
#include <new>

namespace tarnix {

namespace {
// Which pool, if any, the current thread is a worker of, and its index
// there; threads outside every pool are their pool's owner, index 0.
thread_local const ThreadPool *tl_pool = nullptr;
thread_local int tl_index = 0;
}  // namespace

ThreadPool::ThreadPool(int workers) : workers_(workers < 1 ? 1 : workers)
{
    try {
        threads_.reserve(static_cast<size_t>(workers_ - 1));
        for (int w = 1; w < workers_; w++) threads_.emplace_back([this, w] { worker_loop(w); });
    } catch (const std::exception &) {
        // std::system_error (EAGAIN) from a thread that could not start, or
        // bad_alloc: the destructor does not run for a half-made pool, so
        // the started workers are stopped here.
        stop_all();
        throw std::bad_alloc();
    }
}

ThreadPool::~ThreadPool() { stop_all(); }

void ThreadPool::stop_all()
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    changed_.notify_all();
    for (auto &t : threads_) t.join();
    threads_.clear();
}

int ThreadPool::self() const { return tl_pool == this ? tl_index : 0; }

void ThreadPool::run_one(Batch *b, std::unique_lock<std::mutex> &lock, int w)
{
    const size_t t = b->next++;
    b->running++;
    const bool skip = b->failure != nullptr;
    lock.unlock();
    std::exception_ptr failure;
    if (!skip) {
        try {
            (*b->task)(t, w);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    lock.lock();
    if (failure != nullptr && b->failure == nullptr) b->failure = failure;
    b->running--;
    // Tasks are coarse (a block of markers), so waking every waiter when a
    // batch ends, or a job's place frees up, costs nothing measurable.
    if (++b->finished == b->n || b->job) changed_.notify_all();
}

ThreadPool::Batch *ThreadPool::helpable(const Batch *own, bool may_take_jobs)
{
    // Jobs first: a worker that starts a job of its own keeps it busy on
    // one thread, which costs no waiting between its passes.
    if (may_take_jobs)
        for (Batch *b : batches_)
            if (b->job && b->next < b->n && b->running < b->width) return b;
    for (Batch *b : batches_)
        if (b != own && !b->job && b->next < b->n) return b;
    return nullptr;
}

void ThreadPool::worker_loop(int w)
{
    tl_pool = this;
    tl_index = w;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        Batch *b = helpable(nullptr, true);
        if (b != nullptr) {
            run_one(b, lock, w);
            continue;
        }
        if (stop_) return;
        changed_.wait(lock);
    }
}

void ThreadPool::run(size_t n_tasks, const std::function<void(size_t, int)> &task)
{
    if (n_tasks == 0) return;
    const int w = self();
    Batch own;
    own.task = &task;
    own.n = n_tasks;
    std::unique_lock<std::mutex> lock(mu_);
    auto at = batches_.insert(batches_.end(), &own);
    changed_.notify_all();
    while (own.finished < own.n) {
        if (own.next < own.n) {
            run_one(&own, lock, w);
            continue;
        }
        // Its own tasks all taken, a worker helps other calls' tasks while
        // its last ones finish elsewhere; never a job, which would hold it
        // far longer than its own batch needs.
        Batch *b = helpable(&own, false);
        if (b != nullptr) {
            run_one(b, lock, w);
            continue;
        }
        changed_.wait(lock);
    }
    batches_.erase(at);
    if (own.failure != nullptr) std::rethrow_exception(own.failure);
}

void ThreadPool::run_jobs(size_t n_jobs, size_t width, const std::function<void(size_t, int)> &job,
                          const std::function<void()> &idle)
{
    if (n_jobs == 0) return;
    Batch jobs;
    jobs.task = &job;
    jobs.n = n_jobs;
    jobs.width = width < 1 ? 1 : width;
    jobs.job = true;
    std::unique_lock<std::mutex> lock(mu_);
    auto at = batches_.insert(batches_.end(), &jobs);
    changed_.notify_all();
    const auto every = std::chrono::milliseconds(kIdleMilliseconds);
    auto asked = std::chrono::steady_clock::now();
    while (jobs.finished < jobs.n) {
        Batch *b = helpable(nullptr, true);
        if (b != nullptr && b->job) {
            run_one(b, lock, 0);
            asked = std::chrono::steady_clock::now();
            continue;
        }
        if (idle && std::chrono::steady_clock::now() - asked >= every) {
            lock.unlock();
            idle();
            lock.lock();
            asked = std::chrono::steady_clock::now();
            continue;
        }
        if (b != nullptr) {
            run_one(b, lock, 0);
            continue;
        }
        if (idle)
            changed_.wait_for(lock, every);
        else
            changed_.wait(lock);
    }
    batches_.erase(at);
    if (jobs.failure != nullptr) std::rethrow_exception(jobs.failure);
}

}  // namespace tarnix
