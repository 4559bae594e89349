"""parse_jcl end to end: the parse loop, in-stream data, cards and passes."""

import pathlib

import pytest

from tolvane.errors import JCLStructureError, JCLSyntaxError
from tolvane.model import ConditionalBlock, Step, iter_execution_steps
from tolvane.parser import parse_jcl

CORPUS = pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus"


def steps_of(job):
    return list(iter_execution_steps(job.steps))


def test_joblib_orphans_and_overrides():
    job = parse_jcl(
        "//J JOB ACCT\n"
        "//JOBLIB DD DSN=A.LOAD,DISP=SHR\n"
        "//       DD DSN=B.LOAD,DISP=SHR\n"
        "//EARLY DD DSN=C.DATA,DISP=SHR\n"
        "//S1 EXEC MYPROC\n"
        "//PS1.SYSIN DD DUMMY\n"
        "//OWN DD DSN=D,DISP=OLD\n"
    )
    assert [dd.dataset_name for dd in job.joblib_dds] == ["A.LOAD", "B.LOAD"]
    (step,) = steps_of(job)
    assert step.procedure == "MYPROC" and step.program is None
    assert [dd.name for dd in step.dd_statements] == ["EARLY", "OWN"]
    assert list(step.dd_overrides.keys()) == ["PS1.SYSIN"]
    assert step.dd_overrides["PS1.SYSIN"].parameters["DUMMY"] == "DUMMY"


@pytest.mark.parametrize(
    "dd_card, data, closing, expected",
    [
        ("//IN DD *", ["A B", " X  "], "/*", "A B\n X  "),
        ("//IN DD *", ["LINE1"], None, "LINE1"),  # ended by the next statement
        ("//IN DD DATA", ["//NOT A STATEMENT,", "//  STILL DATA,"], "/*", "//NOT A STATEMENT,\n//  STILL DATA,"),
        ("//IN DD DATA,DLM='$$'", ["/* kept", "//X DD Y,"], "$$", "/* kept\n//X DD Y,"),
        ("//IN DD *,DLM=$$", ["//S2 EXEC PGM=Z"], "$$", "//S2 EXEC PGM=Z"),
        ("//IN DD *", [], "/*", ""),
        # delimiters stand in columns 1 and 2: indented, they are data
        ("//IN DD *", [" /* a TSO comment", "  /*", "LISTCAT"], "/*", " /* a TSO comment\n  /*\nLISTCAT"),
        ("//IN DD DATA", [" /* kept"], "/*", " /* kept"),
        ("//IN DD DATA,DLM=$$", [" $$ kept", "/* kept"], "$$", " $$ kept\n/* kept"),
    ],
)
def test_in_stream_data_is_kept_unchanged(dd_card, data, closing, expected):
    lines = ["//J JOB A", "//S1 EXEC PGM=P", dd_card, *data]
    if closing is not None:
        lines.append(closing)
    lines.append("//S2 EXEC PGM=Q")
    job = parse_jcl("\n".join(lines) + "\n")
    first, second = steps_of(job)
    assert first.get_dd("IN").inline_data == expected
    assert first.get_dd("IN").has_inline_data
    assert second.program == "Q"


def dd_records(job):
    """(step, DD name, line, in-stream data) of every execution step, those of in-stream procedures last."""
    steps = steps_of(job) + [s for proc in job.procedures for s in iter_execution_steps(proc.steps)]
    return [(step.name, dd.name, dd.line_number, dd.inline_data) for step in steps for dd in step.dd_statements]


STRAY = "text outside any statement ignored"
COLUMNS_80 = "MVC   A,B" + " " * 62 + "X00010000"


