/*
 * Rethrows the pending exception to sort it by type, then either writes one line and exits or
 * aborts.
 */
#include "uncaught_exception.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <system_error>

namespace tarnix {

void end_uncaught()
{
    const char *what = nullptr;
    try {
        const std::exception_ptr e = std::current_exception();
        // std::terminate can also run with no exception in flight, and rethrowing a null pointer
        // is undefined.
        if (e != nullptr) std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
        what = "out of memory";
    } catch (const std::system_error &e) {
        if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
            what = "out of memory (a thread could not be started)";
    } catch (...) {
    }
    // Also reached by a system_error with another code, such as permission_denied.
    if (what == nullptr) std::abort();
    // Nothing that allocates: the heap may be what ran out.
    const char prefix[] = "tarnix: ";
    ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = write(STDERR_FILENO, what, std::char_traits<char>::length(what));
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    // Skips atexit handlers and static destructors, which other threads may still depend on.
    _exit(1);
}

}  // namespace tarnix
