#!/usr/bin/env python3
"""Scores image files on a Dask cluster and writes the tool's CSV rows.

One row per file, byte for byte the tool's `quality --csv`.

usage: python3 dask_scoring.py [--workers N] [--scheduler ADDRESS | --scheduler-file FILE]
                               [--dpi N] [--batch-size N] [--files-from LIST] [-o OUT.csv]
                               [IMAGE...]

Run it with the interpreter the package is installed for: a virtual
environment's python after `pip install .`, or Debian's with the build tree,
`PYTHONPATH=build/python /usr/bin/python3 examples/dask_scoring.py ...`.

Without --scheduler or --scheduler-file a LocalCluster of worker processes
on this machine does the work; with either, the files are scored by an
existing cluster whose workers can read the same paths. With -o the CSV is
written to OUT.csv whole, once every file has its row, or not at all (a run
that fails or is interrupted leaves what was there); without it, to
standard output.
"""
import argparse
import signal
import sys

from distributed import Client, LocalCluster

import vamor.dask


def main():
    # Ctrl-C stops the run, also when started with SIGINT ignored (in the
    # background of a shell): nothing is written then.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--workers", type=int, default=4)
    where = ap.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running scheduler")
    where.add_argument("--scheduler-file", help="the file a running scheduler wrote")
    ap.add_argument("--dpi", type=int)
    ap.add_argument("--batch-size", type=int, default=1, help="files per task")
    ap.add_argument("--files-from", help="a file with one image path a line")
    ap.add_argument("-o", "--output", help="the CSV file to write")
    ap.add_argument("images", nargs="*")
    args = ap.parse_args()
    images = list(args.images)
    if args.files_from:
        with open(args.files_from, "rb") as f:
            images += [line for line in f.read().decode("utf-8", "surrogateescape").split("\n")
                       if line]
    if not images:
        ap.error("no images given")
    if args.scheduler or args.scheduler_file:
        client = Client(args.scheduler, scheduler_file=args.scheduler_file)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0",
                               worker_dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    with client:
        rows = vamor.dask.score_files(images, client=client, dpi=args.dpi,
                                      batch_size=args.batch_size)
    if args.output:
        vamor.dask.write_csv(rows, args.output)
    else:
        sys.stdout.buffer.write(vamor.dask.csv_bytes(rows))
    return 1 if any(r["error"] for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
