import re
import time

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles import _invoked, ikjeft01
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.ikjeft01 import IKJEFT01Profile


def tso_step(systsin=None, sysin=None, *, program="IKJEFT01", name="TSO"):
    dds = []
    if systsin is not None:
        dds.append(DDStatement(name="SYSTSIN", inline_data=systsin))
    if sysin is not None:
        dds.append(DDStatement(name="SYSIN", inline_data=sysin))
    return Step(name=name, program=program, dd_statements=dds)


def test_module_surface():
    assert IKJEFT01Profile.program_names == frozenset({"IKJEFT01", "IKJEFT1A", "IKJEFT1B"})
    assert issubclass(IKJEFT01Profile, ProgramProfile)
    assert isinstance(IKJEFT01Profile(), ProgramProfile)
    assert ikjeft01.collect_control_text is _invoked.collect_control_text
    assert ikjeft01.invoked_and_sql_notes is _invoked.invoked_and_sql_notes
    assert ikjeft01._RE_DSN.pattern == r"\bDSN\s+SYSTEM\s*\(\s*([A-Z0-9]+)\s*\)"
    assert ikjeft01._RE_BIND.pattern == r"\bBIND\s+(?:PACKAGE|PLAN)\b"
    for pattern in (ikjeft01._RE_DSN, ikjeft01._RE_BIND):
        assert pattern.flags & re.IGNORECASE
        assert not pattern.flags & re.MULTILINE


@pytest.mark.parametrize(
    "systsin, sysin, program, notes, invoked",
    [
        (
            "  DSN SYSTEM(db2p)\n  RUN PROGRAM(MYPGM) PLAN(MYPLAN)\n  END",
            None,
            "IKJEFT01",
            ["DSN SYSTEM(DB2P)", "RUN PROGRAM(MYPGM)"],
            ["MYPGM"],
        ),
        (
            "DSN SYSTEM(DB2A)\nEND\nDSN SYSTEM(DB2B)\nEND\nDSN SYSTEM(db2a)\nEND",
            None,
            "IKJEFT1A",
            ["DSN SYSTEM(DB2A)", "DSN SYSTEM(DB2B)", "DSN SYSTEM(DB2A)"],
            [],
        ),
        # A bind before the connection is still reported after it, once; a
        # bind that begins its line is SQL of the utility category as well.
        (
            "BIND PACKAGE(COLL) MEMBER(M1)\nDSN SYSTEM(DB2P)\nBIND PLAN(PL) PKLIST(COLL.*)\nBIND PACKAGE(C2)\nEND",
            None,
            "IKJEFT01",
            ["DSN SYSTEM(DB2P)", "BIND PACKAGE/PLAN", "embedded SQL: UTILITY"],
            [],
        ),
        # REBIND is SQL of the utility category, but no bind command.
        (
            "DSN SYSTEM(DB2P)\nREBIND PACKAGE(COLL.PKG)\nEND",
            None,
            "IKJEFT01",
            ["DSN SYSTEM(DB2P)", "embedded SQL: UTILITY"],
            [],
        ),
        ("DSN   SYSTEM (  db2p  )\nEND", None, "IKJEFT01", ["DSN SYSTEM(DB2P)"], []),
        ("DSN\tSYSTEM\n(\nDB2P\n)", None, "IKJEFT01", ["DSN SYSTEM(DB2P)"], []),
        ("DSN SYSTEM(DB#1)\nDSN SYSTEM(DB-1)\nDSN SYSTEM()\nEND", None, "IKJEFT01", [], []),
        ("XDSN SYSTEM(DB2P)\nDSNSYSTEM(DB2Q)\nDSN SYSTEMS(DB2R)", None, "IKJEFT01", [], []),
        ("DSN SYSTEM(DB2P) -\n  RETRY(3)\nX BIND PLANX\nXBIND PLAN", None, "IKJEFT01", ["DSN SYSTEM(DB2P)"], []),
        (None, "SELECT A FROM T;\nINSERT INTO T VALUES (1);", "IKJEFT1B", ["embedded SQL: DML"], []),
        # Programs in both texts, SYSTSIN first; notes gathered pattern by
        # pattern, not in text order.
        (
            "PROFILE PREFIX(USER)\nDSN SYSTEM(DB2T)\nRUN PROGRAM(PGMA) PLAN(PA)\nCALL 'HLQ.LOAD(PGMB)' 'X'\nEND",
            "bind plan(p2)\nRUN PROGRAM(pgma)\nCALL *(PGMC)",
            "IKJEFT01",
            [
                "DSN SYSTEM(DB2T)",
                "BIND PACKAGE/PLAN",
                "RUN PROGRAM(PGMA)",
                "CALL(PGMB)",
                "CALL(PGMC)",
                "embedded SQL: UTILITY",
            ],
            ["PGMA", "PGMB", "PGMC"],
        ),
    ],
)
def test_analyze_notes_summary_and_programs(systsin, sysin, program, notes, invoked):
    step = tso_step(systsin, sysin, program=program)
    result = IKJEFT01Profile().analyze(step)
    combined = "\n".join(t for t in (systsin, sysin) if t)
    assert result == ProgramAnalysis(
        program=program,
        step_name="TSO",
        summary=f"{program}: {len(notes)} TSO/DSN commands" if notes else f"{program} with no recognised TSO commands",
        dataset_events=[],
        notes=notes,
        raw_control=combined or None,
        invoked_programs=invoked,
    )