# Data after a step's statements that no DD statement opened is read as if
# "//SYSIN DD *" stood before its first line; it ends at the next line
# beginning "//" or "/*". Text while no step is current stays stray text.
@pytest.mark.parametrize(
    "cards, dds, warnings",
    [
        pytest.param(["//S1 EXEC PGM=IEFBR14", "LINE A", "LINE B"], [("S1", "SYSIN", 3, "LINE A\nLINE B")], [],
                     id="to_the_end"),
        pytest.param(["//S1 EXEC PGM=ASMA90", "//SYSPRINT DD SYSOUT=*", " CSECT", "/*", "//S2 EXEC PGM=X"],
                     [("S1", "SYSPRINT", 3, None), ("S1", "SYSIN", 4, " CSECT")], [], id="after_dd_up_to_delimiter"),
        pytest.param(["//STEP0004 EXEC PROC=SAS", "DATA _NULL_;", "//STEP0005 EXEC PGM=IEFBR14"],
                     [("STEP0004", "SYSIN", 3, "DATA _NULL_;")], [], id="after_procedure_call_up_to_statement"),
        pytest.param(["//S1 EXEC PGM=P", "//SYSIN DD *", "FIRST", "/*", "SECOND", "/*"],
                     [("S1", "SYSIN", 3, "FIRST"), ("S1", "SYSIN", 6, "SECOND")], [], id="step_with_a_sysin_already"),
        pytest.param(["//S1 EXEC PGM=P", "  INDENTED  ", "", "/ ONE SLASH", "   //NOT A STATEMENT", " /* NOT AN END",
                      COLUMNS_80, "//* COMMENT ENDS IT"],
                     [("S1", "SYSIN", 3, "\n".join(["  INDENTED  ", "", "/ ONE SLASH", "   //NOT A STATEMENT",
                                                    " /* NOT AN END", COLUMNS_80]))],
                     [], id="records_unchanged"),
        pytest.param(["STRAY", "//S1 EXEC PGM=P", "DATA"], [("S1", "SYSIN", 4, "DATA")], [f"Line 2: {STRAY}"],
                     id="text_before_the_first_step"),
        pytest.param(["// IF RC = 0 THEN", "//S1 EXEC PGM=P", "IN BLOCK", "// ELSE", "//S2 EXEC PGM=Q", "IN ELSE",
                      "// ENDIF"],
                     [("S1", "SYSIN", 4, "IN BLOCK"), ("S2", "SYSIN", 7, "IN ELSE")], [], id="steps_in_if_block"),
        pytest.param(["//P PROC", "BEFORE STEP", "//PS EXEC PGM=P", "IN PROC", "// PEND", "AFTER PEND",
                      "//S1 EXEC P"],
                     [("PS", "SYSIN", 5, "IN PROC")], [f"Line 3: {STRAY}", f"Line 7: {STRAY}"],
                     id="step_of_in_stream_procedure"),
        # The null statement ends the job: what follows it is read by no step.
        pytest.param(["//S1 EXEC PGM=P", "//", "AFTER NULL", "//* NOTE", "AGAIN", "//S2 EXEC PGM=Q", "DATA"],
                     [("S2", "SYSIN", 8, "DATA")], [f"Line 4: {STRAY}", f"Line 6: {STRAY}"],
                     id="after_null_statement"),
    ],
)
def test_data_without_dd_statement_is_sysin_of_the_step(cards, dds, warnings):
    job = parse_jcl("\n".join(["//J JOB A", *cards]) + "\n")
    assert dd_records(job) == dds
    assert list(job.warnings) == warnings


def test_implicit_sysin_is_the_dd_statement_an_explicit_one_makes():
    (implicit,) = steps_of(parse_jcl("//J JOB A\n//S1 EXEC PGM=P\nA\n B \n"))[0].dd_statements
    (explicit,) = steps_of(parse_jcl("//J JOB A\n//S1 EXEC PGM=P\n//SYSIN DD *\nA\n B \n"))[0].dd_statements
    assert (implicit.line_number, explicit.line_number) == (3, 3)
    fields = ("name", "parameters", "inline_data", "has_inline_data", "dataset_name", "disposition", "output_refs")
    assert [getattr(implicit, f) for f in fields] == [getattr(explicit, f) for f in fields]
    assert implicit.inline_data == "A\n B "


@pytest.mark.parametrize(
    "cards, parameters",
    [
        (["//S1 EXEC PGM=X,  COMMENT", "//   PARM='A'"], {"PARM": "'A'"}),
        (["//S1 EXEC PGM=X,REGION=0M,  SIZE, THEN", "//   PARM='A B'  LAST"], {"REGION": "0M", "PARM": "'A B'"}),
    ],
)
def test_operands_after_a_comment_that_follows_a_comma(cards, parameters):
    job = parse_jcl("\n".join(["//J JOB A", *cards, "//D1 DD DSN=A.B,  FIRST FILE", "//   DISP=SHR"]) + "\n")
    (step,) = steps_of(job)
    assert step.program == "X" and dict(step.parameters) == parameters
    (dd,) = step.dd_statements
    assert (dd.dataset_name, dd.disposition) == ("A.B", "SHR")
    assert list(job.warnings) == []


