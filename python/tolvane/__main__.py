"""Command-line report: python -m tolvane [options] FILE."""

import argparse
import sys
from typing import TYPE_CHECKING, Iterable, Optional, Sequence, TextIO

from tolvane.errors import JCLError

if TYPE_CHECKING:
    from tolvane.errors import ValidationError
    from tolvane.model import ConditionalBlock, DDStatement, Job, Step


def _build_arguments() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python -m tolvane", description="Report the job model of a JCL file.")
    parser.add_argument("file", metavar="FILE", help="JCL job or procedure file")
    parser.add_argument("--strict", action="store_true", help="treat structural faults as errors")
    parser.add_argument("--proc-path", metavar="DIR", help="base directory of procedure and INCLUDE libraries")
    parser.add_argument("--no-external-procs", action="store_true", help="do not load procedures from libraries")
    parser.add_argument("--no-builtin-procs", action="store_true", help="do not fall back to built-in procedures")
    parser.add_argument(
        "--include-lib",
        metavar="LIB",
        action="append",
        default=None,
        help="expand INCLUDE members from this library (under --proc-path) before parsing; repeatable",
    )
    return parser


def _step_label(step: "Step") -> str:
    if step.program is not None:
        target = f"PGM={step.program}"
    else:
        target = f"PROC={step.procedure}"
    return f"{step.line_number}: {step.name or '(unnamed)'} {target}"


def _profile_summary(step: "Step") -> Optional[str]:
    from tolvane.program_profiles import analyze_step

    analysis = analyze_step(step)
    return analysis.summary if analysis is not None else None


def _dd_label(dd: "DDStatement", key: Optional[str] = None) -> str:
    parts = [f"DD {key or dd.name or '(concatenated)'}"]
    if dd.dataset_name is not None:
        parts.append(f"DSN={dd.dataset_name}")
    if dd.disposition is not None:
        disp = dd.disposition if isinstance(dd.disposition, str) else ",".join(dd.disposition)
        parts.append(f"DISP={disp}")
    params = dd.parameters
    if "SYSOUT" in params:
        sysout = params["SYSOUT"]
        parts.append(f"SYSOUT={sysout if isinstance(sysout, str) else ','.join(sysout)}")
    if "DUMMY" in params:
        parts.append("DUMMY")
    if dd.has_inline_data:
        count = len(dd.inline_data.split("\n")) if dd.inline_data else 0
        parts.append(f"in-stream data ({count} line{'' if count == 1 else 's'})")
    return " ".join(parts)


class _Report:
    def __init__(self, job: "Job", out: TextIO) -> None:
        self.job = job
        self.out = out

    def line(self, depth: int, text: str) -> None:
        self.out.write("  " * depth + text + "\n")

    def items(
        self, items: Iterable["Step | ConditionalBlock"], depth: int, seen_procs: tuple[str, ...] = ()
    ) -> None:
        from tolvane.model import ConditionalBlock, Step

        for item in items:
            if isinstance(item, Step):
                self.step(item, depth, seen_procs)
            elif isinstance(item, ConditionalBlock):
                self.line(depth, f"{item.line_number}: IF {item.condition} THEN")
                self.items(item.then_steps, depth + 1, seen_procs)
                if len(item.else_steps):
                    self.line(depth, "ELSE")
                    self.items(item.else_steps, depth + 1, seen_procs)
                self.line(depth, "ENDIF")

    def step(self, step: "Step", depth: int, seen_procs: tuple[str, ...]) -> None:
        label = _step_label(step)
        summary = _profile_summary(step)
        if summary:
            label += f" - {summary}"
        self.line(depth, label)
        for dd in step.dd_statements:
            self.line(depth + 2, _dd_label(dd))
        for key, dd in step.dd_overrides.items():
            self.line(depth + 2, _dd_label(dd, key))
        if step.procedure and step.procedure.upper() not in seen_procs:
            proc = self.job.get_procedure(step.procedure)
            if proc is not None:
                origin = "external" if proc.is_external else "in-stream"
                self.line(depth + 2, f"procedure {proc.name} ({origin}):")
                self.items(proc.steps, depth + 3, (*seen_procs, step.procedure.upper()))

    def run(self) -> None:
        from tolvane.model import iter_execution_steps

        job = self.job
        count = sum(1 for _ in iter_execution_steps(job.steps))
        self.line(0, f"JOB {job.name} ({count} steps)")
        for dd in job.joblib_dds:
            self.line(2, _dd_label(dd))
        self.items(job.steps, 1)
        for warning in job.warnings:
            self.line(0, f"WARNING: {warning}")
        for finding in _findings(job):
            self.line(0, f"{finding.severity.value}: {finding.message}")


def _findings(job: "Job") -> "list[ValidationError]":
    from tolvane.validators import validate_job_structure

    return validate_job_structure(job)


def _read_with_includes(path: str, libraries: Sequence[str], base_path: Optional[str]) -> str:
    from tolvane.member_splice import JCLLIBMemberLoader, resolve_includes
    from tolvane.utils import read_source

    return resolve_includes(read_source(path), JCLLIBMemberLoader(base_path), libraries)


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = _build_arguments().parse_args(argv)
    from tolvane.parser import parse_jcl

    try:
        source = args.file
        if args.include_lib:
            source = _read_with_includes(args.file, args.include_lib, args.proc_path)
        job = parse_jcl(
            source,
            args.strict,
            proc_base_path=args.proc_path,
            enable_external_procs=not args.no_external_procs,
            include_builtin_procs=not args.no_builtin_procs,
        )
    except (JCLError, OSError) as exc:
        message = getattr(exc, "message", None) or str(exc)
        line = getattr(exc, "line_number", None)
        suffix = f" (line {line})" if line else ""
        sys.stderr.write(f"error: {message}{suffix}\n")
        return 1
    try:
        _Report(job, sys.stdout).run()
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (a pager or head): not an error of ours.
        sys.stdout = None  # type: ignore[assignment]  # no further writes, not even at exit
    return 0


if __name__ == "__main__":
    sys.exit(main())
