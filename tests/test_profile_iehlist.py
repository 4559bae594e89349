"""tolvane.program_profiles.iehlist: LISTVTOC, LISTPDS and LISTDG statements of IEHLIST steps."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.iehlist import _RE_LISTDG, _RE_LISTPDS, _RE_LISTVTOC, IEHLISTProfile


def analyze(sysin, name="LIST"):
    step = Step(name=name, program="IEHLIST")
    step.add_dd(DDStatement(name="SYSIN", inline_data=sysin))
    return IEHLISTProfile().analyze(step)


def test_class_and_patterns():
    assert issubclass(IEHLISTProfile, ProgramProfile)
    assert IEHLISTProfile.program_names == frozenset({"IEHLIST"})
    modes = re.IGNORECASE | re.MULTILINE | re.DOTALL | re.VERBOSE
    expected = {
        _RE_LISTVTOC: r"^\s*LISTVTOC\b[^\n]*VOL=([A-Za-z0-9,=]+)",
        _RE_LISTPDS: r"^\s*LISTPDS\b[^\n]*DSNAME=([A-Za-z0-9.$#@]+)",
        _RE_LISTDG: r"^\s*LIST(?:I)?DG\b",
    }
    for pattern, text in expected.items():
        assert pattern.pattern == text
        assert pattern.flags & modes == re.IGNORECASE | re.MULTILINE


@pytest.mark.parametrize("sysin", [None, ""])
def test_step_without_control_text(sysin):
    step = Step(program="IEHLIST")
    if sysin is not None:
        step.add_dd(DDStatement(name="SYSIN", inline_data=sysin))
    assert IEHLISTProfile().analyze(step) == ProgramAnalysis(
        program="IEHLIST",
        step_name="",
        summary="IEHLIST with no recognised commands",
        dataset_events=[],
        notes=[],
        raw_control=None,
    )


@pytest.mark.parametrize(
    ("line", "notes"),
    [
        ("LISTVTOC FORMAT,VOL=3390=VOL001", ["LISTVTOC VOL=3390=VOL001"]),
        ("listvtoc vol=3390=vol001", ["LISTVTOC VOL=3390=vol001"]),
        ("LISTVTOC VOL=3390=VOL001,DSNAME=SYS1.LINKLIB", ["LISTVTOC VOL=3390=VOL001,DSNAME=SYS1"]),
        ("LISTVTOC FORMAT", []),
        ("LISTPDS DSNAME=SYS1.PROCLIB,VOL=3390=VOL001", ["LISTPDS DSNAME=SYS1.PROCLIB"]),
        ("LISTPDS DSNAME=(SYS1.PROCLIB,SYS1.MACLIB),VOL=3390=VOL001", []),
        ("LISTPDS DSN=SYS1.PROCLIB", []),
        ("LISTDG", ["LISTDG"]),
        ("LISTIDG", ["LISTDG"]),
        ("LISTDGX", []),
        # the last operand of the line is taken
        ("  LISTVTOC VOL=3390=A,VOL=3390=B", ["LISTVTOC VOL=3390=B"]),
        ("  LISTPDS DSNAME=A.B,DSNAME=$C#.@D", ["LISTPDS DSNAME=$C#.@D"]),
        # ... the last one that a value character follows, the value running on over "VOL="
        ("  LISTVTOC VOL=3390=A,VOL=(X)", ["LISTVTOC VOL=3390=A,VOL="]),
        ("  LISTPDS DSNAME=A.B,DSNAME=(C)", ["LISTPDS DSNAME=A.B"]),
        # the statement word must stand first on its line
        ("X LISTVTOC VOL=3390=A\nX LISTDG", []),
        ("\tlistidg   cvol=x", ["LISTDG"]),
    ],
)
def test_single_lines(line, notes):
    analysis = analyze(line)
    assert analysis.notes == notes
    expected = f"IEHLIST: {len(notes)} listing command(s)" if notes else "IEHLIST with no recognised commands"
    assert analysis.summary == expected
    assert analysis.raw_control == line


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        (
            " LISTPDS DSNAME=SYS1.PROCLIB,VOL=3390=V1\n LISTVTOC VOL=3390=V2\n LISTDG",
            ["LISTVTOC VOL=3390=V2", "LISTPDS DSNAME=SYS1.PROCLIB", "LISTDG"],
        ),
        # an operand only on a continuation line leaves the statement unreported
        (" LISTVTOC FORMAT,                        X\n   VOL=3390=V1\n LISTPDS  X\n   DSNAME=A.B", []),
        # repeats give notes of their own, grouped by kind
        (
            " LISTIDG\n LISTVTOC VOL=3390=A\n LISTDG\n LISTVTOC VOL=3390=A",
            ["LISTVTOC VOL=3390=A", "LISTVTOC VOL=3390=A", "LISTDG", "LISTDG"],
        ),
    ],
)
def test_statement_groups(text, notes):
    assert analyze(text).notes == notes


def test_only_unrecognised_statements_keep_the_text():
    text = "  LISTCAT ENTRIES(A.B)\n  PRINT"
    analysis = analyze(text, name=None)
    assert analysis == ProgramAnalysis(
        program="IEHLIST",
        step_name="",
        summary="IEHLIST with no recognised commands",
        dataset_events=[],
        notes=[],
        raw_control=text,
    )


def test_parsed_job_step():
    job = parse_jcl(
        "//LISTJOB  JOB (ACCT),'LIST'\n"
        "//LIST     EXEC PGM=IEHLIST\n"
        "//SYSPRINT DD SYSOUT=*\n"
        "//DD1      DD UNIT=3390,VOL=SER=WORK01,DISP=OLD\n"
        "//SYSIN    DD *\n"
        "  LISTPDS DSNAME=SYS1.PARMLIB,VOL=3390=WORK01\n"
        "  LISTVTOC FORMAT,VOL=3390=WORK01\n"
        "/*\n",
        enable_external_procs=False,
    )
    analysis = IEHLISTProfile().analyze(job.steps[0])
    assert analysis.step_name == "LIST"
    assert analysis.notes == ["LISTVTOC VOL=3390=WORK01", "LISTPDS DSNAME=SYS1.PARMLIB"]
    assert analysis.summary == "IEHLIST: 2 listing command(s)"
    assert analysis.invoked_programs == []


def test_registry_finds_the_profile(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("iehlist",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("IEHList"), IEHLISTProfile)


def test_long_runs_of_blank_lines_stay_fast():
    text = "\n \n" * 300_000 + " LISTDG"
    assert analyze(text).notes == ["LISTDG"]


def reference_notes(text):
    notes = [f"LISTVTOC VOL={m.group(1)}" for m in _RE_LISTVTOC.finditer(text)]
    notes += [f"LISTPDS DSNAME={m.group(1)}" for m in _RE_LISTPDS.finditer(text)]
    notes += ["LISTDG" for _ in _RE_LISTDG.finditer(text)]
    return notes


TOKENS = st.sampled_from(
    ["LISTVTOC", "listpds", "LISTDG", "LISTIDG", "VOL=", "DSNAME=", "3390", "=", ",", ".", "$", "A", "(", "_"]
    + [" ", "  ", "\n", "\n\n", "\t", "\x1d", "\u00a0", "X"]
)


@settings(max_examples=300, deadline=None)
@given(st.lists(TOKENS, max_size=30).map("".join))
def test_agrees_with_the_python_patterns(text):
    assert analyze(text).notes == reference_notes(text)
