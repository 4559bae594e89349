"""Parses every corpus file with parse_jcl from Python (text read once into
memory before timing) and prints MB/s, statements/s and per-file figures.

    PYTHONPATH=build-release/pkg /usr/bin/python3 bench/bench_corpus.py CORPUS_DIR [ROUNDS] [--min-mbps N]

With --min-mbps, exits 1 when the corpus is parsed more slowly than N MB/s.
"""

import argparse
import pathlib
import statistics
import sys
import time

from tolvane.card_merge import ContinuationLineHandler
from tolvane.errors import JCLError
from tolvane.parser import parse_jcl
from tolvane.utils import _read_file_with_fallback


def load(root):
    files = sorted(p for p in pathlib.Path(root).rglob("*") if p.is_file() and p.name != "SOURCES.md")
    return [(str(p), _read_file_with_fallback(p)) for p in files]


def count_statements(text, merger=ContinuationLineHandler()):
    # Statements as the merge makes them: "//" texts, comments aside, each
    # counted once however many cards it spans (as the C++ benchmark counts).
    merged = merger.merge_continuation_lines(text.split("\n"))
    return sum(1 for statement, _ in merged if statement.startswith("//") and not statement.startswith("//*"))


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("corpus")
    arguments.add_argument("rounds", nargs="?", type=int, default=10)
    arguments.add_argument("--min-mbps", type=float)
    args = arguments.parse_args()
    rounds = max(1, args.rounds)
    files = load(args.corpus)
    # A one-line text naming a file would be read as that file; every corpus
    # text that reaches parse_jcl here holds a newline or is not a file name.
    size = sum(len(text.encode()) for _, text in files)
    statements = sum(count_statements(text) for _, text in files)
    best = [float("inf")] * len(files)
    totals = []
    for _ in range(rounds):
        start_round = time.perf_counter()
        for i, (_, text) in enumerate(files):
            start = time.perf_counter()
            try:
                parse_jcl(text, enable_external_procs=False)
            except JCLError:
                pass
            best[i] = min(best[i], time.perf_counter() - start)
        totals.append(time.perf_counter() - start_round)
    # The median round: other work on the machine only ever slows a round.
    per_round = statistics.median(totals)
    splits = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _, text in files:
            text.split("\n")
        splits.append(time.perf_counter() - start)
    split = statistics.median(splits)
    ordered = sorted(best)
    mbps = size / 1e6 / per_round
    print(f"files {len(files)}, {size / 1e6:.2f} MB, {statements} statements")
    print(f"Python parse_jcl: {mbps:.1f} MB/s, {statements / per_round:.0f} statements/s (median of {rounds} rounds)")
    print(
        f"per file (best of {rounds}): median {statistics.median(best) * 1e6:.1f} us, "
        f"p99 {ordered[int(0.99 * (len(ordered) - 1))] * 1e6:.1f} us, max {ordered[-1] * 1e6:.1f} us"
    )
    print(f"str.split floor: {size / 1e6 / split:.1f} MB/s; parse/split time ratio {per_round / split:.1f}")
    if args.min_mbps is not None:
        met = mbps >= args.min_mbps
        print(f"target {args.min_mbps:.0f} MB/s: {'met' if met else 'MISSED'}")
        if not met:
            sys.exit(1)


if __name__ == "__main__":
    main()
