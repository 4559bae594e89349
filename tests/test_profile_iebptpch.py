"""tolvane.program_profiles.iebptpch: mode, members, heading, field selection and input of IEBPTPCH steps."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.iebptpch import _RE_MEMBER, _RE_MODE, _RE_RECORD, _RE_TITLE, IEBPTPCHProfile


def make_step(sysin=None, sysut1=None, name="PRT"):
    step = Step(name=name, program="IEBPTPCH")
    step.add_dd(DDStatement(name="SYSPRINT"))
    if sysut1 is not None:
        step.add_dd(sysut1)
    if sysin is not None:
        step.add_dd(DDStatement(name="SYSIN", inline_data=sysin))
    return step


def analyze(sysin=None, sysut1=None, name="PRT"):
    return IEBPTPCHProfile().analyze(make_step(sysin, sysut1, name))


def test_class_and_patterns():
    assert issubclass(IEBPTPCHProfile, ProgramProfile)
    assert IEBPTPCHProfile.program_names == frozenset({"IEBPTPCH"})
    modes = re.IGNORECASE | re.MULTILINE | re.DOTALL | re.VERBOSE
    expected = {
        _RE_MODE: r"^\s*(PRINT|PUNCH)\b",
        _RE_MEMBER: r"^\s*MEMBER\s+NAME=([A-Za-z0-9$#@]+)",
        _RE_TITLE: r"^\s*TITLE\b",
        _RE_RECORD: r"^\s*RECORD\b",
    }
    for pattern, text in expected.items():
        assert pattern.pattern == text
        assert pattern.flags & modes == re.IGNORECASE | re.MULTILINE


def test_step_with_nothing_to_report():
    assert IEBPTPCHProfile().analyze(Step()) == ProgramAnalysis(
        program="IEBPTPCH",
        step_name="",
        summary="IEBPTPCH with no recognised control statements",
        dataset_events=[],
        notes=[],
        raw_control=None,
    )


def test_input_alone_is_one_clause():
    analysis = analyze(sysut1=DDStatement(name="SYSUT1", dataset_name="PROD.REPORT.DATA"))
    assert analysis.notes == ["reads PROD.REPORT.DATA"]
    assert analysis.summary == "IEBPTPCH: 1 control clause(s)"
    assert analysis.raw_control is None


@pytest.mark.parametrize(
    "sysut1",
    [
        None,
        DDStatement(name="SYSUT1", inline_data="RECORD 1"),
        DDStatement(name="SYSUT1", dataset_name=""),
        DDStatement(name="SYSUT2", dataset_name="OUT.DATA"),
    ],
)
def test_no_input_note_without_a_sysut1_data_set_name(sysut1):
    analysis = analyze(sysin="  PRINT", sysut1=sysut1)
    assert analysis.notes == ["PRINT"]
    assert analysis.summary == "IEBPTPCH: 1 control clause(s)"


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        (" PRINT TYPORG=PS\n PUNCH", ["PRINT"]),
        ("  print maxflds=1", ["PRINT"]),
        (" Punch", ["PUNCH"]),
        (" MEMBER NAME=A1\n PRINT TYPORG=PO", ["PRINT", "MEMBER A1"]),
        (" PRINT\n MEMBER NAME=mem1\n member name=MEM2\n MEMBER NAME=mem1", ["PRINT", "MEMBER mem1", "MEMBER MEM2", "MEMBER mem1"]),
        (" TITLE ITEM=('A',1)\n PRINT\n TITLE ITEM=('B',1)", ["PRINT", "TITLE"]),
        (" RECORD FIELD=(80)\n TITLE ITEM=('A')\n RECORD FIELD=(8)\n PUNCH", ["PUNCH", "TITLE", "RECORD (field selection)"]),
        # the keyword must be the first word of its line
        ("LABEL PRINT\nX MEMBER NAME=A\nX TITLE\nX RECORD", []),
        # whole words only
        (" PRINTER\n TITLES\n RECORDS\n MEMBERS NAME=A", []),
        # MEMBER and NAME= may stand on different lines
        (" MEMBER\n  NAME=M$#@1.REST", ["MEMBER M$#@1"]),
        (" MEMBER NAME=(A,B)", []),
    ],
)
def test_control_statement_notes(text, notes):
    analysis = analyze(sysin=text)
    assert analysis.notes == notes
    expected = f"IEBPTPCH: {len(notes)} control clause(s)" if notes else "IEBPTPCH with no recognised control statements"
    assert analysis.summary == expected
    assert analysis.raw_control == text


def test_parsed_job_step_with_every_clause():
    job = parse_jcl(
        "//LIST     JOB (ACCT),'PRINT'\n"
        "//PRT      EXEC PGM=IEBPTPCH\n"
        "//SYSPRINT DD SYSOUT=*\n"
        "//SYSUT1   DD DSN=PROD.SRC.LIB,DISP=SHR\n"
        "//SYSUT2   DD SYSOUT=A\n"
        "//SYSIN    DD *\n"
        "  PRINT TYPORG=PO,MAXNAME=2\n"
        "  TITLE ITEM=('SOURCE LISTING',20)\n"
        "  MEMBER NAME=PAYROLL\n"
        "  RECORD FIELD=(80)\n"
        "  MEMBER NAME=Ledger\n"
        "/*\n",
        enable_external_procs=False,
    )
    analysis = IEBPTPCHProfile().analyze(job.steps[0])
    assert analysis.step_name == "PRT"
    assert analysis.notes == [
        "PRINT",
        "MEMBER PAYROLL",
        "MEMBER Ledger",
        "TITLE",
        "RECORD (field selection)",
        "reads PROD.SRC.LIB",
    ]
    assert analysis.summary == "IEBPTPCH: 6 control clause(s)"
    assert analysis.dataset_events == []
    assert analysis.invoked_programs == []


def test_registry_finds_the_profile(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("iebptpch",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("iebptpch"), IEBPTPCHProfile)


def test_long_runs_of_blank_lines_stay_fast():
    text = "\n \n" * 300_000 + " MEMBER NAME=LAST\n PUNCH"
    assert analyze(sysin=text).notes == ["PUNCH", "MEMBER LAST"]


def reference_notes(text):
    notes = []
    mode = _RE_MODE.search(text)
    if mode:
        notes.append(mode.group(1).upper())
    notes += [f"MEMBER {m.group(1)}" for m in _RE_MEMBER.finditer(text)]
    if _RE_TITLE.search(text):
        notes.append("TITLE")
    if _RE_RECORD.search(text):
        notes.append("RECORD (field selection)")
    return notes


TOKENS = st.sampled_from(
    ["PRINT", "punch", "PRINTX", "MEMBER", "member", "NAME=", "name=", "TITLE", "record", "A1", "$x", "(", ","]
    + [" ", "  ", "\n", "\n\n", "\t", "\x1f", "\u2028", "\u3000", "X"]
)


@settings(max_examples=300, deadline=None)
@given(st.lists(TOKENS, max_size=30).map("".join))
def test_agrees_with_the_python_patterns(text):
    assert analyze(sysin=text).notes == reference_notes(text)
