"""Parses every corpus file with parse_jcl from Python (text read once into
memory before timing) and prints MB/s, statements/s and per-file figures;
then parses the corpus again with 1, 2, 4 and 8 threads, each thread taking
its share of the files, once from the texts in memory and once from the
file paths (parse_jcl reads each file), and 64 copies of a 408 KB job the
same way; then runs the analyses over the parsed corpus jobs from 1, 2, 4
and 8 threads; and checks that every corpus job comes out as the
single-threaded parse made it.

    PYTHONPATH=build-release/pkg /usr/bin/python3 bench/bench_corpus.py CORPUS_DIR [ROUNDS]
        [--threads 1,2,4,8] [--max-split-ratio R] [--min-speedup S]

The targets compare figures of the same run, so that a loaded machine slows
both sides: --max-split-ratio fails when one thread parses the corpus more
than R times as slowly as str.split cuts it into lines; --min-speedup fails
when the most threads, given the texts, parse fewer than S times the MB/s of
one thread. A job that differs between the threaded and the single-threaded
parse always fails.
"""

import argparse
import pathlib
import statistics
import sys
import threading
import time

from tolvane.card_merge import ContinuationLineHandler
from tolvane.errors import JCLError
from tolvane.model import iter_execution_steps
from tolvane.parser import parse_jcl
from tolvane.path_feasibility import compute_feasible_paths
from tolvane.program_profiles import analyze_step
from tolvane.query_scan import detect_sql_in_job
from tolvane.utils import _read_file_with_fallback
from tolvane.validators import validate_job_structure


def load(root):
    files = sorted(p for p in pathlib.Path(root).rglob("*") if p.is_file() and p.name != "SOURCES.md")
    return [(str(p), _read_file_with_fallback(p)) for p in files]


def count_statements(text, merger=ContinuationLineHandler()):
    # Statements as the merge makes them: "//" texts, comments aside, each
    # counted once however many cards it spans (as the C++ benchmark counts).
    merged = merger.merge_continuation_lines(text.split("\n"))
    return sum(1 for statement, _ in merged if statement.startswith("//") and not statement.startswith("//*"))


def parse(text):
    try:
        return parse_jcl(text, enable_external_procs=False)
    except JCLError as error:
        return error


def fingerprint(result):
    """What a parse gave, as plain values: the job's steps, DD statements and
    warnings, or the error."""
    if isinstance(result, JCLError):
        return (type(result).__name__, str(result))
    steps = []
    for step in iter_execution_steps(result.steps):
        dds = [(dd.name, dd.dataset_name, repr(dd.disposition), dd.inline_data) for dd in step.dd_statements]
        steps.append((step.name, step.program, step.procedure, step.line_number, dict(step.parameters), dds))
    procedures = [(proc.name, len(proc.steps)) for proc in result.procedures]
    return (result.name, list(result.warnings), dict(result.set_statements), procedures, steps)


def shares(files, count, as_paths=False):
    """`count` lists of texts (or of file paths) of about equal size, the
    largest files dealt first."""
    out = [[] for _ in range(count)]
    sizes = [0] * count
    for path, text in sorted(files, key=lambda item: -len(item[1])):
        smallest = sizes.index(min(sizes))
        out[smallest].append(pathlib.Path(path) if as_paths else text)
        sizes[smallest] += len(text)
    return out


def timed_together(parts, work):
    """Seconds for one thread per part to run work(index, part), started
    together."""
    start_line = threading.Barrier(len(parts) + 1)

    def run(index, part):
        start_line.wait()
        work(index, part)

    threads = [threading.Thread(target=run, args=(i, part)) for i, part in enumerate(parts)]
    for thread in threads:
        thread.start()
    start_line.wait()
    start = time.perf_counter()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


def threaded_round(parts, keep=None):
    """Seconds for the threads to parse their parts, started together."""

    def work(index, texts):
        for text in texts:
            result = parse(text)
            if keep is not None:
                keep[index].append(fingerprint(result))

    return timed_together(parts, work)


def differing_jobs(files, count):
    """Files whose job, parsed by one of `count` threads from its text or from
    its path, differs from a single-threaded parse of the text."""
    expected = {}
    for path, text in files:
        expected[text] = expected[pathlib.Path(path)] = fingerprint(parse(text))
    differing = 0
    for as_paths in (False, True):
        parts = shares(files, count, as_paths)
        found = [[] for _ in parts]
        threaded_round(parts, found)
        differing += sum(
            got != expected[source] for sources, prints in zip(parts, found) for source, got in zip(sources, prints)
        )
    return differing


