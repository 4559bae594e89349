"""Job, step and DD structure validation through the Python API."""

import logging

import pytest

import tolvane
from tolvane import validators
from tolvane.errors import ErrorSeverity, ErrorType, ValidationError
from tolvane.model import ConditionalBlock, DDStatement, Job, Procedure, Step
from tolvane.validators import (
    validate_data_dependencies,
    validate_dataset_name,
    validate_dd_statement,
    validate_disposition,
    validate_jcl_identifier,
    validate_job_structure,
    validate_output_references,
    validate_procedures,
    validate_step_structure,
)

FORMAT = "must be 1-8 characters, alphanumeric + @#$"
NO_SOURCE = " must specify a data source (DSN, SYSOUT, DUMMY, or inline data)"


def error(message, error_type=ErrorType.VALIDATION_ERROR):
    return ValidationError(message, error_type)


def warning(message):
    return ValidationError(message, ErrorType.VALIDATION_ERROR, severity=ErrorSeverity.WARNING)


def messages(findings):
    return [f.message for f in findings]


def step(name, *dds, program="IEFBR14", procedure=None):
    return Step(name=name, program=program, procedure=procedure, dd_statements=list(dds))


def dd(name, dsn=None, disp=None, **parameters):
    return DDStatement(name=name, dataset_name=dsn, disposition=disp, parameters=parameters)


def test_module_names_are_the_imported_objects():
    import re

    import tolvane.errors as errors
    import tolvane.keyword_checks as keyword_checks
    import tolvane.model as model

    assert validators.logger is logging.getLogger("tolvane.validators")
    for name in ("Job", "Step", "DDStatement", "iter_execution_steps"):
        assert getattr(validators, name) is getattr(model, name)
    for name in ("ValidationError", "ErrorType", "ErrorSeverity"):
        assert getattr(validators, name) is getattr(errors, name)
    assert validators.DISPValidator is keyword_checks.DISPValidator
    assert validators.DatasetNameValidator is keyword_checks.DatasetNameValidator
    assert validators._RE_JCL_ID_VALID.pattern == "^[A-Za-z@#$][A-Za-z0-9@#$]*$"
    assert validators._RE_JCL_ID_VALID.flags == re.compile("").flags
    assert validators._JCL_NAME_FORMAT == FORMAT


# ---- single values ------------------------------------------------------------------


@pytest.mark.parametrize(
    ("name", "valid"),
    [
        ("STEP1", True),
        ("step1", True),
        ("@#$", True),
        ("ABCDEFGH", True),
        ("ABCDEFGHI", False),
        ("1STEP", False),
        ("ST-1", False),
        ("ST.1", False),
        ("", False),
        (None, False),
        ("STEP1\n", False),
        ("S\ud800", False),
    ],
)
def test_identifier(name, valid):
    assert validate_jcl_identifier(name) is valid
    assert validate_jcl_identifier(name=name) is valid


@pytest.mark.parametrize(
    ("disp", "valid"),
    [
        ("SHR", True),
        (["NEW", "CATLG", "DELETE"], True),
        # An omitted status is NEW; the parts after it are still checked.
        (["", "CATLG"], True),
        (["", "CATLG", "DELETE"], True),
        ([None, "CATLG", "DELETE"], True),
        (["", "XYZ"], False),
        ([None, "CATLG", "PASS"], False),
        ([""], False),
        ("(,CATLG,DELETE)", True),
        ("(,KEEP,PASS)", False),
        ("( )", False),
        ("(NEW,CATLG,CATLG)C", False),
        ([], False),
        ("", False),
        (None, False),
        ("(,DELETE)", True),
        ("  ( , DELETE )  ", True),
        ("()", False),
        (",DELETE", True),
        ("  (SHR)  ", True),
        ("(NEW", False),
        (["XYZ", "KEEP"], False),
    ],
)
def test_disposition(disp, valid):
    assert validate_disposition(disp) is valid


def test_dataset_name_allows_temporary_generation_and_member_names():
    assert validate_dataset_name("&&TEMP") is True
    assert validate_dataset_name(dsn="PROD.DATA(+1)") is True
    assert validate_dataset_name("PROD.LIB(MEMBER)") is True
    assert validate_dataset_name("&&TEMP(MEM)") is True
    assert validate_dataset_name("PROD.LIB(1MEMBER)") is False
    assert validate_dataset_name(None) is False


