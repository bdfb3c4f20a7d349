// One number through a printf format, as the logs and reports write them.
#ifndef TARNIX_BASE_FORMAT_NUMBER_H
#define TARNIX_BASE_FORMAT_NUMBER_H

#include <cstdio>
#include <string>

namespace tarnix {

// `format` must take exactly one double ("%.6f", "%g", ...).
inline std::string format_number(const char *format, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

}  // namespace tarnix

#endif
