#!/usr/bin/env python3
"""Throughput of vamor.extract over a thread pool, for 1, 2, 4, ... threads.

usage: python3 thread_pool_scaling.py [--rounds N] [--max-threads N] IMAGE.pgm...

Run it with the interpreter the package is installed for: a virtual
environment's python after `pip install .`, or Debian's with the build tree,
`PYTHONPATH=build/python /usr/bin/python3 examples/thread_pool_scaling.py ...`.

The extraction releases the GIL, so the images per second grow with the
threads up to the number of cores. Results are checked against a plain loop.
"""
import argparse
import os
import time
from concurrent.futures import ThreadPoolExecutor

import vamor


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rounds", type=int, default=4, help="times each image is scored")
    ap.add_argument("--max-threads", type=int, default=os.cpu_count() or 1)
    ap.add_argument("images", nargs="+")
    args = ap.parse_args()
    images = [vamor.read_pgm(p) for p in args.images] * args.rounds
    expected = [vamor.extract(i).template for i in images[: len(args.images)]] * args.rounds

    threads, base = 1, None
    print(f"{len(images)} extractions on {os.cpu_count()} cores")
    while threads <= args.max_threads:
        with ThreadPoolExecutor(max_workers=threads) as pool:
            start = time.perf_counter()
            got = [e.template for e in pool.map(vamor.extract, images)]
            seconds = time.perf_counter() - start
        assert got == expected, "a thread pool changed the results"
        rate = len(images) / seconds
        base = base or rate
        print(f"{threads:3d} threads: {rate:7.1f} images/s  x{rate / base:4.1f}")
        threads *= 2


if __name__ == "__main__":
    main()
