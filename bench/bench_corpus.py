"""Parses every corpus file with parse_jcl from Python (text read once into
memory before timing) and prints MB/s, statements/s and per-file figures.

    PYTHONPATH=build-release/pkg /usr/bin/python3 bench/bench_corpus.py CORPUS_DIR [ROUNDS]
"""

import pathlib
import statistics
import sys
import time

from tolvane.errors import JCLError
from tolvane.parser import parse_jcl
from tolvane.utils import _read_file_with_fallback


def load(root):
    files = sorted(p for p in pathlib.Path(root).rglob("*") if p.is_file() and p.name != "SOURCES.md")
    return [(str(p), _read_file_with_fallback(p)) for p in files]


def count_statements(text):
    return sum(1 for line in text.splitlines() if line.startswith("//") and not line.startswith(("//*", "// ")))


def main():
    root = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    files = load(root)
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
    per_round = statistics.mean(totals)
    start = time.perf_counter()
    for _ in range(rounds):
        for _, text in files:
            text.split("\n")
    split = (time.perf_counter() - start) / rounds
    ordered = sorted(best)
    print(f"files {len(files)}, {size / 1e6:.2f} MB, {statements} statements")
    print(f"Python parse_jcl: {size / 1e6 / per_round:.1f} MB/s, {statements / per_round:.0f} statements/s")
    print(
        f"per file (best of {rounds}): median {statistics.median(best) * 1e6:.1f} us, "
        f"p99 {ordered[int(0.99 * (len(ordered) - 1))] * 1e6:.1f} us, max {ordered[-1] * 1e6:.1f} us"
    )
    print(f"str.split floor: {size / 1e6 / split:.1f} MB/s; parse/split time ratio {per_round / split:.1f}")


if __name__ == "__main__":
    main()
