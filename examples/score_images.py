#!/usr/bin/env python3
"""Scores PGM images and lists what the extraction found in each.

usage: python3 score_images.py [--dpi N] IMAGE.pgm...

Run it with the interpreter the package is installed for: a virtual
environment's python after `pip install .`, or Debian's with the build tree,
`PYTHONPATH=build/python /usr/bin/python3 examples/score_images.py ...`.
"""
import argparse

import vamor


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dpi", type=int, default=500)
    ap.add_argument("images", nargs="+")
    args = ap.parse_args()
    for path in args.images:
        image = vamor.read_pgm(path)
        e = vamor.extract(image, dpi=args.dpi)
        kinds = {1: "core", -1: "delta", 2: "whorl"}
        singular = ", ".join(
            f"{kinds.get(int(p['type']), p['type'])} at ({p['x']}, {p['y']})" for p in e.singular_points
        )
        endings = int((e.minutiae["type"] == 0).sum())
        print(f"{path}: {image.shape[1]}x{image.shape[0]}, quality {e.quality}, "
              f"foreground {e.foreground_percent}%, disorder {e.disorder_score}")
        print(f"  {len(e.minutiae)} minutiae ({endings} ridge endings, "
              f"{len(e.minutiae) - endings} bifurcations); {singular or 'no singular points'}")
        print(f"  template {len(e.template)} bytes, grid {e.grid.shape[1]}x{e.grid.shape[0]} blocks")


if __name__ == "__main__":
    main()
