#include "exit_trap.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

extern "C" {
[[noreturn]] void __real_exit(int status);
FILE *__real_fopen(const char *name, const char *mode);
int __real_fclose(FILE *f);
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t n);
void *__real_aligned_alloc(size_t align, size_t n);
void __real_free(void *p);
}

namespace {

struct Exited {
    int status;
};

bool trapping = false;
// What the call under way has open or allocated; the sets themselves use
// operator new, which no wrap reaches.
std::unordered_set<FILE *> *open_files = nullptr;
std::unordered_set<void *> *blocks = nullptr;

void track(void *p)
{
    if (trapping && p != nullptr) blocks->insert(p);
}

void untrack(void *p)
{
    if (trapping && p != nullptr) blocks->erase(p);
}

} // namespace

extern "C" {

[[noreturn]] void __wrap_exit(int status)
{
    if (!trapping) __real_exit(status);
    throw Exited{status};
}

FILE *__wrap_fopen(const char *name, const char *mode)
{
    FILE *f = __real_fopen(name, mode);
    if (trapping && f != nullptr) open_files->insert(f);
    return f;
}

int __wrap_fclose(FILE *f)
{
    if (trapping) open_files->erase(f);
    return __real_fclose(f);
}

void *__wrap_malloc(size_t n)
{
    void *p = __real_malloc(n);
    track(p);
    return p;
}

void *__wrap_calloc(size_t n, size_t size)
{
    void *p = __real_calloc(n, size);
    track(p);
    return p;
}

void *__wrap_realloc(void *p, size_t n)
{
    void *q = __real_realloc(p, n);
    if (q != nullptr || n == 0) untrack(p);
    track(q);
    return q;
}

void *__wrap_aligned_alloc(size_t align, size_t n)
{
    void *p = __real_aligned_alloc(align, n);
    track(p);
    return p;
}

void __wrap_free(void *p)
{
    untrack(p);
    __real_free(p);
}

} // extern "C"

int call_trapped(const std::function<void()> &f)
{
    if (open_files == nullptr) {
        open_files = new std::unordered_set<FILE *>;
        blocks = new std::unordered_set<void *>;
    }
    int status = -1;
    trapping = true;
    try {
        f();
    } catch (const Exited &e) {
        status = e.status;
    }
    trapping = false;
    // After a normal return the readers have closed and freed what they
    // own, and what they handed back is in the sets only if the harness has
    // not released it yet: the harness releases its results inside f.
    for (FILE *file : *open_files) __real_fclose(file);
    for (void *p : *blocks) __real_free(p);
    open_files->clear();
    blocks->clear();
    return status;
}
