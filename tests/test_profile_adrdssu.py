"""tolvane.program_profiles.adrdssu: commands and INCLUDE lists of ADRDSSU control text."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.adrdssu import _COMMANDS, _RE_COMMAND, _RE_DATASET_INCLUDE, ADRDSSUProfile
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile


def step_with_sysin(text, name="DSS"):
    step = Step(name=name, program="ADRDSSU")
    if text is not None:
        step.add_dd(DDStatement(name="SYSIN", inline_data=text))
    return step


def notes_of(text):
    return ADRDSSUProfile().analyze(step_with_sysin(text)).notes


def test_class_and_module_constants():
    assert issubclass(ADRDSSUProfile, ProgramProfile)
    assert ADRDSSUProfile.program_names == frozenset({"ADRDSSU"})
    assert _COMMANDS == ("DUMP", "RESTORE", "COPY", "RELEASE", "COMPRESS", "DEFRAG", "CONVERTV", "PRINT")
    assert _RE_COMMAND.pattern == r"^\s*(DUMP|RESTORE|COPY|RELEASE|COMPRESS|DEFRAG|CONVERTV|PRINT)\b"
    assert _RE_DATASET_INCLUDE.pattern == r"DATASET\s*\(\s*INCLUDE\s*\(\s*([^)]*)\)"
    modes = re.IGNORECASE | re.MULTILINE | re.DOTALL | re.VERBOSE
    assert _RE_COMMAND.flags & modes == re.IGNORECASE | re.MULTILINE
    assert _RE_DATASET_INCLUDE.flags & modes == re.IGNORECASE


@pytest.mark.parametrize(
    ("text", "note"),
    [
        ("DUMP DATASET(INCLUDE(PROD.**)) OUTDDNAME(TAPE)", "DUMP DATASET(INCLUDE(PROD.**))"),
        ("copy dataset(include(a.b, c.d))", "COPY DATASET(INCLUDE(a.b, c.d))"),
        ("DUMP DATASET( INCLUDE( A.B,C.D ) )", "DUMP DATASET(INCLUDE(A.B,C.D))"),
        ("RESTORE INDDNAME(TAPE)", "RESTORE"),
        ("RELEASE DATASET(INCLUDE())", "RELEASE DATASET(INCLUDE())"),
        ("DEFRAG DS(INCL(A.B))", "DEFRAG"),
        ("  ConvertV SMS", "CONVERTV"),
        ("PRINT DATASET(INCLUDE(SYS1.X))", "PRINT DATASET(INCLUDE(SYS1.X))"),
    ],
)
def test_single_command_notes(text, note):
    analysis = ADRDSSUProfile().analyze(step_with_sysin(text))
    assert analysis.notes == [note]
    assert analysis.summary == "ADRDSSU: 1 command(s)"
    assert analysis.raw_control == text


@pytest.mark.parametrize(
    "text",
    [
        "DUMPX DATASET(INCLUDE(A))",  # keyword must be a whole word
        "LABEL DUMP DATASET(INCLUDE(A))",  # keyword must be the first word of its line
        "* comment only",
        "DUMP_ALL",
    ],
)
def test_text_without_commands(text):
    analysis = ADRDSSUProfile().analyze(step_with_sysin(text))
    assert analysis.notes == []
    assert analysis.summary == "ADRDSSU with no recognised commands"
    assert analysis.raw_control == text


@pytest.mark.parametrize("sysin", [None, ""])
def test_step_without_control_text(sysin):
    step = Step(program="IEFBR14")
    if sysin is not None:
        step.add_dd(DDStatement(name="SYSIN", inline_data=sysin))
    analysis = ADRDSSUProfile().analyze(step)
    assert analysis == ProgramAnalysis(
        program="ADRDSSU",
        step_name="",
        summary="ADRDSSU with no recognised commands",
        dataset_events=[],
        notes=[],
        raw_control=None,
    )


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        # operand on a continuation line below the command keyword
        ("DUMP -\n  DATASET(INCLUDE(A.B)) -\n  OUTDD(T)", ["DUMP DATASET(INCLUDE(A.B))"]),
        # list over two lines: names joined by one blank, the continuation mark kept as a word
        ("DUMP DATASET(INCLUDE(A.B, -\n   C.D)) OUTDD(T)", ["DUMP DATASET(INCLUDE(A.B, - C.D))"]),
        # an operand line that starts with a command keyword is a command of its own
        (
            "DUMP OUTDD(T) -\n COMPRESS -\n DATASET(INCLUDE(A.B))",
            ["DUMP", "COMPRESS DATASET(INCLUDE(A.B))"],
        ),
        # only the first INCLUDE list of a segment gives names
        ("COPY DATASET(INCLUDE(A.B)) DATASET(INCLUDE(C.D))", ["COPY DATASET(INCLUDE(A.B))"]),
        # an operand on a later command's line belongs to that command only
        ("DUMP OUTDD(T)\nRESTORE DATASET(INCLUDE(X.Y))", ["DUMP", "RESTORE DATASET(INCLUDE(X.Y))"]),
        # notes in text order, repeats kept, blank lines between commands
        ("\n\n  copy\n\n\nDUMP\n   copy", ["COPY", "DUMP", "COPY"]),
        # an unclosed list gives no names
        ("DUMP DATASET(INCLUDE(A.B\nRESTORE", ["DUMP", "RESTORE"]),
        # the list ends at the first ')' of the segment, wherever it is
        ("DUMP DATASET(INCLUDE(A.B\n  C.D(E)", ["DUMP DATASET(INCLUDE(A.B C.D(E))"]),
    ],
)
def test_command_segments(text, notes):
    analysis = ADRDSSUProfile().analyze(step_with_sysin(text))
    assert analysis.notes == notes
    assert analysis.summary == f"ADRDSSU: {len(notes)} command(s)"


def test_parsed_job_step():
    job = parse_jcl(
        "//BACKUP   JOB (ACCT),'DSS'\n"
        "//DUMP1    EXEC PGM=ADRDSSU\n"
        "//TAPE     DD DSN=BKUP.FILE,DISP=(NEW,CATLG)\n"
        "//SYSIN    DD *\n"
        "  DUMP DATASET(INCLUDE(PROD.PAYROLL.**, -\n"
        "                       PROD.LEDGER.*)) -\n"
        "       OUTDDNAME(TAPE) COMPRESS\n"
        "/*\n",
        enable_external_procs=False,
    )
    step = job.steps[0]
    analysis = ADRDSSUProfile().analyze(step)
    assert analysis.program == "ADRDSSU"
    assert analysis.step_name == "DUMP1"
    assert analysis.notes == ["DUMP DATASET(INCLUDE(PROD.PAYROLL.**, - PROD.LEDGER.*))"]
    assert analysis.dataset_events == []
    assert analysis.invoked_programs == []
    assert analysis.raw_control == step.get_dd("SYSIN").inline_data


def test_results_are_new_each_call_and_step_unchanged():
    step = step_with_sysin("DUMP DATASET(INCLUDE(A))")
    profile = ADRDSSUProfile()
    first = profile.analyze(step=step)
    first.notes.append("x")
    second = profile.analyze(step)
    assert second.notes == ["DUMP DATASET(INCLUDE(A))"]
    assert first.dataset_events is not second.dataset_events
    assert step.get_dd("SYSIN").inline_data == "DUMP DATASET(INCLUDE(A))"
    assert len(step.dd_statements) == 1


def test_registry_finds_the_profile(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("adrdssu",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile(" adrdssu "), ADRDSSUProfile)
    analysis = registry.analyze_step(step_with_sysin("RESTORE"))
    assert analysis.notes == ["RESTORE"]


def test_long_runs_of_blank_lines_and_unclosed_lists_stay_fast():
    # A scan that retried every line start of a blank run, or searched to the
    # end of the text for every unclosed list, would not finish in a test run.
    blank = "\n \n" * 300_000 + "DUMP DATASET(INCLUDE(A))"
    assert notes_of(blank) == ["DUMP DATASET(INCLUDE(A))"]
    unclosed = "DUMP " + "DATASET(INCLUDE(A " * 300_000
    assert notes_of(unclosed) == ["DUMP"]


def reference_notes(text):
    matches = list(_RE_COMMAND.finditer(text))
    notes = []
    for i, match in enumerate(matches):
        end = matches[i + 1].start() if i + 1 < len(matches) else len(text)
        found = _RE_DATASET_INCLUDE.search(text[match.end() : end])
        command = match.group(1).upper()
        notes.append(f"{command} DATASET(INCLUDE({' '.join(found.group(1).split())}))" if found else command)
    return notes


TOKENS = st.sampled_from(
    ["DUMP", "dump", "Copy", "PRINT", "DUMPX", "DATASET", "dataset", "INCLUDE", "include", "(", ")", "DS"]
    + ["DATASET(INCLUDE(", "dataset ( include (", "))"]
    + [" ", "  ", "\n", "\t", "\x1c", "\u00a0", "A.B", "c.d", ",", "-", "X"]
)


@settings(max_examples=300, deadline=None)
@given(st.lists(TOKENS, max_size=40).map("".join))
def test_agrees_with_the_python_patterns(text):
    assert notes_of(text) == reference_notes(text)