def card_72(card, mark="X"):
    return card.ljust(71) + mark


# Comments on continued cards, and comments continued through column 72:
# every statement and value comes out as if the comments were not there.
@pytest.mark.parametrize(
    "cards, step_parameters, dds",
    [
        pytest.param(["//S1 EXEC PGM=A,COND=((0,NE,S0),   FIRST TEST", "//             (4,LT,S0))"],
                     {"COND": ["(0,NE,S0)", "(4,LT,S0)"]}, [], id="comment_in_parentheses"),
        pytest.param([card_72("//S1 EXEC PGM=A,COND=((0,NE,S0),") + "00010000", "//             (4,LT,S0))"],
                     {"COND": ["(0,NE,S0)", "(4,LT,S0)"]}, [], id="mark_72_and_sequence_number"),
        pytest.param(["//S1 EXEC PGM=A,PARM=(A,     PARM 1", "//  B,                   PARM 2", "//  C)  PARM 3"],
                     {"PARM": ["A", "B", "C"]}, [], id="comment_on_every_card"),
        pytest.param(["//S1 EXEC PGM=A", "//LIB DD DSN=A.B,DISP=SHR     FIRST LIBRARY,", "//    DD DSN=C.D,DISP=SHR"],
                     {}, [("LIB", "A.B"), (None, "C.D")], id="comment_ends_with_comma"),
        pytest.param([card_72("//S1 EXEC PGM=A      COMMENT THAT RUNS"), "// AND ENDS HERE",
                      card_72("//IN DD DSN=A.B WITH A NOTE", "*"), "// THAT GOES ON", "//OUT DD DSN=C.D"],
                     {}, [("IN", "A.B"), ("OUT", "C.D")], id="comment_through_column_72"),
    ],
)
def test_comments_on_cards_leave_values_alone(cards, step_parameters, dds):
    job = parse_jcl("\n".join(["//J JOB A", *cards, "//S2 EXEC PGM=B"]) + "\n")
    first, second = steps_of(job)
    assert (first.program, dict(first.parameters)) == ("A", step_parameters)
    assert [(dd.name, dd.dataset_name) for dd in first.dd_statements] == dds
    assert second.program == "B"
    assert list(job.warnings) == []


LONE_COMMA = "continuation card with only a comma after a complete statement ignored"


