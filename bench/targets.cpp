// Every filter rendered with each instruction set this processor runs, in
// one run: the static library is told which set to render with
// (simd::limit_target), so that each set's rows are timed on the same
// frames, the busy 1920x1080 frame and the pixel-art one. After the runs a
// table gives each filter's median time per set and the widest set's
// against the one before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mervalo.h"
#include "simd/targets.h"
#include "sources.h"

namespace mervalo::bench {
namespace {

struct frame_case {
    const char* label;
    source_kind kind;
};
constexpr frame_case frames[] = {{"busy_1920x1080", source_kind::busy_art}, {"art_1920x1080", source_kind::pixel_art}};

std::string filter_label(std::uint32_t id) {
    std::string name = mervalo_name(id);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

void render_with(benchmark::State& state, const source_image* src, std::uint32_t id, std::size_t target) {
    simd::limit_target(target);
    const std::uint32_t scale = mervalo_facts_of(id).scale;
    const std::ptrdiff_t stride = std::ptrdiff_t{scale} * src->width();
    std::vector<pixel> dst(std::size_t(stride * scale * src->height()));
    for (auto _ : state) {
        mervalo_render(id, dst.data(), std::int32_t(4 * stride), src->origin(), src->pitch(), src->width(),
                       src->height());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// The medians, in milliseconds, by benchmark name less its aggregate suffix.
class median_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

std::string benchmark_name(std::uint32_t id, std::size_t target, const frame_case& f) {
    return "targets/" + filter_label(id) + "/" + simd::target_names[target] + "/" + f.label;
}

}  // namespace
}  // namespace mervalo::bench

int main(int argc, char** argv) {
    using namespace mervalo::bench;
    namespace simd = mervalo::simd;
    const std::size_t best = simd::best_target();
    std::vector<std::unique_ptr<source_image>> sources;
    for (const frame_case& f : frames) sources.push_back(std::make_unique<source_image>(1920, 1080, f.kind));
    for (std::uint32_t id = 1; id < MERVALO_FILTER_COUNT; ++id)
        for (std::size_t t = 1; t <= best; ++t)
            for (std::size_t k = 0; k < std::size(frames); ++k)
                benchmark::RegisterBenchmark(benchmark_name(id, t, frames[k]).c_str(), render_with, sources[k].get(),
                                             id, t)
                    ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    median_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    simd::limit_target(best);
    if (best < 2) return 0;
    std::printf("\nMedian milliseconds per frame, %s against %s:\n\n| filter |", simd::target_names[best],
                simd::target_names[best - 1]);
    for (const frame_case& f : frames)
        std::printf(" %s %s | %s %s | ratio |", simd::target_names[best - 1], f.label, simd::target_names[best], f.label);
    std::printf("\n|---|");
    for (std::size_t k = 0; k < std::size(frames); ++k) std::printf("---|---|---|");
    std::printf("\n");
    for (std::uint32_t id = 1; id < MERVALO_FILTER_COUNT; ++id) {
        std::printf("| %s |", mervalo_name(id));
        for (const frame_case& f : frames) {
            const double before = reporter.medians[benchmark_name(id, best - 1, f)];
            const double wide = reporter.medians[benchmark_name(id, best, f)];
            std::printf(" %.3f | %.3f | %.3f |", before, wide, before > 0 ? wide / before : 0);
        }
        std::printf("\n");
    }
    return 0;
}
