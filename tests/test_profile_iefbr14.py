"""tolvane.program_profiles.iefbr14: the IEFBR14 profile."""

import pytest

import tolvane.program_profiles as registry
from tolvane.dataset_lifecycle import DatasetEvent
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.iefbr14 import IEFBR14Profile

NONE_APPLIED = "IEFBR14 with no DD allocations"


def parsed_step(body):
    job = parse_jcl("//J JOB\n//BR14 EXEC PGM=IEFBR14\n" + body, enable_external_procs=False)
    return job.steps[0]


def analyze_dd(**dd_fields):
    dd = DDStatement(name="DD1", line_number=5, **dd_fields)
    return IEFBR14Profile().analyze(Step(name="S1", dd_statements=[dd]))


@pytest.mark.parametrize(
    ("disposition", "event", "note"),
    [
        ("(NEW,CATLG,DELETE)", ("ALLOCATE", "NEW", "CATLG", "DELETE"), "allocates A.B"),
        (["NEW", "CATLG", "DELETE"], ("ALLOCATE", "NEW", "CATLG", "DELETE"), "allocates A.B"),
        ("(NEW,CATALOG)", ("ALLOCATE", "NEW", "CATALOG", None), "allocates A.B"),
        ("(OLD,DELETE)", ("OPEN_EXCLUSIVE", "OLD", "DELETE", None), "deletes A.B"),
        ("(old,delete)", ("OPEN_EXCLUSIVE", "OLD", "DELETE", None), "deletes A.B"),
        ("(,CATLG)", ("ALLOCATE", "NEW", "CATLG", None), "allocates A.B"),
        ("(MOD,DELETE)", ("EXTEND", "MOD", "DELETE", None), None),
        ("(SHR,DELETE)", ("OPEN_SHARED", "SHR", "DELETE", None), None),
        ("(NEW,KEEP)", ("ALLOCATE", "NEW", "KEEP", None), None),
        ("(NEW,PASS)", ("ALLOCATE", "NEW", "PASS", None), None),
        ("(NEW,DELETE)", ("ALLOCATE", "NEW", "DELETE", None), None),
        ("(OLD,KEEP)", ("OPEN_EXCLUSIVE", "OLD", "KEEP", None), None),
        ("(OLD,CATLG)", ("OPEN_EXCLUSIVE", "OLD", "CATLG", None), None),
        ("(OLD,,DELETE)", ("OPEN_EXCLUSIVE", "OLD", None, "DELETE"), None),
        ("SHR", ("OPEN_SHARED", "SHR", None, None), None),
        ("OLD", ("OPEN_EXCLUSIVE", "OLD", None, None), None),
        ("(WEIRD,DELETE)", ("UNKNOWN", "WEIRD", "DELETE", None), None),
    ],
)
def test_dispositions(disposition, event, note):
    result = analyze_dd(dataset_name="A.B", disposition=disposition)
    assert [(e.action, e.disp_status, e.disp_normal, e.disp_abnormal) for e in result.dataset_events] == [event]
    assert result.notes == ([note] if note else [])
    assert result.summary == "IEFBR14: 1 DD dispositions applied"


@pytest.mark.parametrize(
    "dd_fields",
    [
        {"dataset_name": "A.B"},
        {"dataset_name": "A.B", "disposition": ""},
        {"dataset_name": "A.B", "disposition": []},
        {"dataset_name": "", "disposition": "(OLD,DELETE)"},
        {"disposition": "(NEW,CATLG)"},
        {"disposition": "SHR", "parameters": {"SYSOUT": "*"}},
    ],
)
def test_no_event(dd_fields):
    result = analyze_dd(**dd_fields)
    assert (result.dataset_events, result.notes, result.summary) == ([], [], NONE_APPLIED)