# A nameless card whose operand field is a comma alone, after a complete
# statement: the statement that follows it is kept, and the card is warned
# about with its own line number. Valid comma continuations give no warning.
@pytest.mark.parametrize(
    "cards, dds, warnings",
    [
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//     , C", "//     DD DSN=C.D,DISP=SHR",
                      "//D3 DD DSN=E.F,DISP=SHR"],
                     [("D1", "A.B", "SHR"), (None, "C.D", "SHR"), ("D3", "E.F", "SHR")], [f"Line 4: {LONE_COMMA}"],
                     id="comment_after_comma"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//     ,", "//     DD DSN=C.D,DISP=SHR"],
                     [("D1", "A.B", "SHR"), (None, "C.D", "SHR")], [f"Line 4: {LONE_COMMA}"], id="comma_alone"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//     , C", "//   , D", "//     DD DSN=C.D,DISP=SHR"],
                     [("D1", "A.B", "SHR"), (None, "C.D", "SHR")], [f"Line 4: {LONE_COMMA}", f"Line 5: {LONE_COMMA}"],
                     id="two_cards"),
        # The card after it is read on its own: a keyword card is then a statement of no known type.
        pytest.param(["//D1 DD DSN=A.B", "//     , NOTE", "//     DISP=SHR", "//     DD DSN=C.D,DISP=SHR"],
                     [("D1", "A.B", None), (None, "C.D", "SHR")],
                     [f"Line 4: {LONE_COMMA}", "Line 5: unrecognized statement type 'DISP=SHR' ignored"],
                     id="then_keyword_rule_card"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//     ,", "//     DISP=OLD"],
                     [("D1", "A.B", "SHR")],
                     [f"Line 4: {LONE_COMMA}", "Line 5: unrecognized statement type 'DISP=OLD' ignored"],
                     id="then_keyword_card_of_a_complete_disp"),
        # Where a statement would begin: after in-stream data, a comment or a JES2 statement.
        pytest.param(["//SYSIN DD *", " DATA1", "//     ,", "//     DD DSN=A.B,DISP=SHR"],
                     [("SYSIN", None, None), (None, "A.B", "SHR")], [f"Line 5: {LONE_COMMA}"],
                     id="after_instream_data"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//* NOTE", "//     , C", "//     DD DSN=C.D,DISP=SHR"],
                     [("D1", "A.B", "SHR"), (None, "C.D", "SHR")], [f"Line 5: {LONE_COMMA}"], id="after_a_comment"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "/*ROUTE PRINT LOCAL", "//     ,", "//     DD DSN=C.D,DISP=SHR"],
                     [("D1", "A.B", "SHR"), (None, "C.D", "SHR")], [f"Line 5: {LONE_COMMA}"],
                     id="after_a_jes2_statement"),
        # valid continuations
        pytest.param(["//D1 DD DSN=A.B,", "//     , C", "//     DISP=SHR", "//     DD DSN=C.D,DISP=SHR"],
                     [("D1", "A.B", "SHR"), (None, "C.D", "SHR")], [], id="after_trailing_comma"),
        pytest.param(["//D1 DD DSN=A.B", "//     ,DISP=SHR", "//     DD DSN=C.D,DISP=SHR"],
                     [("D1", "A.B", "SHR"), (None, "C.D", "SHR")], [], id="leading_comma_with_operands"),
        pytest.param(["//DD000001 DD  VOL=(,", "//             ,", "//             ,", "//             REF=*.DD),",
                      "//             DISP=SHR,DSN=A.B", "//DD000002 DD  DSN=C.D,DISP=SHR"],
                     [("DD000001", "A.B", "SHR"), ("DD000002", "C.D", "SHR")], [], id="commas_in_parentheses"),
    ],
)
def test_lone_comma_card_keeps_the_next_statement(cards, dds, warnings):
    job = parse_jcl("\n".join(["//J JOB A", "//S1 EXEC PGM=A", *cards]) + "\n")
    (step,) = steps_of(job)
    assert [(dd.name, dd.dataset_name, dd.disposition) for dd in step.dd_statements] == dds
    assert list(job.warnings) == warnings


@pytest.mark.parametrize(
    "cards, msgclass, warnings",
    [
        (["//   , NOTE"], None, [f"Line 2: {LONE_COMMA}"]),
        (["//   ,", "//   MSGCLASS=X"], None,
         [f"Line 2: {LONE_COMMA}", "Line 3: unrecognized statement type 'MSGCLASS=X' ignored"]),
        # valid continuation
        (["//   MSGCLASS=X"], "X", []),
    ],
)
def test_lone_comma_card_after_the_job_statement_is_warned_in_the_job(cards, msgclass, warnings):
    job = parse_jcl("\n".join(["//J JOB A", *cards, "//S1 EXEC PGM=A"]) + "\n")
    assert (job.name, [step.program for step in steps_of(job)]) == ("J", ["A"])
    assert job.parameters.get("MSGCLASS") == msgclass
    # The JOB statement's own warnings reach the job's list after those made once it exists.
    assert sorted(job.warnings) == warnings


@pytest.mark.parametrize(
    "cards, condition",
    [
        (["//X IF RC EQ 4 |", "//   (ABENDCC = U04089) THEN"], "X RC EQ 4 | (ABENDCC = U04089)"),
        (["// IF RC > 4 & RC < 16 &", "//           ^ABEND THEN"], "RC > 4 & RC < 16 & ^ABEND"),
        (["// IF RC = 4", "// | RC = 8 THEN"], "RC = 4 | RC = 8"),
    ],
)
def test_if_condition_continued_on_cards_without_keyword(cards, condition):
    job = parse_jcl("\n".join(["//J JOB A", *cards, "//S1 EXEC PGM=P", "// ENDIF"]) + "\n")
    (block,) = job.steps
    assert block.condition == condition
    assert block.condition_ast is not None
    assert [step.program for step in block.then_steps] == ["P"]
    assert list(job.warnings) == []