@pytest.mark.parametrize(
    "step, program, step_name, summary, raw_control",
    [
        (tso_step(), "IKJEFT01", "TSO", "IKJEFT01 with no recognised TSO commands", None),
        (tso_step("", ""), "IKJEFT01", "TSO", "IKJEFT01 with no recognised TSO commands", None),
        (tso_step("PROFILE NOPREFIX\nLISTCAT"), "IKJEFT01", "TSO", "IKJEFT01 with no recognised TSO commands",
         "PROFILE NOPREFIX\nLISTCAT"),
        (tso_step(program=None, name=None), "IKJEFT01", "", "IKJEFT01 with no recognised TSO commands", None),
        (tso_step("DSN SYSTEM(X)", program="", name=""), "IKJEFT01", "", "IKJEFT01: 1 TSO/DSN commands",
         "DSN SYSTEM(X)"),
        (tso_step("DSN SYSTEM(X)", program=None), "IKJEFT01", "TSO", "IKJEFT01: 1 TSO/DSN commands", "DSN SYSTEM(X)"),
        (tso_step("DSN SYSTEM(X)", program="ikjeft1b"), "ikjeft1b", "TSO", "ikjeft1b: 1 TSO/DSN commands",
         "DSN SYSTEM(X)"),
        (Step(name="S", program="IKJEFT01", dd_statements=[DDStatement(name="SYSTSIN", dataset_name="A.CMDS")]),
         "IKJEFT01", "S", "IKJEFT01 with no recognised TSO commands", None),
    ],
)
def test_program_step_name_and_empty_control(step, program, step_name, summary, raw_control):
    result = IKJEFT01Profile().analyze(step=step)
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
        "//BINDJOB  JOB (ACCT),'BIND',CLASS=A\n"
        "//BIND     EXEC PGM=IKJEFT1B\n"
        "//SYSTSPRT DD SYSOUT=*\n"
        "//SYSTSIN  DD *\n"
        "  DSN SYSTEM(dsnp)\n"
        "  BIND PACKAGE(COLL) MEMBER(PAYROLL) ACTION(REPLACE)\n"
        "  RUN PROGRAM(PAYROLL) PLAN(PAYPLAN)\n"
        "  END\n"
        "/*\n"
    )
    step = parse_jcl(jcl, enable_external_procs=False).steps[0]
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("ikjeft01",))
    monkeypatch.setattr(registry, "_table", None)
    profile = registry.get_profile("ikjeft1b")
    assert type(profile) is IKJEFT01Profile
    result = registry.analyze_step(step)
    assert result.program == "IKJEFT1B"
    assert result.step_name == "BIND"
    assert result.notes == [
        "DSN SYSTEM(DSNP)",
        "BIND PACKAGE/PLAN",
        "RUN PROGRAM(PAYROLL)",
        "embedded SQL: UTILITY",
    ]
    assert result.summary == "IKJEFT1B: 4 TSO/DSN commands"
    assert result.invoked_programs == ["PAYROLL"]
    assert result.raw_control == step.get_dd("SYSTSIN").inline_data


