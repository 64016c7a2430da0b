#!/usr/bin/env python3
"""Run the vamor tool on every test image under every setting of the reference files.

usage: tool_sweep.py --tool PATH [--same-as PATH] [--jobs N] [--settings p0,x1,...]
                     [--wrapper "valgrind ..."] [--samples-only]

The settings (dpi, profile, parameters) come from samples/reference/*.jsonl
and, when present, ../shared/testdata/expected/*.jsonl. Every run must exit
with status 0 (a sanitizer finding ends the process with an error). With
--same-as, a second build of the tool runs the same commands and both must
print the same bytes: results may not depend on the build. --wrapper runs
every command of --tool under another program (valgrind, say). Exit status 0
when all runs passed.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def settings_of(refdir, imgdir, wanted):
    runs = []
    if not os.path.isdir(refdir):
        return runs
    for f in sorted(os.listdir(refdir)):
        if not f.endswith(".jsonl") or (wanted and f[:-6] not in wanted):
            continue
        for line in open(os.path.join(refdir, f)):
            e = json.loads(line)
            args = ["extract", os.path.join(imgdir, e["image"]), "--dpi", str(e["dpi"]), "--json"]
            if e["profile"] is not None:
                args += ["--profile", str(e["profile"])]
            for p in e["params"]:
                args += ["--param", p]
            runs.append((f[:-6], e["image"], args))
    return runs


def run(tool, args, wrapper=()):
    p = subprocess.run(list(wrapper) + [tool] + args, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--same-as")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "testdata"))
    ap.add_argument("--settings", default="")
    ap.add_argument("--wrapper", default="")
    ap.add_argument("--samples-only", action="store_true")
    a = ap.parse_args()
    wrapper = shlex.split(a.wrapper)
    wanted = set(s for s in a.settings.split(",") if s)
    runs = settings_of(os.path.join(ROOT, "samples", "reference"), os.path.join(ROOT, "samples"), wanted)
    if not a.samples_only:
        runs += settings_of(os.path.join(a.data, "expected"), os.path.join(a.data, "fingerprints"), wanted)
    images = sorted({args[1] for _, _, args in runs})
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        # Every extraction, and the public entry on every image in one process.
        commands = [(f"{setting} {image}", args) for setting, image, args in runs]
        commands.append(("quality", ["quality"] + images))
        jobs = [(what, args, pool.submit(run, a.tool, args, wrapper),
                 pool.submit(run, a.same_as, args) if a.same_as else None)
                for what, args in commands]
        for what, args, job, twin in jobs:
            code, out, err = job.result()
            if code != 0:
                failed += 1
                print(f"FAIL {what}: exit {code}\n{err.decode(errors='replace')[-4000:]}")
                continue
            if twin is not None:
                code2, out2, _ = twin.result()
                if code2 != 0 or out2 != out:
                    failed += 1
                    print(f"DIFFER {what}: the two builds disagree")
    print(f"tool sweep: {len(runs) + 1 - failed} passed, {failed} failed "
          f"({len(runs)} extractions on {len(images)} images, one quality batch)")
    return 1 if failed or not runs else 0


if __name__ == "__main__":
    sys.exit(main())