def test_jes2_xmit_lines_are_data_of_the_statement():
    job = parse_jcl(
        "//OUTER JOB\n"
        "/*XMIT NODE1\n"
        "//INNER1 JOB\n"
        "// EXEC PGM=IEFBR14\n"
        "/*\n"
        "/*XMIT NODE2 DLM=ZZ\n"
        "//INNER2 JOB\n"
        "//SYSUT1 DD *\n"
        "DATA\n"
        "/*\n"
        "ZZ\n"
        "//S1 EXEC PGM=OWN\n"
    )
    assert job.name == "OUTER"
    assert [step.program for step in steps_of(job)] == ["OWN"]
    first, second = job.jes_typed_statements
    assert first.inline_data == "//INNER1 JOB\n// EXEC PGM=IEFBR14"
    assert second.inline_data == "//INNER2 JOB\n//SYSUT1 DD *\nDATA\n/*"
    assert list(job.spool_controls) == ["/*XMIT NODE1", "/*XMIT NODE2 DLM=ZZ"]
    assert list(job.warnings) == []


def test_sequence_numbers_are_cut_from_statement_cards_only():
    job = parse_jcl(
        "//J       JOB A                                                         00010000\n"
        "//S1      EXEC PGM=P                                                    00020000\n"
        "//DD1     DD DSN=X.Y,                                                   00030000\n"
        "//           DISP=SHR                                                   00040000\n"
        "//IN      DD *                                                          00050000\n"
        "DATA RECORD                                                             00060000\n"
        "/*\n"
    )
    (step,) = steps_of(job)
    dd1 = step.get_dd("DD1")
    assert dd1.dataset_name == "X.Y" and dd1.disposition == "SHR"
    assert step.get_dd("IN").inline_data.endswith("00060000")
    assert job.warnings == []


def test_first_data_record_is_not_glued_to_in_stream_dd():
    job = parse_jcl("//J JOB A\n//S1 EXEC PGM=P\n//IN DD *\n//  X=1\n/*\n")
    (step,) = steps_of(job)
    # The "//" line ends the DD * block and stands as its own (continuation-like) card.
    assert step.get_dd("IN").parameters == {"*": "*"}


@pytest.mark.parametrize(
    "source, message, line",
    [
        ("", "No JOB statement found", 0),
        ("//J JOB A\n//K JOB B\n", "Multiple JOB statements found", 2),
        ("//S1 EXEC PGM=X\n//J JOB A\n", "EXEC statement before JOB statement", 1),
        ("//J JOB A\n//S1 EXEC REGION=0M\n", "EXEC statement missing program or procedure", 2),
    ],
)
def test_fatal_faults(source, message, line):
    with pytest.raises(JCLSyntaxError) as info:
        parse_jcl(source)
    assert info.value.message == message
    assert info.value.line_number == line


def test_fixed_warning_texts():
    job = parse_jcl("//J JOB A\n// IF (RC < 4) THEN\n//S1 EXEC PGM=X\n//A DD DUMMY\n//S2 DD DUMMY\n")
    assert job.warnings == ["Line 2: IF block has no matching ENDIF"]
    job = parse_jcl("//J JOB A\n//A DD DUMMY\n// DD DUMMY\n")
    assert job.warnings == [
        "2 DD statement(s) found with no EXEC step anywhere in the job; discarded: A, (unnamed)"
    ]


def test_if_blocks_nest_in_order():
    job = parse_jcl(
        "//J JOB A\n//S1 EXEC PGM=A\n// IF (S1.RC = 0) THEN\n//S2 EXEC PGM=B\n"
        "// ELSE\n//S3 EXEC PGM=C\n// ENDIF\n"
    )
    s1, block = job.steps
    assert isinstance(s1, Step) and isinstance(block, ConditionalBlock)
    assert [s.name for s in block.then_steps] == ["S2"]
    assert [s.name for s in block.else_steps] == ["S3"]


def outline(items):
    """Steps by name and IF blocks as (condition, THEN outline, ELSE outline)."""
    return [
        (item.condition, outline(item.then_steps), outline(item.else_steps))
        if isinstance(item, ConditionalBlock) else item.name
        for item in items
    ]


