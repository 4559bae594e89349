"""Command-line report: python -m tolvane [options] FILE."""

from __future__ import annotations

import argparse
import io
import os
import pathlib
import stat
import sys
from typing import TYPE_CHECKING, Iterable, NoReturn, Optional, TextIO, Union

from tolvane.errors import JCLError

if TYPE_CHECKING:
    from tolvane.errors import ValidationError
    from tolvane.model import ConditionalBlock, DDStatement, Job, Procedure, Step

    # A pending piece of the report: an item to print at a depth, or a ready line.
    _Entry = tuple[int, Union[Step, ConditionalBlock, str]]


class _ArgumentParser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        # The message may quote the arguments, control characters and all.
        super().error(_printable(message))


def _build_arguments() -> argparse.ArgumentParser:
    parser = _ArgumentParser(prog="python -m tolvane", description="Report the job model of a JCL file.")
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


# C0, DEL and C1 controls as Python escapes them, so JCL text cannot drive the terminal.
_CONTROL_ESCAPES = {code: repr(chr(code))[1:-1] for code in (*range(0x20), *range(0x7F, 0xA0))}


def _printable(text: str) -> str:
    # Control characters are never printable: most lines are returned as they are, unscanned.
    return text if text.isprintable() else text.translate(_CONTROL_ESCAPES)


# Lines stop moving right at this depth and name their own beyond it. JCL
# nests IF blocks and procedures at most 15 levels each (a procedure's steps
# stand three levels in), so real jobs stay within it; a deeper model would
# otherwise print indentation growing with the product of depth and lines.
_MAX_INDENT_DEPTH = 64


def _indented(depth: int, text: str) -> str:
    if depth > _MAX_INDENT_DEPTH:
        return "  " * _MAX_INDENT_DEPTH + f"[level {depth}] " + text
    return "  " * depth + text


def _step_label(step: Step) -> str:
    if step.program is not None:
        target = f"PGM={step.program}"
    else:
        target = f"PROC={step.procedure}"
    return f"{step.line_number}: {step.name or '(unnamed)'} {target}"


def _profile_summary(step: Step) -> Optional[str]:
    from tolvane.program_profiles import analyze_step

    analysis = analyze_step(step)
    return analysis.summary if analysis is not None else None


def _dd_label(dd: DDStatement, key: Optional[str] = None) -> str:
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


def _is_procedure_source(job: Job) -> bool:
    """The job that parse_jcl makes of a source of procedures without a JOB statement."""
    return job.name == "" and job.line_number == 0 and len(job.procedures) > 0


def _step_count(items: Iterable[Union[Step, ConditionalBlock]]) -> int:
    from tolvane.model import iter_execution_steps

    return sum(1 for _ in iter_execution_steps(items))


def _procedures_by_name(job: Job) -> dict[str, Procedure]:
    # Keys upper-cased and the last of a name kept, as Job.get_procedure finds them.
    return {proc.name.upper(): proc for proc in job.procedures if proc.name}


def _entries(items: Iterable[Union[Step, ConditionalBlock]], depth: int) -> list[_Entry]:
    # Reversed, so that popping them from a stack yields them in order.
    return [(depth, item) for item in reversed(list(items))]


class _Report:
    """Prints the job; a procedure's steps once, at its first call.

    The walk keeps its own stack: IF blocks and procedure calls may nest
    deeper than Python's recursion limit.
    """

    def __init__(self, job: Job, out: TextIO) -> None:
        self.job = job
        self.out = out
        self.procedures = _procedures_by_name(job)
        self.listed: set[str] = set()

    def line(self, depth: int, text: str) -> None:
        self.out.write(_indented(depth, _printable(text)) + "\n")

    def items(self, items: Iterable[Union[Step, ConditionalBlock]], depth: int) -> None:
        from tolvane.model import ConditionalBlock, Step

        stack = _entries(items, depth)
        while stack:
            depth, item = stack.pop()
            if isinstance(item, str):
                self.line(depth, item)
            elif isinstance(item, Step):
                stack.extend(self.step(item, depth))
            elif isinstance(item, ConditionalBlock):
                self.line(depth, f"{item.line_number}: IF {item.condition} THEN")
                stack.append((depth, "ENDIF"))
                if len(item.else_steps):
                    stack.extend(_entries(item.else_steps, depth + 1))
                    stack.append((depth, "ELSE"))
                stack.extend(_entries(item.then_steps, depth + 1))

    def step(self, step: Step, depth: int) -> list[_Entry]:
        """Prints the step; gives the steps of its procedure when they are still to be listed."""
        label = _step_label(step)
        summary = _profile_summary(step)
        if summary:
            label += f" - {summary}"
        self.line(depth, label)
        for dd in step.dd_statements:
            self.line(depth + 2, _dd_label(dd))
        for key, dd in step.dd_overrides.items():
            self.line(depth + 2, _dd_label(dd, key))
        procedure = step.procedure
        if not procedure:
            return []
        key = procedure.upper()
        proc = self.procedures.get(key)
        if proc is None:
            return []
        origin = "external" if proc.is_external else "in-stream"
        if key in self.listed:
            self.line(depth + 2, f"procedure {proc.name} ({origin}): steps listed above")
            return []
        self.listed.add(key)
        self.line(depth + 2, f"procedure {proc.name} ({origin}):")
        return _entries(proc.steps, depth + 3)

    def procedure(self, proc: Procedure) -> None:
        """Prints a procedure of a procedure source with its steps."""
        self.line(0, f"PROC {proc.name} ({_step_count(proc.steps)} steps)")
        # Its calls of itself point here.
        self.listed.add((proc.name or "").upper())
        self.items(proc.steps, 1)

    def run(self) -> None:
        job = self.job
        if _is_procedure_source(job):
            for proc in job.procedures:
                self.procedure(proc)
        else:
            self.line(0, f"JOB {job.name} ({_step_count(job.steps)} steps)")
            for dd in job.joblib_dds:
                self.line(2, _dd_label(dd))
            self.items(job.steps, 1)
        for warning in job.warnings:
            self.line(0, f"WARNING: {warning}")
        for finding in _findings(job):
            self.line(0, f"{finding.severity.value}: {finding.message}")


