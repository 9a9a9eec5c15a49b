// The lane operations of the HQ 3 x 3 rows over plain arrays, for one
// instruction set.
#include "hq_lanes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hq/block_writer.h"
#include "hq/cell_words_3x.h"
#include "hq/hq_filters.h"
#include "hq/hq3x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "hq/weights.h"
#include "hq/patterns_3x.h"
#include "hq/span_3x.h"
#include "hq/byte_blocks_3x.h"
#include "hq/vector_blocks.h"
#include "pixel/frame_walk.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN

namespace {

using ::mervalo::testing::items;
using ::mervalo::testing::lane_positions;
// Every loop here steps by this count from 0 to items, so items must be a multiple of it; a
// remainder would make the last load read past the 16 entries of a position.
constexpr std::size_t lanes = std::size_t(vec::lanes);
static_assert(items % lanes == 0);

// Turns nine arrays into nine vectors: v[n] takes position n of the neighbourhoods at to at +
// lanes - 1, so one lane across all nine vectors is one neighbourhood.
void lanes_of(const lane_positions& in, std::size_t at, vec (&v)[9]) {
    for (std::size_t n = 0; n < 9; ++n) v[n] = load(in[n] + at);
}

// The classifier is a template argument, which leaves each instance a plain function that fits a
// pointer field of hq_lane_ops.
template <hq::lane_classes (*Classify)(const vec (&)[9])>
void patterns_of(const lane_positions& in, std::uint32_t* patterns, std::uint32_t* pairs) {
    for (std::size_t at = 0; at < items; at += lanes) {
        vec v[9];
        lanes_of(in, at, v);
        const hq::lane_classes classes = Classify(v);
        store(patterns + at, classes.patterns);
        store(pairs + at, classes.pairs);
    }
}

// Patterns and pair answers come from the caller instead of being classified here, so a wrong
// blend shows apart from a wrong pattern.
template <const auto& Rules>
void byte_weighted_blocks(const lane_positions& in, const std::uint32_t* patterns, const std::uint32_t* pairs,
                          pixel* const out[3]) {
    for (std::size_t at = 0; at < items; at += lanes) {
        vec v[9];
        lanes_of(in, at, v);
        hq::prepared_blocks<vec> ready;
        // The out pointers are not advanced between rounds; at is passed along as the column of
        // the group's first block.
        hq::prepare_blocks<Rules>(ready, v, {load(patterns + at), load(pairs + at)}, std::ptrdiff_t(at), false,
                                  hq::any_bits_24_31(v));
        hq::write_prepared(ready, out);
    }
}

}  // namespace

// Initialisers follow the field order of hq_lane_ops. The two pattern entries share one type, as
// do the two block entries, so a swapped pair would still compile.
const testing::hq_lane_ops hq_lanes{
    [](const pixel* in, std::uint32_t* packed) {
        for (std::size_t at = 0; at < items; at += lanes) store(packed + at, hq::yuv_of(load(in + at)));
    },
    [](const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* similar) {
        for (std::size_t at = 0; at < items; at += lanes)
            store(similar + at, hq::within(load(b + at), hq::similar_range(load(a + at))));
    },
    patterns_of<hq::yuv_lane_patterns>,
    patterns_of<hq::brightness_lane_patterns>,
    byte_weighted_blocks<::mervalo::hq::hq3x_rules>,
    byte_weighted_blocks<::mervalo::hq::hq3xs_rules>,
};

MERVALO_VECTOR_END