@pytest.mark.parametrize(
    "call",
    [
        lambda: validate_jcl_identifier(),
        lambda: validate_jcl_identifier("A", "B"),
        lambda: validate_jcl_identifier(text="A"),
        lambda: validate_disposition(("NEW", "KEEP")),
        lambda: validate_disposition(5),
        lambda: validate_disposition(["NEW", 5]),
        lambda: validate_dataset_name(b"A.B"),
        lambda: validate_job_structure(None),
        lambda: validate_dd_statement(dd=Step()),
        lambda: validate_step_structure(job=Step()),
    ],
)
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


# ---- DD statements -----------------------------------------------------------------


def test_dd_with_one_source_gives_nothing():
    assert validate_dd_statement(dd("SYSUT1", "PROD.DATA", "SHR")) == []
    assert validate_dd_statement(dd("SYSUT1", "")) == []  # an empty name is a source


@pytest.mark.parametrize(
    ("statement", "inline", "expected"),
    [
        (dd("SYSUT1", "PROD.DATA", "SHR", SYSOUT="*"), None, "DD SYSUT1 has conflicting data source specifications"),
        (dd("SYSUT1", "PROD.DATA", DUMMY=""), "x", "DD SYSUT1 has conflicting data source specifications"),
        (dd(None), None, "DD (unnamed)" + NO_SOURCE),
        (dd("", sysout="*"), None, "DD (unnamed)" + NO_SOURCE),  # keys are matched in upper case
    ],
)
def test_dd_data_source_count(statement, inline, expected):
    if inline is not None:
        statement.inline_data = inline
    assert validate_dd_statement(statement) == [error(expected)]


def test_dd_findings():
    assert validate_dd_statement(dd("SYSUT1", "PROD.LIB(1MEMBER)")) == [error("Invalid dataset name 'PROD.LIB(1MEMBER)'")]
    assert validate_dd_statement(dd("SYSUT1", "&&TEMP")) == []
    assert validate_dd_statement(dd("SYSUT1", "A.B", ["XYZ", "KEEP"])) == [
        error("Invalid DISP parameter '['XYZ', 'KEEP']' on DD SYSUT1")
    ]
    assert validate_dd_statement(dd("SYS-IN", "A.B")) == [error(f"Invalid DD name 'SYS-IN': {FORMAT}")]
    four = dd("SYS-IN", "A..B", "(NEW,CATLG,CATLG)C", SYSOUT="A")
    assert messages(validate_dd_statement(four)) == [
        f"Invalid DD name 'SYS-IN': {FORMAT}",
        "Invalid dataset name 'A..B'",
        "Invalid DISP parameter '(NEW,CATLG,CATLG)C' on DD SYS-IN",
        "DD SYS-IN has conflicting data source specifications",
    ]


@pytest.mark.parametrize(
    "statement",
    [
        dd("SYSUT1", "PROD.LIB(MEMBER)", "SHR"),
        dd("SYSUT1", "&&TEMP(MEM)", "(NEW,PASS)"),
        dd("PAYOUT", "PROD.PAY(+1)", ["", "CATLG", "DELETE"]),
        dd("SYSUT1", "A.B", "(,DELETE)"),
        # Referbacks and names that still hold a symbol are no names yet.
        dd("SYSUT1", "*.SYSUT2", "SHR"),
        dd("SYSUT1", "*.STEP1.SYSUT2", "SHR"),
        dd("SYSUT1", "*.STEP1.PS1.SYSUT2", "SHR"),
        dd("STEPLIB", "&HLQ..LOAD", "SHR"),
        dd("SYSUT1", "PROD.&ENV..DATA", "SHR"),
        dd("SYSUT1", "&&T&SUFFIX", "(NEW,PASS)"),
        # A name in apostrophes is taken as written.
        dd("SYSUT1", "'USER.MY FILE'", "SHR"),
        dd("SYSUT1", "'THIS IS VALID'", "SHR"),
        # So are DISP values that hold a symbol, in any of their parts.
        dd("SYSUT1", "A.B", "&DISP"),
        dd("SYSUT1", "A.B", "(NEW,&DSP)"),
        dd("SYSUT1", "A.B", ["NEW", "&D2", "CATLG"]),
        dd("SYSUT1", "A.B", ["", "&DISP2"]),
        dd("SYSUT1", "A.B", ["&DEST", "", "KEEP"]),
        dd("SYSUT1", "A.B", ["SHR", "KEEP", "&DISP"]),
        # Sources beside DSN, SYSOUT, DUMMY and in-stream data.
        dd("SYSIN", DDNAME="INPUT"),
        dd("HFS", PATH="/u/app/data.txt"),
        dd("QMF", SUBSYS=["DB2A", "PARM"]),
        dd("SYSUT3", UNIT="SYSDA"),
        dd("SYSUT4", SPACE=["CYL", "(5,1)"]),
        dd("WORK", "A.B", UNIT="SYSDA", SPACE="(TRK,1)"),  # no conflict with a data set name
    ],
)
def test_valid_dd_statements_give_nothing(statement):
    assert validate_dd_statement(statement) == []


