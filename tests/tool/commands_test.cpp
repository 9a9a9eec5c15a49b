// The command line's parsers of counts, filter chains and edge policies.
#include <gtest/gtest.h>

#include "commands.h"
#include "loaded_plugin.h"

namespace mervalo::tool::testing {
namespace {

// The names match in either case but must be the whole text, so "clamps" fails. A colour needs the
// leading # and exactly six hex digits: "#-12345" has the right length and is still refused for
// its sign.
TEST(ParseEdgePolicyTest, AcceptsClampWrapInAnyCaseAndHexColoursOnly) {
    using mode = edge_policy::mode;
    const struct {
        const char* text;
        bool valid;
        mode kind;
        std::uint32_t colour;
    } cases[] = {
        {"clamp", true, mode::clamp, 0},    {"wrap", true, mode::wrap, 0},     {"#A0b1C2", true, mode::colour, 0xA0B1C2},
        {"#000000", true, mode::colour, 0}, {"#FFFFFF", true, mode::colour, 0xFFFFFF},
        {"", false, {}, 0},                 {"#12345", false, {}, 0},          {"#1234567", false, {}, 0},
        {"A0B1C2", false, {}, 0},           {"#GG0000", false, {}, 0},         {"red", false, {}, 0},
        {"Clamp", true, mode::clamp, 0},    {"WRAP", true, mode::wrap, 0},     {"#-12345", false, {}, 0},
        {"clamps", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<edge_policy> parsed = parse_edge_policy(c.text);
        // Fatal on a mismatch, because the lines below dereference the optional.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(parsed->kind, c.kind);
        EXPECT_EQ(parsed->colour, c.colour);
    }
}

// The digit limit counts characters, not magnitude: "000000000007" fits a limit of 12 and gives 7,
// while the same number with one more zero is refused. Eighteen nines stay below the 64-bit
// maximum, so a limit of 18 cannot overflow. Zero, signs, spaces and hex prefixes are refused.
TEST(ParseCountTest, TakesPositiveDecimalsOfAtMostTheDigitsGiven) {
    const struct {
        const char* text;
        std::size_t max_digits;
        bool valid;
        std::uint64_t value;
    } cases[] = {
        {"1", 12, true, 1},
        {"1024", 4, true, 1024},
        {"000000000007", 12, true, 7},
        {"999999999999999999", 18, true, 999999999999999999u},
        {"1000000000000", 12, false, 0},
        {"0000000000007", 12, false, 0},
        {"0", 18, false, 0},
        {"", 18, false, 0},
        {"+5", 18, false, 0},
        {"-5", 18, false, 0},
        {"5 ", 18, false, 0},
        {"0x10", 18, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint64_t value = 0;
        ASSERT_EQ(parse_count(c.text, c.max_digits, value), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(value, c.value);
    }
}

TEST(ParseFilterChainTest, SplitsAtCommasAndNamesTheFirstUnknownOrEmptyMember) {
    std::string error;
    // A member may be a name in any case or an id as text. Order and repeats are kept, so the two
    // spellings of hq2x give 8 twice and "4" gives id 4.
    const std::optional<std::vector<filter_info>> chain = parse_filter_chain(test_plugin(), "hq2x,HQ2x,super-eagle,4", error);
    ASSERT_TRUE(chain) << error;
    std::vector<std::uint32_t> ids;
    for (const filter_info& filter : *chain) ids.push_back(filter.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{8, 8, 7, 4}));

    // The first element spells out std::pair so that the list's type can be deduced from it.
    // Members count from 1, a trailing comma opens an empty member 2, a lone space counts as
    // empty, and empty text is one empty member.
    for (const auto& [text, problem] : {std::pair{"epx,", "empty filter name: member 2 of the chain 'epx,'"},
                                         {",epx", "empty filter name: member 1"},
                                         {"epx, ,hq2x", "empty filter name: member 2"},
                                         {"epx,hq9x,nope", "unknown filter 'hq9x'"},
                                         {"", "empty filter name: member 1"}}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_filter_chain(test_plugin(), text, error));
        EXPECT_NE(error.find(problem), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace mervalo::tool::testing
