// The classic program's fatal check, kept apart from the driver so that the
// readers and the EM loop that call it do not depend on the module that
// calls them.
#ifndef TARNIX_SMARTASSERT_H
#define TARNIX_SMARTASSERT_H

// When `condition` is false: prints "ERROR: <message>\n" on stdout and exits
// with status 255. Otherwise does nothing.
void smartassert(bool condition, const char *message);

#endif
