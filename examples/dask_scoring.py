#!/usr/bin/env python3
"""Scores image files on a Dask cluster and writes one CSV row per file.

usage: dask_scoring.py [--workers N] [--scheduler ADDRESS] [--dpi N] IMAGE.pgm...

Without --scheduler a LocalCluster of worker processes on this machine does
the work; with it, the files are scored by an existing cluster whose workers
can read the same paths.
"""
import argparse
import csv
import sys

from distributed import Client, LocalCluster

import vamor.dask

COLUMNS = ["file", "quality", "foreground_percent", "disorder_score", "minutiae", "dpi", "error"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--scheduler", help="address of a running scheduler")
    ap.add_argument("--dpi", type=int)
    ap.add_argument("images", nargs="+")
    args = ap.parse_args()
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0",
                               worker_dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    with client:
        rows = vamor.dask.score_files(args.images, client=client, dpi=args.dpi)
    out = csv.DictWriter(sys.stdout, COLUMNS, extrasaction="ignore", lineterminator="\n")
    out.writeheader()
    out.writerows(rows)
    return 1 if any(r["error"] for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