def _findings(job: Job) -> list[ValidationError]:
    from tolvane.validators import validate_job_structure, validate_procedures

    if _is_procedure_source(job):
        # A procedure has no job name and no job step list to check.
        return validate_procedures(job)
    return validate_job_structure(job)


def _read_with_includes(path: pathlib.Path, libraries: list[str], base_path: Optional[str]) -> str:
    from tolvane.member_splice import JCLLIBMemberLoader, resolve_includes
    from tolvane.utils import read_source

    return resolve_includes(read_source(path), JCLLIBMemberLoader(base_path), libraries)


def _file_problem(name: str) -> Optional[str]:
    """What keeps `name` from being read as a JCL file, or None."""
    try:
        mode = os.stat(name).st_mode
    except FileNotFoundError:
        return f"{name}: no such file"
    except OSError as exc:
        return f"{name}: {exc.strerror or exc}"
    except ValueError as exc:  # a NUL, or a character the file system encoding lacks
        return f"{name!r}: not a usable file name ({exc})"
    if stat.S_ISDIR(mode):
        return f"{name}: is a directory"
    if not stat.S_ISREG(mode):
        return f"{name}: not a regular file"
    return None


def _error_text(exc: BaseException) -> str:
    if isinstance(exc, (JCLError, OSError)):
        message = getattr(exc, "message", None) or str(exc)
        line = getattr(exc, "line_number", None)
        return f"{message} (line {line})" if line else message
    detail = str(exc)
    return f"{type(exc).__name__}: {detail}" if detail else type(exc).__name__


def _fail(message: str) -> int:
    sys.stderr.write(f"error: {_printable(message)}\n")
    return 1


def _escape_unencodable(*streams: TextIO) -> None:
    # JCL text the terminal's encoding lacks is shown escaped rather than failing the report.
    for stream in streams:
        if isinstance(stream, io.TextIOWrapper):
            stream.reconfigure(errors="backslashreplace")


def main(argv: Optional[list[str]] = None) -> int:
    args = _build_arguments().parse_args(argv)
    if sys.stdout is None:  # started with its standard output closed
        return _fail("standard output is closed")
    _escape_unencodable(sys.stdout, sys.stderr)
    problem = _file_problem(args.file)
    if problem is not None:
        return _fail(problem)
    # A path object is always read as a file, never taken for JCL text.
    path = pathlib.Path(args.file)
    try:
        from tolvane.parser import parse_jcl

        source: Union[io.StringIO, pathlib.Path] = path
        if args.include_lib:
            # A stream, so that expanded text naming a file is still taken as text.
            source = io.StringIO(_read_with_includes(path, args.include_lib, args.proc_path))
        job = parse_jcl(
            source,
            args.strict,
            proc_base_path=args.proc_path,
            enable_external_procs=not args.no_external_procs,
            include_builtin_procs=not args.no_builtin_procs,
        )
    except Exception as exc:
        return _fail(_error_text(exc))
    try:
        _Report(job, sys.stdout).run()
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (a pager or head): not an error of ours.
        sys.stdout = None  # type: ignore[assignment]  # no further writes, not even at exit
    except Exception as exc:
        return _fail(_error_text(exc))
    return 0


if __name__ == "__main__":
    sys.exit(main())
