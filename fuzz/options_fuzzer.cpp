// Fuzzes the tool's command lines: the option reader with the real tables of
// list, scale, compare and pipe (through their run functions, with the
// library linked in as the plug-in), and the readers of option values.
//
// The first byte picks the command, the rest are its arguments, split at NUL
// bytes. Every command must end with a known exit code, a usage error as one
// report that points to the help. Each word is also given to every value
// reader, which must accept exactly what its format allows, with the value it
// spells.
//
// The commands run where they can do nothing for good: in an empty directory
// of their own (inputs with a '/' or ".." in a word are refused, so every path
// names a missing file there), with standard input a terminal that has nothing
// to read (pipe refuses it, and '-' as an input cannot be read), their
// output captured, and on one core: the threads scale starts for -j share it.
// No file may appear in the directory.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <system_error>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "compare.h"
#include "grid.h"
#include "memory_budget.h"
#include "mervalo.h"
#include "pipe.h"

// Where sanitizer reports go; absent without a sanitizer.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace {

using namespace mervalo::tool;

[[noreturn]] void fail(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), detail.c_str());
    std::abort();
}

struct command {
    std::string_view name;
    int (*run)(const plugin&, std::span<const std::string>);
};

constexpr command commands[] = {{"list", run_list}, {"scale", run_scale}, {"compare", run_compare}, {"pipe", run_pipe}};

const plugin& linked_plugin() {
    static const plugin filters = [] {
        std::string error;
        const std::optional<plugin> found = plugin::from_exports(
            {mervalo_supported, mervalo_name, mervalo_size, mervalo_render}, "the linked library", error);
        if (!found) fail("no filters", error);
        return *found;
    }();
    return filters;
}

struct outcome {
    int code;
    std::string out, err;
};

// The place the commands run in: an empty directory, a terminal with nothing
// to read for standard input, and files that catch standard output and error.
class room {
public:
    room() {
        char name[] = "/tmp/mervalo-options-fuzz-XXXXXX";
        if (::mkdtemp(name) == nullptr) fail("cannot create a directory", name);
        directory_ = name;
        home_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        terminal_ = open_terminal();
        out_ = ::memfd_create("stdout", MFD_CLOEXEC);
        err_ = ::memfd_create("stderr", MFD_CLOEXEC);
        for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (home_ < 0 || out_ < 0 || err_ < 0 || saved_[0] < 0 || saved_[1] < 0 || saved_[2] < 0)
            fail("cannot set up the room", directory_);
        // A fault inside a command is reported, with its stack, where the fuzzer's own messages go
        // (libFuzzer's line naming the saved input then goes to the captured output).
        if (__sanitizer_set_report_fd != nullptr)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved_[2])));
    }
    ~room() { ::rmdir(directory_.c_str()); }

    outcome run(const command& c, std::span<const std::string> args) {
        std::fflush(stdout);
        std::fflush(stderr);
        cpu_set_t cores, one_core;
        CPU_ZERO(&one_core);
        CPU_SET(std::max(::sched_getcpu(), 0), &one_core);
        if (::sched_getaffinity(0, sizeof cores, &cores) != 0 ||
            ::sched_setaffinity(0, sizeof one_core, &one_core) != 0 || ::chdir(directory_.c_str()) != 0 ||
            ::dup2(terminal_, 0) < 0 || ::dup2(out_, 1) < 0 || ::dup2(err_, 2) < 0)
            fail("cannot enter the room", directory_);
        const int code = c.run(linked_plugin(), args);
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) ::dup2(saved_[fd], fd);
        if (::fchdir(home_) != 0 || ::sched_setaffinity(0, sizeof cores, &cores) != 0)
            fail("cannot leave the room", directory_);
        return {code, taken(out_), taken(err_)};
    }

    // A name in the directory, if anything was left there.
    std::optional<std::string> left_behind() const {
        DIR* listing = ::opendir(directory_.c_str());
        if (listing == nullptr) fail("cannot list", directory_);
        std::optional<std::string> found;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") found = std::string(name);
        }
        ::closedir(listing);
        return found;
    }

private:
    // The far side of a pseudo-terminal, non-blocking: a read finds nothing at once.
    static int open_terminal() {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) fail("no pseudo-terminal", "");
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (terminal < 0) fail("cannot open", ::ptsname(master));
        return terminal;  // the master stays open for the terminal's life
    }

    // What `fd` caught, which it then forgets.
    static std::string taken(int fd) {
        struct stat status {};
        ::fstat(fd, &status);
        std::string text(static_cast<std::size_t>(status.st_size), '\0');
        if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            fail("cannot read", "output");
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) fail("cannot clear", "output");
        return text;
    }

    std::string directory_;
    int home_, terminal_, out_, err_;
    int saved_[3];
};

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void check_outcome(const command& c, std::span<const std::string> args, const outcome& result) {
    std::string line;
    for (const std::string& arg : args) line += " '" + arg + "'";
    const std::string report = "mervalo " + std::string(c.name) + ": ";
    if (result.code < exit_success || result.code > exit_output)
        fail("unknown exit code " + std::to_string(result.code), line);
    if (result.code == exit_success && (!result.err.empty() || result.out.empty()))
        fail("success without output or with errors", line);
    if (result.code != exit_success && (result.err.rfind(report, 0) != 0 || !ends_with(result.err, "\n")))
        fail("failure without a report: '" + result.err + "'", line);
    if (result.code == exit_usage && !ends_with(result.err, see_help(c.name) + "\n"))
        fail("usage error that does not point to the help: '" + result.err + "'", line);
}

