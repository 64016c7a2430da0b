#!/usr/bin/env python3
"""Scores image files on a Dask cluster and writes the tool's CSV rows.

One row per file, with the columns of the tool's `quality --csv`.

usage: python3 dask_scoring.py [--workers N] [--scheduler ADDRESS] [--dpi N] IMAGE.pgm...

Run it with the interpreter the package is installed for: a virtual
environment's python after `pip install .`, or Debian's with the build tree,
`PYTHONPATH=build/python /usr/bin/python3 examples/dask_scoring.py ...`.

Without --scheduler a LocalCluster of worker processes on this machine does
the work; with it, the files are scored by an existing cluster whose workers
can read the same paths.
"""
import argparse
import csv
import sys

from distributed import Client, LocalCluster

import vamor.dask

# The rows' keys are the tool's CSV columns, and the result code and template besides.
COLUMNS = [f for f in vamor.dask.ROW_FIELDS if f not in ("result", "template")]


def csv_value(value):
    # As the tool writes them: true/false, and nothing for a missing value.
    return {True: "true", False: "false"}.get(value, value) if isinstance(value, bool) else value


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
    out.writerows({k: csv_value(v) for k, v in row.items()} for row in rows)
    return 1 if any(r["error"] for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
