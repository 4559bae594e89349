"""tolvane.program_profiles.iebupdte: member operations and SYSUT events."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.dataset_lifecycle import DatasetEvent
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramProfile
from tolvane.program_profiles.iebupdte import _RE_CTL, IEBUPDTEProfile


def step_with_sysin(text, *dds, name="UPD"):
    step = Step(name=name, program="IEBUPDTE")
    for dd in dds:
        step.add_dd(dd)
    if text is not None:
        step.add_dd(DDStatement(name="SYSIN", inline_data=text))
    return step


@pytest.mark.parametrize(
    ("line", "notes"),
    [
        ("./ ADD NAME=MEMA,LIST=ALL", ["ADD NAME=MEMA"]),
        ("./ add name=Mem1", ["ADD NAME=Mem1"]),
        ("./ADD NAME=MEMA", ["ADD NAME=MEMA"]),
        ("./ ADD,NAME=MEMA", ["ADD NAME=MEMA"]),
        ("./ CHANGE NAME=MEMA,NEWNAME=MEMB", ["CHANGE NAME=MEMA"]),
        ("./ ADD NAME=A,NAME=B", ["ADD NAME=B"]),
        ("./ REPL NAME=PAY.ROLL", ["REPL NAME=PAY"]),
        ("./ NUMBER NEW1=10,INCR=10", ["NUMBER"]),
        ("./ ADDX NAME=MEMA", []),
        (" ./ ADD NAME=MEMA", []),
        ("./ ENDUP", []),
        ("./ ALIAS NAME=X", []),
        ("./ REPRO", []),
        ("./ DELETE SEQ1=10", []),
        ("./ Repl NAME=$#@9x", ["REPL NAME=$#@9x"]),
        ("./ ADD NAME=", ["ADD"]),
        ("./ ADD NAME=.X", ["ADD"]),
        ("./ ADD LIST=ALL", ["ADD"]),
        ("//SYSIN DD *", []),
    ],
)
def test_control_line_table(line, notes):
    result = IEBUPDTEProfile().analyze(step_with_sysin(line))
    assert result.notes == notes
    assert result.raw_control == line


def test_worked_example_from_parsed_jcl():
    job = parse_jcl(
        "//J JOB\n"
        "//UPD EXEC PGM=IEBUPDTE\n"
        "//SYSUT1 DD DSN=OLD.PDS,DISP=OLD\n"
        "//SYSUT2 DD DSN=NEW.PDS,DISP=(NEW,CATLG)\n"
        "//SYSIN DD DATA\n"
        "./ ADD NAME=MEMA,LIST=ALL\n"
        "RECORD ONE\n"
        "RECORD TWO\n"
        "./ REPL NAME=MEMB\n"
        "./ NUMBER NEW1=10,INCR=10\n"
        "/*\n",
        enable_external_procs=False,
    )
    result = IEBUPDTEProfile().analyze(job.steps[0])
    assert result.program == "IEBUPDTE"
    assert result.step_name == "UPD"
    assert result.notes == ["ADD NAME=MEMA", "REPL NAME=MEMB", "NUMBER"]
    assert result.summary == "IEBUPDTE: 3 member operation(s)"
    assert result.dataset_events == [
        DatasetEvent(step_name="UPD", dd_name="SYSUT1", action="OPEN_SHARED", disp_status="OLD", line_number=3),
        DatasetEvent(step_name="UPD", dd_name="SYSUT2", action="ALLOCATE", disp_status="NEW", line_number=4),
    ]
    assert result.raw_control == (
        "./ ADD NAME=MEMA,LIST=ALL\nRECORD ONE\nRECORD TWO\n./ REPL NAME=MEMB\n./ NUMBER NEW1=10,INCR=10"
    )
    assert result.invoked_programs == []


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        ("./ ADD NAME=A\n./ ADD NAME=A\n./ ADD NAME=A", ["ADD NAME=A"] * 3),
        # NAME= on the continuation line is not seen, and that line gives nothing.
        ("./ CHANGE LIST=ALL,\n./         NAME=MEMC", ["CHANGE"]),
        ("./ ADD LIST=ALL,\n             NAME=MEMC", ["ADD"]),
        # Blanks between "./" and the operation may reach over line ends.
        ("./\n   REPL NAME=R1\n", ["REPL NAME=R1"]),
        ("./ add name=a\r\n./ CHANGE NAME=b\r\n", ["ADD NAME=a", "CHANGE NAME=b"]),
        ("DATA ./ ADD NAME=X\n./ NUMBER\n", ["NUMBER"]),
    ],
)
def test_control_text_over_several_lines(text, notes):
    result = IEBUPDTEProfile().analyze(step_with_sysin(text))
    assert result.notes == notes
    assert result.summary == f"IEBUPDTE: {len(notes)} member operation(s)"


@pytest.mark.parametrize(
    ("sysin", "raw_control"),
    [(None, None), ("", None), ("RECORD ONLY\n./ ENDUP", "RECORD ONLY\n./ ENDUP")],
)
def test_no_operations_even_with_events(sysin, raw_control):
    step = step_with_sysin(
        sysin,
        DDStatement(name="SYSUT1", dataset_name="A.B", line_number=2),
        DDStatement(name="SYSUT2", dataset_name="C.D", disposition="OLD", line_number=3),
    )
    result = IEBUPDTEProfile().analyze(step)
    assert result.notes == []
    assert result.summary == "IEBUPDTE with no recognised control statements"
    assert result.raw_control == raw_control
    assert result.dataset_events == [
        DatasetEvent(step_name="UPD", dd_name="SYSUT1", action="OPEN_SHARED", disp_status="SHR", line_number=2),
        DatasetEvent(step_name="UPD", dd_name="SYSUT2", action="ALLOCATE", disp_status="NEW", line_number=3),
    ]


@pytest.mark.parametrize(
    ("dds", "events"),
    [
        ([], []),
        (
            [DDStatement(name="SYSUT2", dataset_name="C.D", line_number=5)],
            [("SYSUT2", "ALLOCATE", "NEW", 5)],
        ),
        (
            [DDStatement(name="SYSUT1", inline_data="X"), DDStatement(name="SYSUT2", dataset_name="", line_number=6)],
            [],
        ),
        (
            [DDStatement(name="SYSUT1", dataset_name="A.B", disposition=["MOD", "KEEP"], line_number=4)],
            [("SYSUT1", "OPEN_SHARED", "MOD", 4)],
        ),
    ],
)
def test_events_of_sysut1_and_sysut2(dds, events):
    result = IEBUPDTEProfile().analyze(step_with_sysin("./ ADD NAME=X", *dds, name=None))
    expected = [
        DatasetEvent(step_name="", dd_name=dd, action=action, disp_status=status, line_number=line)
        for dd, action, status, line in events
    ]
    assert result.dataset_events == expected
    assert result.step_name == ""
    assert result.notes == ["ADD NAME=X"]


def test_sysin_concatenation_is_read():
    step = Step(name="UPD", program="IEBUPDTE")
    step.add_dd(DDStatement(name="SYSIN", inline_data="./ ADD NAME=ONE"))
    step.add_dd(DDStatement(inline_data="./ REPL NAME=TWO"))
    result = IEBUPDTEProfile().analyze(step)
    assert result.notes == ["ADD NAME=ONE", "REPL NAME=TWO"]
    assert result.raw_control == "./ ADD NAME=ONE\n./ REPL NAME=TWO"


def test_program_is_the_literal_and_registry_finds_the_class(monkeypatch):
    step = step_with_sysin("./ ADD NAME=X")
    step.program = "OTHER"
    assert IEBUPDTEProfile().analyze(step=step).program == "IEBUPDTE"
    assert issubclass(IEBUPDTEProfile, ProgramProfile)
    assert IEBUPDTEProfile.program_names == frozenset({"IEBUPDTE"})
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("iebupdte",))
    monkeypatch.setattr(registry, "_table", None)
    assert type(registry.get_profile("iebupdte")) is IEBUPDTEProfile


def test_pattern_constant():
    assert _RE_CTL.flags & re.IGNORECASE
    assert _RE_CTL.flags & re.MULTILINE


def python_notes(text):
    notes = []
    for m in _RE_CTL.finditer(text):
        member = m.group(2)
        notes.append(m.group(1).upper() + (" NAME=" + member if member else ""))
    return notes


CONTROL_PIECES = st.sampled_from(
    ["./", " ", "\n", "\t", ",", "ADD", "add", "CHANGE", "REPL", "NUMBER", "NAME=", "NEWNAME=", "MEM", "$#@", ".",
     "9", "x", "\xa0", "\x1c", "\u212a", "é", "=", "\r"]
)


@settings(max_examples=300, deadline=None)
@given(st.lists(CONTROL_PIECES, max_size=30).map("".join))
def test_notes_agree_with_the_pattern_constant(text):
    assert IEBUPDTEProfile().analyze(step_with_sysin(text)).notes == python_notes(text)


def test_long_control_text_stays_fast():
    text = "./" + " " * 200_000 + "\n" * 200_000 + "./ ADD NAME=Z" + ",NAME=Q" * 50_000
    assert IEBUPDTEProfile().analyze(step_with_sysin(text)).notes == ["ADD NAME=Q"]