// A number of 1 to `max_digits` decimal digits.
std::optional<std::uint64_t> decimal(std::string_view text, std::size_t max_digits) {
    if (text.empty() || text.size() > max_digits || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<std::uint64_t> in_range(std::optional<std::uint64_t> value, std::uint64_t largest) {
    return value && *value >= 1 && *value <= largest ? value : std::nullopt;
}

// A refusal names what it refuses; the value is quoted whole.
void check_refusal(bool read, const std::string& error, std::string_view option, std::string_view word) {
    if (read) return;
    // Built by appending: GCC 12 warns falsely on "'" + std::string(word).
    std::string quoted(1, '\'');
    quoted.append(word).append(1, '\'');
    if (error.find(option) == std::string::npos || error.find(quoted) == std::string::npos)
        fail("refusal that does not name the option and its value", error);
}

template <typename Value>
void expect(const char* reader, std::string_view word, bool read, const std::optional<Value>& expected,
            const Value& got) {
    if (read != expected.has_value() || (read && !(got == *expected)))
        fail(std::string(reader) + (read ? " read" : " refused"), "'" + std::string(word) + "'");
}

void check_counts(std::string_view word) {
    std::string error;
    std::uint64_t jobs = 0;
    const bool read_jobs = parse_count_option("--jobs", word, 18, max_jobs, jobs, error);
    expect("parse_count_option", word, read_jobs, in_range(decimal(word, 18), max_jobs), jobs);
    check_refusal(read_jobs, error, "--jobs", word);

    std::uint64_t pixels = 0;
    const bool read_pixels = parse_max_pixels_option(word, 12, pixels, error);
    expect("parse_max_pixels_option", word, read_pixels, in_range(decimal(word, 12), ~std::uint64_t{0}), pixels);
    check_refusal(read_pixels, error, "--max-pixels", word);
}

void check_frame_size(std::string_view word) {
    const std::size_t cross = word.find_first_of("xX");
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    std::optional<std::uint64_t> width, height;
    if (cross != std::string_view::npos) {
        width = in_range(decimal(word.substr(0, cross), 18), largest);
        height = in_range(decimal(word.substr(cross + 1), 18), largest);
    }
    const std::optional<std::uint64_t> expected =
        width && height ? std::optional<std::uint64_t>(*width << 32 | *height) : std::nullopt;
    frame_size size;
    const bool read = parse_frame_size(word, size);
    expect("parse_frame_size", word, read, expected, std::uint64_t{size.width} << 32 | size.height);
}

// A side of a grid or region: 1 (or 0, where a gap or an offset may be none) to 4294967295.
std::optional<std::uint64_t> side(std::string_view text, bool zero_allowed) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    const std::optional<std::uint64_t> value = decimal(text, 18);
    return value && (*value != 0 || zero_allowed) && *value <= largest ? value : std::nullopt;
}

// --tile WxH or WxH+X+Y (as --crop takes it too) and --tile-gap G or GXxGY.
void check_grid(std::string_view word) {
    using sides = std::array<std::uint64_t, 4>;  // width, height, left, top
    std::optional<sides> expected;
    const std::size_t plus = word.find('+');
    const std::string_view size = word.substr(0, plus);
    const std::size_t cross = size.find_first_of("xX");
    if (cross != std::string_view::npos) {
        const std::optional<std::uint64_t> width = side(size.substr(0, cross), false), height = side(size.substr(cross + 1), false);
        std::optional<std::uint64_t> left = 0, top = 0;
        if (plus != std::string_view::npos) {
            const std::string_view place = word.substr(plus + 1);
            const std::size_t second = place.find('+');
            left = second == std::string_view::npos ? std::nullopt : side(place.substr(0, second), true);
            top = second == std::string_view::npos ? std::nullopt : side(place.substr(second + 1), true);
        }
        if (width && height && left && top) expected = sides{*width, *height, *left, *top};
    }
    frame_size cell;
    grid_spacing spacing;
    const bool read = parse_tile_geometry(word, cell, spacing);
    expect("parse_tile_geometry", word, read, expected, sides{cell.width, cell.height, spacing.left, spacing.top});
    pixel_region region;
    const bool read_region = parse_region(word, region);
    expect("parse_region", word, read_region, expected, sides{region.width, region.height, region.left, region.top});

    const std::size_t gap_cross = word.find_first_of("xX");
    std::optional<std::uint64_t> across = side(word.substr(0, gap_cross), true), down = across;
    if (gap_cross != std::string_view::npos) down = side(word.substr(gap_cross + 1), true);
    const std::optional<std::uint64_t> gaps =
        across && down ? std::optional<std::uint64_t>(*across << 32 | *down) : std::nullopt;
    grid_spacing gap;
    const bool read_gap = parse_tile_gap(word, gap);
    expect("parse_tile_gap", word, read_gap, gaps, std::uint64_t{gap.gap_x} << 32 | gap.gap_y);
}

void check_memory(std::string_view word) {
    std::string_view digits = word;
    unsigned shift = 0;
    if (!digits.empty()) {
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back())));
        if (unit == 'K' || unit == 'M' || unit == 'G') {
            shift = unit == 'K' ? 10 : unit == 'M' ? 20 : 30;
            digits.remove_suffix(1);
        }
    }
    // Any number of digits (leading zeros too), a count from 1 to what 64 bits of bytes hold.
    std::optional<std::uint64_t> expected;
    const std::size_t first = digits.find_first_not_of('0');
    if (first != std::string_view::npos) {
        std::uint64_t count = 0;
        const std::string_view significant = digits.substr(first);
        const auto [end, failure] = std::from_chars(significant.data(), significant.data() + significant.size(), count);
        if (failure == std::errc() && end == significant.data() + significant.size() && count <= ~std::uint64_t{0} >> shift)
            expected = count << shift;
    }
    std::uint64_t bytes = 0;
    std::string error;
    const bool read = parse_memory_option(word, bytes, error);
    expect("parse_memory_option", word, read, expected, bytes);
    // An amount too large is refused by its size, which names the option and the value as given.
    if (!read && error.find("--memory") == std::string::npos) fail("refusal that does not name the option", error);
}

