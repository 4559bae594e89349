"""The IRXJCL (batch REXX exec) profile."""

import pytest

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.irxjcl import IRXJCLProfile


def analyze(parm=None, *dds, name="REXX", program="IRXJCL"):
    parameters = {} if parm is None else {"PARM": parm}
    return IRXJCLProfile().analyze(Step(name=name, program=program, parameters=parameters, dd_statements=list(dds)))


def test_profile_class_and_registry(monkeypatch):
    assert issubclass(IRXJCLProfile, ProgramProfile)
    assert IRXJCLProfile.program_names == frozenset({"IRXJCL"})
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("irxjcl",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("irxjcl"), IRXJCLProfile)


def test_no_parm_no_sysexec():
    result = analyze()
    assert result == ProgramAnalysis(
        program="IRXJCL",
        step_name="REXX",
        summary="IRXJCL with no exec name in PARM",
        dataset_events=[],
        notes=[],
        raw_control=None,
        invoked_programs=[],
    )


def test_sysexec_library_without_parm():
    result = analyze(None, DDStatement(name="SYSEXEC", dataset_name="APP.REXX.EXEC"))
    assert result.notes == ["SYSEXEC library: APP.REXX.EXEC"]
    assert result.summary == "IRXJCL with no exec name in PARM"
    assert result.invoked_programs == []


@pytest.mark.parametrize(
    ("parm", "notes", "raw", "invoked"),
    [
        ("myexec", ["exec: MYEXEC"], "myexec", ["MYEXEC"]),
        ("CLEANUP  Arg1   two  ", ["exec: CLEANUP", "args: Arg1   two  "], "CLEANUP  Arg1   two  ", ["CLEANUP"]),
        ("  lead\tTab x", ["exec: LEAD", "args: Tab x"], "  lead\tTab x", ["LEAD"]),
        ("solo   ", ["exec: SOLO"], "solo   ", ["SOLO"]),  # trailing blanks alone give no args
        ("   ", [], "   ", []),  # blanks only: kept as raw text, no exec
        ("", [], None, []),
        ("'MYEXEC P1 P2'", ["exec: MYEXEC", "args: P1 P2"], "'MYEXEC P1 P2'", ["MYEXEC"]),
        ("'X ''Q'''", ["exec: X", "args: 'Q'"], "'X ''Q'''", ["X"]),  # doubled apostrophes made single
        (["'A B'", "C"], ["exec: A", "args: B C"], "'A B' C", ["A"]),
        (["rpt", "A", "b c"], ["exec: RPT", "args: A b c"], "rpt A b c", ["RPT"]),
        ([], [], None, []),
        (["", ""], [], " ", []),
        ("straße x", ["exec: STRASSE", "args: x"], "straße x", ["STRASSE"]),  # full case mapping
    ],
)
def test_parm_forms(parm, notes, raw, invoked):
    result = analyze(parm)
    assert result.notes == notes
    assert result.raw_control == raw
    assert result.invoked_programs == invoked
    expected = f"IRXJCL: runs REXX exec {invoked[0]}" if invoked else "IRXJCL with no exec name in PARM"
    assert result.summary == expected


def test_notes_order_with_sysexec():
    result = analyze("go now", DDStatement(name="sysexec", dataset_name="EXEC.LIB"))
    assert result.notes == ["exec: GO", "args: now", "SYSEXEC library: EXEC.LIB"]


@pytest.mark.parametrize("sysexec", [DDStatement(name="SYSEXEC"), DDStatement(name="SYSEXEC", dataset_name="")])
def test_sysexec_without_data_set_name(sysexec):
    assert analyze("X", sysexec).notes == ["exec: X"]


@pytest.mark.parametrize(("name", "program"), [(None, "OTHER"), ("", None)])
def test_program_is_literal_and_unnamed_step(name, program):
    result = analyze("X", name=name, program=program)
    assert (result.program, result.step_name) == ("IRXJCL", "")


def test_invoked_programs_is_a_fresh_list():
    first = IRXJCLProfile().analyze(step := Step(name="S", parameters={"PARM": "A"}))
    first.invoked_programs.append("B")
    assert IRXJCLProfile().analyze(step=step).invoked_programs == ["A"]
    assert step.parameters["PARM"] == "A"


def test_parsed_steps():
    job = parse_jcl(
        "//J JOB\n"
        "//R1 EXEC PGM=IRXJCL,PARM='report 2024 FULL'\n"
        "//SYSEXEC DD DSN=OPS.REXX,DISP=SHR\n"
        "//R2 EXEC PGM=IRXJCL,PARM=(CLEAN,NOW)\n",
        enable_external_procs=False,
    )
    first, second = (IRXJCLProfile().analyze(s) for s in job.steps)
    # the model keeps the enclosing apostrophes; the program receives the text without them
    assert first.raw_control == "'report 2024 FULL'"
    assert first.notes == ["exec: REPORT", "args: 2024 FULL", "SYSEXEC library: OPS.REXX"]
    assert first.invoked_programs == ["REPORT"]
    assert second.raw_control == "CLEAN NOW"
    assert second.notes == ["exec: CLEAN", "args: NOW"]
