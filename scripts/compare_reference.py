#!/usr/bin/env python3
"""Compare `vamor extract --json` with the reference outputs.

usage: compare_reference.py [--tool PATH] [--data DIR] [--fields f1,f2] [--verbose] [SETTING...]

SETTING is a reference file name without .jsonl (p0, d500, p200, x1, ...);
all of them by default. Prints the number of images whose fields agree and,
with --verbose, every disagreement.
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build", "tools", "vamor"))
    ap.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "testdata"))
    ap.add_argument("--fields", default="quality,disorderScore,foregroundPercent,result,singular,minutiae,template")
    ap.add_argument("--verbose", "-v", action="store_true")
    ap.add_argument("settings", nargs="*")
    a = ap.parse_args()
    expdir = os.path.join(a.data, "expected")
    imgdir = os.path.join(a.data, "fingerprints")
    settings = a.settings or sorted(f[:-6] for f in os.listdir(expdir) if f.endswith(".jsonl"))
    fields = a.fields.split(",")
    total_bad = 0
    for s in settings:
        good = {f: 0 for f in fields}
        n = 0
        for line in open(os.path.join(expdir, s + ".jsonl")):
            e = json.loads(line)
            cmd = [a.tool, "extract", os.path.join(imgdir, e["image"]), "--dpi", str(e["dpi"]), "--json"]
            if e["profile"] is not None:
                cmd += ["--profile", str(e["profile"])]
            for p in e["params"]:
                cmd += ["--param", p]
            out = subprocess.run(cmd, capture_output=True, text=True)
            if out.returncode != 0:
                print(f"{s} {e['image']}: tool failed: {out.stderr.strip()}")
                n += 1
                continue
            g = json.loads(out.stdout)
            got = {
                "quality": g["quality"], "disorderScore": g["disorderScore"],
                "foregroundPercent": g["foregroundPercent"], "result": g["result"],
                "singular": len(g["singularPoints"]), "minutiae": len(g["minutiae"]),
                "template": g["template"],
            }
            n += 1
            for f in fields:
                if got[f] == e[f]:
                    good[f] += 1
                elif a.verbose:
                    gv, ev = got[f], e[f]
                    if f == "template":
                        i = next((k for k in range(min(len(gv), len(ev))) if gv[k] != ev[k]), min(len(gv), len(ev)))
                        gv = f"len {len(gv)//2} differs at byte {i//2}"
                        ev = f"len {len(ev)//2}"
                    print(f"  {s} {e['image']}: {f} got {gv} want {ev}")
        line = " ".join(f"{f}={good[f]}/{n}" for f in fields)
        print(f"{s}: {line}")
        total_bad += sum(n - good[f] for f in fields)
    return 1 if total_bad else 0


if __name__ == "__main__":
    sys.exit(main())
