#!/usr/bin/python3
"""The tool as users meet it: whole commands on real files, a baseline build of the tool beside the
current one, run in turn on the same files in one run (A B, then B A, ...), medians of several runs.
Prints Markdown tables. bench/run --end-to-end builds both and runs this."""

import argparse
import filecmp
import json
import os
import statistics
import sys
import time
from pathlib import Path

JOBS = (1, 8)
SCALE_FILTERS = ("hq3x", "scale2x", "hq2x,hq2x")
COMPARE_JOBS = 8
MEMORY_JOBS = 8
FRAME = "1920x1080"


class Failure(Exception):
    pass


def environment():
    """This environment without a plug-in override, so that each tool loads the library it was built
    with."""
    return {key: value for key, value in os.environ.items() if key != "MERVALO_PLUGIN"}


def run(argv, log, stdin="/dev/null", stdout="/dev/null"):
    """Runs argv to its end; returns (wall seconds, peak resident set in KiB), as /usr/bin/time -f
    '%e %M' counts them (the child's own ru_maxrss)."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_OPEN, 2, str(log), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    started = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, environment(), file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise Failure(f"{' '.join(map(str, argv))} failed:\n{Path(log).read_text(errors='replace')}")
    return seconds, usage.ru_maxrss


def find_file(root, name):
    """The first regular file called `name` under `root`, breadth first."""
    for directory, _, files in sorted(os.walk(root), key=lambda entry: entry[0].count(os.sep)):
        if name in files:
            return str(Path(directory) / name)
    raise Failure(f"no {name} under {root}")


def accepts_jobs(tool, command, work):
    log = work / "help.log"
    run([tool, command, "--help"], log, stdout=str(log.with_suffix(".txt")))
    return "--jobs" in log.with_suffix(".txt").read_text()


def fresh_input(path, generator_argv, work):
    """Writes an input with its generator unless it is newer than the generator."""
    if not path.exists() or path.stat().st_mtime < Path(generator_argv[0]).stat().st_mtime:
        run(generator_argv, work / "inputs.log")


class Case:
    """One command line for each tool; run() alternates which goes first."""

    def __init__(self, label, baseline_argv, new_argv, stdin="/dev/null", outputs=(None, None)):
        self.label, self.argv, self.stdin, self.outputs = label, (baseline_argv, new_argv), stdin, outputs
        self.seconds, self.peak_kib = ([], []), ([], [])

    def run(self, round_index, work):
        order = (0, 1) if round_index % 2 == 0 else (1, 0)
        for side in order:
            seconds, peak = run(self.argv[side], work / "run.log", stdin=self.stdin)
            self.seconds[side].append(seconds)
            self.peak_kib[side].append(peak)

    def median_seconds(self, side):
        return statistics.median(self.seconds[side])

    def median_peak_mib(self, side):
        return statistics.median(self.peak_kib[side]) / 1024


def ratio(new, baseline):
    return f"{new / baseline:.3f}" if baseline > 0 else "-"


def stage_split(programs, busy, out, runs, work):
    """The new tool's scale of busy.png split into its stages, in process."""
    splits = {}
    for chain in SCALE_FILTERS:
        for jobs in JOBS:
            log = work / "stages.log"
            text = work / "stages.json"
            run([programs["stages"], programs["plugin"], str(busy), str(out / "stages.png"), chain, str(jobs),
                 str(runs)], log, stdout=str(text))
            splits[chain, jobs] = json.loads(text.read_text())
    return splits


def frame_render_seconds(programs, plugins, runs, work):
    """The library's own time for the pipe's frame on one thread, each plug-in in turn."""
    times = ([], [])
    for round_index in range(runs):
        for side in (0, 1) if round_index % 2 == 0 else (1, 0):
            text = work / "render.txt"
            run([programs["frame_render"], plugins[side], "HQ2x", FRAME, "5"], work / "render.log", stdout=str(text))
            times[side].append(float(text.read_text()))
    return tuple(statistics.median(side) for side in times)