def test_two_dd_statements_from_jcl():
    step = parsed_step(
        "//NEWDS DD DSN=A.B,DISP=(NEW,CATLG,DELETE),SPACE=(TRK,1)\n"
        "//OLDDS DD DSN=C.D,DISP=(OLD,DELETE)\n"
    )
    assert IEFBR14Profile().analyze(step) == ProgramAnalysis(
        program="IEFBR14",
        step_name="BR14",
        summary="IEFBR14: 2 DD dispositions applied",
        dataset_events=[
            DatasetEvent(
                step_name="BR14",
                dd_name="NEWDS",
                action="ALLOCATE",
                disp_status="NEW",
                disp_normal="CATLG",
                disp_abnormal="DELETE",
                line_number=3,
            ),
            DatasetEvent(
                step_name="BR14",
                dd_name="OLDDS",
                action="OPEN_EXCLUSIVE",
                disp_status="OLD",
                disp_normal="DELETE",
                line_number=4,
            ),
        ],
        notes=["allocates A.B", "deletes C.D"],
    )


def test_skipped_dd_statements_and_concatenation():
    step = parsed_step(
        "//SYSPRINT DD SYSOUT=*\n"
        "//NULL DD DUMMY,DISP=(OLD,DELETE)\n"
        "//SYSIN DD *\n"
        "DATA\n"
        "/*\n"
        "//LIBS DD DSN=L.ONE,DISP=SHR\n"
        "//     DD DSN=L.TWO,DISP=(OLD,DELETE)\n"
        "//NODISP DD DSN=N.N\n"
    )
    result = IEFBR14Profile().analyze(step)
    assert [(e.dd_name, e.line_number, e.action) for e in result.dataset_events] == [
        ("LIBS", 8, "OPEN_SHARED"),
        ("", 9, "OPEN_EXCLUSIVE"),
    ]
    assert result.notes == ["deletes L.TWO"]
    assert result.summary == "IEFBR14: 2 DD dispositions applied"


def test_only_non_data_set_dd_statements():
    step = parsed_step("//SYSPRINT DD SYSOUT=*\n//NULL DD DUMMY\n//SYSIN DD *\nX\n/*\n")
    result = IEFBR14Profile().analyze(step)
    assert (result.dataset_events, result.notes, result.summary) == ([], [], NONE_APPLIED)


def test_empty_and_unnamed_step():
    result = IEFBR14Profile().analyze(Step(program="IDCAMS", line_number=3))
    assert result == ProgramAnalysis(program="IEFBR14", step_name="", summary=NONE_APPLIED)
    assert (result.raw_control, result.invoked_programs) == (None, [])
    step = Step(
        line_number=3,
        dd_statements=[
            DDStatement(name="A", dataset_name="X.Y", disposition="(OLD,DELETE)", line_number=4),
            DDStatement(name="B", dataset_name="X.Y", disposition="(OLD,DELETE)", line_number=6),
        ],
    )
    result = IEFBR14Profile().analyze(step)
    assert [(e.step_name, e.dd_name, e.line_number) for e in result.dataset_events] == [("", "A", 4), ("", "B", 6)]
    assert result.notes == ["deletes X.Y", "deletes X.Y"]


def test_step_is_not_changed_and_results_are_new():
    dd = DDStatement(name="D", dataset_name="a.b", disposition=["new", "catlg"])
    step = Step(name="S", dd_statements=[dd])
    first, second = IEFBR14Profile().analyze(step), IEFBR14Profile().analyze(step)
    assert first == second and first.dataset_events is not second.dataset_events
    assert first.notes == ["allocates a.b"]
    assert (dd.disposition, dd.dataset_name, len(step.dd_statements)) == (["new", "catlg"], "a.b", 1)


def test_module_surface(monkeypatch):
    assert IEFBR14Profile.program_names == frozenset({"IEFBR14"})
    assert issubclass(IEFBR14Profile, ProgramProfile)
    assert IEFBR14Profile().analyze(step=Step()).summary == NONE_APPLIED
    with pytest.raises(TypeError):
        IEFBR14Profile().analyze(None)
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("iefbr14",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("IEFBR14"), IEFBR14Profile)


def test_registry_dispatches_among_the_data_set_profiles(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("idcams", "iehprogm", "iefbr14"))
    monkeypatch.setattr(registry, "_table", None)
    step = parsed_step("//DD1 DD DSN=A.B,DISP=(OLD,DELETE)\n//SYSIN DD *\n  SCRATCH DSNAME=C.D\n/*\n")
    for program, notes in [("IEFBR14", ["deletes A.B"]), ("IEHPROGM", ["SCRATCH C.D"]), ("IDCAMS", [])]:
        step.program = program
        assert registry.analyze_step(step).notes == notes
