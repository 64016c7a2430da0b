#!/usr/bin/env python3
"""Runs several builds of a Google Benchmark program in alternating rounds on
one core and prints each benchmark's median time per build, and each build's
ratio to the first, so that builds compare on the same machine state:

  python3 scripts/bench_rounds.py [--core N] [--rounds R] [--filter RE] \\
      NAME=COMMAND [NAME=COMMAND...]

COMMAND is the program with any words before it (a Wine runner, say), split
at spaces. Needs only Python's standard library and taskset.
"""
import argparse
import csv
import io
import statistics
import subprocess
import sys

UNIT_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
DEFAULT_FILTER = ("^(Stage/388x374/|QualityOnly/388x374|GetImgQuality/388x374|"
                  "ExtractTemplate/388x374)")


def run_once(command, core, pattern, min_time):
    args = ["taskset", "-c", str(core)] + command + [
        "--benchmark_filter=" + pattern, "--benchmark_min_time=" + min_time,
        "--benchmark_format=csv"]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    start = out.find("name,")
    if start < 0:
        sys.exit("no benchmark output from: " + " ".join(args))
    times = {}
    for row in csv.DictReader(io.StringIO(out[start:])):
        if row.get("error_occurred") == "true":
            continue
        # Programs that time their steps themselves add /manual_time.
        name = row["name"].replace("/manual_time", "")
        times[name] = float(row["real_time"]) * UNIT_US[row["time_unit"]]
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--core", default="13", help="processor to pin every run to")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--filter", default=DEFAULT_FILTER)
    parser.add_argument("--min-time", default="0.3", help="seconds per benchmark and run")
    parser.add_argument("--statistic", choices=("median", "min"), default="median",
                        help="of each benchmark's rounds; the least time is the one other "
                        "processes on a busy machine disturb least")
    parser.add_argument("builds", nargs="+", metavar="NAME=COMMAND")
    options = parser.parse_args()
    builds = []
    for argument in options.builds:
        name, sep, command = argument.partition("=")
        if not sep or not command:
            parser.error("expected NAME=COMMAND, got " + argument)
        builds.append((name, command.split()))

    samples = {name: {} for name, _ in builds}
    order = []
    for _ in range(options.rounds):
        for name, command in builds:
            for bench, t in run_once(command, options.core, options.filter,
                                     options.min_time).items():
                if bench not in order:
                    order.append(bench)
                samples[name].setdefault(bench, []).append(t)

    names = [name for name, _ in builds]
    first = names[0]
    width = max([len(b) for b in order] + [20])
    statistic = statistics.median if options.statistic == "median" else min
    print("%s of %d rounds, microseconds" % (options.statistic, options.rounds))
    print("%-*s" % (width, "benchmark") + "".join("%11s" % n for n in names) +
          "".join("%14s" % (n + "/" + first) for n in names[1:]))
    for bench in order:
        medians = [statistic(samples[n][bench]) if bench in samples[n] else None
                   for n in names]
        cells = "".join("%11.1f" % m if m is not None else "%11s" % "-" for m in medians)
        ratios = "".join("%14.2f" % (m / medians[0]) if m is not None and medians[0] else
                         "%14s" % "-" for m in medians[1:])
        print("%-*s%s%s" % (width, bench, cells, ratios))


if __name__ == "__main__":
    main()
