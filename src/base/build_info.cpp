#include "build_info.h"

#include "git_commit.h"

namespace tarnix {

const char *build_commit() { return TARNIX_GIT_COMMIT; }

const char *build_compiler()
{
    // The compiler that compiled this file compiled the program, so its own
    // macros answer; no configure-time string can go stale.
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown compiler";
#endif
}

}  // namespace tarnix
