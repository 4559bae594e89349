import re
import time

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from tolvane import query_scan
from tolvane.model import ConditionalBlock, DDStatement, Job, Step
from tolvane.query_scan import (
    DB2_PROGRAMS,
    SQLDetectionResult,
    detect_sql_in_dd,
    detect_sql_in_job,
    detect_sql_in_step,
    detect_sql_in_text,
    is_db2_program,
)

KEYWORDS = [
    ("SELECT", "DML"),
    ("INSERT", "DML"),
    ("UPDATE", "DML"),
    ("DELETE", "DML"),
    ("MERGE", "DML"),
    ("CREATE", "DDL"),
    ("ALTER", "DDL"),
    ("DROP", "DDL"),
    ("TRUNCATE", "DDL"),
    ("RENAME", "DDL"),
    ("COMMENT", "DDL"),
    ("GRANT", "DCL"),
    ("REVOKE", "DCL"),
    ("BIND", "UTILITY"),
    ("REBIND", "UTILITY"),
    ("EXPLAIN", "UTILITY"),
    ("EXEC SQL", "EMBEDDED"),
]


def test_tables():
    assert query_scan._SQL_STATEMENT_PATTERNS == KEYWORDS
    assert query_scan._KW_CATEGORY == dict(KEYWORDS)
    assert list(query_scan._KW_CATEGORY) == [k for k, _ in KEYWORDS]
    assert query_scan._SQL_KW_RE.pattern == "^\\s*(" + "|".join(re.escape(k) for k, _ in KEYWORDS) + ")\\b"
    assert query_scan._SQL_KW_RE.flags & re.IGNORECASE
    assert DB2_PROGRAMS == frozenset(
        {"DSNTEP2", "DSNTEP4", "DSNTIAD", "IKJEFT01", "IKJEFT1A", "IKJEFT1B", "DSNUPROC", "DSNUTILB", "DSNTEP"}
    )
    assert isinstance(DB2_PROGRAMS, frozenset)


@pytest.mark.parametrize("keyword, category", KEYWORDS)
def test_each_keyword_in_any_case(keyword, category):
    assert detect_sql_in_text(f"  {keyword.lower()} rest of it") == [(keyword, category)]
    assert detect_sql_in_text(f"{keyword};") == [(keyword, category)]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("  select * from t where a = 1", [("SELECT", "DML")]),
        ("exec sql include sqlca end-exec", [("EXEC SQL", "EMBEDDED")]),
        ("REBIND PLAN(ABC)", [("REBIND", "UTILITY")]),
        ("EXEC  SQL", []),
        ("EXEC\tSQL", []),
        ("SELECTED", []),
        ("UPDATE_X", []),
        ("EXECUTE", []),
        ("SELECT1", []),
        ("DELETE;", [("DELETE", "DML")]),
        ("SELECT*", [("SELECT", "DML")]),
        ("-- SELECT", []),
        ("   --SELECT", []),
        ("/* SELECT */", []),
        ("/*\nSELECT 1", [("SELECT", "DML")]),
        ("X SELECT Y", []),
        ("INSERT A\nINSERT B\nINSERT C", [("INSERT", "DML")] * 3),
        ("SELECT 1\n\n   \nDROP T", [("SELECT", "DML"), ("DROP", "DDL")]),
        ("SELECT 1\r\nDROP T\r\n", [("SELECT", "DML"), ("DROP", "DDL")]),
        ("SELECT 1\rDROP T\r", [("SELECT", "DML"), ("DROP", "DDL")]),
        (
            "SELECT 1\x85DROP T\u2028GRANT\x1cBIND",
            [("SELECT", "DML"), ("DROP", "DDL"), ("GRANT", "DCL"), ("BIND", "UTILITY")],
        ),
        ("", []),
        ("\n \n\t\n", []),
        ("\u00a0SELECT\u3000", [("SELECT", "DML")]),
        ("\u017felect x", [("SELECT", "DML")]),
        ("\u0131nsert x", [("INSERT", "DML")]),
        ("SELECT\u00e9", []),
        ("REBIND\u0301", [("REBIND", "UTILITY")]),
    ],
)
def test_detect_sql_in_text(text, expected):
    assert detect_sql_in_text(text) == expected
    assert detect_sql_in_text(text=text) == expected