# Cataloged procedures: a PROC statement and no JOB statement, IF forms as written in the corpus.
@pytest.mark.parametrize(
    "cards, expected",
    [
        (["//DB2CBL   PROC MBR='DB2CBL' ", "//PC       EXEC PGM=DSNHPC",
          "//         IF RC = 0 THEN                                              ", "//COB      EXEC PGM=IGYCRCTL",
          "//         ENDIF                                                       ", "//LKED     EXEC PGM=IEWL"],
         ["PC", ("RC = 0", ["COB"], []), "LKED"]),
        (["//BLDONL PROC MEMNAME=", "//PC EXEC PGM=DSNHPC", "//COND01 IF RC = 0 THEN", "//LKED EXEC PGM=IEWL",
          "//       ELSE", "//FAIL EXEC PGM=IEFBR14", "//       ENDIF"],
         ["PC", ("COND01 RC = 0", ["LKED"], ["FAIL"])]),
        (["//PTF@     PROC HLQ=&HLQ", "//         IF (RC <= 4) THEN", "//ALLOC    EXEC PGM=IKJEFT01",
          "//         IF (ALLOC.RC = 0) THEN", "//UNLOAD   EXEC PGM=IEBCOPY", "//         ENDIF",
          "//         ENDIF (RC <= 4)", "//         PEND"],
         [("(RC <= 4)", ["ALLOC", ("(ALLOC.RC = 0)", ["UNLOAD"], [])], [])]),
    ],
)
def test_if_blocks_of_a_cataloged_procedure(cards, expected):
    job = parse_jcl("\n".join(cards) + "\n")
    (proc,) = job.procedures
    assert outline(proc.steps) == expected
    assert job.warnings == []


@pytest.mark.parametrize(
    "cards, fields",
    [
        (["//EQAPROF  PROC SVRPATH='/usr/lpp/debug'", "//         SET QUOTE=''''", "//EXPORTS  EXPORT SYMLIST=*",
          "//         SET SVRPATH=&QUOTE&SVRPATH&QUOTE", "//EQAPROF  EXEC PGM=BPXBATSL", "//        PEND"],
         {"set_statements": {"QUOTE": "''''", "SVRPATH": "''''&SVRPATH''''"}, "exported_symbols": ["*"]}),
        (["//PTFMERGE PROC PART=", "//         SET $PART=&HLQ..#MLQ.&PART", "//MERGE    EXEC PGM=IKJEFT01"],
         {"set_statements": {"$PART": "&HLQ..#MLQ.&PART"}}),
        (["//AERYN    PROC AENV=D,B=7", "// SET AENV=Z Nullified by the value set on the PROC statement",
          "//PS01     EXEC PGM=CHIANA", "//STEPLIB  DD  DISP=SHR,DSN=DEV.LOADLIB", "//             INCLUDE MEMBER=SLIBS",
          "//         PEND"],
         {"set_statements": {"AENV": "Z"}, "includes": ["SLIBS"]}),
        (["//P PROC", "//LIBS JCLLIB ORDER=(MY.PROCLIB,SYS1.PROCLIB)", "//S1 EXEC PGM=X"],
         {"jcllib_order": ["MY.PROCLIB", "SYS1.PROCLIB"]}),
    ],
)
def test_symbols_and_libraries_of_a_cataloged_procedure(cards, fields):
    job = parse_jcl("\n".join(cards) + "\n", enable_external_procs=False)
    for field, expected in fields.items():
        value = getattr(job, field)
        assert (dict(value) if isinstance(expected, dict) else list(value)) == expected, field


def test_strict_mode_dd_without_any_step():
    with pytest.raises(JCLStructureError):
        parse_jcl("//J JOB A\n//A DD DUMMY\n", strict_mode=True)


def test_parse_jcl_reads_files_and_paths(tmp_path):
    path = tmp_path / "job.jcl"
    path.write_text("//J JOB A\n//S1 EXEC PGM=X\n")
    assert parse_jcl(path).name == "J"
    assert parse_jcl(str(path)).name == "J"


def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(p for p in CORPUS.rglob("*") if p.is_file() and p.name != "SOURCES.md")


@pytest.mark.skipif(not CORPUS.is_dir(), reason="corpus folder not present")
def test_every_corpus_file_parses_or_raises_syntax_error_with_line():
    failures = []
    for path in corpus_files():
        try:
            parse_jcl(path, enable_external_procs=False)
        except JCLSyntaxError as exc:
            assert isinstance(exc.line_number, int)
        except Exception as exc:  # noqa: BLE001 - any other class is the fault
            failures.append(f"{path}: {type(exc).__name__}: {exc}")
    assert failures == []
