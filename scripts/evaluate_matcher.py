#!/usr/bin/python3
"""Accuracy of the minutia matcher on a folder of several impressions per finger.

Extracts every image listed in the folder's index.tsv (columns file, width,
height, dpi, finger, impression; finger is "<set>:<id>"), compares every
pair of images within each set (same finger: genuine, different fingers:
impostor) and prints, per set and on average, the equal error rate and the
false non-match rate at a false match rate of 1 %, and the score thresholds
for FMR 1 %, 0.1 % and 0.01 % over all sets. Draws the DET curves into a PNG.

Needs Debian's python3 (NumPy, Matplotlib) and the Python module of a build
tree (default build/python): /usr/bin/python3 scripts/evaluate_matcher.py
"""
import argparse
import collections
import csv
import itertools
import os
import sys
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def error_rates(genuine, impostor):
    """FMR and FNMR at every threshold t (a pair matches when score >= t)."""
    genuine = np.sort(np.asarray(genuine))
    impostor = np.sort(np.asarray(impostor))
    thresholds = np.unique(np.concatenate([genuine, impostor, [impostor.max() + 1 if len(impostor) else 1]]))
    fmr = 1.0 - np.searchsorted(impostor, thresholds, side="left") / len(impostor)
    fnmr = np.searchsorted(genuine, thresholds, side="left") / len(genuine)
    return thresholds, fmr, fnmr


def equal_error_rate(fmr, fnmr):
    # The first threshold where FNMR reaches FMR; the rate is the mean of the
    # two there and at the threshold before, whichever pair is closer.
    i = int(np.argmax(fnmr >= fmr))
    candidates = [(abs(fmr[i] - fnmr[i]), (fmr[i] + fnmr[i]) / 2)]
    if i > 0:
        candidates.append((abs(fmr[i - 1] - fnmr[i - 1]), (fmr[i - 1] + fnmr[i - 1]) / 2))
    return min(candidates)[1]


def fnmr_at(thresholds, fmr, fnmr, target):
    i = int(np.argmax(fmr <= target))
    return fnmr[i], thresholds[i]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "testdata", "matching"))
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--det", default=None, help="DET curve PNG (default BUILD/matcher-det.png)")
    parser.add_argument("--scores", default=None, help="also write every pair's score as CSV")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import vamor

    index = os.path.join(args.data, "index.tsv")
    if not os.path.exists(index):
        print(f"no {index}: nothing to evaluate", file=sys.stderr)
        return 2
    rows = list(csv.DictReader(open(index), delimiter="\t"))
    start = time.perf_counter()
    prints = {}
    for row in rows:
        image = vamor.read_pgm(os.path.join(args.data, row["file"]))
        prints[row["file"]] = vamor.extract(image, int(row["dpi"]))
    extracted = time.perf_counter()

    by_set = collections.defaultdict(list)
    for row in rows:
        by_set[row["finger"].split(":")[0]].append(row)
    results = {}
    all_impostor = []
    score_rows = []
    for name, members in sorted(by_set.items()):
        genuine, impostor = [], []
        for p, q in itertools.combinations(members, 2):
            a, b = prints[p["file"]], prints[q["file"]]
            if len(a.minutiae) == 0 or len(b.minutiae) == 0:
                score = 0
            else:
                score = vamor.compare(a, b)
            (genuine if p["finger"] == q["finger"] else impostor).append(score)
            score_rows.append((p["file"], q["file"], score, int(p["finger"] == q["finger"])))
        results[name] = (genuine, impostor)
        all_impostor.extend(impostor)
    compared = time.perf_counter()

    print(f"{len(rows)} images extracted in {extracted - start:.2f} s, "
          f"{len(score_rows)} pairs compared in {compared - extracted:.2f} s")
    print(f"{'set':<16}{'genuine':>8}{'impostor':>9}{'EER %':>8}{'FNMR@FMR1% %':>14}")
    eers, fnmrs = [], []
    curves = {}
    for name, (genuine, impostor) in results.items():
        thresholds, fmr, fnmr = error_rates(genuine, impostor)
        eer = equal_error_rate(fmr, fnmr)
        f1, _ = fnmr_at(thresholds, fmr, fnmr, 0.01)
        eers.append(eer)
        fnmrs.append(f1)
        curves[name] = (fmr, fnmr)
        print(f"{name:<16}{len(genuine):>8}{len(impostor):>9}{100 * eer:>8.2f}{100 * f1:>14.2f}")
    print(f"{'mean':<16}{'':>17}{100 * np.mean(eers):>8.2f}{100 * np.mean(fnmrs):>14.2f}")
    impostor = np.sort(np.asarray(all_impostor))
    for target in (0.01, 0.001, 0.0001):
        # The smallest score that at most `target` of all impostor pairs reach.
        k = int(np.floor(target * len(impostor)))
        threshold = impostor[len(impostor) - 1 - k] + 1 if k < len(impostor) else 1
        print(f"threshold for FMR {100 * target:g} %: {threshold}"
              f" (impostor pairs at or above: {int(np.sum(impostor >= threshold))} of {len(impostor)})")

    if args.scores:
        with open(args.scores, "w", newline="") as out:
            w = csv.writer(out)
            w.writerow(["probe", "gallery", "score", "genuine"])
            w.writerows(score_rows)

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(6.4, 5.2), dpi=100)
    for name, (fmr, fnmr) in curves.items():
        # Rates of 0 are drawn on the axes' floor; a set without errors says so.
        label = name
        if np.all(np.minimum(fmr, fnmr) == 0):
            label += " (genuine and impostor scores apart)"
        ax.plot(np.maximum(fmr, 1e-4) * 100, np.maximum(fnmr, 1e-3) * 100, label=label)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlim(0.01, 100)
    ax.set_ylim(0.1, 100)
    ax.set_xlabel("false match rate (%)")
    ax.set_ylabel("false non-match rate (%)")
    ax.set_title("Minutia matcher: DET curves per set")
    ax.axvline(1.0, color="grey", linewidth=0.8, linestyle=":")
    ax.grid(True, which="both", linewidth=0.3)
    ax.legend()
    fig.tight_layout()
    det = args.det or os.path.join(args.build, "matcher-det.png")
    fig.savefig(det)
    print(f"DET curves: {det}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
