"""The feasibility reports of every job of a corpus, for comparing two builds.

    PYTHONPATH=build/pkg /usr/bin/python3 bench/feasibility_reports.py CORPUS_DIR > reports.json
    /usr/bin/python3 bench/feasibility_reports.py --diff before.json after.json

Per file: the parse error (or none), then the report of compute_feasible_paths
with the default domain, without abends, and over a wider domain, as lists,
and the warnings the analysis logged. --diff names every file whose record
changed and exits 1 when there is one.
"""

import argparse
import json
import logging
import pathlib
import sys

DOMAINS = {
    "default": {},
    "no abends": {"include_abends": False},
    "wide": {"rc_domain": (0, 1, 4, 8, 12, 16, 20, 4095)},
}


class _Collected(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.messages = []

    def emit(self, record):
        self.messages.append(f"{record.levelname}: {record.getMessage()}")


def _fields(report):
    return {
        "unreachable_steps": list(report.unreachable_steps),
        "always_skipped": list(report.always_skipped),
        "contradictory_conditions": [list(pair) for pair in report.contradictory_conditions],
        "duplicate_if_branches": [list(pair) for pair in report.duplicate_if_branches],
    }


def measure_file(path, collected):
    from tolvane.errors import JCLError
    from tolvane.parser import parse_jcl
    from tolvane.path_feasibility import compute_feasible_paths

    try:
        job = parse_jcl(str(path), enable_external_procs=False)
    except JCLError as error:
        return {"error": str(error)}
    record = {"error": None}
    for label, arguments in DOMAINS.items():
        collected.messages.clear()
        record[label] = _fields(compute_feasible_paths(job, **arguments))
        record[label + " log"] = list(collected.messages)
    return record


def measure(root):
    collected = _Collected()
    logger = logging.getLogger("tolvane.path_feasibility")
    logger.addHandler(collected)
    logger.setLevel(logging.DEBUG)
    files = sorted(p for p in pathlib.Path(root).rglob("*") if p.is_file() and p.name != "SOURCES.md")
    return {str(p.relative_to(root)): measure_file(p, collected) for p in files}


def diff(before, after):
    changed = sorted(name for name in before.keys() | after.keys() if before.get(name) != after.get(name))
    for name in changed:
        print(f"changed: {name}")
    findings = sum(
        len(items)
        for record in after.values()
        if record.get("error") is None
        for label in DOMAINS
        for items in record[label].values()
    )
    print(f"{len(after)} files, {findings} findings after, {len(changed)} files changed")
    return 1 if changed else 0


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("paths", nargs="+")
    arguments.add_argument("--diff", action="store_true")
    args = arguments.parse_args()
    if args.diff:
        before, after = (json.loads(pathlib.Path(p).read_text()) for p in args.paths)
        return diff(before, after)
    json.dump(measure(pathlib.Path(args.paths[0])), sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
