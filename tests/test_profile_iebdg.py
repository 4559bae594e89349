"""tolvane.program_profiles.iebdg: DSD, FD and CREATE statements of IEBDG steps."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.iebdg import _RE_CREATE, _RE_DSD, _RE_FD, IEBDGProfile


def analyze(sysin, name="GEN"):
    step = Step(name=name, program="IEBDG")
    step.add_dd(DDStatement(name="SEQOUT", dataset_name="TEST.DATA"))
    step.add_dd(DDStatement(name="SYSIN", inline_data=sysin))
    return IEBDGProfile().analyze(step)


def test_class_and_patterns():
    assert issubclass(IEBDGProfile, ProgramProfile)
    assert IEBDGProfile.program_names == frozenset({"IEBDG"})
    modes = re.IGNORECASE | re.MULTILINE | re.DOTALL | re.VERBOSE
    expected = {
        _RE_DSD: r"^\s*DSD\b[^\n]*DDNAME=([A-Za-z0-9$#@]+)",
        _RE_FD: r"^\s*FD\b[^\n]*NAME=([A-Za-z0-9$#@]+)",
        _RE_CREATE: r"^\s*CREATE\b(?:[^\n]*\bREPEAT=(\d+))?",
    }
    for pattern, text in expected.items():
        assert pattern.pattern == text
        assert pattern.flags & modes == re.IGNORECASE | re.MULTILINE


@pytest.mark.parametrize("sysin", [None, ""])
def test_step_without_control_text(sysin):
    step = Step(program="IEBDG")
    if sysin is not None:
        step.add_dd(DDStatement(name="SYSIN", inline_data=sysin))
    assert IEBDGProfile().analyze(step) == ProgramAnalysis(
        program="IEBDG",
        step_name="",
        summary="IEBDG with no recognised control statements",
        dataset_events=[],
        notes=[],
        raw_control=None,
    )


@pytest.mark.parametrize(
    ("text", "notes", "summary"),
    [
        (
            " DSD OUTPUT=(SEQOUT),DDNAME=SEQOUT\n FD NAME=F1,LENGTH=8\n FD NAME=F2,LENGTH=4\n"
            " FD NAME=F1,LENGTH=2\n CREATE QUANTITY=10,REPEAT=5\n END",
            ["DSD DDNAME=SEQOUT", "FD fields: F1, F2, F1", "CREATE REPEAT=5"],
            "IEBDG: generates test data (3 field(s))",
        ),
        (" CREATE QUANTITY=10", ["CREATE"], "IEBDG: generates test data (0 field(s))"),
        # an operand on a continuation line is not seen
        (" CREATE QUANTITY=10, -\n   REPEAT=3", ["CREATE"], "IEBDG: generates test data (0 field(s))"),
        (" FD LENGTH=8, -\n   NAME=F9", [], "IEBDG with no recognised control statements"),
        (" DSD OUTPUT=(X)\n DDNAME=X", [], "IEBDG with no recognised control statements"),
        (" CREATE QUANTITY=10,REPEAT=2", ["CREATE REPEAT=2"], "IEBDG: generates test data (0 field(s))"),
        (" create repeat=0", ["CREATE REPEAT=0"], "IEBDG: generates test data (0 field(s))"),
        # the last operand of a line wins
        (" DSD DDNAME=A,DDNAME=b", ["DSD DDNAME=b"], "IEBDG: generates test data (0 field(s))"),
        (" CREATE REPEAT=1,REPEAT=22", ["CREATE REPEAT=22"], "IEBDG: generates test data (0 field(s))"),
        # FD's NAME= also matches inside a longer operand word
        (" FD FILLNAME=Q$", ["FD fields: Q$"], "IEBDG: generates test data (1 field(s))"),
        # REPEAT= must start a word
        (" CREATE XREPEAT=4", ["CREATE"], "IEBDG: generates test data (0 field(s))"),
        # fixed order whatever the order of the text
        (
            " CREATE REPEAT=7\n fd name=b1\n dsd ddname=out1\n FD NAME=a2\n DSD DDNAME=OUT2\n CREATE",
            ["DSD DDNAME=out1", "DSD DDNAME=OUT2", "FD fields: b1, a2", "CREATE REPEAT=7", "CREATE"],
            "IEBDG: generates test data (2 field(s))",
        ),
        # keywords must be the first whole word of the line
        ("X DSD DDNAME=A\n FDX NAME=B\n CREATED REPEAT=1", [], "IEBDG with no recognised control statements"),
    ],
)
def test_control_statement_notes(text, notes, summary):
    analysis = analyze(text)
    assert analysis.notes == notes
    assert analysis.summary == summary
    assert analysis.raw_control == text
    assert analysis.dataset_events == []


def test_parsed_job_step():
    job = parse_jcl(
        "//TESTGEN  JOB (ACCT),'GEN'\n"
        "//GEN      EXEC PGM=IEBDG\n"
        "//SYSPRINT DD SYSOUT=*\n"
        "//SEQOUT   DD DSN=TEST.RECORDS,DISP=(NEW,CATLG),SPACE=(TRK,1)\n"
        "//SYSIN    DD *\n"
        "  DSD      OUTPUT=(SEQOUT)\n"
        "  FD       NAME=KEY,LENGTH=8,FORMAT=ZD,INDEX=1\n"
        "  FD       NAME=TEXT,LENGTH=72,FORMAT=AL\n"
        "  CREATE   QUANTITY=100,NAME=(KEY,TEXT)\n"
        "  END\n"
        "/*\n",
        enable_external_procs=False,
    )
    analysis = IEBDGProfile().analyze(job.steps[0])
    assert analysis.step_name == "GEN"
    # DSD without DDNAME= gives no note
    assert analysis.notes == ["FD fields: KEY, TEXT", "CREATE"]
    assert analysis.summary == "IEBDG: generates test data (2 field(s))"


def test_registry_finds_the_profile(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("iebdg",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("IEBDG"), IEBDGProfile)


def test_long_runs_of_blank_lines_and_long_lines_stay_fast():
    text = "\n \n" * 300_000 + " FD NAME=LAST"
    assert analyze(text).notes == ["FD fields: LAST"]
    text = " DSD " + "X" * 1_000_000 + "\n" + " CREATE REPEAT=1\n" * 100_000
    assert analyze(text).notes == ["CREATE REPEAT=1"] * 100_000


def reference_notes(text):
    notes = [f"DSD DDNAME={m.group(1)}" for m in _RE_DSD.finditer(text)]
    fields = [m.group(1) for m in _RE_FD.finditer(text)]
    if fields:
        notes.append("FD fields: " + ", ".join(fields))
    notes += [f"CREATE REPEAT={m.group(1)}" if m.group(1) else "CREATE" for m in _RE_CREATE.finditer(text)]
    return notes


TOKENS = st.sampled_from(
    ["DSD", "fd", "CREATE", "DDNAME=", "NAME=", "repeat=", "REPEAT=", "12", "0", "A1", "b$", ",", "("]
    + [" ", "  ", "\n", "\n\n", "\t", "\x1e", "\u00a0", "\u0663", "X"]
)


@settings(max_examples=300, deadline=None)
@given(st.lists(TOKENS, max_size=30).map("".join))
def test_agrees_with_the_python_patterns(text):
    assert analyze(text).notes == reference_notes(text)
