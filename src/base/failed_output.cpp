#include "failed_output.h"

#include <sys/stat.h>
#include <unistd.h>

void discard_failed_output(const char *name)
{
    struct stat st;
    // lstat: a link is never followed, so only a file this program made
    // under that very name can go.
    if (lstat(name, &st) == 0 && S_ISREG(st.st_mode)) unlink(name);
}
