import dataclasses
import re
import time

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from tolvane.model import DDStatement, Step
from tolvane.program_profiles import _invoked
from tolvane.program_profiles._invoked import (
    InvokedProgram,
    collect_control_text,
    extract_invoked_programs,
    invoked_and_sql_notes,
)
from tolvane.query_scan import detect_sql_in_text


def run(name):
    return InvokedProgram(name=name, via="RUN PROGRAM")


def call(name):
    return InvokedProgram(name=name, via="CALL")


def test_module_surface():
    assert _invoked.__all__ == [
        "InvokedProgram",
        "extract_invoked_programs",
        "collect_control_text",
        "invoked_and_sql_notes",
    ]
    assert _invoked.detect_sql_in_text is detect_sql_in_text
    patterns = {
        "_RE_RUN_PROGRAM": (r"\bRUN\s+PROGRAM\s*\(\s*([A-Za-z0-9@#$]+)\s*\)", True),
        "_RE_CALL": (r"\bCALL\s+(?:'([^']*)'|(\S+))", True),
        "_RE_SIMPLE_NAME": (r"^[A-Za-z0-9@#$]+$", False),
        "_RE_MEMBER": (r"\(([A-Za-z0-9@#$]+)\)", False),
    }
    for name, (pattern, ignorecase) in patterns.items():
        compiled = getattr(_invoked, name)
        assert compiled.pattern == pattern
        assert bool(compiled.flags & re.IGNORECASE) is ignorecase


def test_invoked_program_is_a_frozen_record():
    prog = InvokedProgram(name="PGM", via="CALL")
    assert prog == InvokedProgram("PGM", "CALL")
    assert prog != InvokedProgram(name="PGM", via="RUN PROGRAM")
    assert hash(prog) == hash(InvokedProgram(name="PGM", via="CALL"))
    assert len({prog, InvokedProgram(name="PGM", via="CALL"), run("PGM")}) == 2
    assert repr(prog) == "InvokedProgram(name='PGM', via='CALL')"
    with pytest.raises(dataclasses.FrozenInstanceError):
        prog.name = "X"
    with pytest.raises(dataclasses.FrozenInstanceError):
        del prog.via
    with pytest.raises(TypeError):
        InvokedProgram(name="PGM")


@pytest.mark.parametrize(
    "raw, expected",
    [
        ("'HLQ.LOADLIB(MEMBER)'", "MEMBER"),
        ("*(MEMBER)", "MEMBER"),
        ("*(member)", "MEMBER"),
        ("MEMBER", "MEMBER"),
        ("'MEMBER'", "MEMBER"),
        ("  ' member '  ", "MEMBER"),
        ("PGM,'PARM(MEM)'", "PGM"),
        ("PROC(1)", "PROC"),
        ("HLQ.LOADLIB", None),
        ("HLQ.LOADLIB(MEM-1)", None),
        ("A B(C)", None),
        ("**(MEM)", None),
        ("(MEM)", None),
        ("", None),
        ("''", None),
        (",PARM", None),
        ("PGM-1", None),
        ("@#$(X)", "@#$"),
        ("'PGM\n(1)'", None),
    ],
)
def test_resolve_call_target(raw, expected):
    assert _invoked._resolve_call_target(raw) == expected
    assert _invoked._resolve_call_target(raw=raw) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("dsn system(db2p)\n run   program ( pgm )  plan(p)\nend", [run("PGM")]),
        ("RUN PROGRAM(PGM-1)", []),
        ("RUN PROGRAM(PGM.X)", []),
        ("RUN\nPROGRAM\n(\nPGM\n)", [run("PGM")]),
        ("XRUN PROGRAM(PGM)", []),
        ("CALL 'HLQ.LOADLIB(MEMBER)' 'PARM1'", [call("MEMBER")]),
        ("CALL *(MEMBER)", [call("MEMBER")]),
        ("CALL HLQ.LOADLIB", []),
        ("CALL PGM,'PARM(MEM)'", [call("PGM")]),
        ("CALL PROC(1)", [call("PROC")]),
        ("CALL PGM\nRUN PROGRAM(PGM)", [run("PGM")]),
        ("RUN PROGRAM(A)\nCALL B\nRUN PROGRAM(C)", [run("A"), run("C"), call("B")]),
        ("CALL pgm\nCALL PGM\ncall 'Pgm'", [call("PGM")]),
        ("XCALL PGM\n1CALL PGM\n_CALL PGM", []),
        ("CALL", []),
        ("CALL   ", []),
        ("CALL ''", []),
        ("CALL ''\nCALL NEXT", [call("NEXT")]),
        ("CALL 'HLQ.\nLIB(MEM)'", [call("MEM")]),
        ("EXEC SQL CALL PROC(1) END-EXEC", [call("PROC")]),
        ("", []),
        (None, []),
    ],
)
def test_extract_invoked_programs(text, expected):
    assert extract_invoked_programs(text) == expected
    assert extract_invoked_programs(text=text) == expected


