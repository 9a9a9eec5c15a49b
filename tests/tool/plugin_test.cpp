// Loading the plug-in and finding its filters.
#include <gtest/gtest.h>
#include <mervalo.h>

#include <cstdlib>
#include <string>

#include "loaded_plugin.h"

namespace mervalo::tool::testing {
namespace {

TEST(PluginTest, OffersEveryFilterWithItsScale) {
    const std::vector<filter_info>& filters = test_plugin().filters();
    ASSERT_EQ(filters.size(), MERVALO_FILTER_COUNT - 1u);
    for (std::uint32_t i = 0; i < filters.size(); ++i) {
        const mervalo_facts facts = mervalo_facts_of(i + 1);
        EXPECT_EQ(filters[i].id, i + 1);
        EXPECT_EQ(filters[i].name, facts.name);
        EXPECT_EQ(filters[i].scale, facts.scale) << facts.name;
    }
}

std::vector<std::uint32_t> figures_of(const filter_info& filter) {
    return {filter.margin_left, filter.margin_right, filter.margin_above, filter.margin_below,
            filter.min_width,   filter.min_height,   std::uint32_t{filter.alpha_by_block},
            std::uint32_t{filter.edge_rows_stand_in}};
}

// A margin too small would let a filter read outside the tool's buffers.
TEST(PluginTest, MarginsMinimumSizesAndAlphaAreTheHeaders) {
    for (const filter_info& filter : test_plugin().filters()) {
        SCOPED_TRACE(filter.name);
        const mervalo_facts facts = mervalo_facts_of(filter.id);
        EXPECT_EQ(figures_of(filter),
                  (std::vector{facts.margin_left, facts.margin_right, facts.margin_above, facts.margin_below,
                               facts.min_width, facts.min_height, std::uint32_t{facts.alpha_by_block},
                               std::uint32_t{facts.edge_rows_stand_in}}));
    }
}

// A plug-in of another version may number a filter the header does not describe: the tool then
// frames it with the widest margin, extends it to the largest minimum size of any filter and renders
// its bands with the rows around them.
TEST(PluginTest, AFilterTheHeaderDoesNotDescribeGetsTheWidestNeeds) {
    std::string error;
    const std::optional<plugin> foreign = plugin::load(MERVALO_FOREIGN_PLUGIN, error);
    ASSERT_TRUE(foreign) << error;
    ASSERT_EQ(foreign->filters().size(), 2u);
    EXPECT_EQ(figures_of(foreign->filters()[0]), figures_of(filter_named("EPX")));
    EXPECT_EQ(figures_of(foreign->filters()[1]), (std::vector<std::uint32_t>{2, 2, 2, 2, 2, 2, 0, 1}));
}

TEST(PluginTest, FindsFiltersByAnySpellingOrId) {
    const std::uint32_t last = MERVALO_FILTER_COUNT - 1;
    const std::string last_id = std::to_string(last), beyond_last = std::to_string(last + 1);
    const struct {
        const char* query;
        std::uint32_t id;  // 0: none
    } cases[] = {
        {"HQ3x", 10},        {"hq3x", 10},       {"super-eagle", 7}, {"Super Eagle", 7}, {"SUPER_EAGLE", 7},
        {"super 2xsai", 6},  {"2xsai", 5},       {"epx-plus", 2},    {"epx", 1},         {last_id.c_str(), last},
        {"1", 1},            {"LQ2X", 12},       {"0", 0},           {beyond_last.c_str(), 0}, {"None", 0},
        {"", 0},             {"--", 0},          {"hq4x", 0},        {"1x", 0},          {"-1", 0},
        {"99999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const std::optional<filter_info> found = test_plugin().find(c.query);
        EXPECT_EQ(found ? found->id : 0u, c.id);
    }
}

TEST(PluginTest, ReportsAMissingLibraryOrExportInOneLine) {
    std::string error;
    EXPECT_FALSE(plugin::load("/nonexistent/libmervalo.so", error));
    EXPECT_NE(error.find("/nonexistent/libmervalo.so"), std::string::npos) << error;
    EXPECT_FALSE(plugin::load(MERVALO_INCOMPLETE_PLUGIN, error));
    EXPECT_NE(error.find("does not export mervalo_render"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// The default beside the binary is run by the command-line tests.
TEST(PluginTest, LocatesByOptionThenEnvironment) {
    ::setenv("MERVALO_PLUGIN", "/from/environment.so", 1);
    EXPECT_EQ(plugin::locate("/from/option.so", "mervalo"), "/from/option.so");
    EXPECT_EQ(plugin::locate("", "mervalo"), "/from/environment.so");
    ::setenv("MERVALO_PLUGIN", "", 1);
    EXPECT_NE(plugin::locate("", "mervalo"), "");
    ::unsetenv("MERVALO_PLUGIN");
}

}  // namespace
}  // namespace mervalo::tool::testing
