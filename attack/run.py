"""Runs child interpreters that end while daemon threads are inside tolvane.

usage: run.py BUILD_DIR [--asan] [--rounds N] [--only SHAPE,...] [--modes M,...]
Each child gets: shape, logging mode, pause. A clean child exits 3 with an
empty stderr (or the status its shape expects). Prints a table of failures.
"""
import argparse, collections, os, subprocess, sys, textwrap
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(__file__))
from shapes import PRELUDE, SHAPES, ENDING, EXPECTED  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("build")
ap.add_argument("--asan", action="store_true")
ap.add_argument("--rounds", type=int, default=6)
ap.add_argument("--only", default="")
ap.add_argument("--modes", default="unconfigured,debug")
ap.add_argument("--pauses", default="0,0.01,0.03,0.1")
ap.add_argument("--jobs", type=int, default=8)
ap.add_argument("--limit", type=float, default=60)
args = ap.parse_args()

env = dict(os.environ, PYTHONPATH=os.path.join(args.build, "pkg"))
if args.asan:
    gpp = lambda f: subprocess.run(["g++", f"-print-file-name={f}"], capture_output=True, text=True).stdout.strip()
    env["LD_PRELOAD"] = f"{gpp('libasan.so')} {gpp('libstdc++.so')}"
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    env["UBSAN_OPTIONS"] = f"halt_on_error=1:print_stacktrace=1:suppressions={root}/tools/ubsan.supp"

shapes = [s for s in SHAPES if not args.only or s in args.only.split(",")]
cases = [(s, m, float(p)) for s in shapes for m in args.modes.split(",") for p in args.pauses.split(",")
         for _ in range(args.rounds)]


def one(case):
    shape, mode, pause = case
    script = textwrap.dedent(PRELUDE) + textwrap.dedent(SHAPES[shape]) + textwrap.dedent(ENDING)
    try:
        done = subprocess.run(["/usr/bin/python3", "-c", script, shape, mode, str(pause)], env=env,
                              capture_output=True, text=True, timeout=args.limit)
    except subprocess.TimeoutExpired:
        return case, "hung", ""
    return case, done.returncode, done.stderr


results = collections.defaultdict(list)
samples = {}
with ThreadPoolExecutor(args.jobs) as pool:
    for (shape, mode, pause), code, err in pool.map(one, [c for c in cases]):
        ok = code == EXPECTED.get(shape, 3) and err == ""
        results[(shape, mode)].append(ok)
        if not ok:
            samples.setdefault((shape, mode, code), (pause, err[-1500:]))

for (shape, mode), oks in sorted(results.items()):
    bad = oks.count(False)
    print(f"{shape:32s} {mode:12s} {bad:3d}/{len(oks):3d} failed")
for (shape, mode, code), (pause, err) in samples.items():
    print(f"\n=== {shape} {mode} status={code} pause={pause}\n{err}")