# DISP forms with symbols as the corpus writes them, in jobs and in cataloged procedures.
@pytest.mark.parametrize(
    "disp",
    ["DISP=&DISP", "DISP=(,&DISP2)", "DISP=(NEW,&DSP)", "DISP=(&DEST,CATLG)", "DISP=(NEW,&DISP2,CATLG)",
     "DISP=(&DEST,,&DISP2)", "DISP=(MOD,CATLG,&DISP)"],
)
def test_dispositions_holding_symbols_are_not_judged(disp):
    job = tolvane.parse_jcl(f"//J JOB\n//S1 EXEC PGM=X\n//D DD DSN=A.B,{disp}\n", enable_external_procs=False)
    assert validate_job_structure(job) == []


@pytest.mark.parametrize(
    ("statement", "expected"),
    [
        (dd("OUT", SYOUT="*"), "DD OUT" + NO_SOURCE),
        (dd("SYSUT1", "A.B", "(NEW,CATLG,CATLG)C"), "Invalid DISP parameter '(NEW,CATLG,CATLG)C' on DD SYSUT1"),
        (dd("SYSUT1", "A..B", "SHR"), "Invalid dataset name 'A..B'"),
        (dd("SYSUT1", "&&A..B", "SHR"), "Invalid dataset name '&&A..B'"),
        (dd("SYSUT1", "A.B*", "SHR"), "Invalid dataset name 'A.B*'"),
    ],
)
def test_genuine_dd_findings_are_kept(statement, expected):
    assert messages(validate_dd_statement(statement)) == [expected]


# ---- steps ----------------------------------------------------------------------------


def test_step_program_and_procedure():
    assert validate_step_structure(step(None, program=None)) == [
        error("Step (unnamed) must specify a program (PGM=) or procedure")
    ]
    assert validate_step_structure(step("S1", procedure="P")) == [
        error("Step S1 cannot specify both program and procedure")
    ]
    assert validate_step_structure(step("S1", program="", procedure="P")) == []
    assert validate_step_structure(step=step("LONGSTEPNAME")) == [error(f"Invalid step name 'LONGSTEPNAME': {FORMAT}")]


def test_duplicate_dd_names_are_warnings():
    s = step("S1", dd("SYSIN", "A.B"), dd("SYSIN", "A.B"), dd("SYSIN", "A.B"), dd(None, "A.C"), dd(None, "A.D"))
    s.add_dd(dd("sysin", "A.E"))
    assert validate_step_structure(s) == [warning("Duplicate DD name in step S1: SYSIN")] * 2


# ---- temporary data sets ----------------------------------------------------------------


def test_temporary_created_in_several_steps():
    job = Job(name="J", steps=[step(n, dd("T", "&&T", "(NEW,PASS)")) for n in "ABC"])
    assert validate_data_dependencies(job) == [
        error("Temporary dataset &&T created in multiple steps: A and B"),
        error("Temporary dataset &&T created in multiple steps: B and C"),
    ]


