// What is done with an output file whose writing failed part way.
#ifndef TARNIX_FAILED_OUTPUT_H
#define TARNIX_FAILED_OUTPUT_H

// Removes `name` when it is a regular file (a cut-off result left behind
// would read as a complete one). Anything else under that name, a device
// such as /dev/full, a FIFO or a symbolic link, is the user's and stays.
// Reports nothing; a name that is already gone is no error.
void discard_failed_output(const char *name);

#endif