def thread_scaling(files, size, rounds, counts, as_paths=False):
    """MB/s per thread count, each the median of `rounds` rounds."""
    rates = {}
    for count in counts:
        parts = shares(files, count, as_paths)
        rates[count] = size / 1e6 / statistics.median(threaded_round(parts) for _ in range(rounds))
    return rates


def analyse(job):
    """The analyses a caller runs over a parsed job: validation, feasibility,
    SQL detection and a profile of every execution step."""
    validate_job_structure(job)
    compute_feasible_paths(job)
    detect_sql_in_job(job)
    for step in iter_execution_steps(job.steps):
        analyze_step(step)


def analysis_round(parts):
    """Seconds for the threads to analyse their jobs, started together."""

    def work(_, jobs):
        for job in jobs:
            analyse(job)

    return timed_together(parts, work)


def analysis_scaling(files, rounds, counts):
    """Jobs analysed per second per thread count, each the median of `rounds`
    rounds over the corpus jobs, parsed once beforehand."""
    jobs = [job for job in (parse(text) for _, text in files) if not isinstance(job, JCLError)]
    rates = {}
    for count in counts:
        parts = [jobs[i::count] for i in range(count)]
        rates[count] = len(jobs) / statistics.median(analysis_round(parts) for _ in range(rounds))
    return len(jobs), rates


def large_job():
    """A 408 KB job of 2,000 steps, two DD statements each, every step and
    data set named apart."""
    step = (
        "//S{0:06d} EXEC PGM=IEBGENER,PARM='A,B',\n"
        "//             REGION=0M\n"
        "//SYSUT1   DD DSN=PROD.DATA.F{0:06d},DISP=SHR\n"
        "//SYSUT2   DD DSN=PROD.COPY.F{0:06d},DISP=(NEW,CATLG,DELETE),\n"
        "//             SPACE=(CYL,(1,1))\n"
    )
    return "//LARGE JOB 1\n" + "".join(step.format(i) for i in range(2000))


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("corpus")
    arguments.add_argument("rounds", nargs="?", type=int, default=10)
    arguments.add_argument("--threads", default="1,2,4,8", help="thread counts, comma-separated")
    arguments.add_argument("--max-split-ratio", type=float)
    arguments.add_argument("--min-speedup", type=float)
    args = arguments.parse_args()
    counts = sorted({max(1, int(n)) for n in args.threads.split(",")})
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
    ratio = per_round / split
    print(f"str.split floor: {size / 1e6 / split:.1f} MB/s; parse/split time ratio {ratio:.1f}")
    rates = {}
    for as_paths in (False, True):
        print("threads given file paths:" if as_paths else "threads given the texts:")
        rates[as_paths] = thread_scaling(files, size, rounds, counts, as_paths)
        first = rates[as_paths][counts[0]]
        for count, rate in rates[as_paths].items():
            print(f"  {count} thread(s): {rate:.1f} MB/s, {rate / first:.2f}x the rate of {counts[0]}")
    large = [("large", large_job())] * 64
    print(f"threads given 64 copies of a {len(large[0][1]) / 1e3:.0f} KB job:")
    large_rates = thread_scaling(large, len(large[0][1]) * 64, max(1, rounds // 4), counts)
    for count, rate in large_rates.items():
        print(f"  {count} thread(s): {rate:.1f} MB/s, {rate / large_rates[counts[0]]:.2f}x the rate of {counts[0]}")
    analysed, analysis_rates = analysis_scaling(files, rounds, counts)
    print(f"threads analysing the {analysed} parsed corpus jobs (validation, feasibility, SQL, profiles):")
    for count, rate in analysis_rates.items():
        print(f"  {count} thread(s): {rate:.0f} jobs/s, {rate / analysis_rates[counts[0]]:.2f}x the rate of {counts[0]}")
    differing = differing_jobs(files, counts[-1])
    print(f"jobs parsed by {counts[-1]} threads (texts, paths) differing from a single-threaded parse: {differing}")
    failed = differing > 0
    if args.max_split_ratio is not None:
        met = ratio <= args.max_split_ratio
        print(f"target parse/split time ratio at most {args.max_split_ratio:g}: {'met' if met else 'MISSED'}")
        failed |= not met
    if args.min_speedup is not None:
        speedup = rates[False][counts[-1]] / rates[False][counts[0]]
        met = speedup >= args.min_speedup
        print(
            f"target {counts[-1]} threads at least {args.min_speedup:g}x the rate of {counts[0]}: "
            f"{speedup:.2f}x, {'met' if met else 'MISSED'}"
        )
        failed |= not met
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
