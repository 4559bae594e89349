"""tolvane.program_profiles.icetool: operators of the TOOLIN text."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramProfile
from tolvane.program_profiles.icetool import (
    _OPERATORS,
    _RE_FROM,
    _RE_OPERATOR_LINE,
    _RE_TO,
    ICETOOLProfile,
    _toolin_text,
)


def tool_step(toolin=None, sysin=None, name="TOOL1"):
    step = Step(name=name, program="ICETOOL")
    step.add_dd(DDStatement(name="TOOLMSG", dataset_name="SYSOUT.LIKE"))
    if toolin is not None:
        step.add_dd(DDStatement(name="TOOLIN", inline_data=toolin))
    if sysin is not None:
        step.add_dd(DDStatement(name="SYSIN", inline_data=sysin))
    return step


@pytest.mark.parametrize(
    ("line", "notes"),
    [
        ("copy from(in1) to(out1)", ["COPY FROM(in1) TO(out1)"]),
        ("SORT FROM(IN) TO(OUT) USING(CTL1)", ["SORT FROM(IN) TO(OUT)"]),
        ("COPY FROM(IN) TO(OUT1) TO(OUT2)", ["COPY FROM(IN) TO(OUT1,OUT2)"]),
        ("COPY FROM( IN )", ["COPY FROM(IN)"]),
        ("MERGE FROM(IN1,IN2) TO(OUT)", ["MERGE TO(OUT)"]),
        ("MODE STOP", ["MODE"]),
        ("COPYALL FROM(A)", []),
        ("* COPY FROM(A)", []),
        ("  select from(a$#@) to(B) on(1,8,ch) first", ["SELECT FROM(a$#@) TO(B)"]),
        ("COUNT TO(X) FROM(Y)", ["COUNT FROM(Y) TO(X)"]),
        ("OCCUR INTO(X) FROMX(Y)", ["OCCUR"]),
        ("SPLICE FROM (A) TO ( B )", ["SPLICE FROM(A) TO(B)"]),
        ("DISPLAY FROM() TO(A.B)", ["DISPLAY"]),
        ("COPY(FROM(A))", ["COPY FROM(A)"]),
        ("UNIQUE", ["UNIQUE"]),
    ],
)
def test_operator_line_table(line, notes):
    result = ICETOOLProfile().analyze(tool_step(toolin=line))
    assert result.notes == notes
    assert result.raw_control == line


@pytest.mark.parametrize("operator", _OPERATORS)
def test_every_operator_is_recognised(operator):
    assert ICETOOLProfile().analyze(tool_step(toolin=operator.lower() + " FROM(A)")).notes == [operator + " FROM(A)"]


def test_from_parsed_jcl():
    job = parse_jcl(
        "//J JOB\n"
        "//TOOL1 EXEC PGM=ICETOOL\n"
        "//TOOLMSG DD SYSOUT=*\n"
        "//IN DD DSN=A.B,DISP=SHR\n"
        "//TOOLIN DD *\n"
        "* COPY THE INPUT TWICE\n"
        "  COPY FROM(IN) TO(OUT1,OUT2)\n"
        "  SORT FROM(IN) TO(OUT3) USING(CTL1)\n"
        "/*\n"
        "//CTL1CNTL DD *\n"
        "  SORT FIELDS=(1,8,CH,A)\n"
        "/*\n",
        enable_external_procs=False,
    )
    result = ICETOOLProfile().analyze(job.steps[0])
    assert result.program == "ICETOOL"
    assert result.step_name == "TOOL1"
    assert result.notes == ["COPY FROM(IN)", "SORT FROM(IN) TO(OUT3)"]
    assert result.summary == "ICETOOL: 2 operator(s)"
    assert result.dataset_events == []
    assert result.raw_control.startswith("* COPY THE INPUT TWICE\n")
    assert result.invoked_programs == []


@pytest.mark.parametrize(
    ("toolin", "sysin", "text"),
    [
        (None, None, ""),
        ("", None, ""),
        ("", "COPY FROM(A) TO(B)", "COPY FROM(A) TO(B)"),
        (None, "MODE STOP", "MODE STOP"),
        ("COPY FROM(X)", "SORT FROM(Y) TO(Z)", "COPY FROM(X)"),
        ("   ", "SORT FROM(Y) TO(Z)", "   "),
    ],
)
def test_toolin_text_choice(toolin, sysin, text):
    step = tool_step(toolin=toolin, sysin=sysin)
    assert _toolin_text(step) == text
    assert _toolin_text(step=step) == text
    result = ICETOOLProfile().analyze(step)
    assert result.raw_control == (text or None)
    expected = [note for line in text.splitlines() for note in ICETOOLProfile().analyze(tool_step(line)).notes]
    assert result.notes == expected


def test_no_text_at_all():
    result = ICETOOLProfile().analyze(tool_step(name=None))
    assert result.notes == []
    assert result.summary == "ICETOOL with no recognised TOOLIN operators"
    assert result.raw_control is None
    assert result.dataset_events == []
    assert result.program == "ICETOOL"
    assert result.step_name == ""


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        # Operands continued on the next line are not seen; that line gives nothing.
        ("COPY FROM(IN) -\n     TO(OUT)", ["COPY FROM(IN)"]),
        # Two operators on one line: the first, with every operand of the line.
        ("COPY FROM(A) SORT FROM(B) TO(C)", ["COPY FROM(A,B) TO(C)"]),
        ("\n\n   \nDEFAULTS", ["DEFAULTS"]),
        ("COPY FROM(A)\nCOPY FROM(A)\n", ["COPY FROM(A)", "COPY FROM(A)"]),
        ("MODE CONTINUE\n* SORT FROM(X)\n  COUNT FROM(IN)\n", ["MODE", "COUNT FROM(IN)"]),
        ("COPY FROM(A)\r\nSORT FROM(B) TO(C)\r\n", ["COPY FROM(A)", "SORT FROM(B) TO(C)"]),
        ("\u3000\xa0COPY FROM(A)", ["COPY FROM(A)"]),
        ("\x1fSORT TO(B)", ["SORT TO(B)"]),
        ("MODE\nFROM(A) TO(B)", ["MODE"]),
    ],
)
def test_operator_lines_in_longer_text(text, notes):
    result = ICETOOLProfile().analyze(tool_step(toolin=text))
    assert result.notes == notes
    assert result.summary == f"ICETOOL: {len(notes)} operator(s)"


def test_constants_class_and_registry(monkeypatch):
    assert _OPERATORS == (
        "COPY", "SORT", "MERGE", "COUNT", "STATS", "SELECT", "SPLICE", "UNIQUE", "OCCUR", "DISPLAY",
        "DEFAULTS", "MODE", "RESIZE", "VERIFY", "WHENSAME", "WHENDIFF", "DEDUP", "RANGE", "CORR",
    )  # fmt: skip
    assert _RE_OPERATOR_LINE.pattern == r"^\s*(" + "|".join(_OPERATORS) + r")\b(.*)$"
    assert _RE_OPERATOR_LINE.flags & re.IGNORECASE and _RE_OPERATOR_LINE.flags & re.MULTILINE
    for pattern in (_RE_FROM, _RE_TO):
        assert pattern.flags & re.IGNORECASE and not pattern.flags & re.MULTILINE
    assert issubclass(ICETOOLProfile, ProgramProfile)
    assert ICETOOLProfile.program_names == frozenset({"ICETOOL"})
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("icetool",))
    monkeypatch.setattr(registry, "_table", None)
    assert type(registry.get_profile("IceTool")) is ICETOOLProfile


def python_notes(text):
    notes = []
    for m in _RE_OPERATOR_LINE.finditer(text):
        tail = m.group(2)
        froms = [f.group(1) for f in _RE_FROM.finditer(tail)]
        tos = [t.group(1) for t in _RE_TO.finditer(tail)]
        parts = []
        if froms:
            parts.append("FROM(" + ",".join(froms) + ")")
        if tos:
            parts.append("TO(" + ",".join(tos) + ")")
        notes.append(m.group(1).upper() + ("".join(" " + part for part in parts)))
    return notes


TOOL_PIECES = st.sampled_from(
    ["COPY", "sort", "MODE", "DEDUP", "CORR", "FROM", "to", "(", ")", "A1", "$", " ", "  ", "\n", "\r", "\t",
     "\x0b", "\x1c", "\x85", "\xa0", "\u2028", "*", "-", ",", "X", "é", "\u212a"]
)


@settings(max_examples=400, deadline=None)
@given(st.lists(TOOL_PIECES, max_size=30).map("".join))
def test_notes_agree_with_the_pattern_constants(text):
    assert ICETOOLProfile().analyze(tool_step(toolin=text)).notes == python_notes(text)


def test_long_runs_of_blank_lines_and_operands():
    text = "\n" * 300_000 + " " * 300_000 + "COPY" + " FROM(A)" * 20_000 + "\n" + "MODE\n" * 1000
    result = ICETOOLProfile().analyze(tool_step(toolin=text))
    assert result.notes[0] == "COPY FROM(" + ",".join(["A"] * 20_000) + ")"
    assert result.notes[1:] == ["MODE"] * 1000