def print_tables(scale_cases, splits, compare, memory_cases, pipe, render, runs, memory_runs, labels, out):
    print(f"\n## End to end: {labels[1]} against the baseline {labels[0]}\n")
    print(f"`mervalo scale busy.png -f F -o out.png --no-sync -j N` on a 1920x1080 RGBA picture, "
          f"median of {runs} runs each, interleaved:\n")
    print("| filter | -j | baseline s | new s | new / baseline | baseline bytes | new bytes | bytes new / baseline "
          "| same file |")
    print("|---|---|---|---|---|---|---|---|---|")
    for (chain, jobs), case in scale_cases.items():
        old, new = case.median_seconds(0), case.median_seconds(1)
        sizes = [Path(path).stat().st_size for path in case.outputs]
        same = "yes" if filecmp.cmp(*case.outputs, shallow=False) else "no"
        print(f"| {chain} | {jobs} | {old:.3f} | {new:.3f} | {ratio(new, old)} | {sizes[0]} | {sizes[1]} "
              f"| {ratio(sizes[1], sizes[0])} | {same} |")

    print(f"\nWhere the new scale's time goes: its stages timed in process through the tool's functions "
          f"(reading the file counts as decoding), median of {runs} runs, against the command's wall time:\n")
    print("Render, encode and write are timed each alone (the whole result held between them) and, as "
          "the tool does them, streamed by bands at once.\n")
    print("| filter | -j | decode s | render s | encode s | write s | streamed s | decode + streamed s | wall s |")
    print("|---|---|---|---|---|---|---|---|---|")
    for (chain, jobs), split in splits.items():
        print(f"| {chain} | {jobs} | " + " | ".join(f"{split[stage]:.3f}" for stage in
                                                      ("decode", "render", "encode", "write", "streamed")) +
              f" | {split['decode'] + split['streamed']:.3f} | {scale_cases[chain, jobs].median_seconds(1):.3f} |")

    print("\nOther commands (the same interleaving; peak RSS as `/usr/bin/time -f %M` counts it):\n")
    print("| command | measure | baseline | new | new / baseline |")
    print("|---|---|---|---|---|")
    old, new = compare.median_seconds(0), compare.median_seconds(1)
    print(f"| {compare.label} | wall s, median of {runs} | {old:.3f} | {new:.3f} | {ratio(new, old)} |")
    for case in memory_cases:
        old, new = case.median_peak_mib(0), case.median_peak_mib(1)
        print(f"| {case.label} | peak RSS MiB, median of {memory_runs} | {old:.0f} | {new:.0f} | {ratio(new, old)} |")
        old, new = case.median_seconds(0), case.median_seconds(1)
        print(f"| {case.label} | wall s, median of {memory_runs} | {old:.2f} | {new:.2f} | {ratio(new, old)} |")
    old, new = pipe.median_seconds(0), pipe.median_seconds(1)
    print(f"| {pipe.label} | wall s, median of {2 * runs} | {old:.4f} | {new:.4f} | {ratio(new, old)} |")
    print(f"| the library's HQ2x render of that frame, 1 thread | s, median of {runs} | {render[0]:.4f} "
          f"| {render[1]:.4f} | {ratio(render[1], render[0])} |")
    print(f"| pipe less the render: start-up, reading, writing | s | {old - render[0]:.4f} | {new - render[1]:.4f} "
          f"| {ratio(new - render[1], old - render[0])} |")
    print(f"\nOutputs in {out}.")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--baseline-build", required=True, help="build directory of the baseline tool")
    parser.add_argument("--baseline-label", default="the baseline", help="what the baseline is, for the title")
    parser.add_argument("--new-label", default="this tree", help="what the current tree is, for the title")
    parser.add_argument("--paths", required=True, help="end_to_end_paths.json of the current build")
    parser.add_argument("--work", required=True, help="directory for the inputs and outputs")
    parser.add_argument("--runs", type=int, default=5, help="runs of each timed command (default 5)")
    parser.add_argument("--memory-runs", type=int, default=1,
                        help="runs of each command on the large inputs (default 1: about 30 s each)")
    args = parser.parse_args()

    programs = json.loads(Path(args.paths).read_text())
    tools = (find_file(args.baseline_build, "mervalo"), programs["tool"])
    plugins = (find_file(args.baseline_build, "libmervalo.so"), programs["plugin"])
    work = Path(args.work)
    inputs, out = work / "inputs", work / "out"
    inputs.mkdir(parents=True, exist_ok=True)
    out.mkdir(parents=True, exist_ok=True)

    print("end-to-end: writing the inputs", file=sys.stderr)
    busy, sheet, frame = inputs / "busy.png", inputs / "sheet512.png", inputs / "frame.raw"
    big_rgba, big_rgb = inputs / "rgba_8192x8192.png", inputs / "rgb_4096x4096.png"
    fresh_input(busy, [programs["art"], str(busy), FRAME, "rgba"], work)
    fresh_input(frame, [programs["art"], str(frame), FRAME, "bgr0"], work)
    fresh_input(big_rgba, [programs["art"], str(big_rgba), "8192x8192", "rgba"], work)
    fresh_input(big_rgb, [programs["art"], str(big_rgb), "4096x4096", "rgb"], work)
    fresh_input(sheet, [programs["sprite_generator"], str(sheet), "512x512"], work)
    for tool in tools:
        run([tool, "list"], work / "run.log")

    sides = ("baseline", "new")
    scale_cases = {}
    for chain in SCALE_FILTERS:
        for jobs in JOBS:
            outputs = [str(out / f"{side}-{chain.replace(',', '-')}-j{jobs}.png") for side in sides]
            argvs = [[tool, "scale", str(busy), "-f", chain, "-o", output, "--no-sync", "-j", str(jobs)]
                     for tool, output in zip(tools, outputs)]
            scale_cases[chain, jobs] = Case(f"scale -f {chain} -j {jobs}", *argvs, outputs=outputs)
    compare_jobs = [["-j", str(COMPARE_JOBS)] if accepts_jobs(tool, "compare", work) else [] for tool in tools]
    compare = Case(
        "`compare sheet512.png -o DIR --no-sync`" + "".join(
            f" ({side}: -j {COMPARE_JOBS})" for side, extra in zip(sides, compare_jobs) if extra),
        *[[tool, "compare", str(sheet), "-o", str(out / f"{side}-compare"), "--no-sync", *extra]
          for tool, side, extra in zip(tools, sides, compare_jobs)])
    pipe = Case("`pipe -f hq2x --size 1920x1080 < frame.raw > /dev/null`, one frame",
                *[[tool, "pipe", "-f", "hq2x", "--size", FRAME] for tool in tools], stdin=str(frame))
    memory_cases = []
    for path in (big_rgba, big_rgb):
        outputs = [str(out / f"{side}-{path.name}") for side in sides]
        argvs = [[tool, "scale", str(path), "-f", "hq3x", "-o", output, "--no-sync", "-j", str(MEMORY_JOBS)]
                 for tool, output in zip(tools, outputs)]
        memory_cases.append(Case(f"`scale {path.name} -f hq3x -j {MEMORY_JOBS} --no-sync`", *argvs, outputs=outputs))

    for round_index in range(args.runs):
        print(f"end-to-end: round {round_index + 1} of {args.runs}", file=sys.stderr)
        for case in [*scale_cases.values(), compare, pipe, pipe]:
            case.run(round_index, work)
    print("end-to-end: the stages of scale", file=sys.stderr)
    splits = stage_split(programs, busy, out, args.runs, work)
    render = frame_render_seconds(programs, plugins, args.runs, work)
    print("end-to-end: the large inputs", file=sys.stderr)
    for round_index in range(args.memory_runs):
        for case in memory_cases:
            case.run(round_index, work)
            for output in case.outputs:
                Path(output).unlink()
    print_tables(scale_cases, splits, compare, memory_cases, pipe, render, args.runs, args.memory_runs,
                 (args.baseline_label, args.new_label), out)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit(f"end-to-end: {failure}")
