import re

import pytest

from tolvane import _record_makers as rm
from tolvane.model import DDStatement, Job, Statement, Step


def stmt(type_, name=None, params=None, line=7):
    return Statement(type=type_, name=name, parameters=dict(params or {}), line_number=line)


def test_symbol_pattern_is_a_compiled_python_pattern():
    pattern = rm._SET_SYMBOL_PATTERN
    assert isinstance(pattern, re.Pattern)
    assert pattern.pattern == r"&&|&([A-Z0-9@#$]+)\.?"
    assert not pattern.flags & re.IGNORECASE
    assert [m.group(0) for m in pattern.finditer("&&&A.B&b&C..")] == ["&&", "&A.", "&C."]


KNOWN = {"HLQ": "CORP", "LIB": "CORP.DATA", "REF": "&HLQ"}


@pytest.mark.parametrize(
    "value, expected",
    [
        ("&HLQ..DATA", "CORP.DATA"),
        ("&LIB..FILE", "CORP.DATA.FILE"),
        ("&NOPE..FILE", "&NOPE..FILE"),
        ("&&WORK", "&&WORK"),
        ("&B.", "&B."),
        ("&HLQ.X", "CORPX"),  # the single ending period goes with the reference
        ("&&&HLQ", "&&CORP"),  # the pair stays, the reference after it resolves
        ("&hlq", "&hlq"),  # lower case starts no reference
        ("A & B", "A & B"),
        ("&REF.", "&HLQ"),  # inserted text is not scanned again
        ("NO.SYMBOLS", "NO.SYMBOLS"),
        ("", ""),
        ("X&HLQ..Y&HLQ", "XCORP.YCORP"),
        ("é&HLQ.é", "éCORPé"),
    ],
)
def test_resolve_set_value(value, expected):
    known = dict(KNOWN)
    assert rm._resolve_set_value(value, known) == expected
    assert known == KNOWN


def test_resolve_set_value_reads_the_job_mapping():
    job = Job(name="J")
    job.add_set("A", "1")
    assert rm._resolve_set_value("&A..&B", job.set_statements) == "1.&B"
    assert dict(job.set_statements) == {"A": "1"}


@pytest.mark.parametrize(
    "value, expected",
    [("&&WORK", False), ("&B.", True), ("&&&B", True), ("a & b", False), ("&lower", False), ("", False),
     ("X&@#$", True), ("PLAIN", False)],
)
def test_has_unresolved_symbol_ref(value, expected):
    assert rm._has_unresolved_symbol_ref(value) is expected


@pytest.mark.parametrize(
    "params, expected",
    [
        ({}, False),
        ({"PARM": "X"}, False),
        ({"PROC": "P"}, True),
        ({"PGM": ""}, True),
        ({"PARM": "X", "_pos2": "Y"}, True),
        ({"_posX": "Y"}, False),
    ],
)
def test_exec_has_program_spec(params, expected):
    assert rm._exec_has_program_spec(params) is expected
    assert rm._exec_has_program_spec(stmt("EXEC", params=params).parameters) is expected


@pytest.mark.parametrize(
    "first, expected",
    [
        ("(ACCT01,'DEPT 5')", "ACCT01,'DEPT 5'"),
        ("((A1))", "A1"),
        ("( A1 )", " A1 "),
        ("ACCT", "ACCT"),
        ("()", ""),
        # A list must not crash the maker: it reads as the written operand.
        (["ACCT01", "'DEPT 5'"], "ACCT01,'DEPT 5'"),
        (["(X)", "Y"], "X),Y"),
    ],
)
def test_job_accounting_information(first, expected):
    s = stmt("JOB", "PAYJOB", {"_pos0": first, "_pos1": "'J SMITH'", "CLASS": "A"}, line=3)
    job = rm._create_job_from_statement(s)
    assert isinstance(job, Job)
    assert job.accounting_info == expected
    assert dict(job.parameters) == {"_pos1": "'J SMITH'", "CLASS": "A"}
    assert "_pos0" in s.parameters
    assert (job.name, job.line_number) == ("PAYJOB", 3)


def test_job_without_positional_operand_gets_its_own_copy():
    s = stmt("JOB", "J", {"CLASS": "A"})
    job = rm._create_job_from_statement(s)
    assert job.accounting_info is None
    assert job.parameters == {"CLASS": "A"}
    assert job.parameters is not s.parameters
    job.parameters["NEW"] = "1"
    assert "NEW" not in s.parameters


@pytest.mark.parametrize(
    "params, program, procedure, remaining",
    [
        ({"PGM": "IRXJCL", "PARM": "'MYEXEC A B'"}, "IRXJCL", None, {"PARM": "'MYEXEC A B'"}),
        ({"PROC": "P1"}, None, "P1", {}),
        ({"PGM": "A", "PROC": "B"}, "A", None, {"PROC": "B"}),
        ({"_pos0": "MYPROC", "HLQ": "PROD", "COND.LINK": ["4", "LT"]}, None, "MYPROC",
         {"HLQ": "PROD", "COND.LINK": ["4", "LT"]}),
        ({"_pos0": "SYS1.PGM"}, "SYS1.PGM", None, {}),
        ({"_pos0": "bin/run"}, "bin/run", None, {}),
        ({"PROC": "P", "_pos0": "X"}, None, "P", {"_pos0": "X"}),
        ({"PARM": "X"}, None, None, {"PARM": "X"}),
    ],
)
def test_step_maker(params, program, procedure, remaining):
    s = stmt("EXEC", "S1", params, line=11)
    step = rm._create_step_from_statement(s)
    assert isinstance(step, Step)
    assert (step.program, step.procedure) == (program, procedure)
    assert step.parameters is s.parameters
    assert s.parameters == remaining
    assert (step.name, step.line_number) == ("S1", 11)


@pytest.mark.parametrize(
    "params, dataset_name, disposition",
    [
        ({"DSN": "PROD.PAY(+1)", "DISP": ["", "CATLG", "DELETE"]}, "PROD.PAY(+1)", ["", "CATLG", "DELETE"]),
        ({"DSN": "A.B", "DISP": "SHR"}, "A.B", "SHR"),
        ({"DSN": ""}, "", None),
        ({"*": "*"}, None, None),
        # the long form of DSN, kept under the keyword as written
        ({"DSNAME": "A.B", "DISP": "SHR"}, "A.B", "SHR"),
        ({"DSN": "A.B", "DSNAME": "C.D"}, "A.B", None),
    ],
)
def test_dd_maker(params, dataset_name, disposition):
    s = stmt("DD", "OUT1", params, line=4)
    dd = rm._create_dd_from_statement(s)
    assert isinstance(dd, DDStatement)
    assert (dd.dataset_name, dd.disposition) == (dataset_name, disposition)
    assert dd.parameters is s.parameters
    assert s.parameters == params
    assert (dd.name, dd.line_number, dd.inline_data) == ("OUT1", 4, None)


@pytest.mark.parametrize(
    "call",
    [
        lambda: rm._create_job_from_statement(None),
        lambda: rm._create_step_from_statement(None),
        lambda: rm._create_dd_from_statement(None),
        lambda: rm._resolve_set_value(None, {}),
        lambda: rm._resolve_set_value("&A", {"A": 1}),
        lambda: rm._has_unresolved_symbol_ref(b"&A"),
        lambda: rm._resolve_set_value(b"&A", {}),
    ],
)
def test_wrong_argument_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()
