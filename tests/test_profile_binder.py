"""The binder (linkage editor) profile."""

import re

import pytest

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles import binder
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.binder import BinderProfile, _control_text


def step(*dds, program="IEWL", name="LKED"):
    return Step(name=name, program=program, dd_statements=list(dds))


def dd(name, data=None, dsn=None):
    return DDStatement(name=name, inline_data=data, dataset_name=dsn)


def analyze(*dds, **kwargs):
    return BinderProfile().analyze(step(*dds, **kwargs))


def test_profile_class():
    assert issubclass(BinderProfile, ProgramProfile)
    assert BinderProfile.program_names == frozenset({"IEWL", "HEWL"})
    assert isinstance(BinderProfile.program_names, frozenset)


def test_registry_finds_the_profile(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("binder",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("hewl"), BinderProfile)
    assert isinstance(registry.get_profile("IEWL"), BinderProfile)


def test_nothing_to_read():
    assert analyze() == ProgramAnalysis(
        program="IEWL",
        step_name="LKED",
        summary="IEWL with no recognised control statements",
        dataset_events=[],
        notes=[],
        raw_control=None,
    )


def test_syslin_with_member_and_options():
    text = " INCLUDE SYSLIB(DFHELII)\n ENTRY DFHEI1\n NAME MYPROG(R)"
    result = analyze(dd("SYSLIN", text), program="HEWL")
    assert result.notes == ["INCLUDE SYSLIB", "ENTRY DFHEI1", "NAME MYPROG"]
    assert result.summary == "HEWL: link-edits 1 object module(s)"
    assert result.program == "HEWL"
    assert result.raw_control == text
    assert result.dataset_events == []
    assert result.invoked_programs == []


@pytest.mark.parametrize(
    ("text", "notes", "count"),
    [
        ("  INCLUDE OBJ1\n  INCLUDE OBJ2(MEM)", ["INCLUDE OBJ1, OBJ2"], 2),
        (" INCLUDE A,B,C", ["INCLUDE A"], 1),  # the comma ends the operand
        (" include objlib\n entry Main", ["INCLUDE objlib", "ENTRY Main"], 1),  # case kept
        ("X INCLUDE OBJ1\n INCLUDE OBJ2", ["INCLUDE OBJ2"], 1),  # preceded by other text
        ("INCLUDE\tOBJ$#@1", ["INCLUDE OBJ$#@1"], 1),
        (" LIBRARY SYSLIB(A,B),OTHER rest", ["LIBRARY SYSLIB(A,B),OTHER"], 0),
        (" ALIAS AL1\n ALIAS AL2", ["ALIAS AL1", "ALIAS AL2"], 0),
        (" INCLUDES X\n ENTRYX Y", [], 0),  # the word must be followed by white space
        # grouped by kind, not in the order of the text
        (
            " ALIAS A1\n LIBRARY L1\n NAME N1\n ENTRY E1\n INCLUDE I1\n NAME N2\n INCLUDE I2",
            ["INCLUDE I1, I2", "ENTRY E1", "NAME N1", "NAME N2", "LIBRARY L1", "ALIAS A1"],
            2,
        ),
        # white space includes line feeds: the operand is taken from the next line
        (" ENTRY\n MAIN", ["ENTRY MAIN"], 0),
    ],
)
def test_statements(text, notes, count):
    result = analyze(dd("SYSIN", text))
    assert result.notes == notes
    expected = f"IEWL: link-edits {count} object module(s)" if notes else "IEWL with no recognised control statements"
    assert result.summary == expected


@pytest.mark.parametrize(
    ("dds", "text"),
    [
        ([dd("SYSIN", " INCLUDE A"), dd("SYSLIN", " INCLUDE B")], " INCLUDE A"),
        ([dd("SYSIN", dsn="MY.CNTL(LK)"), dd("SYSLIN", " INCLUDE B")], " INCLUDE B"),
        ([dd("SYSIN", ""), dd("SYSLIN", " INCLUDE B")], " INCLUDE B"),
        ([dd("syslin", " INCLUDE B")], " INCLUDE B"),
        ([dd("SYSIN", dsn="X"), dd("SYSLIN", dsn="Y")], ""),
        ([dd("SYSPRINT", "INCLUDE Z")], ""),
    ],
)
def test_control_text_prefers_sysin_in_stream_data(dds, text):
    assert _control_text(step(*dds)) == text
    assert BinderProfile().analyze(step(*dds)).raw_control == (text or None)


def test_output_module_alone_counts_zero():
    result = analyze(dd("SYSLMOD", dsn="PROD.LOADLIB(MYPROG)"))
    assert result.notes == ["output module: PROD.LOADLIB(MYPROG)"]
    assert result.summary == "IEWL: link-edits 0 object module(s)"
    assert result.raw_control is None


def test_output_module_is_the_last_note_and_needs_a_name():
    result = analyze(dd("SYSLMOD", dsn="LOAD.LIB"), dd("SYSIN", " NAME PGM(R)\n INCLUDE OBJ"))
    assert result.notes == ["INCLUDE OBJ", "NAME PGM", "output module: LOAD.LIB"]
    assert analyze(dd("SYSLMOD", dsn="")).notes == []
    assert analyze(dd("SYSLMOD")).notes == []


@pytest.mark.parametrize(("program", "shown"), [(None, "IEWL"), ("", "IEWL"), ("hewl", "hewl")])
def test_program_name(program, shown):
    result = analyze(program=program)
    assert result.program == shown
    assert result.summary == f"{shown} with no recognised control statements"


@pytest.mark.parametrize("name", [None, ""])
def test_step_without_name(name):
    assert analyze(name=name).step_name == ""


def test_step_is_not_changed_and_keyword_call():
    s = step(dd("SYSIN", " INCLUDE A"))
    before = (s.name, s.program, [d.inline_data for d in s.dd_statements])
    result = BinderProfile().analyze(step=s)
    assert result.notes == ["INCLUDE A"]
    assert (s.name, s.program, [d.inline_data for d in s.dd_statements]) == before


def test_parsed_link_edit_step():
    job = parse_jcl(
        "//J JOB\n"
        "//LKED EXEC PGM=HEWL,PARM='LIST,XREF'\n"
        "//SYSLMOD DD DSN=APP.LOAD(PAYROLL),DISP=SHR\n"
        "//SYSLIN DD *\n"
        "  INCLUDE OBJLIB(PAYROLL)\n"
        "  INCLUDE SYSLIB(CEESTART)\n"
        "  ENTRY CEESTART\n"
        "  NAME PAYROLL(R)\n"
        "/*\n",
        enable_external_procs=False,
    )
    result = BinderProfile().analyze(job.steps[0])
    assert result.notes == [
        "INCLUDE OBJLIB, SYSLIB",
        "ENTRY CEESTART",
        "NAME PAYROLL",
        "output module: APP.LOAD(PAYROLL)",
    ]
    assert result.summary == "HEWL: link-edits 2 object module(s)"


@pytest.mark.parametrize(
    ("constant", "text", "operand"),
    [
        ("_RE_INCLUDE", "\n  include obj(m)", "obj"),
        ("_RE_ENTRY", "ENTRY E$1", "E$1"),
        ("_RE_NAME", " name n#", "n#"),
        ("_RE_LIBRARY", " LIBRARY (A,B)", "(A,B)"),
        ("_RE_ALIAS", " Alias @X", "@X"),
    ],
)
def test_module_patterns(constant, text, operand):
    pattern = getattr(binder, constant)
    assert pattern.flags & re.IGNORECASE and pattern.flags & re.MULTILINE
    assert pattern.search(text).group(1) == operand


def test_many_includes_in_one_note():
    text = " INCLUDE A\n" * 20000 + " NAME X\n"
    result = analyze(dd("SYSIN", text))
    assert result.notes[0] == "INCLUDE " + ", ".join(["A"] * 20000)
    assert result.summary == "IEWL: link-edits 20000 object module(s)"
