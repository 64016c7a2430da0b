#!/usr/bin/env python3
"""Times GetImgQuality through Vamor.dll under Wine and through the Linux
library in alternating rounds on one core (windows/quality_timing.c, built as
vamor_win_timing.exe in the 32-bit Windows build and as
build/bench/vamor_quality_timing), and prints a table by image size: the
least time of all rounds and the median of the rounds' medians, each with
the DLL's ratio to the Linux library.

  python3 scripts/dll_timing_rounds.py [--core N] [--rounds R] [--calls C] \\
      [--linux build/bench/vamor_quality_timing] [--windows build-windows] LIST

LIST has one "<path>\\t<quality>" line per image, as `vamor quality` prints
(the Windows build writes one as BUILD/linux-quality.tsv). Needs only
Python's standard library, taskset and Wine.
"""
import argparse
import collections
import os
import statistics
import subprocess


def run(command, core):
    out = subprocess.run(["taskset", "-c", str(core)] + command, capture_output=True, text=True,
                         check=True).stdout
    least, median = {}, {}
    for line in out.splitlines():
        # "<size>\t<quality>\tleast X ms\tmedian Y ms\t<path>"
        fields = line.split("\t")
        if len(fields) < 5:
            continue
        size = fields[0]
        least.setdefault(size, []).append(float(fields[2].split()[1]))
        median.setdefault(size, []).append(float(fields[3].split()[1]))
    return least, median


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--core", default="13")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--calls", type=int, default=30, help="timed calls per image and round")
    parser.add_argument("--linux", default="build/bench/vamor_quality_timing")
    parser.add_argument("--windows", default="build-windows", help="the 32-bit Windows build")
    parser.add_argument("list")
    options = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    programs = [
        ("Linux library", [options.linux, options.list, str(options.calls)]),
        ("Vamor.dll", [os.path.join(root, "windows", "wine-run.sh"),
                       os.path.join(options.windows, "wineprefix"),
                       os.path.join(options.windows, "bin", "vamor_win_timing.exe"),
                       options.list, str(options.calls)]),
    ]
    least = collections.defaultdict(list)
    medians = collections.defaultdict(list)
    sizes = []
    for _ in range(options.rounds):
        for name, command in programs:
            round_least, round_median = run(command, options.core)
            for size in round_least:
                if size not in sizes:
                    sizes.append(size)
                least[name, size].append(min(round_least[size]))
                medians[name, size].append(statistics.median(round_median[size]))

    linux, dll = programs[0][0], programs[1][0]
    print("| image | %s, least | %s, least | ratio | %s, median | %s, median | ratio |" %
          (linux, dll, linux, dll))
    print("|---|---|---|---|---|---|---|")
    for size in sizes:
        a, b = min(least[linux, size]), min(least[dll, size])
        c, d = statistics.median(medians[linux, size]), statistics.median(medians[dll, size])
        print("| %s | %.3f ms | %.3f ms | %.2f | %.3f ms | %.3f ms | %.2f |" %
              (size.replace("x", " x "), a, b, b / a, c, d, d / c))


if __name__ == "__main__":
    main()
