"""The compile step profile."""

import types

import pytest

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.compilers import _COMPILER_LABELS, CompilerProfile


def dd(name, data=None, dsn=None):
    return DDStatement(name=name, inline_data=data, dataset_name=dsn)


def analyze(*dds, program="IGYCRCTL", name="COMPILE"):
    return CompilerProfile().analyze(Step(name=name, program=program, dd_statements=list(dds)))


def test_label_table_and_program_names():
    assert list(_COMPILER_LABELS.items()) == [
        ("IGYCRCTL", "COBOL"),
        ("IEL1CL", "PL/I"),
        ("IBMZPLI", "PL/I"),
        ("ASMA90", "Assembler"),
    ]
    assert isinstance(_COMPILER_LABELS, types.MappingProxyType)
    assert issubclass(CompilerProfile, ProgramProfile)
    assert CompilerProfile.program_names == frozenset(_COMPILER_LABELS)


def test_registry_finds_the_profile(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("compilers",))
    monkeypatch.setattr(registry, "_table", None)
    for program in ("igycrctl", "IEL1CL", "IBMZPLI", "ASMA90"):
        assert isinstance(registry.get_profile(program), CompilerProfile)


def test_cobol_compile():
    result = analyze(
        dd("SYSIN", "       IDENTIFICATION DIVISION."), dd("SYSLIB", dsn="APP.COPYLIB"), dd("SYSLIN", dsn="&&LOADSET")
    )
    assert result == ProgramAnalysis(
        program="IGYCRCTL",
        step_name="COMPILE",
        summary="COBOL compile (IGYCRCTL): 3 relevant DD(s)",
        dataset_events=[],
        notes=["source: in-stream SYSIN", "copy/include library: APP.COPYLIB", "object output (SYSLIN): &&LOADSET"],
    )
    assert result.raw_control is None
    assert result.invoked_programs == []


def test_assembly_with_both_object_outputs_in_fixed_order():
    result = analyze(
        dd("SYSPUNCH", dsn="OBJ.DECK"), dd("SYSLIN", dsn="OBJ.LIN"), dd("SYSIN", dsn="SRC.ASM(MOD1)"), program="ASMA90"
    )
    assert result.notes == [
        "source: SRC.ASM(MOD1)",
        "object output (SYSLIN): OBJ.LIN",
        "object output (SYSPUNCH): OBJ.DECK",
    ]
    assert result.summary == "Assembler compile (ASMA90): 3 relevant DD(s)"


@pytest.mark.parametrize(
    ("sysin", "notes"),
    [
        (dd("SYSIN"), []),
        (dd("SYSIN", data="", dsn=""), []),
        (dd("SYSIN", data="SOURCE", dsn="SRC.LIB(A)"), ["source: SRC.LIB(A)"]),  # the name wins
        (dd("SYSIN", data="SOURCE", dsn=""), ["source: in-stream SYSIN"]),
        (dd("sysin", dsn="lower.case"), ["source: lower.case"]),
    ],
)
def test_source_note(sysin, notes):
    assert analyze(sysin).notes == notes


@pytest.mark.parametrize(
    "dds",
    [
        [],
        [dd("SYSIN"), dd("SYSLIB", data="x"), dd("SYSLIN", dsn=""), dd("SYSPUNCH")],
        [dd("SYSPRINT", dsn="OUT.LIST"), dd("STEPLIB", dsn="COMPILER.LIB")],
    ],
)
def test_nothing_recognised(dds):
    result = analyze(*dds, program="IEL1CL")
    assert result.notes == []
    assert result.summary == "PL/I compile (IEL1CL) with no recognised SYSIN/SYSLIB/SYSLIN DDs"


@pytest.mark.parametrize(
    ("program", "result_program", "summary"),
    [
        ("igycrctl", "igycrctl", "COBOL compile (igycrctl): 1 relevant DD(s)"),
        ("IbmZpli", "IbmZpli", "PL/I compile (IbmZpli): 1 relevant DD(s)"),
        ("MYCOMP", "MYCOMP", "compile (MYCOMP): 1 relevant DD(s)"),
        (None, "COMPILER", "compile (): 1 relevant DD(s)"),
        ("", "COMPILER", "compile (): 1 relevant DD(s)"),
    ],
)
def test_program_forms(program, result_program, summary):
    result = analyze(dd("SYSLIB", dsn="LIB"), program=program)
    assert (result.program, result.summary) == (result_program, summary)


def test_program_without_label_and_no_notes():
    assert analyze(program=None).summary == "compile () with no recognised SYSIN/SYSLIB/SYSLIN DDs"


@pytest.mark.parametrize("name", [None, ""])
def test_step_without_name(name):
    assert analyze(name=name).step_name == ""


def test_keyword_call_and_parsed_step():
    job = parse_jcl(
        "//J JOB\n"
        "//COB EXEC PGM=IGYCRCTL,PARM='LIB,OBJECT'\n"
        "//SYSLIB DD DSN=APP.COPYLIB,DISP=SHR\n"
        "//SYSLIN DD DSN=&&OBJ,DISP=(NEW,PASS),UNIT=SYSDA\n"
        "//SYSIN DD DSN=APP.SOURCE(PAYROLL),DISP=SHR\n",
        enable_external_procs=False,
    )
    result = CompilerProfile().analyze(step=job.steps[0])
    assert result.notes == [
        "source: APP.SOURCE(PAYROLL)",
        "copy/include library: APP.COPYLIB",
        "object output (SYSLIN): &&OBJ",
    ]
    assert result.summary == "COBOL compile (IGYCRCTL): 3 relevant DD(s)"
