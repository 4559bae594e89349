"""A typed program using the public API, checked with mypy --strict.

It is no test module: the type check reads it and fails when a stub no
longer fits what a caller writes.
"""

from tolvane import parse_jcl
from tolvane.errors import ErrorSeverity, JCLError, ValidationError
from tolvane.explosion import SymbolScope, substitute_symbols
from tolvane.host_symbols import MockSystemSymbolProvider, get_default_provider
from tolvane.member_splice import DictMemberLoader, resolve_includes
from tolvane.model import ConditionalBlock, DDStatement, Job, Step, iter_execution_steps
from tolvane.path_feasibility import compute_feasible_paths
from tolvane.program_profiles import analyze_step
from tolvane.validators import validate_job_structure


def dataset_names(job: Job) -> list[str]:
    names: list[str] = []
    for step in iter_execution_steps(job.steps):
        dds: list[DDStatement] = list(step.dd_statements)
        names.extend(dd.dataset_name for dd in dds if dd.dataset_name is not None)
    return names


def step_count(items: list[Step | ConditionalBlock]) -> int:
    count = 0
    for item in items:
        if isinstance(item, Step):
            count += 1
        else:
            count += step_count(list(item.then_steps)) + step_count(list(item.else_steps))
    return count


def errors_only(job: Job) -> list[ValidationError]:
    return [f for f in validate_job_structure(job) if f.severity is ErrorSeverity.ERROR]


def summaries(job: Job) -> dict[str, str]:
    out: dict[str, str] = {}
    for step in iter_execution_steps(job.steps):
        analysis = analyze_step(step)
        if analysis is not None and step.name is not None:
            out[step.name] = analysis.summary
    return out


def report(text: str) -> str:
    members = DictMemberLoader({"COMMON": "//SYSPRINT DD SYSOUT=*\n"})
    expanded = resolve_includes(text, members)
    try:
        job = parse_jcl(expanded, strict_mode=False)
    except JCLError as exc:
        return f"error: {exc}"
    scope = SymbolScope(set_symbols=dict(job.set_statements))
    provider = MockSystemSymbolProvider({"SYSUID": "USER1"})
    userid = provider.get_symbol("SYSUID") or ""
    default_known = get_default_provider().has_symbol("SYSUID")
    feasibility = compute_feasible_paths(job)
    lines = [
        substitute_symbols(f"JOB {job.name or '?'} BY {userid}", scope),
        f"{step_count(list(job.steps))} steps, default provider knows SYSUID: {default_known}",
        *dataset_names(job),
        *(f"{name}: {summary}" for name, summary in summaries(job).items()),
        *(f"{finding.line_number}: {finding.message}" for finding in errors_only(job)),
        *(f"unreachable: {name}" for name in feasibility.unreachable_steps),
    ]
    return "\n".join(lines)
