// What a marker's calls show of its two alleles.
#ifndef TARNIX_ENGINE_MARKER_KIND_H
#define TARNIX_ENGINE_MARKER_KIND_H

#include <cstdint>

namespace tarnix {

// Only polymorphic markers inform Q; the others are held (marker_classes.h).
enum class MarkerKind : uint8_t { polymorphic = 0, only_first = 1, only_second = 2, no_call = 3 };

}  // namespace tarnix

#endif
