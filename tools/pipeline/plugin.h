// The filter plug-in, loaded at run time through its four exports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervalo::tool {

// One filter as the tool uses it: the plug-in's id, name and scale, with the margin the filter reads
// around the source, its minimum source size (0: any), whether each block takes its source pixel's
// alpha and whether its edge rows stand in for the rows beyond the image, from the facts in mervalo.h.
struct filter_info {
    std::uint32_t id;
    std::string name;
    std::uint32_t scale;
    std::uint32_t margin_left, margin_right, margin_above, margin_below;
    std::uint32_t min_width, min_height;
    bool alpha_by_block;
    bool edge_rows_stand_in;
};

// The filter's name as a command line spells it: lower case, every run of other characters one '-'
// ("super-2xsai"); empty for a name without letters or digits.
std::string command_line_name(const filter_info& filter);

// The plug-in's four exports, however they were found.
struct plugin_exports {
    using render_function = void (*)(std::uint32_t, std::uint32_t*, std::int32_t, const std::uint32_t*, std::int32_t,
                                     std::uint32_t, std::uint32_t);
    const char* (*supported)();
    const char* (*name)(std::uint32_t);
    void (*size)(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t, std::uint32_t);
    render_function render;
};

class plugin {
public:
    using render_function = plugin_exports::render_function;

    // dlopen + dlsym of the four exports; nullopt and a one-line `error` when anything is missing.
    static std::optional<plugin> load(const std::string& path, std::string& error);
    // The filters behind exports at hand (a library linked in, `origin` in messages); nullopt and `error`
    // when they offer none.
    static std::optional<plugin> from_exports(const plugin_exports& exports, const std::string& origin,
                                              std::string& error);
    // --plugin PATH, else $MERVALO_PLUGIN, else the first of the default places that holds a file (the
    // last of them when none does).
    static std::string locate(const std::string& option, const char* argv0);
    // Where the library is looked for without --plugin and $MERVALO_PLUGIN: beside the binary, then
    // where the build tree and the install tree put it.
    static std::vector<std::string> default_places(const char* argv0);

    const std::vector<filter_info>& filters() const;
    // By name (case- and separator-insensitive: "HQ3x", "hq3x", "super-eagle") or by id (" 3").
    std::optional<filter_info> find(std::string_view name_or_id) const;
    void render(std::uint32_t id, std::uint32_t* dst, std::int32_t dst_pitch, const std::uint32_t* src,
                std::int32_t src_pitch, std::uint32_t width, std::uint32_t height) const;
    // The render export itself, for the band helper of mervalo.h, which calls it directly.
    render_function render_export() const { return render_; }

private:
    std::shared_ptr<void> handle_;
    render_function render_ = nullptr;
    std::vector<filter_info> filters_;
};

}  // namespace mervalo::tool