def test_unnamed_steps_are_labelled_by_the_names_created_so_far():
    job = Job(name="J", steps=[step(None, dd("T", "&&T1", "(NEW,PASS)")), step(None, dd("T", "&&T1", "(NEW,PASS)"))])
    assert messages(validate_data_dependencies(job)) == [
        "Temporary dataset &&T1 created in multiple steps: Step1 and Step2"
    ]
    job = Job(
        name="J",
        steps=[step("S1", dd("A", "&&A"), dd("B", "&&B", "(NEW,PASS)")), step(None, dd("B", "&&B"))],
    )
    assert messages(validate_data_dependencies(job)) == ["Temporary dataset &&B created in multiple steps: S1 and Step3"]


def test_temporary_used_but_never_created():
    job = Job(
        name="J",
        steps=[
            step("S1", dd("X", "&&X", "SHR"), dd("Y", "&&Y", "OLD"), dd("L", "&&t", "SHR")),
            step("S2", dd("Y", "&&Y", ["NEW", "PASS"]), dd("T", "&&T")),
        ],
    )
    assert validate_data_dependencies(job) == [
        warning("Temporary dataset &&X used but never created"),
        warning("Temporary dataset &&t used but never created"),
    ]


CALLED_PROC = """//MKTEMP PROC
//MAKE EXEC PGM=IEBGENER
//SYSUT2 DD DSN=&&WORK,DISP=(NEW,PASS),UNIT=SYSDA,SPACE=(CYL,1)
// PEND
"""


@pytest.mark.parametrize(
    "body",
    [
        # Created by a step of a called procedure.
        CALLED_PROC + "//S1 EXEC MKTEMP\n//S2 EXEC PGM=X\n//IN DD DSN=&&WORK,DISP=(OLD,DELETE)\n",
        # ... through a nested call.
        CALLED_PROC
        + "//OUTER PROC\n//INNER EXEC MKTEMP\n// PEND\n"
        + "//S1 EXEC OUTER\n//S2 EXEC PGM=X\n//IN DD DSN=&&WORK,DISP=SHR\n",
        # ... by a DD statement that overrides one of the procedure's.
        CALLED_PROC
        + "//S1 EXEC MKTEMP\n//MAKE.EXTRA DD DSN=&&MORE,DISP=(NEW,PASS)\n"
        + "//S2 EXEC PGM=X\n//IN DD DSN=&&MORE,DISP=SHR\n",
        # MOD on an existing temporary data set extends it.
        "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP=(MOD,PASS)\n",
        # A member of a temporary library is the library.
        "//S1 EXEC PGM=A\n//T DD DSN=&&LIB(MEM1),DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&LIB,DISP=SHR\n",
        "//S1 EXEC PGM=A\n//T DD DSN=&&LIB,DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&LIB(MEM2),DISP=OLD\n",
        # One deleted at the end of the step that made it is made anew later.
        "//S1 EXEC PGM=A\n//W DD DSN=&&W,DISP=(NEW,DELETE)\n//S2 EXEC PGM=B\n//W DD DSN=&&W,DISP=(NEW,DELETE)\n",
        # ... also when the DD statement that made it gives no normal disposition, which deletes as DELETE does.
        *(
            f"//S1 EXEC PGM=A\n//W DD DSN=&&W{disp},UNIT=SYSDA\n//S2 EXEC PGM=B\n//W DD DSN=&&W,DISP=(NEW,PASS)\n"
            for disp in ("", ",DISP=NEW", ",DISP=(NEW)", ",DISP=(,,DELETE)", ",DISP=(NEW,,DELETE)", ",DISP=MOD")
        ),
        # a normal disposition given by a symbol may be DELETE
        "//S1 EXEC PGM=A\n//W DD DSN=&&W,DISP=(NEW,&DSP)\n//S2 EXEC PGM=B\n//W DD DSN=&&W,DISP=(NEW,PASS)\n",
        # the sysgen form: one work data set without DISP in step after step
        "//S1 EXEC PGM=A\n//SYSUT1 DD DSN=&&SYSUT1,UNIT=SYSDA,SPACE=(CYL,(1,1))\n"
        "//S2 EXEC PGM=B\n//SYSUT1 DD DSN=&&SYSUT1,UNIT=SYSDA,SPACE=(CYL,(1,1))\n"
        "//S3 EXEC PGM=C\n//SYSUT1 DD DSN=&&SYSUT1,UNIT=SYSDA,SPACE=(CYL,(1,1))\n",
        # A later step that gives DELETE as normal disposition deletes it: a step after that makes it again.
        "//S1 EXEC PGM=A\n//M DD DSN=&&PVTMACS,DISP=(NEW,PASS)\n"
        "//S2 EXEC PGM=B\n//M DD DSN=&&PVTMACS,DISP=(OLD,DELETE)\n"
        "//S3 EXEC PGM=C\n//M DD DSN=&&PVTMACS,DISP=(NEW,PASS)\n",
        "//S1 EXEC PGM=A\n//O DD DSN=&&OBJECT,DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//O DD DISP=(SHR,DELETE),DSN=&&OBJECT\n"
        "//S3 EXEC PGM=C\n//O DD DSN=&&OBJECT(MEM),DISP=(NEW,PASS)\n",
        "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP=(MOD,DELETE)\n"
        "//S3 EXEC PGM=C\n//T DD DSN=&&T,DISP=(NEW,PASS)\n",
        "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP=(OLD,&DSP)\n"
        "//S3 EXEC PGM=C\n//T DD DSN=&&T,DISP=(NEW,PASS)\n",
        # assemble and link twice: the object deck made by MOD, then without DISP
        "//ASM EXEC PGM=IFOX00\n//SYSGO DD DSN=&&OBJSET,UNIT=SYSSQ,SPACE=(80,(200,50)),DISP=(MOD,PASS)\n"
        "//LKED EXEC PGM=IEWL\n//SYSLIN DD DSN=&&OBJSET,DISP=(OLD,DELETE)\n"
        "//ASM2 EXEC PGM=IFOX00\n//SYSGO DD DSN=&&OBJSET,UNIT=SYSSQ,SPACE=(80,(200,50))\n"
        "//LKED2 EXEC PGM=IEWL\n//SYSLIN DD DSN=&&OBJSET,DISP=(OLD,DELETE)\n"
        "//ASM3 EXEC PGM=IFOX00\n//SYSGO DD DSN=&&OBJSET,UNIT=SYSSQ,SPACE=(80,(200,50)),DISP=(NEW,PASS)\n",
    ],
)
def test_temporary_data_sets_of_valid_jobs_give_nothing(body):
    assert validate_data_dependencies(tolvane.parse_jcl("//J JOB\n" + body, enable_external_procs=False)) == []


