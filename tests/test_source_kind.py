import enum
import io
import logging

import pytest

from tolvane import source_kind
from tolvane.source_kind import (
    FileType,
    detect_file_type,
    detect_file_type_from_content,
    is_jcl_file,
    is_proc_file,
)


def test_file_type_is_a_string_valued_enum():
    assert issubclass(FileType, enum.Enum)
    assert [(m.name, m.value) for m in FileType] == [("JCL", "JCL"), ("PROC", "PROC"), ("UNKNOWN", "UNKNOWN")]
    assert FileType("PROC") is FileType.PROC
    assert FileType.JCL != "JCL"


@pytest.mark.parametrize(
    "line, word",
    [
        ("// SET X=1", "SET"),
        ("//IF(RC=0) THEN", "IF"),
        ("//  ENDIF", "ENDIF"),
        ("//SETUP EXEC PGM=X", "SET"),
        ("//PENDJOB JOB", "PEND"),
        ("//MYJOB JOB CLASS=A", "JOB"),
        ("//myjob job", "JOB"),
        ("//S1 EXECX PGM=X", "EXEC"),
        ("//S1 PROC1", "PROC"),
        ("// EXEC PGM=X", None),
        ("// EXEC PROC1", "PROC"),
        ("// EXEC JOBSTEP", "JOB"),
        ("//JOB", "JOB"),
        ("//job", "JOB"),
        ("//MYNAME", None),
        ("//", None),
        ("/*JOBPARM", None),
        ("  //S1 EXEC PGM=X  ", "EXEC"),
    ],
)
def test_statement_word_of_one_line(line, word):
    assert source_kind._extract_statement_type(line) == word
    assert source_kind._extract_statement_type(line=line) == word


@pytest.mark.parametrize(
    "content, expected",
    [
        ("//MYJOB JOB CLASS=A\n", FileType.JCL),
        ("//MYPROC PROC\n//PEND\n", FileType.PROC),
        ("//myjob job class=a\n", FileType.JCL),
        ("", FileType.UNKNOWN),
        ("\n  \n\t\n", FileType.UNKNOWN),
        ("//* only\n//* comments\n", FileType.UNKNOWN),
        ("//* note\n// SET A=1\n//  JCLLIB ORDER=X\n// IF (RC=0) THEN\n//MYJOB JOB\n", FileType.JCL),
        ("/*JOBPARM S=*\ndata\n//MYJOB JOB\n", FileType.JCL),
        ("//STEP1 EXEC PGM=X\n//MYJOB JOB\n", FileType.PROC),
        ("//DD1 DD DSN=A\n", FileType.PROC),
        ("// PEND\n", FileType.PROC),
        ("//MYJOB JOB\r\n//S1 EXEC PGM=X\r\n", FileType.JCL),
        ("   //MYJOB JOB\n", FileType.JCL),
        ("//SETUP JOB\n//S1 EXEC PGM=X\n", FileType.PROC),
        ("//SETUP JOB\n", FileType.UNKNOWN),
        ("//PENDJOB JOB CLASS=A\n", FileType.PROC),
        ("//IFSTEP EXEC PGM=X\n//J JOB\n", FileType.JCL),
        ("// EXEC PGM=X\n//J JOB\n", FileType.JCL),
        ("// EXEC JOBSTEP\n//S1 EXEC PGM=X\n", FileType.JCL),
        ("//MYNAME\n//\n//J JOB\n", FileType.JCL),
    ],
)
def test_classification_of_texts(content, expected):
    assert detect_file_type_from_content(content) is expected
    assert detect_file_type(content) is expected
    assert is_jcl_file(content) is (expected is FileType.JCL)
    assert is_proc_file(content) is (expected is FileType.PROC)


def test_first_deciding_word():
    assert source_kind._find_first_statement_type("// SET A=1\n//S1 EXEC PGM=X\n") == "EXEC"
    assert source_kind._find_first_statement_type(content="//* x\n") is None


@pytest.mark.parametrize("make_source", [lambda p: p, str, lambda p: io.StringIO(p.read_text())])
def test_sources_of_every_kind_are_read(tmp_path, make_source):
    member = tmp_path / "member.jcl"
    member.write_text("//P1 PROC\n//S1 EXEC PGM=X\n// PEND\n")
    assert detect_file_type(make_source(member)) is FileType.PROC
    assert is_proc_file(source=make_source(member)) is True
    assert is_jcl_file(make_source(member)) is False


def test_missing_source_raises_and_the_tests_answer_false(caplog):
    with pytest.raises(ValueError, match="^Source cannot be None$"):
        detect_file_type(None)
    caplog.set_level(logging.DEBUG, logger="tolvane.source_kind")
    assert is_jcl_file(None) is False
    assert is_proc_file(None) is False
    records = [r for r in caplog.records if r.name == "tolvane.source_kind"]
    assert [(r.levelno, r.msg) for r in records] == [
        (logging.DEBUG, "is_jcl_file: could not detect file type: %s"),
        (logging.DEBUG, "is_proc_file: could not detect file type: %s"),
    ]
    assert [r.getMessage() for r in records] == [
        "is_jcl_file: could not detect file type: Source cannot be None",
        "is_proc_file: could not detect file type: Source cannot be None",
    ]


@pytest.mark.parametrize(
    "source, error",
    [
        (b"//J JOB\n", TypeError),
        (42, TypeError),
    ],
)
def test_unusable_sources(source, error, caplog):
    with pytest.raises(error):
        detect_file_type(source)
    caplog.set_level(logging.DEBUG, logger="tolvane.source_kind")
    assert is_jcl_file(source) is False
    assert is_proc_file(source) is False
    assert len([r for r in caplog.records if r.name == "tolvane.source_kind"]) == 2


def test_unreadable_path_raises_os_error_and_the_tests_answer_false(tmp_path, caplog):
    missing = tmp_path / "missing.jcl"
    with pytest.raises(FileNotFoundError):
        detect_file_type(missing)
    caplog.set_level(logging.DEBUG, logger="tolvane.source_kind")
    assert is_proc_file(missing) is False
    (record,) = [r for r in caplog.records if r.name == "tolvane.source_kind"]
    assert "missing.jcl" in record.getMessage()


def test_other_reader_failures_pass_through():
    class Exploding:
        def read(self):
            raise KeyError("boom")

    with pytest.raises(KeyError):
        is_jcl_file(Exploding())


def test_keyword_sets_are_fixed():
    assert source_kind._PREAMBLE_STATEMENTS == {"SET", "JCLLIB", "IF", "THEN", "ELSE", "ENDIF", "INCLUDE"}
    assert source_kind._NAMELESS_STATEMENTS == source_kind._PREAMBLE_STATEMENTS | {"PEND"}
    assert source_kind._KNOWN_TYPES == {
        "JOB", "EXEC", "DD", "PROC", "PEND", "JCLLIB", "INCLUDE", "SET", "IF", "THEN", "ELSE", "ENDIF",
    }
