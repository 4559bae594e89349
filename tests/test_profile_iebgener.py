"""tolvane.program_profiles.iebgener: the copy utility profiles."""

import pytest

import tolvane.program_profiles as registry
from tolvane.dataset_lifecycle import DatasetEvent
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramProfile
from tolvane.program_profiles.iebgener import (
    ICEGENERProfile,
    IEBCOPYProfile,
    IEBGENERProfile,
    _copy_utility_analysis,
)

PROFILES = [(IEBGENERProfile, "IEBGENER"), (IEBCOPYProfile, "IEBCOPY"), (ICEGENERProfile, "ICEGENER")]


def step_of(*dds, name="COPY1", program="IEBGENER"):
    step = Step(name=name, program=program)
    for dd in dds:
        step.add_dd(dd)
    return step


def read_event(status, line, step="COPY1"):
    return DatasetEvent(step_name=step, dd_name="SYSUT1", action="OPEN_SHARED", disp_status=status, line_number=line)


def write_event(line, step="COPY1"):
    return DatasetEvent(step_name=step, dd_name="SYSUT2", action="ALLOCATE", disp_status="NEW", line_number=line)


def test_copy_from_parsed_jcl():
    job = parse_jcl(
        "//J JOB\n"
        "//COPY1 EXEC PGM=IEBGENER\n"
        "//SYSUT1 DD DSN=A.B,DISP=SHR\n"
        "//SYSUT2 DD DSN=C.D,DISP=(NEW,CATLG)\n"
        "//SYSIN DD DUMMY\n",
        enable_external_procs=False,
    )
    result = IEBGENERProfile().analyze(job.steps[0])
    assert result.program == "IEBGENER"
    assert result.step_name == "COPY1"
    assert result.dataset_events == [read_event("SHR", 3), write_event(4)]
    assert result.notes == ["reads A.B", "writes C.D"]
    assert result.summary == "IEBGENER: copy SYSUT1 -> SYSUT2"
    assert result.raw_control is None
    assert result.invoked_programs == []


@pytest.mark.parametrize(
    ("disposition", "status"),
    [
        (None, "SHR"),
        ("", "SHR"),
        ("SHR", "SHR"),
        ("OLD", "OLD"),
        ("(MOD,KEEP)", "MOD"),
        (["old", "delete"], "OLD"),
        (["", "KEEP"], "NEW"),
        ("(,,DELETE)", "NEW"),
    ],
)
def test_input_is_read_shared_with_its_own_status(disposition, status):
    step = step_of(DDStatement(name="SYSUT1", dataset_name="IN.DATA", disposition=disposition, line_number=7))
    result = IEBGENERProfile().analyze(step)
    assert result.dataset_events == [read_event(status, 7)]
    assert result.notes == ["reads IN.DATA"]
    assert result.summary == "IEBGENER: copy SYSUT1 -> SYSUT2"


@pytest.mark.parametrize("disposition", [None, "OLD", "MOD", "SHR", ["OLD", "DELETE"], "(MOD,CATLG)"])
def test_output_is_always_a_new_allocation(disposition):
    step = step_of(DDStatement(name="SYSUT2", dataset_name="OUT.DATA", disposition=disposition, line_number=9))
    result = IEBCOPYProfile().analyze(step)
    assert result.dataset_events == [write_event(9)]
    assert result.notes == ["writes OUT.DATA"]
    assert result.summary == "IEBCOPY: copy SYSUT1 -> SYSUT2"


def test_in_stream_input_and_sysout_output_give_one_side_each():
    job = parse_jcl(
        "//J JOB\n"
        "//S1 EXEC PGM=IEBGENER\n"
        "//SYSUT1 DD *\n"
        "DATA LINE\n"
        "/*\n"
        "//SYSUT2 DD DSN=OUT.FILE,DISP=(NEW,CATLG)\n"
        "//S2 EXEC PGM=IEBGENER\n"
        "//SYSUT1 DD DSN=IN.FILE,DISP=SHR\n"
        "//SYSUT2 DD SYSOUT=*\n",
        enable_external_procs=False,
    )
    first, second = (IEBGENERProfile().analyze(step) for step in job.steps)
    assert first.dataset_events == [write_event(6, step="S1")]
    assert first.notes == ["writes OUT.FILE"]
    assert first.summary == "IEBGENER: copy SYSUT1 -> SYSUT2"
    assert second.dataset_events == [read_event("SHR", 8, step="S2")]
    assert second.notes == ["reads IN.FILE"]
    assert second.summary == "IEBGENER: copy SYSUT1 -> SYSUT2"


@pytest.mark.parametrize(
    "dds",
    [
        [],
        [DDStatement(name="SYSUT1", inline_data="X"), DDStatement(name="SYSUT2", dataset_name="")],
        [DDStatement(name="SYSIN", dataset_name="CTL.CARDS"), DDStatement(name="SYSPRINT", dataset_name="P.Q")],
        [DDStatement(name="INDD", dataset_name="A.B"), DDStatement(name="OUTDD", dataset_name="C.D")],
    ],
)
@pytest.mark.parametrize(("profile", "program"), PROFILES)
def test_no_data_set_on_either_side(dds, profile, program):
    result = profile().analyze(step_of(*dds))
    assert result.dataset_events == []
    assert result.notes == []
    assert result.summary == program + " (no SYSUT1/SYSUT2)"
    assert result.program == program


def test_three_profiles_differ_only_in_program_name():
    step = step_of(
        DDStatement(name="sysut1", dataset_name="A.B", disposition="OLD", line_number=3),
        DDStatement(name="SYSUT2", dataset_name="C.D", disposition="MOD", line_number=4),
        program="SOMETHING",
    )
    results = {program: profile().analyze(step) for profile, program in PROFILES}
    for program, result in results.items():
        assert result.program == program
        assert result.summary == program + ": copy SYSUT1 -> SYSUT2"
        assert result.dataset_events == [read_event("OLD", 3), write_event(4)]
        assert result.notes == ["reads A.B", "writes C.D"]
        assert result == _copy_utility_analysis(step, program)
        assert result == _copy_utility_analysis(program=program, step=step)


def test_unnamed_step_gives_empty_step_name_everywhere():
    step = step_of(
        DDStatement(name="SYSUT1", dataset_name="A.B", line_number=2),
        DDStatement(name="SYSUT2", dataset_name="C.D", line_number=3),
        name=None,
    )
    result = ICEGENERProfile().analyze(step=step)
    assert result.step_name == ""
    assert [event.step_name for event in result.dataset_events] == ["", ""]


def test_the_first_of_repeated_dd_names_counts_and_the_step_is_unchanged():
    first = DDStatement(name="SYSUT1", dataset_name="FIRST.DS", disposition="SHR", line_number=3)
    second = DDStatement(name="SYSUT1", dataset_name="SECOND.DS", disposition="OLD", line_number=4)
    step = step_of(first, second)
    result = IEBGENERProfile().analyze(step)
    assert result.notes == ["reads FIRST.DS"]
    assert step.dd_statements == [first, second]
    assert first.disposition == "SHR"


@pytest.mark.parametrize(("profile", "program"), PROFILES)
def test_classes_and_registry(monkeypatch, profile, program):
    assert issubclass(profile, ProgramProfile)
    assert profile.program_names == frozenset({program})
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("iebgener",))
    monkeypatch.setattr(registry, "_table", None)
    assert type(registry.get_profile(" " + program.lower() + " ")) is profile
    with pytest.raises(TypeError):
        profile().analyze(None)