def test_a_loaded_procedure_creates_its_temporary_data_sets():
    maker = step("MAKE", dd("SYSUT2", "&&WORK", ["NEW", "PASS"]))
    loaded = Procedure(name="MKTEMP", steps=[maker], is_external=True)
    job = Job(name="J", steps=[step("S1", program=None, procedure="MKTEMP"), step("S2", dd("IN", "&&WORK", "SHR"))])
    assert validate_data_dependencies(job) == [warning("Temporary dataset &&WORK used but never created")]
    job.procedures.append(loaded)
    assert validate_data_dependencies(job) == []


def test_a_procedure_that_calls_itself_is_walked_once():
    loop = Procedure(name="LOOP", steps=[step("AGAIN", program=None, procedure="LOOP")])
    job = Job(name="J", procedures=[loop], steps=[step("S1", program=None, procedure="LOOP")])
    assert validate_data_dependencies(job) == []


@pytest.mark.parametrize(
    ("body", "expected"),
    [
        (
            "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP=(NEW,PASS)\n",
            [error("Temporary dataset &&T created in multiple steps: S1 and S2")],
        ),
        # MOD with nothing to extend creates, so a later NEW is a second creation.
        (
            "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(MOD,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP=(NEW,PASS)\n",
            [error("Temporary dataset &&T created in multiple steps: S1 and S2")],
        ),
        (
            "//S1 EXEC PGM=A\n//T DD DSN=&&LIB(A),DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&LIB(B),DISP=NEW\n",
            [error("Temporary dataset &&LIB(B) created in multiple steps: S1 and S2")],
        ),
        # A deletion takes effect when the step ends, not within it.
        (
            "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,DELETE)\n//U DD DSN=&&T,DISP=(NEW,PASS)\n",
            [error("Temporary dataset &&T created in multiple steps: S1 and S1")],
        ),
        (
            "//S1 EXEC PGM=A\n//T DD DSN=&&X(MEM),DISP=SHR\n//U DD DSN=&&X,DISP=OLD\n",
            [warning("Temporary dataset &&X(MEM) used but never created")],
        ),
        # A procedure that is called creates; one that is only defined does not.
        (
            CALLED_PROC + "//S2 EXEC PGM=X\n//IN DD DSN=&&WORK,DISP=SHR\n",
            [warning("Temporary dataset &&WORK used but never created")],
        ),
        # Made twice with no deletion between: a use that keeps or passes it, or deletes it only on abend.
        *(
            (
                f"//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP={disp}\n"
                "//S3 EXEC PGM=C\n//T DD DSN=&&T,DISP=(NEW,PASS)\n",
                [error("Temporary dataset &&T created in multiple steps: S1 and S3")],
            )
            for disp in ("(OLD,PASS)", "(SHR,KEEP)", "OLD", "(OLD,PASS,DELETE)")
        ),
        # The deletion is of the step's end: a creation in the deleting step comes before it.
        (
            "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,PASS)\n"
            "//S2 EXEC PGM=B\n//D DD DSN=&&T,DISP=(OLD,DELETE)\n//T DD DSN=&&T,DISP=(NEW,PASS)\n",
            [error("Temporary dataset &&T created in multiple steps: S1 and S2")],
        ),
        # Made again after its deletion, then once more with no deletion between.
        (
            "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP=(OLD,DELETE)\n"
            "//S3 EXEC PGM=C\n//T DD DSN=&&T,DISP=(MOD,PASS)\n//S4 EXEC PGM=D\n//T DD DSN=&&T,DISP=(NEW,PASS)\n",
            [error("Temporary dataset &&T created in multiple steps: S3 and S4")],
        ),
        # Deleted before any step made it: the two creations after that are two.
        (
            "//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(OLD,DELETE)\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP=(NEW,PASS)\n"
            "//S3 EXEC PGM=C\n//T DD DSN=&&T,DISP=(NEW,PASS)\n",
            [error("Temporary dataset &&T created in multiple steps: S2 and S3")],
        ),
    ],
)
def test_genuine_temporary_findings_are_kept(body, expected):
    job = tolvane.parse_jcl("//J JOB\n" + body, enable_external_procs=False)
    assert validate_data_dependencies(job) == expected


