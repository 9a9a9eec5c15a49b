// Writes a seed corpus for the options fuzz target into a directory: command
// lines of every command, right and wrong, in the target's layout (a byte for
// the command, then the arguments separated by NUL bytes).
//
//     mervalo_options_seeds DIRECTORY
#include <string>
#include <vector>

#include "fuzz/seed_files.h"

namespace {

struct command_line {
    char command;  // as the target picks it: 0 list, 1 scale, 2 compare, 3 pipe
    std::vector<std::string> args;
};

const std::vector<command_line> command_lines = {
    {0, {}},
    {0, {"--help"}},
    {0, {"extra"}},
    {1, {"in.png", "-f", "hq3x", "-o", "out.png"}},
    {1, {"a.png", "b.png", "-fscale2x,scale2x", "-O", "dir", "--edge", "wrap", "-j", "4", "--no-sync", "-q"}},
    {1, {"sheet.png", "--filter=epx", "--tile", "16x16", "--edge=#FF00aa", "-o", "-", "--truecolour"}},
    {1, {"skin.png", "-f", "hq2x", "--tile", "16x16+1+1", "--tile-gap", "1", "--palette", "source", "-o", "o.png"}},
    {1, {"sheet.png", "-f", "epx", "--tile=auto", "--tile-gap=2x0", "-o", "o.png"}},
    {1, {"in.png", "-f", "super-eagle", "--max-pixels", "1000000", "--memory", "512M", "-o", "o.png"}},
    {1, {"-qh", "--", "-f"}},
    {1, {"in.png", "-f", "hq9x", "--ouput", "o.png"}},
    {2, {"in.png", "-o", "gallery", "--zoom", "6", "--edge", "clamp", "--memory=2G", "--max-pixels=4096"}},
    {2, {"-", "-o", "g", "--no-sync"}},
    {2, {"sheet.png", "-o", "g", "--tile", "8x8+0+4", "--tile-gap", "0x1", "--crop", "64x32+8+0"}},
    {3, {"-f", "hq2x", "--size", "320x240", "--max-pixels", "76800", "-j", "2"}},
    {3, {"-fLQ2x", "-s4294967295x1"}},
    {3, {"--filter", " 8 ", "--size=1X1", "-j1024"}},
};

}  // namespace

int main(int argc, char** argv) {
    const char* directory = mervalo::fuzz::seed_directory(argc, argv);
    if (directory == nullptr) return 2;
    for (std::size_t i = 0; i < command_lines.size(); ++i) {
        std::string bytes(1, command_lines[i].command);
        for (std::size_t a = 0; a < command_lines[i].args.size(); ++a)
            bytes += (a == 0 ? "" : std::string(1, '\0')) + command_lines[i].args[a];
        if (!mervalo::fuzz::write_seed_file(std::string(directory) + "/" + std::to_string(i), bytes)) return 1;
    }
    return 0;
}