def reference_target(raw):
    operand = raw.strip().split(",")[0].strip().strip("'").strip()
    if not operand:
        return None
    m = _invoked._RE_MEMBER.search(operand)
    if not m:
        return operand.upper() if _invoked._RE_SIMPLE_NAME.fullmatch(operand) else None
    prefix = operand[: m.start()]
    if prefix == "*" or "." in prefix:
        return m.group(1).upper()
    return prefix.upper() if _invoked._RE_SIMPLE_NAME.fullmatch(prefix) else None


def reference_extract(text):
    found, seen = [], set()

    def add(name, via):
        if name and name.upper() not in seen:
            seen.add(name.upper())
            found.append(InvokedProgram(name=name.upper(), via=via))

    for m in _invoked._RE_RUN_PROGRAM.finditer(text):
        add(m.group(1), "RUN PROGRAM")
    for m in _invoked._RE_CALL.finditer(text):
        raw = m.group(1) if m.group(1) is not None else m.group(2)
        add(reference_target(raw or ""), "CALL")
    return found


TOKENS = st.sampled_from(
    ["RUN", "run", "PROGRAM", "program", "CALL", "call", "(", ")", "'", ",", ".", "*", " ", "  ", "\n", "\t", "\x1c",
     "PGM", "a1", "@", "#", "$", "-", "_", "\u0131", "\u0130", "\u017f", "\u212a", "\u00e9", "LIB.X"]
)


@settings(max_examples=500, deadline=None)
@given(st.lists(TOKENS, max_size=16))
@example(["RUN", " ", "PROGRAM", "(", "\u0131", ")", " ", "RUN", " ", "PROGRAM", "(", "\u0130", "\u017f", ")"])
def test_extract_matches_python_re_reading(tokens):
    text = "".join(tokens)
    assert extract_invoked_programs(text) == reference_extract(text)


def step_with(*dds):
    return Step(name="S", program="IKJEFT01", dd_statements=list(dds))


@pytest.mark.parametrize(
    "dds, expected",
    [
        ([DDStatement(name="SYSTSIN", inline_data="DSN\nEND")], "DSN\nEND"),
        ([DDStatement(name="SYSIN", inline_data="SELECT 1")], "SELECT 1"),
        (
            [DDStatement(name="SYSIN", inline_data="SELECT 1"), DDStatement(name="systsin", inline_data="DSN")],
            "DSN\nSELECT 1",
        ),
        ([DDStatement(name="SYSTSIN", inline_data=""), DDStatement(name="SYSIN", inline_data="X")], "X"),
        ([DDStatement(name="SYSTSIN", dataset_name="A.B"), DDStatement(name="SYSPRINT")], ""),
        (
            [DDStatement(name="SYSTSIN", inline_data="FIRST"), DDStatement(name="SYSTSIN", inline_data="SECOND")],
            "FIRST",
        ),
        ([DDStatement(name=None, inline_data="X")], ""),
        ([], ""),
    ],
)
def test_collect_control_text(dds, expected):
    assert collect_control_text(step_with(*dds)) == expected
    assert collect_control_text(step=step_with(*dds)) == expected


def test_collect_control_text_needs_a_step():
    with pytest.raises(TypeError):
        collect_control_text(None)


@pytest.mark.parametrize(
    "combined, invoked, notes",
    [
        ("SELECT A FROM T;\nDROP TABLE U;", [], ["embedded SQL: DDL, DML"]),
        ("DSN\nRUN PROGRAM(PGM1)\nEND", [run("PGM1")], ["RUN PROGRAM(PGM1)"]),
        (
            "GRANT X\nRUN PROGRAM(P)\nCALL 'A.B(Q)'\nREBIND PLAN(Z)\nEXEC SQL\nINSERT X\nCREATE Y",
            [run("P"), call("Q")],
            ["RUN PROGRAM(P)", "CALL(Q)", "embedded SQL: DCL, DDL, DML, EMBEDDED, UTILITY"],
        ),
        ("INSERT A\nINSERT B", [], ["embedded SQL: DML"]),
        ("just text", [], []),
        ("", [], []),
        (None, [], []),
    ],
)
def test_invoked_and_sql_notes(combined, invoked, notes):
    result = invoked_and_sql_notes(combined)
    assert isinstance(result, tuple)
    assert result == (invoked, notes)
    assert invoked_and_sql_notes(combined=combined) == (invoked, notes)


@pytest.mark.parametrize("function", [extract_invoked_programs, invoked_and_sql_notes, _invoked._resolve_call_target])
def test_text_arguments_must_be_str(function):
    with pytest.raises(TypeError):
        function(b"CALL X")


def test_large_control_text_is_fast():
    text = "  RUN PROGRAM(PGM) PLAN(P)\n  CALL 'HLQ.LOAD(MEM)' 'PARM'\n  SELECT A FROM T\n" * 15000
    text += "CALL '" + " " * (1 << 20)  # an apostrophe that never closes
    start = time.perf_counter()
    invoked, notes = invoked_and_sql_notes(text)
    elapsed = time.perf_counter() - start
    assert len(text) > 2_000_000
    assert invoked == [run("PGM"), call("MEM")]
    assert notes == ["RUN PROGRAM(PGM)", "CALL(MEM)", "embedded SQL: DML"]
    assert elapsed < 2.0
