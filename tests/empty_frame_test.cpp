// A frame of zero width or height renders nothing: every filter returns at once, without forming a
// single row address, whatever the other side and the pointers (null here, so that any address
// formed from them is undefined behaviour the sanitizers report, and any access crashes).
#include <gtest/gtest.h>

#include <cstdint>

#include "mervalo.h"
#include "registry/registry.h"

namespace mervalo::testing {
namespace {

TEST(EmptyFrame, ZeroWidthOrHeightRendersNothingAtOnce) {
    struct size {
        std::uint32_t width, height;
    };
    constexpr size sizes[] = {{0, 5}, {5, 0}, {0, 0}, {0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}};
    for (std::uint32_t id = 1; id < filter_table.size(); ++id) {
        for (const size s : sizes) {
            SCOPED_TRACE(::testing::Message() << mervalo_name(id) << " " << s.width << " x " << s.height);
            mervalo_render(id, nullptr, 64, nullptr, 64, s.width, s.height);
            mervalo_render(id, nullptr, -64, nullptr, -64, s.width, s.height);
        }
    }
}

}  // namespace
}  // namespace mervalo::testing
