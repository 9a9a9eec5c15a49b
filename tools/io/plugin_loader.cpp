// Finding the plug-in's file and loading it with dlopen.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "plugin.h"

#ifndef MERVALO_PLUGIN_FILE
#define MERVALO_PLUGIN_FILE "libmervalo.so"
#endif
#ifndef MERVALO_PLUGIN_BUILD_DIR
// This and the install directory below are taken relative to the executable's directory, not the
// current one; a build may define its own.
#define MERVALO_PLUGIN_BUILD_DIR "../src"
#endif
#ifndef MERVALO_PLUGIN_INSTALL_DIR
#define MERVALO_PLUGIN_INSTALL_DIR "../lib"
#endif

namespace mervalo::tool {
namespace {

// The /proc link names the real binary, so a tool started through a symbolic link still searches
// beside the real file. Only when that link cannot be read is argv0 used, made absolute against
// the current directory.
std::string executable_directory(const char* argv0) {
    std::error_code failure;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure && argv0 != nullptr) self = std::filesystem::absolute(argv0, failure);
    return self.parent_path().string();
}

bool is_file(const std::filesystem::path& path) {
    std::error_code failure;
    return std::filesystem::is_regular_file(path, failure);
}

}  // namespace

// With the default macros, a binary in /opt/m/bin gives /opt/m/bin/libmervalo.so,
// /opt/m/src/libmervalo.so and /opt/m/lib/libmervalo.so, in that order; normalizing removes the
// ".." from the text without asking the file system.
std::vector<std::string> plugin::default_places(const char* argv0) {
    const std::filesystem::path directory = executable_directory(argv0);
    std::vector<std::string> places;
    for (const std::filesystem::path& place : {directory / MERVALO_PLUGIN_FILE,
                                               directory / MERVALO_PLUGIN_BUILD_DIR / MERVALO_PLUGIN_FILE,
                                               directory / MERVALO_PLUGIN_INSTALL_DIR / MERVALO_PLUGIN_FILE})
        places.push_back(place.lexically_normal().string());
    return places;
}

// The option wins over the environment variable, and both are returned unchecked: a wrong path
// then fails in load() instead of quietly giving way to another library.
std::string plugin::locate(const std::string& option, const char* argv0) {
    if (!option.empty()) return option;
    if (const char* variable = std::getenv("MERVALO_PLUGIN"); variable != nullptr && *variable != '\0')
        return variable;
    const std::vector<std::string> places = default_places(argv0);
    for (const std::string& place : places)
        if (is_file(place)) return place;
    // Nothing was found, so load() gets the install place and its error names that path. The list
    // always holds three places, so back() is valid.
    return places.back();
}

std::optional<plugin> plugin::load(const std::string& path, std::string& error) {
    // A bare name would make dlopen search the library path; the tool loads exactly the file it names.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run.
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror() usually names the file itself.
        const char* raw = ::dlerror();
        const std::string reason = raw != nullptr ? raw : "unknown error";
        error = "cannot load the filter plug-in";
        error += reason.find(file) == std::string::npos ? " " + path + ": " + reason : ": " + reason;
        return std::nullopt;
    }
    // Owns the library from here on, so the early returns below also close it.
    std::shared_ptr<void> handle(library, [](void* opened) { ::dlclose(opened); });

    // The order of the names fixes the index of each symbol, and the casts below rely on it.
    void* symbols[4] = {};
    const char* const names[4] = {"mervalo_supported", "mervalo_name", "mervalo_size", "mervalo_render"};
    for (int i = 0; i < 4; ++i) {
        symbols[i] = ::dlsym(library, names[i]);
        if (symbols[i] == nullptr) {
            error = "the filter plug-in " + path + " does not export " + names[i];
            return std::nullopt;
        }
    }
    const plugin_exports exports = {
        reinterpret_cast<const char* (*)()>(symbols[0]),
        reinterpret_cast<const char* (*)(std::uint32_t)>(symbols[1]),
        reinterpret_cast<void (*)(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t, std::uint32_t)>(
            symbols[2]),
        reinterpret_cast<plugin_exports::render_function>(symbols[3]),
    };
    std::optional<plugin> loaded = from_exports(exports, path, error);
    // The exports point into the library, so the plugin takes the handle to keep it mapped. When
    // the exports are refused, the handle closes the library on return.
    if (loaded) loaded->handle_ = std::move(handle);
    return loaded;
}

}  // namespace mervalo::tool
