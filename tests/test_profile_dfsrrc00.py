"""The IMS region controller profile."""

import pytest

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.dfsrrc00 import DFSRRC00Profile


def analyze(parm=None, program="DFSRRC00", name="IMSBMP"):
    parameters = {} if parm is None else {"PARM": parm}
    return DFSRRC00Profile().analyze(Step(name=name, program=program, parameters=parameters))


def test_profile_class_and_registry(monkeypatch):
    assert issubclass(DFSRRC00Profile, ProgramProfile)
    assert DFSRRC00Profile.program_names == frozenset({"DFSRRC00", "DFSRRC02"})
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("dfsrrc00",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("dfsrrc02"), DFSRRC00Profile)


NO_APP = "IMS BMP region (DFSRRC00) with no application program in PARM"


@pytest.mark.parametrize(
    ("parm", "notes", "summary"),
    [
        (
            "BMP,MYPROG,MYPGMSB",
            ["IMS region type: BMP", "application program: MYPROG", "PSB: MYPGMSB"],
            "IMS BMP step running MYPROG",
        ),
        ("dli, myprog", ["IMS region type: DLI", "application program: MYPROG"], "IMS DLI step running MYPROG"),
        ("BMP,,MYPGMSB", ["IMS region type: BMP", "PSB: MYPGMSB"], NO_APP),
        ("BMP", ["IMS region type: BMP"], NO_APP),
        (",MYPROG", ["application program: MYPROG"], "IMS  step running MYPROG"),
        (None, [], "IMS region controller (DFSRRC00) with unparseable PARM"),
        ("", [], "IMS region controller (DFSRRC00) with unparseable PARM"),
        (" , ,  ", [], "IMS region controller (DFSRRC00) with unparseable PARM"),
        (",,PSB1", ["PSB: PSB1"], "IMS region controller (DFSRRC00) with unparseable PARM"),
        (
            " mpp ,\tapp1 , psb1 ,EXTRA,MORE",
            ["IMS region type: MPP", "application program: APP1", "PSB: PSB1"],
            "IMS MPP step running APP1",
        ),
        # read as the program receives it: without the enclosing apostrophes
        (
            "'BMP,MYPROG,MYPSB'",
            ["IMS region type: BMP", "application program: MYPROG", "PSB: MYPSB"],
            "IMS BMP step running MYPROG",
        ),
        ("'DLI,PGM1'", ["IMS region type: DLI", "application program: PGM1"], "IMS DLI step running PGM1"),
        ("'BMP,A''B'", ["IMS region type: BMP", "application program: A'B"], "IMS BMP step running A'B"),
        ("'BMP", ["IMS region type: 'BMP"], "IMS 'BMP region (DFSRRC00) with no application program in PARM"),
    ],
)
def test_parm_examples(parm, notes, summary):
    result = analyze(parm)
    assert result == ProgramAnalysis(
        program="DFSRRC00",
        step_name="IMSBMP",
        summary=summary,
        dataset_events=[],
        notes=notes,
        raw_control=parm or None,
    )
    assert result.invoked_programs == []


def test_raw_control_keeps_the_parm_as_written():
    parm = " dbb , dbload , dbpsb , 1, ,X"
    result = analyze(parm)
    assert result.raw_control == parm
    assert result.notes == ["IMS region type: DBB", "application program: DBLOAD", "PSB: DBPSB"]


def test_list_valued_parm_reads_as_sub_parameters():
    result = analyze(["BMP", "MYPROG", "MYPSB", "0"])
    assert result.notes == ["IMS region type: BMP", "application program: MYPROG", "PSB: MYPSB"]
    assert result.raw_control == "BMP,MYPROG,MYPSB,0"
    assert analyze([]).raw_control is None


@pytest.mark.parametrize(
    ("program", "shown"),
    [("DFSRRC02", "DFSRRC02"), (None, "DFSRRC00"), ("", "DFSRRC00"), ("dfsrrc00", "dfsrrc00")],
)
def test_program_names_the_summary(program, shown):
    assert analyze(None, program=program).summary == f"IMS region controller ({shown}) with unparseable PARM"
    region_only = analyze("IFP", program=program)
    assert region_only.program == shown
    assert region_only.summary == f"IMS IFP region ({shown}) with no application program in PARM"


@pytest.mark.parametrize("name", [None, ""])
def test_step_without_name(name):
    assert analyze("BMP,P", name=name).step_name == ""


def test_dd_statements_are_not_read():
    step = Step(
        name="S",
        program="DFSRRC00",
        parameters={"PARM": "BMP,P1,S1"},
        dd_statements=[DDStatement(name="SYSIN", inline_data="X"), DDStatement(name="IMS", dataset_name="IMS.PSBLIB")],
    )
    result = DFSRRC00Profile().analyze(step=step)
    assert result.dataset_events == []
    assert result.notes == ["IMS region type: BMP", "application program: P1", "PSB: S1"]


def test_parsed_steps():
    job = parse_jcl(
        "//J JOB\n"
        "//G1 EXEC PGM=DFSRRC00,PARM=(BMP,PAYUPD,PAYPSB,,,,,,,,,,,N)\n"
        "//G2 EXEC PGM=DFSRRC00,PARM='DLI,PAYRPT,PAYRPSB'\n",
        enable_external_procs=False,
    )
    first, second = (DFSRRC00Profile().analyze(s) for s in job.steps)
    assert first.summary == "IMS BMP step running PAYUPD"
    assert first.notes[-1] == "PSB: PAYPSB"
    assert second.summary == "IMS DLI step running PAYRPT"
    assert second.raw_control == "'DLI,PAYRPT,PAYRPSB'"
