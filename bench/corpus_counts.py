"""Counts what the library reports over a corpus, for comparing two builds.

    PYTHONPATH=build/pkg /usr/bin/python3 bench/corpus_counts.py CORPUS_DIR > counts.json
    /usr/bin/python3 bench/corpus_counts.py --diff before.json after.json

Per file: the parse error (or none), the warnings, the in-stream lines kept,
the validation findings, and each profile's failure if one raised.
"""

import argparse
import collections
import json
import pathlib
import re
import sys


def _kind(message):
    # Group messages by their text with quoted parts, names and numbers masked.
    text = re.sub(r"'\[.*\]'", "'[…]'", message)
    text = re.sub(r"'[^']*'", "'…'", text)
    text = re.sub(r"\b[A-Z$#@&*][A-Z0-9$#@&.*()+-]*\b", "N", text)
    return re.sub(r"\d+", "9", text)[:90]


def _inline_lines(job):
    from tolvane.model import iter_execution_steps

    steps = list(iter_execution_steps(job.steps))
    for proc in job.procedures:
        steps.extend(iter_execution_steps(proc.steps))
    count = 0
    for step in steps:
        for dd in list(step.dd_statements) + list(step.dd_overrides.values()):
            if dd.inline_data:
                count += len(dd.inline_data.split("\n"))
    return count


def _profile_failures(job):
    from tolvane.model import iter_execution_steps
    from tolvane.program_profiles import analyze_step

    failures = []
    for step in iter_execution_steps(job.steps):
        try:
            analyze_step(step)
        except Exception as error:  # noqa: BLE001 - counted, not hidden
            failures.append(f"{type(error).__name__}: {error}")
    return failures


def measure_file(path):
    from tolvane.errors import JCLError
    from tolvane.parser import parse_jcl
    from tolvane.validators import validate_job_structure

    record = {"error": None, "warnings": [], "inline_lines": 0, "findings": [], "profile_failures": []}
    try:
        job = parse_jcl(str(path), enable_external_procs=False)
    except JCLError as error:
        record["error"] = str(error)
        return record
    record["warnings"] = [str(w) for w in job.warnings]
    record["inline_lines"] = _inline_lines(job)
    record["findings"] = [f"{f.severity.value}: {f.message}" for f in validate_job_structure(job)]
    record["profile_failures"] = _profile_failures(job)
    return record


def measure(root):
    files = sorted(p for p in pathlib.Path(root).rglob("*") if p.is_file() and p.name != "SOURCES.md")
    return {str(p.relative_to(root)): measure_file(p) for p in files}


def summary(counts):
    totals = collections.Counter()
    kinds = collections.Counter()
    for record in counts.values():
        totals["parse errors"] += record["error"] is not None
        totals["warnings"] += len(record["warnings"])
        totals["in-stream lines"] += record["inline_lines"]
        totals["findings"] += len(record["findings"])
        totals["profile failures"] += len(record["profile_failures"])
        for warning in record["warnings"]:
            kinds["warning: " + _kind(warning)] += 1
        for finding in record["findings"]:
            kinds["finding " + _kind(finding)] += 1
        if record["error"]:
            kinds["error: " + _kind(record["error"])] += 1
    return totals, kinds


def diff(before, after):
    totals_before, kinds_before = summary(before)
    totals_after, kinds_after = summary(after)
    print("totals (before -> after)")
    for key in totals_before | totals_after:
        print(f"  {key}: {totals_before[key]} -> {totals_after[key]}")
    print("kinds that moved")
    for key in sorted(kinds_before | kinds_after):
        if kinds_before[key] != kinds_after[key]:
            print(f"  {kinds_before[key]:6d} -> {kinds_after[key]:6d}  {key}")
    changed = [name for name in before.keys() | after.keys() if before.get(name) != after.get(name)]
    print(f"files whose results changed: {len(changed)}")


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("paths", nargs="+")
    arguments.add_argument("--diff", action="store_true")
    args = arguments.parse_args()
    if args.diff:
        before, after = (json.loads(pathlib.Path(p).read_text()) for p in args.paths)
        diff(before, after)
        return 0
    json.dump(measure(pathlib.Path(args.paths[0])), sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
