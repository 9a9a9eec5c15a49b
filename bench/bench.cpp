// Renders every filter of the registry through mervalo_render and compares
// its time with writing the same output without deciding anything: the
// faster of two nearest-neighbour copies of the same scale (a plain loop and
// one with vector stores), and a fill of the output as the floor of the
// stores. After the runs a summary prints each filter's time relative to
// the faster copy (the fastest repetition of each, measured in this run) and
// the per-pixel cost across frame sizes. Built with the tool, it also runs
// `mervalo pipe` on the busy frame and prints its frame rate next to the
// library's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "baselines.h"
#include "mervalo.h"
#include "sources.h"
#if defined(MERVALO_TOOL)
#include "tool_pipe.h"
#endif

namespace mervalo::bench {
namespace {

// Ids 1 to filter_count are the filters.
constexpr std::uint32_t filter_count = MERVALO_FILTER_COUNT - 1;

struct frame_case {
    const char* label;
    std::ptrdiff_t width, height;
    source_kind kind;
};

// The headline frames: the ratios of the summary table are taken on these.
constexpr frame_case headline_frames[] = {
    {"console_256x224", 256, 224, source_kind::pixel_art},
    {"art_1920x1080", 1920, 1080, source_kind::pixel_art},
    {"busy_1920x1080", 1920, 1080, source_kind::busy_art},
    {"noise_1920x1080", 1920, 1080, source_kind::noise},
};

// Pixel-art frames from a 16x16 sprite to 4K, for the per-pixel cost as the
// size grows (and the fixed cost of a call, on the sprite).
constexpr frame_case growth_frames[] = {
    {"16x16", 16, 16, source_kind::pixel_art},
    {"64x64", 64, 64, source_kind::pixel_art},
    {"256x224", 256, 224, source_kind::pixel_art},
    {"640x480", 640, 480, source_kind::pixel_art},
    {"1280x720", 1280, 720, source_kind::pixel_art},
    {"1920x1080", 1920, 1080, source_kind::pixel_art},
    {"3840x2160", 3840, 2160, source_kind::pixel_art},
};

// Each source is generated once and shared by every benchmark that uses it.
const source_image& source_for(const frame_case& f) {
    static std::map<std::string, std::unique_ptr<source_image>> cache;
    const std::string key = f.label + std::to_string(int(f.kind));
    auto& slot = cache[key];
    if (!slot) slot = std::make_unique<source_image>(f.width, f.height, f.kind);
    return *slot;
}

std::string filter_label(std::uint32_t id) {
    std::string name = mervalo_name(id);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Filters whose frame function is not written yet render nothing; the
// summary lists them as such rather than as impossibly fast.
bool renders(std::uint32_t id) {
    const source_image src(8, 8, source_kind::noise);
    std::vector<pixel> dst(9 * 64, 0xDEADBEEFu);
    mervalo_render(id, dst.data(), 4 * 24, src.origin(), src.pitch(), src.width(), src.height());
    return std::any_of(dst.begin(), dst.end(), [](pixel p) { return p != 0xDEADBEEFu; });
}

std::uint32_t scale_of(std::uint32_t id) { return mervalo_facts_of(id).scale; }

void add_counters(benchmark::State& state, const source_image& src) {
    const double pixels = double(src.width()) * src.height();
    state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The baselines of each scale, by label.
struct baseline_case {
    const char* label;
    baseline kind;
};
constexpr baseline_case baselines[] = {
    {"nearest", baseline::plain_copy}, {"nearest_vector", baseline::vector_copy}, {"fill", baseline::fill}};

std::string baseline_label(const baseline_case& b, std::uint32_t scale) {
    return b.label + std::to_string(scale) + "x";
}

void baseline_case_run(benchmark::State& state, const frame_case& f, baseline kind, std::uint32_t scale) {
    const source_image& src = source_for(f);
    const std::ptrdiff_t stride = std::ptrdiff_t{scale} * src.width();
    std::vector<pixel> dst(std::size_t(stride * scale * src.height()));
    for (auto _ : state) {
        write_baseline(kind, src, dst.data(), stride, scale);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    add_counters(state, src);
}

void render_case(benchmark::State& state, const frame_case& f, std::uint32_t id, std::uint32_t scale) {
    const source_image& src = source_for(f);
    const std::ptrdiff_t stride = std::ptrdiff_t{scale} * src.width();
    std::vector<pixel> dst(std::size_t(stride * scale * src.height()));
    const std::int32_t dst_pitch = std::int32_t(4 * stride);
    for (auto _ : state) {
        mervalo_render(id, dst.data(), dst_pitch, src.origin(), src.pitch(), src.width(), src.height());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    add_counters(state, src);
}

// The baselines come first for every frame, so that the filters' ratios are
// taken against copies measured moments before.
void register_frame(const char* group, const frame_case& f) {
    for (std::uint32_t scale : {2u, 3u})
        for (const baseline_case& b : baselines)
            benchmark::RegisterBenchmark((std::string(group) + baseline_label(b, scale) + "/" + f.label).c_str(),
                                         baseline_case_run, f, b.kind, scale)
                ->Unit(benchmark::kMicrosecond);
    for (std::uint32_t id = 1; id <= filter_count; ++id) {
        benchmark::RegisterBenchmark((std::string(group) + filter_label(id) + "/" + f.label).c_str(),
                                     render_case, f, id, scale_of(id))
            ->Unit(benchmark::kMicrosecond);
    }
}

#if defined(MERVALO_TOOL)
// The filters whose pipe frame rate is measured, and the frame it is measured on.
constexpr const char* pipe_filters[] = {"HQ2x", "HQ3x", "Scale2x"};
constexpr const frame_case& pipe_frame = headline_frames[2];

std::uint32_t id_named(const char* name) {
    std::uint32_t id = 1;
    while (id < MERVALO_FILTER_COUNT && std::string(mervalo_name(id)) != name) ++id;
    return id;
}

// Enough frames for about a second and a half at the library's own rate.
std::uint32_t pipe_frame_count(std::uint32_t id) {
    const source_image& src = source_for(pipe_frame);
    const std::uint32_t scale = scale_of(id);
    std::vector<pixel> dst(std::size_t(scale) * scale * src.width() * src.height());
    double fastest = 1;
    for (int i = 0; i < 3; ++i) {
        const auto started = std::chrono::steady_clock::now();
        mervalo_render(id, dst.data(), std::int32_t(4 * scale * src.width()), src.origin(), src.pitch(), src.width(),
                       src.height());
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    return std::uint32_t(std::clamp(1.5 / fastest, 40.0, 1500.0));
}

// The fastest of `runs` runs of the tool over `frames` frames; negative when one fails.
double fastest_pipe_seconds(std::uint32_t id, std::uint32_t jobs, std::uint32_t frames, frame_feed feed,
                            int runs = 2) {
    double fastest = -1;
    for (int i = 0; i < runs; ++i) {
        const double seconds = pipe_seconds(mervalo_name(id), jobs, source_for(pipe_frame), frames, feed);
        if (seconds < 0) return seconds;
        fastest = fastest < 0 ? seconds : std::min(fastest, seconds);
    }
    return fastest;
}

// The tool's steady frame rate: a run of `frames` less a run of a quarter of them, which takes off
// the start (loading, the first touch of the buffers); each the fastest of its runs, as other jobs
// only ever add time. The time of an iteration is a frame's.
void pipe_case(benchmark::State& state, std::uint32_t id, std::uint32_t jobs, frame_feed feed) {
    std::uint32_t frames = pipe_frame_count(id);
    if (feed == frame_feed::file) frames = std::min(frames, max_file_frames(source_for(pipe_frame)));
    const std::uint32_t start = frames / 4;
    for (auto _ : state) {
        const double whole = fastest_pipe_seconds(id, jobs, frames, feed),
                     started = fastest_pipe_seconds(id, jobs, start, feed);
        if (whole < 0 || started < 0) {
            state.SkipWithError("mervalo pipe failed");
            break;
        }
        state.SetIterationTime((whole - started) / (frames - start));
    }
}

// A whole run of one frame from a file: the start-up, the frame's render and the exit.
void one_frame_case(benchmark::State& state, std::uint32_t id, std::uint32_t jobs) {
    for (auto _ : state) {
        const double seconds = fastest_pipe_seconds(id, jobs, 1, frame_feed::file, 5);
        if (seconds < 0) {
            state.SkipWithError("mervalo pipe failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

std::string pipe_label(const char* filter, const char* what) { return std::string("pipe/") + filter + "/" + what; }

// The label of a run of the tool: from a file or a pipe, on one thread or all cores.
std::string tool_label(const char* filter, frame_feed feed, bool all_cores) {
    return pipe_label(filter, (std::string("tool_") + (feed == frame_feed::file ? "file" : "pipe") +
                               (all_cores ? "_all_cores" : "_j1")).c_str());
}

std::string one_frame_label(const char* filter, bool all_cores) {
    return pipe_label(filter, all_cores ? "tool_one_frame_all_cores" : "tool_one_frame_j1");
}

void register_pipe() {
    for (const char* filter : pipe_filters) {
        const std::uint32_t id = id_named(filter);
        benchmark::RegisterBenchmark(pipe_label(filter, "library").c_str(), render_case, pipe_frame, id, scale_of(id))
            ->Unit(benchmark::kMillisecond);
        for (const frame_feed feed : {frame_feed::file, frame_feed::pipe})
            for (const std::uint32_t jobs : {1u, cores_available()})
                benchmark::RegisterBenchmark(tool_label(filter, feed, jobs != 1).c_str(), pipe_case, id, jobs, feed)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
        for (const std::uint32_t jobs : {1u, cores_available()})
            benchmark::RegisterBenchmark(one_frame_label(filter, jobs != 1).c_str(), one_frame_case, id, jobs)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
}
#endif

// Prints every run as the console reporter does and keeps the fastest
// repetition of each benchmark for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            // Runs of the tool report their own (manual) time, the others the CPU's.
            const bool tool = run.run_name.str().find("/tool_") != std::string::npos;
            const double seconds =
                (tool ? run.real_accumulated_time : run.cpu_accumulated_time) / double(run.iterations);
            auto [it, fresh] = fastest_.try_emplace(run.run_name.function_name, seconds);
            if (!fresh) it->second = std::min(it->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        print_ratios();
        print_growth();
#if defined(MERVALO_TOOL)
        print_pipe();
#endif
    }

private:
    double seconds(const std::string& name) const {
        const auto it = fastest_.find(name);
        return it == fastest_.end() ? 0 : it->second;
    }

    // The faster nearest-neighbour copy of a scale on one frame.
    double copy_seconds(std::uint32_t scale, const char* frame) const {
        const double plain = seconds("headline/" + baseline_label(baselines[0], scale) + "/" + frame);
        const double vector = seconds("headline/" + baseline_label(baselines[1], scale) + "/" + frame);
        return plain > 0 && vector > 0 ? std::min(plain, vector) : std::max(plain, vector);
    }

    void print_ratios() const {
        std::printf("\nBusy frame: %.0f%% of its pixels have a 3x3 neighbourhood of more than one colour.\n",
                    100 * source_for(headline_frames[2]).busy_share());
        std::printf("\nTime relative to the faster nearest-neighbour copy of the same scale (fastest\n"
                    "repetition); fill: the output's stores alone. Source megapixels per second on\n"
                    "the busy 1920x1080 frame:\n\n");
        std::printf("| filter | scale |");
        for (const frame_case& f : headline_frames) std::printf(" %s |", f.label);
        std::printf(" noise / busy | Mpx/s busy |\n|---|---|");
        for (std::size_t i = 0; i < std::size(headline_frames) + 2; ++i) std::printf("---|");
        std::printf("\n");
        for (std::uint32_t scale : {2u, 3u})
            for (const baseline_case& b : baselines) print_row(baseline_label(b, scale), scale, true);
        for (std::uint32_t id = 1; id <= filter_count; ++id) print_row(filter_label(id), scale_of(id), renders(id));
    }

    void print_row(const std::string& label, std::uint32_t scale, bool rendering) const {
        double ratios[std::size(headline_frames)] = {};
        bool measured = false;
        for (std::size_t i = 0; i < std::size(headline_frames); ++i) {
            const double own = seconds("headline/" + label + "/" + headline_frames[i].label);
            const double copy = copy_seconds(scale, headline_frames[i].label);
            measured = measured || own > 0;
            ratios[i] = copy > 0 ? own / copy : 0;
        }
        if (!measured) return;
        std::printf("| %s | %u |", label.c_str(), scale);
        if (!rendering) {
            std::printf(" renders nothing yet |\n");
            return;
        }
        for (double r : ratios) std::printf(" %.2f |", r);
        const double busy = seconds("headline/" + label + "/busy_1920x1080");
        std::printf(" %.2f | %.0f |\n", ratios[2] > 0 ? ratios[3] / ratios[2] : 0,
                    busy > 0 ? 1920.0 * 1080 / busy / 1e6 : 0);
    }

    void print_growth() const {
        std::printf("\nNanoseconds per source pixel on pixel-art frames of growing size:\n\n| filter |");
        for (const frame_case& f : growth_frames) std::printf(" %s |", f.label);
        std::printf("\n|---|");
        for (std::size_t i = 0; i < std::size(growth_frames); ++i) std::printf("---|");
        std::printf("\n");
        std::vector<std::string> labels;
        for (std::uint32_t scale : {2u, 3u})
            for (const baseline_case& b : baselines) labels.push_back(baseline_label(b, scale));
        for (std::uint32_t id = 1; id <= filter_count; ++id)
            if (renders(id)) labels.push_back(filter_label(id));
        for (const std::string& label : labels) {
            std::string line = "| " + label + " |";
            bool measured = false;
            for (const frame_case& f : growth_frames) {
                const double s = seconds("growth/" + label + "/" + f.label);
                measured = measured || s > 0;
                char cell[32];
                std::snprintf(cell, sizeof cell, " %.2f |", s * 1e9 / (double(f.width) * double(f.height)));
                line += cell;
            }
            if (measured) std::printf("%s\n", line.c_str());
        }
    }

#if defined(MERVALO_TOOL)
    void print_pipe() const {
        if (seconds(pipe_label(pipe_filters[0], "library")) == 0) return;
        const std::uint32_t cores = cores_available();
        std::printf("\n`mervalo pipe` on the %s frame written to /dev/null, frames per second\n"
                    "(fastest repetition), next to the library's own on one thread; all cores: -j %u.\n"
                    "Input from a regular file, or a pipe filled by plain writes:\n\n"
                    "| filter | input | library, 1 thread | pipe -j 1 | of the library | pipe -j %u | times the library |\n"
                    "|---|---|---|---|---|---|---|\n",
                    pipe_frame.label, cores, cores);
        for (const char* filter : pipe_filters) {
            for (const frame_feed feed : {frame_feed::file, frame_feed::pipe}) {
                const double library = seconds(pipe_label(filter, "library")),
                             one = seconds(tool_label(filter, feed, false)), all = seconds(tool_label(filter, feed, true));
                if (library <= 0 || one <= 0 || all <= 0) continue;
                std::printf("| %s | %s | %.0f | %.0f | %.0f%% | %.0f | %.2f |\n", filter,
                            feed == frame_feed::file ? "file" : "pipe", 1 / library, 1 / one, 100 * library / one,
                            1 / all, library / all);
            }
        }
        std::printf("\nA whole run of one frame from a file (start, render, exit), milliseconds, next to the\n"
                    "library's render of the frame on one thread:\n\n"
                    "| filter | library, 1 thread | pipe -j 1 | pipe -j %u |\n|---|---|---|---|\n",
                    cores);
        for (const char* filter : pipe_filters) {
            const double library = seconds(pipe_label(filter, "library")), one = seconds(one_frame_label(filter, false)),
                         all = seconds(one_frame_label(filter, true));
            if (library <= 0 || one <= 0 || all <= 0) continue;
            std::printf("| %s | %.1f | %.1f | %.1f |\n", filter, 1e3 * library, 1e3 * one, 1e3 * all);
        }
    }
#endif

    std::map<std::string, double> fastest_;
};

}  // namespace
}  // namespace mervalo::bench

int main(int argc, char** argv) {
    using namespace mervalo::bench;
    for (const frame_case& f : headline_frames) register_frame("headline/", f);
    for (const frame_case& f : growth_frames) register_frame("growth/", f);
#if defined(MERVALO_TOOL)
    register_pipe();
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    summary_reporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                    : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