def test_results_are_fresh_and_step_is_unchanged():
    step = tso_step("DSN SYSTEM(A)\nRUN PROGRAM(P)", "SELECT 1 FROM T")
    profile = IKJEFT01Profile()
    first = profile.analyze(step)
    first.notes.append("extra")
    first.invoked_programs.append("X")
    first.dataset_events.append(None)
    second = profile.analyze(step)
    assert second.notes == ["DSN SYSTEM(A)", "RUN PROGRAM(P)", "embedded SQL: DML"]
    assert second.invoked_programs == ["P"]
    assert second.dataset_events == []
    assert [(dd.name, dd.inline_data) for dd in step.dd_statements] == [
        ("SYSTSIN", "DSN SYSTEM(A)\nRUN PROGRAM(P)"),
        ("SYSIN", "SELECT 1 FROM T"),
    ]


def test_analyze_needs_a_step():
    with pytest.raises(TypeError):
        IKJEFT01Profile().analyze(None)
    with pytest.raises(TypeError):
        IKJEFT01Profile().analyze("DSN SYSTEM(A)")


def reference_analysis(step):
    """The profile's reading written with Python's own `re`."""
    combined = _invoked.collect_control_text(step)
    notes = [f"DSN SYSTEM({m.group(1).upper()})" for m in ikjeft01._RE_DSN.finditer(combined)]
    if ikjeft01._RE_BIND.search(combined):
        notes.append("BIND PACKAGE/PLAN")
    invoked, control_notes = _invoked.invoked_and_sql_notes(combined)
    notes.extend(control_notes)
    program = step.program or "IKJEFT01"
    summary = f"{program}: {len(notes)} TSO/DSN commands" if notes else f"{program} with no recognised TSO commands"
    return ProgramAnalysis(
        program=program,
        step_name=step.name or "",
        summary=summary,
        dataset_events=[],
        notes=notes,
        raw_control=combined or None,
        invoked_programs=[p.name for p in invoked],
    )


TOKENS = st.sampled_from(
    ["DSN", "dsn", "SYSTEM", "system", "BIND", "bind", "REBIND", "PACKAGE", "PLAN", "planx", "RUN PROGRAM", "(",
     ")", " ", "\n", "\t", "\x1c", "DB2P", "a1", "#", "_", "-", "\u0130", "\u0131", "\u017f", "\u212a", "\u00e9",
     "B\u0131ND", "PAC\u212aAGE", "\u017fY\u017fTEM", "SELECT", "CALL"]
)


@settings(max_examples=400, deadline=None)
@given(st.lists(TOKENS, max_size=14), st.lists(TOKENS, max_size=6))
@example(["DSN", " ", "SYSTEM", "(", "\u0131", "\u017f", "\u212a", ")", "\n", "B\u0131ND", " ", "PLAN"], [])
@example(["DSN", " ", "SYSTEM", "(", "\u0130", ")"], ["BIND", " ", "PAC\u212aAGE"])
def test_analyze_matches_python_re_reading(systsin, sysin):
    step = tso_step("".join(systsin), "".join(sysin))
    assert IKJEFT01Profile().analyze(step) == reference_analysis(step)


def test_large_control_text_is_linear():
    text = "  DSN SYSTEM(DB2P)\n  RUN PROGRAM(PGM) PLAN(P)\n  END\n" * 20000
    text += "DSN SYSTEM(" + "A" * (1 << 20)  # a parenthesis that never closes
    start = time.perf_counter()
    result = IKJEFT01Profile().analyze(tso_step(text))
    elapsed = time.perf_counter() - start
    assert len(result.notes) == 20001
    assert result.notes[-1] == "RUN PROGRAM(PGM)"
    assert result.summary == "IKJEFT01: 20001 TSO/DSN commands"
    assert elapsed < 2.0