bool lower_case_is(std::string_view word, std::string_view lower) {
    return word.size() == lower.size() && std::equal(word.begin(), word.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

void check_edge(std::string_view word) {
    std::optional<std::uint64_t> expected;  // mode << 32 | colour
    if (lower_case_is(word, "clamp")) expected = std::uint64_t(edge_policy::mode::clamp) << 32;
    if (lower_case_is(word, "wrap")) expected = std::uint64_t(edge_policy::mode::wrap) << 32;
    std::uint32_t colour = 0;
    if (word.size() == 7 && word[0] == '#' &&
        std::from_chars(word.data() + 1, word.data() + 7, colour, 16).ptr == word.data() + 7)
        expected = std::uint64_t(edge_policy::mode::colour) << 32 | colour;
    edge_policy edges;
    std::string error;
    const bool read = parse_edge_option(word, edges, error);
    expect("parse_edge_option", word, read, expected, std::uint64_t(edges.kind) << 32 | edges.colour);
    check_refusal(read, error, "--edge", word);
}

// A chain is its members in turn, each as the plug-in finds it by name or id.
void check_chain(std::string_view word) {
    std::string error;
    const std::optional<std::vector<filter_info>> chain = parse_filter_chain(linked_plugin(), word, error);
    bool all_found = true;
    std::size_t members = 0;
    for (std::size_t start = 0; start <= word.size(); ++members) {
        const std::size_t end = std::min(word.find(',', start), word.size());
        const std::optional<filter_info> member = linked_plugin().find(word.substr(start, end - start));
        all_found = all_found && member && (!chain || (*chain)[members].id == member->id);
        start = end + 1;
    }
    if (chain.has_value() != all_found || (chain && chain->size() != members))
        fail("parse_filter_chain disagrees with the plug-in's names", std::string(word));
    if (!chain && error.empty()) fail("parse_filter_chain refused without a reason", std::string(word));
}

void check_value_readers(std::string_view word) {
    check_counts(word);
    check_frame_size(word);
    check_grid(word);
    check_memory(word);
    check_edge(word);
    check_chain(word);
}

std::vector<std::string> words_of(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> words(bytes.empty() ? 0 : 1);
    for (const std::uint8_t byte : bytes) {
        if (byte == 0) words.emplace_back();
        else words.back() += static_cast<char>(byte);
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::string> args = words_of({data + 1, size - 1});
    for (const std::string& word : args)
        if (word.find('/') != std::string::npos || word.find("..") != std::string::npos) return -1;
    for (const std::string& word : args) check_value_readers(word);

    static room place;
    const command& c = commands[data[0] % std::size(commands)];
    check_outcome(c, args, place.run(c, args));
    if (const std::optional<std::string> left = place.left_behind()) fail("the command left a file behind", *left);
    return 0;
}