@pytest.mark.parametrize("text", ["\u0130NSERT x", "REVO\u212aE ALL"])
def test_keyword_with_no_category_of_its_own_is_skipped(text):
    # Matched only by case folding; its upper case is no table keyword.
    assert query_scan._SQL_KW_RE.match(text)
    assert text.split()[0].upper() not in query_scan._KW_CATEGORY
    assert detect_sql_in_text(text) == []


def reference(text):
    out = []
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line.startswith("--"):
            continue
        m = query_scan._SQL_KW_RE.match(line)
        if m and m.group(1).upper() in query_scan._KW_CATEGORY:
            out.append((m.group(1).upper(), query_scan._KW_CATEGORY[m.group(1).upper()]))
    return out


WORDS = st.sampled_from(
    ["select", "SELECT", "exec sql", "EXEC  SQL", "insert", "drop", "--", "/*", "x", "_", "1", ";", "*", "\u017f",
     "\u0131", "\u0130", "\u212a", "\u00e9", "\u0301", "\u00b2", "\u2160"]
)
SEPS = st.sampled_from([" ", "\t", "\n", "\r", "\r\n", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x1f", "\x85", "\u2028",
                        "\u2029", "\u00a0", ""])


@settings(max_examples=400, deadline=None)
@given(st.lists(st.tuples(SEPS, WORDS), max_size=12))
@example([("", "\u0131nsert"), ("\n", "RE\u212aVOKE")])
def test_matches_python_re_reading(parts):
    text = "".join(sep + word for sep, word in parts)
    assert detect_sql_in_text(text) == reference(text)


@pytest.mark.parametrize("bad", [None, b"SELECT", 1])
def test_text_must_be_str(bad):
    with pytest.raises(TypeError):
        detect_sql_in_text(bad)


@pytest.mark.parametrize(
    "name, expected",
    [
        ("DSNTIAD", True),
        ("dsntiad", True),
        ("DSNTEP", True),
        ("DsnTep4", True),
        ("ikjeft1a", True),
        ("DSNUTILB", True),
        ("DSNTEP3", False),
        ("DSNTIADX", False),
        (" DSNTIAD", False),
        ("IEFBR14", False),
        ("", False),
        (None, False),
    ],
)
def test_is_db2_program(name, expected):
    assert is_db2_program(name) is expected
    assert is_db2_program(program_name=name) is expected


@pytest.mark.parametrize("data", [None, ""])
def test_dd_without_in_stream_data(data):
    dd = DDStatement(name="SYSIN", dataset_name="SELECT.FROM", inline_data=data)
    assert detect_sql_in_dd(dd) == []


def test_dd_scans_its_in_stream_data_only():
    dd = DDStatement(name="SYSIN", inline_data="SELECT 1\nGRANT X")
    assert detect_sql_in_dd(dd) == [("SELECT", "DML"), ("GRANT", "DCL")]
    assert detect_sql_in_dd(dd=dd) == detect_sql_in_dd(dd)


def test_step_results_in_dd_then_line_order():
    step = Step(
        name="S1",
        program="MyProg",
        parameters={"PARM": "SELECT X"},
        dd_statements=[
            DDStatement(name="SYSIN", inline_data="DROP TABLE T;\nselect 1"),
            DDStatement(name=None, inline_data="INSERT INTO T"),
            DDStatement(name="EMPTY", inline_data=""),
            DDStatement(name="OTHER", inline_data="CREATE TABLE U"),
        ],
    )
    result = detect_sql_in_step(step)
    assert result == SQLDetectionResult(
        step_name="S1",
        program="MyProg",
        is_db2_program=False,
        sql_statements=[
            ("DROP", "DDL", "SYSIN"),
            ("SELECT", "DML", "SYSIN"),
            ("INSERT", "DML", None),
            ("CREATE", "DDL", "OTHER"),
        ],
    )
    assert result.has_sql is True
    assert result.sql_categories == frozenset({"DDL", "DML"})


