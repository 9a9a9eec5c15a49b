#!/usr/bin/python3
"""mervalo.scale with HQ3x on the benchmark's busy 1920x1080 frame as an RGBA array, and on the artist's
RGBA picture made from it (with transparent areas), next to the tool's own render stage of the same
image (mervalo_bench_stages, PNG excluded), in turn in one run, medians of several rounds. Prints a
Markdown table. bench/run --python builds the programs and the package and runs this."""

import argparse
import json
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

FRAME = "1920x1080"
FILTER = "hq3x"
THREADS = 8
CALLS = 5  # timed calls of a side in each round, of which the median counts


def tool_render_seconds(programs, busy, work):
    """The tool's render stage of busy.png on one thread, in process (median of CALLS)."""
    text = subprocess.run([programs["stages"], programs["plugin"], str(busy), str(work / "stages.png"), FILTER, "1",
                           str(CALLS)], check=True, capture_output=True, text=True).stdout
    return json.loads(text)["render"]


def package_seconds(mervalo, picture):
    """mervalo.scale on one thread and on THREADS, in turn CALLS times: the medians of each. A result
    is freed after the clock stops."""
    times = {1: [], THREADS: []}
    for _ in range(CALLS):
        for threads in times:
            started = time.perf_counter()
            result = mervalo.scale(picture, FILTER, threads=threads)
            times[threads].append(time.perf_counter() - started)
            del result
    return statistics.median(times[1]), statistics.median(times[THREADS])


def pictures(programs, work, numpy, Image):
    """The busy frame (its B, G, R, 0 bytes as R, G, B, 255) and the artist's picture, each as an
    RGBA array and a PNG file of it."""
    width, height = map(int, FRAME.split("x"))
    raw, art = work / "frame.raw", work / "art.png"
    subprocess.run([programs["art"], str(raw), FRAME, "bgr0"], check=True)
    subprocess.run([programs["art"], str(art), FRAME, "rgba"], check=True)
    frame = numpy.fromfile(raw, numpy.uint8).reshape(height, width, 4)[..., [2, 1, 0, 3]].copy()
    frame[..., 3] = 255
    frame_png = work / "frame.png"
    Image.fromarray(frame, "RGBA").save(frame_png)
    with Image.open(art) as picture:
        art_pixels = numpy.asarray(picture.convert("RGBA"))
    return {"the busy frame": (frame, frame_png), "the artist's picture": (art_pixels, art)}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--paths", required=True, help="end_to_end_paths.json of the build")
    parser.add_argument("--package", required=True, help="the directory holding the built package mervalo")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    programs = json.loads(Path(args.paths).read_text())
    sys.path.insert(0, args.package)
    import numpy
    from PIL import Image

    import mervalo

    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        inputs = pictures(programs, work, numpy, Image)
        sides = {(name, side): [] for name in inputs for side in ("tool", "one", "many")}
        for pixels, _ in inputs.values():
            package_seconds(mervalo, pixels)  # warm up
        for round_index in range(args.rounds):
            for name, (pixels, png) in inputs.items():
                package_first = round_index % 2 == 1
                if package_first:
                    one, many = package_seconds(mervalo, pixels)
                sides[name, "tool"].append(tool_render_seconds(programs, png, work))
                if not package_first:
                    one, many = package_seconds(mervalo, pixels)
                sides[name, "one"].append(one)
                sides[name, "many"].append(many)
    print(f"\n## mervalo.scale: {FRAME} RGBA arrays with HQ3x, medians of {args.rounds} rounds\n")
    print(f"| image | tool's render, 1 thread | mervalo.scale, 1 thread | ratio (target at most 1.15) "
          f"| mervalo.scale, {THREADS} threads | ratio to its 1 thread (target at most 0.25) |")
    print("|---|---|---|---|---|---|")
    for name in inputs:
        tool, one, many = (statistics.median(sides[name, side]) for side in ("tool", "one", "many"))
        print(f"| {name} | {tool:.4f} s | {one:.4f} s | {one / tool:.3f} | {many:.4f} s | {many / one:.3f} |")


if __name__ == "__main__":
    main()