# ---- OUTPUT references -------------------------------------------------------------------


def test_output_references():
    job = Job(name="J")
    assert validate_output_references(job) == []
    job.unresolved_output_refs.append(("STEP1", "OUT1", 12))
    job.unresolved_output_refs.append(("", "OUT2", 3))
    assert validate_output_references(job) == [
        ValidationError(
            "OUTPUT=*.OUT1 in step 'STEP1' references an undefined OUTPUT statement",
            ErrorType.SEMANTIC_ERROR,
            severity=ErrorSeverity.WARNING,
            line_number=12,
        ),
        ValidationError(
            "OUTPUT=*.OUT2 references an undefined OUTPUT statement",
            ErrorType.SEMANTIC_ERROR,
            severity=ErrorSeverity.WARNING,
            line_number=3,
        ),
    ]


# ---- the whole job ------------------------------------------------------------------------


def test_empty_job():
    assert validate_job_structure(Job(name="")) == [
        error(f"Invalid job name '': {FORMAT}"),
        error("Job must contain at least one execution step", ErrorType.STRUCTURE_ERROR),
    ]


def test_duplicate_step_names_then_each_step():
    job = Job(name="J", steps=[step("A", program=None), step("B"), step("A", program=None)])
    assert messages(validate_job_structure(job)) == [
        "Duplicate step name: A",
        "Step A must specify a program (PGM=) or procedure",
        "Step A must specify a program (PGM=) or procedure",
    ]
    block = ConditionalBlock(condition="RC = 0", then_steps=[step("X")], else_steps=[step("X")])
    assert messages(validate_job_structure(Job(name="J", steps=[block, step("x")]))) == ["Duplicate step name: X"]
    # A block with no steps still makes the step list non-empty.
    assert validate_job_structure(Job(name="J", steps=[ConditionalBlock()])) == []