def test_db2_step_without_sql_lines():
    result = detect_sql_in_step(Step(name="S", program="ikjeft01"))
    assert result.is_db2_program is True
    assert result.program == "ikjeft01"
    assert result.sql_statements == []
    assert result.has_sql is True
    assert result.sql_categories == frozenset()


@pytest.mark.parametrize("program, db2", [("DSNTEP", True), (None, False), ("IEBGENER", False)])
def test_step_program_decides_db2(program, db2):
    result = detect_sql_in_step(step=Step(name="S", program=program))
    assert result.is_db2_program is db2
    assert result.has_sql is db2


def test_categories_are_distinct():
    data = "SELECT 1\nINSERT A\nINSERT B"
    step = Step(name="S", program="P", dd_statements=[DDStatement(name="IN", inline_data=data)])
    result = detect_sql_in_step(step)
    assert len(result.sql_statements) == 3
    assert result.sql_categories == frozenset({"DML"})


def test_record_behaves_as_a_mutable_dataclass():
    result = SQLDetectionResult()
    assert (result.step_name, result.program, result.is_db2_program, result.sql_statements) == (None, None, False, [])
    assert result.has_sql is False
    assert SQLDetectionResult().sql_statements is not SQLDetectionResult().sql_statements
    result.sql_statements.append(("GRANT", "DCL", "SYSIN"))
    assert result.has_sql is True
    assert result.sql_categories == frozenset({"DCL"})
    result.sql_statements.clear()
    result.is_db2_program = True
    assert result.has_sql is True
    assert result.sql_categories == frozenset()
    assert repr(SQLDetectionResult(step_name="S", sql_statements=[("SELECT", "DML", None)])) == (
        "SQLDetectionResult(step_name='S', program=None, is_db2_program=False, "
        "sql_statements=[('SELECT', 'DML', None)])"
    )
    assert SQLDetectionResult(step_name="A") != SQLDetectionResult(step_name="B")
    assert SQLDetectionResult.__hash__ is None


def test_results_are_new_on_every_call():
    step = Step(name="S", program="P", dd_statements=[DDStatement(name="IN", inline_data="SELECT 1")])
    first = detect_sql_in_step(step)
    first.sql_statements.append(("X", "Y", "Z"))
    assert detect_sql_in_step(step).sql_statements == [("SELECT", "DML", "IN")]


def test_job_keeps_steps_with_sql_in_execution_order():
    block = ConditionalBlock(condition="RC = 0")
    then_dd = DDStatement(name="SYSIN", inline_data="UPDATE T")
    block.add_then_step(Step(name="THEN1", program="PGM1", dd_statements=[then_dd]))
    block.add_else_step(Step(name="ELSE1", program="dsntep2"))
    job = Job(name="J")
    job.add_step(Step(name="PLAIN", program="IEFBR14", dd_statements=[DDStatement(name="SYSIN", inline_data="COPY X")]))
    job.add_step(block)
    job.add_step(Step(name="LAST", program="PGM2", dd_statements=[DDStatement(name="IN", inline_data="MERGE INTO T")]))
    results = detect_sql_in_job(job)
    assert [r.step_name for r in results] == ["THEN1", "ELSE1", "LAST"]
    assert results[0].sql_statements == [("UPDATE", "DML", "SYSIN")]
    assert results[1].is_db2_program is True
    assert detect_sql_in_job(job=Job(name="EMPTY")) == []


@pytest.mark.parametrize("function", [detect_sql_in_dd, detect_sql_in_step, detect_sql_in_job])
def test_model_arguments_are_required(function):
    with pytest.raises(TypeError):
        function(None)


def test_large_in_stream_data_is_fast():
    line = "  SELECT COL1, COL2 FROM TABLE1 WHERE X = 1\n"
    data = line * ((1 << 20) // len(line))
    step = Step(name="S", program="P", dd_statements=[DDStatement(name="SYSIN", inline_data=data)])
    start = time.perf_counter()
    result = detect_sql_in_step(step)
    elapsed = time.perf_counter() - start
    assert len(result.sql_statements) == data.count("\n")
    assert elapsed < 2.0
