"""tolvane.program_profiles.iehprogm: the IEHPROGM profile."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.dataset_lifecycle import DatasetEvent
from tolvane.model import DDStatement, Step
from tolvane.program_profiles import iehprogm
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.iehprogm import IEHPROGMProfile

SCRATCH = ("DELETE", "OLD", "DELETE")
CATLG = ("ALLOCATE", "NEW", "CATLG")
UNCATLG = ("UNCATALOG", "OLD", "UNCATLG")
NO_COMMANDS = "IEHPROGM with no recognised commands"
BLDG_NOTE = "BLDG (build generation data group index)"
CONNECT_NOTE = "CONNECT (add user catalog connection)"


def step_with_sysin(text, name="S1", line_number=9):
    sysin = DDStatement(name="SYSIN", inline_data=text, line_number=line_number + 2)
    return Step(name=name, program="IEHPROGM", line_number=line_number, dd_statements=[sysin])


def analyze(text, **kwargs):
    return IEHPROGMProfile().analyze(step_with_sysin(text, **kwargs))


def triples(analysis):
    return [(e.action, e.disp_status, e.disp_normal) for e in analysis.dataset_events]


@pytest.mark.parametrize(
    ("text", "events", "notes"),
    [
        ("  SCRATCH DSNAME=A.B.C,VOL=3390=VOL001", [SCRATCH], ["SCRATCH A.B.C"]),
        ("scratch dsname=a.b,vol=3390=x", [SCRATCH], ["SCRATCH a.b"]),
        ("SCRATCH VTOC,VOL=3390=X", [], []),
        ("SCRATCH DSNAME='A.B',VOL=3390=X", [], []),
        ("SCRATCH DSNAME=A.B,VOL=3390=X,DSNAME=C.D", [SCRATCH], ["SCRATCH C.D"]),
        ("SCRATCH DSNAME=A.B,VOL=3390=X,DSNAME='C.D'", [SCRATCH], ["SCRATCH A.B"]),
        ("SCRATCH VOL=3390=X,                                      C\n  DSNAME=A.B", [], []),
        ("SCRATCH DSNAME=A.B(MEM1)", [SCRATCH], ["SCRATCH A.B"]),
        ("SCRATCH DSNAME=A-B.C", [SCRATCH], ["SCRATCH A"]),
        ("SCRATCH DSNAME=$SYS#.@X,PURGE", [SCRATCH], ["SCRATCH $SYS#.@X"]),
        ("RENAME DSNAME=OLD.NAME,VOL=3390=X,NEWNAME=NEW.NAME", [], ["RENAME OLD.NAME"]),
        ("  CATLG DSNAME=A.B,VOL=3390=X\n  UNCATLG DSNAME=C.D", [CATLG, UNCATLG], ["CATLG A.B", "UNCATLG C.D"]),
        ("UNCATLG DSNAME=C.D", [UNCATLG], ["UNCATLG C.D"]),
        ("CATLG DSNAME=A.B\nCATLG DSNAME=A.B", [CATLG, CATLG], ["CATLG A.B", "CATLG A.B"]),
        ("BLDG INDEX=A.B,ENTRIES=5\n BLDG INDEX=C.D", [], [BLDG_NOTE]),
        ("CONNECT VOL=3390=X,INDEX=SYSCTLG\nconnect", [], [CONNECT_NOTE]),
        ("LABEL SCRATCH DSNAME=A.B\nX CATLG DSNAME=A.B\n* BLDG\nY CONNECT", [], []),
        ("\n\n   \n\tSCRATCH DSNAME=A.B", [SCRATCH], ["SCRATCH A.B"]),
        ("SCRATCHX DSNAME=A.B\nCATLGS DSNAME=A.B\nBLDGX\nCONNECTED", [], []),
        ("SCRATCH,DSNAME=A.B", [SCRATCH], ["SCRATCH A.B"]),
        ("SCRATCH DSNAME=", [], []),
        ("DELETE DSNAME=A.B\nLIST DSNAME=A.B", [], []),
    ],
)
def test_statements(text, events, notes):
    result = analyze(text)
    assert triples(result) == events
    assert result.notes == notes
    assert result.raw_control == text


def test_one_scratch():
    result = analyze("SCRATCH DSNAME=A.B.C,VOL=3390=VOL001")
    assert result == ProgramAnalysis(
        program="IEHPROGM",
        step_name="S1",
        summary="IEHPROGM: 1 dataset mutations, 1 commands",
        dataset_events=[
            DatasetEvent(
                step_name="S1", dd_name="SYSIN", action="DELETE", disp_status="OLD", disp_normal="DELETE", line_number=9
            )
        ],
        notes=["SCRATCH A.B.C"],
        raw_control="SCRATCH DSNAME=A.B.C,VOL=3390=VOL001",
    )


def test_notes_and_events_are_grouped_by_statement():
    text = (
        "CONNECT VOL=3390=X\n"
        "UNCATLG DSNAME=U.U\n"
        "BLDG INDEX=G\n"
        "RENAME DSNAME=R.R,NEWNAME=R.S\n"
        "CATLG DSNAME=C.C\n"
        "SCRATCH DSNAME=S.S\n"
    )
    result = analyze(text)
    assert result.notes == ["SCRATCH S.S", "RENAME R.R", "CATLG C.C", "UNCATLG U.U", BLDG_NOTE, CONNECT_NOTE]
    assert triples(result) == [SCRATCH, CATLG, UNCATLG]
    assert result.summary == "IEHPROGM: 3 dataset mutations, 6 commands"


def test_order_connect_uncatlg_rename_scratch():
    text = "CONNECT\nUNCATLG DSNAME=U\nRENAME DSNAME=R\nSCRATCH DSNAME=S"
    assert analyze(text).notes == ["SCRATCH S", "RENAME R", "UNCATLG U", CONNECT_NOTE]


@pytest.mark.parametrize(
    ("text", "summary"),
    [
        ("RENAME DSNAME=A,NEWNAME=B", "IEHPROGM: 0 dataset mutations, 1 commands"),
        ("BLDG\nCONNECT", "IEHPROGM: 0 dataset mutations, 2 commands"),
        ("SCRATCH VTOC", NO_COMMANDS),
    ],
)
def test_summary(text, summary):
    assert analyze(text).summary == summary


@pytest.mark.parametrize(
    ("step", "raw"),
    [
        (Step(name="S1"), None),
        (Step(name="S1", dd_statements=[DDStatement(name="SYSPRINT", inline_data="SCRATCH DSNAME=A")]), None),
        (Step(name="S1", dd_statements=[DDStatement(name="SYSIN", dataset_name="CTL(X)")]), None),
        (step_with_sysin(""), None),
        (step_with_sysin("LIST DSNAME=A.B"), "LIST DSNAME=A.B"),
    ],
)
def test_nothing_recognised(step, raw):
    result = IEHPROGMProfile().analyze(step)
    assert (result.program, result.dataset_events, result.notes, result.summary) == ("IEHPROGM", [], [], NO_COMMANDS)
    assert (result.raw_control, result.invoked_programs) == (raw, [])


def test_step_name_and_line_come_from_the_step():
    step = step_with_sysin("\n\nSCRATCH DSNAME=A\nCATLG DSNAME=B\nUNCATLG DSNAME=C", name=None, line_number=30)
    step.program = "OTHER"
    result = IEHPROGMProfile().analyze(step)
    assert (result.program, result.step_name) == ("IEHPROGM", "")
    fields = [(e.step_name, e.dd_name, e.line_number, e.disp_abnormal) for e in result.dataset_events]
    assert fields == [("", "SYSIN", 30, None)] * 3


def test_module_surface(monkeypatch):
    assert IEHPROGMProfile.program_names == frozenset({"IEHPROGM"})
    assert issubclass(IEHPROGMProfile, ProgramProfile)
    multi = re.IGNORECASE | re.MULTILINE
    names = ("_RE_SCRATCH", "_RE_RENAME", "_RE_CATLG", "_RE_UNCATLG", "_RE_BLDG", "_RE_CONNECT")
    for name in names:
        assert getattr(iehprogm, name).flags & multi == multi
    assert iehprogm._RE_SCRATCH.pattern == r"^\s*SCRATCH\b[^\n]*DSNAME=([A-Za-z0-9.$#@]+)"
    assert IEHPROGMProfile().analyze(step=step_with_sysin("BLDG")).notes == [BLDG_NOTE]
    with pytest.raises(TypeError):
        IEHPROGMProfile().analyze(None)
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("iehprogm",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("iehprogm"), IEHPROGMProfile)


def test_large_texts():
    blank = " \n" * 200_000
    lines = "".join(f"SCRATCH DSNAME=A{i},VOL=3390=X\n" for i in range(20_000))
    long_line = "SCRATCH " + "DSNAME=X," * 50_000 + "DSNAME=LAST"
    result = analyze(blank + lines + blank + long_line + "\n" + blank + "CONNECT")
    assert len(result.dataset_events) == 20_001
    assert result.notes[0] == "SCRATCH A0"
    assert result.notes[-2:] == ["SCRATCH LAST", CONNECT_NOTE]


# A reference built on Python's own re and the module's pattern constants.
def reference(text):
    events, notes = [], []
    for pattern, word, event in (
        (iehprogm._RE_SCRATCH, "SCRATCH", SCRATCH),
        (iehprogm._RE_RENAME, "RENAME", None),
        (iehprogm._RE_CATLG, "CATLG", CATLG),
        (iehprogm._RE_UNCATLG, "UNCATLG", UNCATLG),
    ):
        for m in pattern.finditer(text):
            if event:
                events.append(event)
            notes.append(f"{word} {m.group(1)}")
    if iehprogm._RE_BLDG.search(text):
        notes.append(BLDG_NOTE)
    if iehprogm._RE_CONNECT.search(text):
        notes.append(CONNECT_NOTE)
    return events, notes


WORDS = [
    "SCRATCH", "scratch", "RENAME", "CATLG", "UNCATLG", "uncatlg", "BLDG", "CONNECT", "DSNAME=", "dsname=",
    "A.B", "x$#@", "-", ",", "'", "(", ")", "VOL=3390=X", "NEWNAME=", "é", "\u00a0", "\x1c", "LABEL",
]
SEPARATORS = ["", " ", "  ", "\n", "\n\n", "\t", " \n "]


@settings(max_examples=400, deadline=None)
@given(st.lists(st.tuples(st.sampled_from(SEPARATORS), st.sampled_from(WORDS)), max_size=30))
def test_matches_a_reference_over_python_re(pieces):
    text = "".join(sep + word for sep, word in pieces)
    events, notes = reference(text)
    result = analyze(text)
    assert (triples(result), result.notes) == (events, notes)
    expected = f"IEHPROGM: {len(events)} dataset mutations, {len(notes)} commands" if notes else NO_COMMANDS
    assert result.summary == expected
