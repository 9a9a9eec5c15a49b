// Not built yet: renders nothing.
#include "registry/filters.h"

namespace mervalo {

void render_2xsai(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t) {}

}  // namespace mervalo
