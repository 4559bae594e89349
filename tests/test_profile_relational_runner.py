import time

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles import _invoked, relational_runner
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.relational_runner import RelationalRunnerProfile


def db2_step(sysin=None, systsin=None, *, program="DSNTEP2", name="SQL"):
    dds = []
    if systsin is not None:
        dds.append(DDStatement(name="SYSTSIN", inline_data=systsin))
    if sysin is not None:
        dds.append(DDStatement(name="SYSIN", inline_data=sysin))
    return Step(name=name, program=program, dd_statements=dds)


def test_module_surface():
    assert RelationalRunnerProfile.program_names == frozenset({"DSNTEP2", "DSNTEP4", "DSNTIAD"})
    assert issubclass(RelationalRunnerProfile, ProgramProfile)
    assert relational_runner.collect_control_text is _invoked.collect_control_text
    assert relational_runner.invoked_and_sql_notes is _invoked.invoked_and_sql_notes
    assert not [name for name in vars(relational_runner) if name.startswith("_RE_")]


@pytest.mark.parametrize(
    "sysin, systsin, program, notes, invoked",
    [
        (
            "CREATE TABLE PAY.EMP (ID INTEGER);\nGRANT SELECT ON PAY.EMP TO PUBLIC;",
            None,
            "DSNTIAD",
            ["embedded SQL: DCL, DDL"],
            [],
        ),
        ("SELECT * FROM PAY.EMP;", None, "DSNTEP4", ["embedded SQL: DML"], []),
        # Nothing of the TSO profile's own: connections and binds give no note.
        ("DSN SYSTEM(DB2P)\n  RUN PROGRAM(REPT01)", None, "DSNTEP2", ["RUN PROGRAM(REPT01)"], ["REPT01"]),
        (
            "CALL PROC(1);\nINSERT INTO T VALUES (2);",
            "RUN PROGRAM(pre)",
            "DSNTEP2",
            ["RUN PROGRAM(PRE)", "CALL(PROC)", "embedded SQL: DML"],
            ["PRE", "PROC"],
        ),
        ("-- comment only\n", None, "DSNTIAD", [], []),
    ],
)
def test_analyze_notes_summary_and_programs(sysin, systsin, program, notes, invoked):
    result = RelationalRunnerProfile().analyze(db2_step(sysin, systsin, program=program))
    combined = "\n".join(t for t in (systsin, sysin) if t)
    assert result == ProgramAnalysis(
        program=program,
        step_name="SQL",
        summary=f"{program}: {len(notes)} DB2 batch operations"
        if notes
        else f"{program} with no recognised SYSIN content",
        dataset_events=[],
        notes=notes,
        raw_control=combined,
        invoked_programs=invoked,
    )


@pytest.mark.parametrize(
    "step, program, step_name, summary, raw_control",
    [
        (db2_step(), "DSNTEP2", "SQL", "DSNTEP2 with no recognised SYSIN content", None),
        (db2_step("", program="DSNTIAD"), "DSNTIAD", "SQL", "DSNTIAD with no recognised SYSIN content", None),
        (db2_step(program=None, name=None), "DSNTEP2", "", "DSNTEP2 with no recognised SYSIN content", None),
        (db2_step("DROP TABLE T;", program="", name=""), "DSNTEP2", "", "DSNTEP2: 1 DB2 batch operations",
         "DROP TABLE T;"),
        (Step(name="S", program="DSNTEP4", dd_statements=[DDStatement(name="SYSIN", dataset_name="SQL.LIB(Q)")]),
         "DSNTEP4", "S", "DSNTEP4 with no recognised SYSIN content", None),
    ],
)
def test_program_step_name_and_empty_control(step, program, step_name, summary, raw_control):
    result = RelationalRunnerProfile().analyze(step=step)
    assert (result.program, result.step_name, result.summary, result.raw_control) == (
        program,
        step_name,
        summary,
        raw_control,
    )
    assert result.dataset_events == []
    if raw_control is None:
        assert result.notes == [] and result.invoked_programs == []


def test_parsed_job_and_registry(monkeypatch):
    jcl = (
        "//DDLJOB   JOB (ACCT),'DDL',CLASS=A\n"
        "//DDL      EXEC PGM=DSNTIAD,PARM='RC0'\n"
        "//SYSTSIN  DD *\n"
        "  DSN SYSTEM(DB2P)\n"
        "  RUN PROGRAM(DSNTIAD) PLAN(DSNTIA13) LIB('DB2P.RUNLIB.LOAD')\n"
        "  END\n"
        "/*\n"
        "//SYSIN    DD *\n"
        "  CREATE TABLESPACE TS1 IN DB1;\n"
        "  GRANT ALL ON TABLE T1 TO USER1;\n"
        "/*\n"
    )
    step = parse_jcl(jcl, enable_external_procs=False).steps[0]
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("relational_runner",))
    monkeypatch.setattr(registry, "_table", None)
    assert type(registry.get_profile("dsntiad")) is RelationalRunnerProfile
    result = registry.analyze_step(step)
    assert result.program == "DSNTIAD"
    assert result.step_name == "DDL"
    assert result.notes == ["RUN PROGRAM(DSNTIAD)", "embedded SQL: DCL, DDL"]
    assert result.summary == "DSNTIAD: 2 DB2 batch operations"
    assert result.invoked_programs == ["DSNTIAD"]
    assert result.raw_control == (
        step.get_dd("SYSTSIN").inline_data + "\n" + step.get_dd("SYSIN").inline_data
    )


def test_results_are_fresh():
    step = db2_step("RUN PROGRAM(P)\nSELECT 1 FROM T")
    profile = RelationalRunnerProfile()
    first = profile.analyze(step)
    first.notes.clear()
    first.invoked_programs.append("X")
    second = profile.analyze(step)
    assert second.notes == ["RUN PROGRAM(P)", "embedded SQL: DML"]
    assert second.invoked_programs == ["P"]
    assert step.get_dd("SYSIN").inline_data == "RUN PROGRAM(P)\nSELECT 1 FROM T"


def test_analyze_needs_a_step():
    with pytest.raises(TypeError):
        RelationalRunnerProfile().analyze(None)


TOKENS = st.sampled_from(
    ["RUN PROGRAM", "CALL", "(", ")", "'", " ", "\n", "PGM", "A.B", "SELECT", "GRANT", "CREATE", "EXEC SQL",
     "BIND", "DSN SYSTEM", "x", "\u0131"]
)


@settings(max_examples=300, deadline=None)
@given(st.lists(TOKENS, max_size=12), st.lists(TOKENS, max_size=6))
def test_analyze_reports_the_shared_reading(sysin, systsin):
    step = db2_step("".join(sysin), "".join(systsin), program="DSNTEP4")
    combined = _invoked.collect_control_text(step)
    invoked, notes = _invoked.invoked_and_sql_notes(combined)
    result = RelationalRunnerProfile().analyze(step)
    assert result.notes == notes
    assert result.invoked_programs == [p.name for p in invoked]
    assert result.raw_control == (combined or None)
    expected = f"DSNTEP4: {len(notes)} DB2 batch operations" if notes else "DSNTEP4 with no recognised SYSIN content"
    assert result.summary == expected


def test_large_control_text_is_linear():
    text = "  SELECT A FROM T;\n  RUN PROGRAM(PGM)\n" * 40000
    start = time.perf_counter()
    result = RelationalRunnerProfile().analyze(db2_step(text))
    elapsed = time.perf_counter() - start
    assert result.notes == ["RUN PROGRAM(PGM)", "embedded SQL: DML"]
    assert elapsed < 2.0
