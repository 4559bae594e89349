"""The statement parser: one merged statement text to a Statement."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from tolvane import model
from tolvane._statement_parser import _STATEMENT_TYPES, parse_statement

KNOWN_TYPES = set(_STATEMENT_TYPES) | {"JES", "DELIMITER", "TEXT", "COMMENT", "UNKNOWN"}


def check(stmt, type_, name, params, warnings=()):
    assert isinstance(stmt, model.Statement)
    assert stmt.type == type_
    assert stmt.name == name
    # Order counts: compare the items, not just the mapping.
    assert list(stmt.parameters.items()) == list(params.items())
    assert list(stmt.warnings) == list(warnings)


def test_statement_types():
    assert isinstance(_STATEMENT_TYPES, frozenset)
    assert _STATEMENT_TYPES == {
        "JOB", "EXEC", "DD", "PROC", "PEND", "SET", "IF", "THEN", "ELSE", "ENDIF", "INCLUDE",
        "JCLLIB", "EXPORT", "OUTPUT", "XMIT", "CNTL", "ENDCNTL", "COMMAND", "SCHEDULE", "NULL",
    }  # fmt: skip


WORKED_EXAMPLES = [
    pytest.param(
        "//PAYJOB  JOB (ACCT01,'DEPT 5'),'J SMITH',CLASS=A,MSGCLASS=X",
        "JOB", "PAYJOB",
        {"_pos0": "(ACCT01,'DEPT 5')", "_pos1": "'J SMITH'", "CLASS": "A", "MSGCLASS": "X"}, [],
        id="1-job",
    ),
    pytest.param(
        "//STEP1 EXEC PGM=IRXJCL,PARM='MYEXEC A B'",
        "EXEC", "STEP1", {"PGM": "IRXJCL", "PARM": "'MYEXEC A B'"}, [],
        id="2-exec-pgm",
    ),
    pytest.param(
        "//STEP2 EXEC MYPROC,HLQ=PROD,COND.LINK=(4,LT),PARM.COB='XREF'",
        "EXEC", "STEP2", {"_pos0": "MYPROC", "HLQ": "PROD", "COND.LINK": ["4", "LT"], "PARM.COB": "'XREF'"}, [],
        id="3-exec-proc",
    ),
    pytest.param(
        "//OUT1 DD DSN=PROD.PAY(+1),DISP=(,CATLG,DELETE),SPACE=(CYL,(5,1),RLSE),UNIT=SYSDA",
        "DD", "OUT1",
        {"DSN": "PROD.PAY(+1)", "DISP": ["", "CATLG", "DELETE"], "SPACE": ["CYL", "(5,1)", "RLSE"], "UNIT": "SYSDA"},
        [],
        id="4-dd-output",
    ),
    pytest.param("//SYSIN DD *", "DD", "SYSIN", {"*": "*"}, [], id="5a-dd-star"),
    pytest.param("//SYSIN DD DATA,DLM=$$", "DD", "SYSIN", {"DATA": "DATA", "DLM": "$$"}, [], id="5b-dd-data"),
    pytest.param(
        "//SYSUT1 DD dummy,DCB=(RECFM=FB,LRECL=80)",
        "DD", "SYSUT1", {"DUMMY": "DUMMY", "DCB": ["RECFM=FB", "LRECL=80"]}, [],
        id="6-dd-dummy",
    ),
    pytest.param(
        "//SYSPRINT DD SYSOUT=*,OUTPUT=(*.OUT1,*.S1.OUT2)",
        "DD", "SYSPRINT", {"SYSOUT": "*", "OUTPUT": ["*.OUT1", "*.S1.OUT2"]}, [],
        id="7-dd-sysout",
    ),
    pytest.param(
        "//SYSUT2 DD DSN=*.STEP1.SYSUT1,DISP=(OLD,PASS)",
        "DD", "SYSUT2", {"DSN": "*.STEP1.SYSUT1", "DISP": ["OLD", "PASS"]}, [],
        id="8-dd-referback",
    ),
    pytest.param(
        "// IF (RC < 4 & STEP1.ABEND = FALSE) THEN",
        "IF", None, {"_cond": "(RC < 4 & STEP1.ABEND = FALSE) THEN"}, [],
        id="9-if",
    ),
    pytest.param("// SET HLQ=PROD,ENV='TEST 1'", "SET", None, {"HLQ": "PROD", "ENV": "'TEST 1'"}, [], id="10-set"),
    pytest.param("//LIBS JCLLIB ORDER=(A,B)", "JCLLIB", "LIBS", {"ORDER": ["A", "B"]}, [], id="11a-jcllib"),
    pytest.param("// INCLUDE MEMBER=X", "INCLUDE", None, {"MEMBER": "X"}, [], id="11b-include"),
    pytest.param(
        "//OUT1 OUTPUT CLASS=A,DEST=(N1,R5)", "OUTPUT", "OUT1", {"CLASS": "A", "DEST": ["N1", "R5"]}, [],
        id="12-output",
    ),
    pytest.param("/*JOBPARM LINES=5,TIME=10", "JES", "JOBPARM", {"_raw": "LINES=5,TIME=10"}, [], id="13-jes"),
    pytest.param("//S9 EXCE PGM=X", "UNKNOWN", "S9", {"_statement_type": "EXCE"}, [], id="14a-unknown"),
    pytest.param("//", "NULL", None, {}, [], id="14b-null"),
    pytest.param(
        "//S1 EXEC PGM=X,PARM='ABC,DEF",
        "EXEC", "S1", {"PGM": "X", "PARM": "'ABC,DEF"}, ["Line 7: unbalanced apostrophes in operand field"],
        id="15-open-apostrophe",
    ),
]  # fmt: skip


@pytest.mark.parametrize("text, type_, name, params, warnings", WORKED_EXAMPLES)
def test_worked_examples(text, type_, name, params, warnings):
    line = 9 if type_ == "UNKNOWN" else 7
    stmt = parse_statement(text, line)
    check(stmt, type_, name, params, warnings)
    assert stmt.line_number == line


RULES = [
    # R1: what kind of line.
    pytest.param("/*", "DELIMITER", None, {}, [], id="R1-delimiter"),
    pytest.param("/* END OF DATA", "DELIMITER", None, {}, [], id="R1-delimiter-comment"),
    pytest.param("/*\tX", "DELIMITER", None, {}, [], id="R1-delimiter-tab"),
    pytest.param("/*JOBPARM", "JES", "JOBPARM", {"_raw": ""}, [], id="R1-jes-bare"),
    pytest.param("/*ROUTE  PRINT RMT5   ", "JES", "ROUTE", {"_raw": "PRINT RMT5"}, [], id="R1-jes-raw-stripped"),
    pytest.param("/*$jes cmd", "JES", "$jes", {"_raw": "cmd"}, [], id="R1-jes-name-as-written"),
    pytest.param("DATA LINE", "TEXT", None, {}, ["Line 3: text outside any statement ignored"], id="R1-text"),
    pytest.param("   //S1 EXEC", "TEXT", None, {}, ["Line 3: text outside any statement ignored"], id="R1-indented"),
    pytest.param("", "TEXT", None, {}, ["Line 3: text outside any statement ignored"], id="R1-empty"),
    pytest.param("//* A=B,'", "COMMENT", None, {}, [], id="R1-comment"),
    # R2: the name field.
    pytest.param("//step1 exec pgm=iefbr14", "EXEC", "step1", {"PGM": "iefbr14"}, [], id="R2-case-kept"),
    pytest.param("// EXEC PGM=X", "EXEC", None, {"PGM": "X"}, [], id="R2-no-name"),
    pytest.param("//S1\u3000EXEC\u3000PGM=X", "EXEC", "S1", {"PGM": "X"}, [], id="R2-unicode-blanks"),
    # R3: the operation word.
    pytest.param("//   ", "NULL", None, {}, [], id="R3-null-blanks"),
    pytest.param("//S1", "UNKNOWN", "S1", {"_statement_type": ""}, [], id="R3-name-only"),
    pytest.param("//S1   ", "UNKNOWN", "S1", {"_statement_type": ""}, [], id="R3-name-blanks"),
    pytest.param("// foo A=B,C", "UNKNOWN", None, {"_statement_type": "foo"}, [], id="R3-unknown-unparsed"),
    pytest.param("//S1 Dd DSN=X", "DD", "S1", {"DSN": "X"}, [], id="R3-any-case"),
    pytest.param("// \u0131f RC=0 THEN", "IF", None, {"_cond": "RC=0 THEN"}, [], id="R3-full-upper-case"),
    pytest.param("// NULL", "NULL", None, {}, [], id="R3-null-word"),
    # R4: no operands.
    pytest.param("// ENDIF COMMENT A=B", "ENDIF", None, {}, [], id="R4-endif"),
    pytest.param("// ELSE X", "ELSE", None, {}, [], id="R4-else"),
    pytest.param("//T THEN", "THEN", "T", {}, [], id="R4-then"),
    pytest.param("// PEND 'OPEN", "PEND", None, {}, [], id="R4-pend-no-warning"),
    # R5: the IF condition.
    pytest.param("// IF RC=0 THEN RUN IT", "IF", None, {"_cond": "RC=0 THEN"}, [], id="R5-comment-cut"),
    pytest.param("//C1 IF (A THEN B) THEN X", "IF", "C1", {"_cond": "(A THEN B) THEN"}, [], id="R5-inside-parens"),
    pytest.param("// IF RC=0   ", "IF", None, {"_cond": "RC=0"}, [], id="R5-no-then"),
    pytest.param("// IF (RC=0)THEN X", "IF", None, {"_cond": "(RC=0)THEN"}, [], id="R5-then-after-paren"),
    pytest.param("// IF RC=0 THENX Y", "IF", None, {"_cond": "RC=0 THENX Y"}, [], id="R5-thenx-no-word"),
    pytest.param("// if rc=0 then go", "IF", None, {"_cond": "rc=0 then"}, [], id="R5-any-case"),
    pytest.param("// IF", "IF", None, {"_cond": ""}, [], id="R5-empty"),
    # R6: the operand field ends at a blank outside apostrophes and parentheses.
    pytest.param("//S EXEC PGM=X COMMENT, A=B", "EXEC", "S", {"PGM": "X"}, [], id="R6-comment"),
    pytest.param("//D DD DCB=(A, B) NOTE", "DD", "D", {"DCB": ["A", " B"]}, [], id="R6-blank-in-parens"),
    pytest.param("//S EXEC PGM=X,PARM='A B' C", "EXEC", "S", {"PGM": "X", "PARM": "'A B'"}, [], id="R6-quoted"),
    pytest.param("//S EXEC    PGM=X   ", "EXEC", "S", {"PGM": "X"}, [], id="R6-blanks-around"),
    pytest.param("//S EXEC", "EXEC", "S", {}, [], id="R6-no-field"),
    # R7: keyword and positional operands.
    pytest.param("//D DD dsn=a.b", "DD", "D", {"DSN": "a.b"}, [], id="R7-key-upper"),
    pytest.param("//J JOB (A=1),X", "JOB", "J", {"_pos0": "(A=1)", "_pos1": "X"}, [], id="R7-eq-in-parens"),
    pytest.param("//J JOB 'A=B'", "JOB", "J", {"_pos0": "'A=B'"}, [], id="R7-eq-in-quotes"),
    pytest.param("//S EXEC PARM=A=B", "EXEC", "S", {"PARM": "A=B"}, [], id="R7-first-eq"),
    pytest.param("//S EXEC PARM.st\u00dfx=1", "EXEC", "S", {"PARM.STSSX": "1"}, [], id="R7-key-full-upper"),
    pytest.param("// SET _raw=1,_cond=2", "SET", None, {"_RAW": "1", "_COND": "2"}, [], id="R15-no-reserved-key"),
    # R8: values.
    pytest.param("//D DD DCB=()", "DD", "D", {"DCB": []}, [], id="R8-empty-list"),
    pytest.param("//D DD DCB=(,)", "DD", "D", {"DCB": ["", ""]}, [], id="R8-empty-items"),
    pytest.param("//D DD DCB=(A)", "DD", "D", {"DCB": ["A"]}, [], id="R8-one-item"),
    pytest.param("//D DD DSN=A.B(MEM)", "DD", "D", {"DSN": "A.B(MEM)"}, [], id="R8-member-string"),
    pytest.param("//D DD X=(A)(B)", "DD", "D", {"X": "(A)(B)"}, [], id="R8-not-one-list"),
    pytest.param("//D DD X=('A,B',C)", "DD", "D", {"X": ["'A,B'", "C"]}, [], id="R8-quoted-comma"),
    pytest.param("//D DD X=('A)',B)", "DD", "D", {"X": ["'A)'", "B"]}, [], id="R8-quoted-paren"),
    pytest.param("//D DD X=(A,(B,(C,D)),E)", "DD", "D", {"X": ["A", "(B,(C,D))", "E"]}, [], id="R8-nested"),
    pytest.param("//S EXEC PARM='it''s'", "EXEC", "S", {"PARM": "'it''s'"}, [], id="R8-doubled-apostrophes"),
    pytest.param("//S SET V=''", "SET", "S", {"V": "''"}, [], id="R8-empty-string"),
    pytest.param("//S SET V=", "SET", "S", {"V": ""}, [], id="R8-empty-value"),
    # R9: positionals stay strings.
    pytest.param("//J JOB (ACCT,1),(A)", "JOB", "J", {"_pos0": "(ACCT,1)", "_pos1": "(A)"}, [], id="R9-positional"),
    # R10: DD markers.
    pytest.param("//D DD data", "DD", "D", {"DATA": "DATA"}, [], id="R10-data"),
    pytest.param("//D DD DSN=X,Dummy", "DD", "D", {"DSN": "X", "DUMMY": "DUMMY"}, [], id="R10-any-position"),
    pytest.param("//D DD *,X,Y", "DD", "D", {"*": "*", "_pos0": "X", "_pos1": "Y"}, [], id="R10-no-slot"),
    pytest.param("//D DD '*'", "DD", "D", {"_pos0": "'*'"}, [], id="R10-quoted-star"),
    pytest.param("//S EXEC DUMMY", "EXEC", "S", {"_pos0": "DUMMY"}, [], id="R10-dd-only"),
    pytest.param("//D DD DATAX", "DD", "D", {"_pos0": "DATAX"}, [], id="R10-whole-word"),
    # R11: empty operands.
    pytest.param("//J JOB ,'NAME'", "JOB", "J", {"_pos0": "", "_pos1": "'NAME'"}, [], id="R11-leading-empty"),
    pytest.param("//J JOB A,,B", "JOB", "J", {"_pos0": "A", "_pos1": "", "_pos2": "B"}, [], id="R11-middle-empty"),
    pytest.param("//S EXEC PGM=X,", "EXEC", "S", {"PGM": "X"}, [], id="R11-trailing-dropped"),
    pytest.param("//J JOB A,,", "JOB", "J", {"_pos0": "A", "_pos1": ""}, [], id="R11-only-last-dropped"),
    pytest.param("//J JOB ,", "JOB", "J", {"_pos0": ""}, [], id="R11-comma-only"),
    # R12: repeated keys.
    pytest.param(
        "//D DD DSN=A,UNIT=X,dsn=B,DSN=C",
        "DD", "D", {"DSN": "C", "UNIT": "X"},
        ["Line 3: keyword DSN given more than once; last value kept"] * 2,
        id="R12-repeated",
    ),
    pytest.param(
        "//D DD DUMMY,DUMMY", "DD", "D", {"DUMMY": "DUMMY"},
        ["Line 3: keyword DUMMY given more than once; last value kept"],
        id="R12-repeated-marker",
    ),
    # R13: unbalanced apostrophes and parentheses.
    pytest.param(
        "//S EXEC PARM='ABC   ", "EXEC", "S", {"PARM": "'ABC"},
        ["Line 3: unbalanced apostrophes in operand field"],
        id="R13-apostrophe-trailing-blanks",
    ),
    pytest.param(
        "//S EXEC PGM=X,PARM='A B) C,D=(E", "EXEC", "S", {"PGM": "X", "PARM": "'A B) C,D=(E"},
        ["Line 3: unbalanced apostrophes in operand field"],
        id="R13-apostrophe-swallows-comment",
    ),
    pytest.param(
        "//D DD SPACE=(CYL,(1,1),DISP=SHR  NOTE  ", "DD", "D", {"SPACE": "(CYL,(1,1),DISP=SHR  NOTE"},
        ["Line 3: unbalanced parentheses in operand field"],
        id="R13-open-paren",
    ),
    pytest.param(
        "//D DD DSN=A),DISP=SHR X", "DD", "D", {"DSN": "A)", "DISP": "SHR"},
        ["Line 3: unbalanced parentheses in operand field"],
        id="R13-stray-close",
    ),
    pytest.param(
        "//D DD X=(A,'B", "DD", "D", {"X": "(A,'B"},
        ["Line 3: unbalanced apostrophes in operand field", "Line 3: unbalanced parentheses in operand field"],
        id="R13-both",
    ),
    pytest.param(
        "//D DD DSN=A,DSN=(B", "DD", "D", {"DSN": "(B"},
        ["Line 3: keyword DSN given more than once; last value kept", "Line 3: unbalanced parentheses in operand field"],
        id="R13-after-R12",
    ),
    pytest.param("//S EXEC PGM=X 'COMMENT", "EXEC", "S", {"PGM": "X"}, [], id="R13-comment-not-scanned"),
]  # fmt: skip


@pytest.mark.parametrize("text, type_, name, params, warnings", RULES)
def test_rules(text, type_, name, params, warnings):
    check(parse_statement(text, 3), type_, name, params, warnings)


def test_defaults_and_keywords():
    stmt = parse_statement("/* X")
    assert stmt.line_number == 0
    assert parse_statement(text="X", line_number=12).warnings == ["Line 12: text outside any statement ignored"]
    assert parse_statement("X").warnings == ["Line 0: text outside any statement ignored"]


def test_each_call_gives_new_containers():
    first = parse_statement("//D DD DISP=(OLD,KEEP)", 1)
    second = parse_statement("//D DD DISP=(OLD,KEEP)", 1)
    assert first is not second
    first.parameters["DISP"] = "SHR"
    assert second.parameters["DISP"] == ["OLD", "KEEP"]


@settings(max_examples=400, deadline=None)
@given(
    st.text(alphabet=st.sampled_from(list("/*' (),=ADJOBEXCdx.\t\u3000\u0131\u00df")), max_size=40),
    st.integers(min_value=-5, max_value=10**6),
)
def test_never_raises_for_text(text, line):
    for candidate in (text, "//" + text, "/*" + text):
        stmt = parse_statement(candidate, line)
        assert stmt.type in KNOWN_TYPES
        assert all(w.startswith(f"Line {line}: ") for w in stmt.warnings)
        reserved = {k for k in stmt.parameters if k.startswith("_") and not k.startswith("_pos")}
        assert reserved <= {"_raw", "_statement_type", "_cond"}


@given(st.text(max_size=60))
def test_never_raises_for_any_text(text):
    assert parse_statement("//S EXEC " + text, 1).type == "EXEC"