def test_findings_of_a_parsed_job_in_order():
    source = """//PAYJOB JOB (ACCT),'X'
//S1 EXEC PGM=IEFBR14
//OUT DD SYSOUT=*
//NUL DD DUMMY
//IN DD *
data
/*
//OLDDS DD DSN=PROD.A,DISP=(OLD,DELETE)
//T DD DSN=&&T,DISP=(NEW,PASS)
//S1 EXEC PGM=X
//T DD DSN=&&T,DISP=(NEW,PASS)
//U DD DSN=&&U,DISP=SHR
//AGAIN DD DSN=PROD.A,DISP=SHR
//O DD SYSOUT=A,OUTPUT=*.NOPE
"""
    job = tolvane.parse_jcl(source)
    findings = validate_job_structure(job)
    assert messages(findings) == [
        "Duplicate step name: S1",
        "Temporary dataset &&T created in multiple steps: S1 and S1",
        "Temporary dataset &&U used but never created",
        "Dataset PROD.A referenced in step S1 after deletion in step S1",
        "OUTPUT=*.NOPE in step 'S1' references an undefined OUTPUT statement",
    ]
    assert [f.line_number for f in findings] == [None, None, None, 13, 14]


def test_the_sample_job_gives_no_finding():
    import pathlib

    path = pathlib.Path(__file__).resolve().parent.parent / "examples" / "payroll.jcl"
    assert validate_job_structure(tolvane.parse_jcl(str(path), enable_external_procs=False)) == []


def test_genuine_job_findings_are_kept():
    source = """//J JOB
//S1 EXEC PGM=A
//OUT DD SYOUT=*
//D1 DD DSN=A.B,DISP=(NEW,CATLG,CATLG)C
//D2 DD DSN=A..B,DISP=SHR
//S1 EXEC PGM=B
"""
    assert messages(validate_job_structure(tolvane.parse_jcl(source))) == [
        "Duplicate step name: S1",
        "DD OUT" + NO_SOURCE,
        "Invalid DISP parameter '(NEW,CATLG,CATLG)C' on DD D1",
        "Invalid dataset name 'A..B'",
    ]


# ---- the procedures of a source without a JOB statement ------------------------------------


@pytest.mark.parametrize(
    ("source", "expected"),
    [
        # nothing of a job: no job name, no job step list
        ("//P PROC\n//S1 EXEC PGM=X\n//D DD DSN=A.B,DISP=SHR\n", []),
        (
            "//P1 PROC\n//S1 EXEC PGM=A\n//S1 EXEC PGM=B\n//OUT DD SYOUT=*\n// PEND\n"
            "//P2 PROC\n//S1 EXEC PGM=C\n//BAD-NAME DD DSN=A..B,DISP=(OLD,KEEP,PASS)\n// PEND\n",
            [
                error("Duplicate step name: S1"),
                error("DD OUT" + NO_SOURCE),
                error(f"Invalid DD name 'BAD-NAME': {FORMAT}"),
                error("Invalid dataset name 'A..B'"),
                error("Invalid DISP parameter '['OLD', 'KEEP', 'PASS']' on DD BAD-NAME"),
            ],
        ),
        # temporary data sets and the lifecycle within one procedure; steps inside IF blocks too
        (
            "//P PROC\n//S1 EXEC PGM=A\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//D DD DSN=A.B,DISP=(OLD,DELETE)\n"
            "// IF RC = 0 THEN\n//S2 EXEC PGM=B\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//D DD DSN=A.B,DISP=SHR\n"
            "//U DD DSN=&&U,DISP=SHR\n// ENDIF\n",
            [
                error("Temporary dataset &&T created in multiple steps: S1 and S2"),
                warning("Temporary dataset &&U used but never created"),
                ValidationError(
                    "Dataset A.B referenced in step S2 after deletion in step S1",
                    ErrorType.SEMANTIC_ERROR,
                    severity=ErrorSeverity.WARNING,
                    line_number=8,
                ),
            ],
        ),
        # a deletion takes effect when its step ends: a later DD of the deleting step is no use
        # after it, a DD of a later step still is
        (
            "//P PROC\n//ASM EXEC PGM=A\n//OBJ DD DSN=&&OBJ,DISP=(NEW,PASS)\n"
            "//LNKEDT EXEC PGM=B\n//OBJMOD DD DSN=&&OBJ,DISP=(OLD,DELETE,DELETE)\n"
            "//SYSLIN DD DSN=&&OBJ(LNKCTL),DISP=(OLD,DELETE,DELETE)\n"
            "//AFTER EXEC PGM=C\n//IN DD DSN=&&OBJ,DISP=SHR\n// PEND\n",
            [
                ValidationError(
                    "Dataset &&OBJ referenced in step AFTER after deletion in step LNKEDT",
                    ErrorType.SEMANTIC_ERROR,
                    severity=ErrorSeverity.WARNING,
                    line_number=8,
                ),
            ],
        ),
        # a temporary data set made by a procedure of the source that a step calls
        (
            "//MAKE PROC\n//M1 EXEC PGM=A\n//T DD DSN=&&WORK,DISP=(NEW,PASS)\n// PEND\n"
            "//USE PROC\n//U1 EXEC MAKE\n//U2 EXEC PGM=B\n//IN DD DSN=&&WORK,DISP=SHR\n// PEND\n",
            [],
        ),
        # procedures calling each other in a loop, and a call two levels deep: what one of a loop
        # makes is made for every procedure that calls into the loop, not for one that calls nothing
        (
            "//A PROC\n//A1 EXEC B\n//A2 EXEC PGM=X\n//IN DD DSN=&&W,DISP=SHR\n// PEND\n"
            "//B PROC\n//B1 EXEC A\n//B2 EXEC PGM=Y\n//OUT DD DSN=&&W,DISP=(NEW,PASS)\n// PEND\n"
            "//C PROC\n//C1 EXEC PGM=Z\n//IN DD DSN=&&W,DISP=SHR\n// PEND\n"
            "//D PROC\n//D1 EXEC E\n//D2 EXEC PGM=Z\n//IN DD DSN=&&V,DISP=SHR\n// PEND\n"
            "//E PROC\n//E1 EXEC F\n// PEND\n"
            "//F PROC\n//F1 EXEC PGM=Z\n//OUT DD DSN=&&V,DISP=(NEW,PASS)\n// PEND\n",
            [warning("Temporary dataset &&W used but never created")],
        ),
    ],
)
def test_procedures_of_a_procedure_source(source, expected):
    job = tolvane.parse_jcl(source, enable_external_procs=False)
    assert job.name == "" and list(job.steps) == []
    assert validate_procedures(job) == expected


def test_validation_changes_nothing():
    s = step("S1", dd("T", "&&T", ["NEW", "PASS"]), dd("D", "A.B", SYSOUT="*"))
    job = Job(name="J", steps=[s])
    before = [(d.name, d.dataset_name, d.disposition, dict(d.parameters)) for d in s.dd_statements]
    validate_job_structure(job)
    assert [(d.name, d.dataset_name, d.disposition, dict(d.parameters)) for d in s.dd_statements] == before
    assert job.steps[0] is s and len(job.warnings) == 0


def test_two_debug_lines_per_job(caplog):
    with caplog.at_level(logging.DEBUG, logger="tolvane.validators"):
        validate_job_structure(Job())
        validate_job_structure(Job(name="PAYJOB", steps=[step("S1")]))
    records = [r for r in caplog.records if r.name == "tolvane.validators"]
    assert [(r.levelno, r.getMessage()) for r in records] == [
        (logging.DEBUG, "validating structure of job (unnamed)"),
        (logging.DEBUG, "validation of job (unnamed) produced 2 finding(s)"),
        (logging.DEBUG, "validating structure of job PAYJOB"),
        (logging.DEBUG, "validation of job PAYJOB produced 0 finding(s)"),
    ]
    assert records[0].msg == "validating structure of job %s" and records[0].args == ("(unnamed)",)
