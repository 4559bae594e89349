"""tolvane.program_profiles.sort: statements of the sort control text."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
import tolvane.program_profiles.sort as sort_module
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles.base import ProgramProfile
from tolvane.program_profiles.sort import SortProfile


def sort_step(text, *dds, program="SORT", name="SORT1"):
    step = Step(name=name, program=program)
    for dd in dds:
        step.add_dd(dd)
    if text is not None:
        step.add_dd(DDStatement(name="SYSIN", inline_data=text))
    return step


def test_worked_example_from_parsed_jcl():
    job = parse_jcl(
        "//J JOB\n"
        "//SORT1 EXEC PGM=SORT\n"
        "//SORTIN DD DSN=IN.DATA,DISP=SHR\n"
        "//SORTOUT DD DSN=OUT.DATA,DISP=(NEW,CATLG)\n"
        "//SYSIN DD *\n"
        "  SORT FIELDS=(1,8,CH,A)\n"
        "  INCLUDE COND=(10,2,CH,EQ,C'AB')\n"
        "  OUTREC FIELDS=(1,80)\n"
        "/*\n",
        enable_external_procs=False,
    )
    result = SortProfile().analyze(job.steps[0])
    assert result.notes == [
        "SORT FIELDS",
        "INCLUDE filter",
        "OUTREC reformat",
        "input: IN.DATA",
        "output: OUT.DATA",
    ]
    assert result.summary == "SORT: sort/merge with 5 control clauses"
    assert result.dataset_events == []
    assert result.program == "SORT"
    assert result.step_name == "SORT1"
    assert result.raw_control == "  SORT FIELDS=(1,8,CH,A)\n  INCLUDE COND=(10,2,CH,EQ,C'AB')\n  OUTREC FIELDS=(1,80)"
    assert result.invoked_programs == []


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        (" OUTREC FIELDS=(1,80)\n INCLUDE COND=(1,1,CH,EQ,C'X')\n SORT FIELDS=(1,8,CH,A)",
         ["SORT FIELDS", "INCLUDE filter", "OUTREC reformat"]),
        (" SORT FIELDS=COPY", ["SORT FIELDS"]),
        (" OPTION COPY", []),
        (" sort fields=(1,8,ch,a)", ["SORT FIELDS"]),
        (" SORT   FIELDS = (1,8,CH,A)", ["SORT FIELDS"]),
        (" SORT\n  FIELDS=(1,8,CH,A)", ["SORT FIELDS"]),
        (" SORT FIELDS (1,8,CH,A)", []),
        (" SORTFIELDS=(1,8,CH,A)", []),
        (" XSORT FIELDS=(1,8,CH,A)", []),
        (" MERGE FIELDS=(1,8,CH,A)", ["MERGE FIELDS"]),
        (" MERGE FIELDS=(1,4,CH,A)\n SORT FIELDS=COPY", ["SORT FIELDS", "MERGE FIELDS"]),
        (" OMITTED INCLUDES INREC1", []),
        (" OUTFIL INCLUDE=(1,1,CH,EQ,C'A')", ["INCLUDE filter"]),
        (" OUTFIL OUTREC=(1,20)", ["OUTREC reformat"]),
        ("* OMIT THE HEADER RECORDS", ["OMIT filter"]),
        (" INREC FIELDS=(1,10)\n OMIT COND=(1,1,CH,EQ,C' ')", ["OMIT filter", "INREC reformat"]),
        (" INCLUDE COND=A\n INCLUDE COND=B\n OUTREC X\n OUTREC Y", ["INCLUDE filter", "OUTREC reformat"]),
        (" OUTREC_X INCLUDE2", []),
    ],
)
def test_statement_notes(text, notes):
    result = SortProfile().analyze(sort_step(text))
    assert result.notes == notes
    assert result.raw_control == text
    if notes:
        assert result.summary == f"SORT: sort/merge with {len(notes)} control clauses"
    else:
        assert result.summary == "SORT with no recognised control statements"


@pytest.mark.parametrize(
    ("dds", "notes"),
    [
        (
            [DDStatement(name="SORTIN", dataset_name="A.IN"), DDStatement(name="SORTOUT", dataset_name="A.OUT")],
            ["input: A.IN", "output: A.OUT"],
        ),
        ([DDStatement(name="SORTOUT", dataset_name="A.OUT")], ["output: A.OUT"]),
        ([DDStatement(name="SORTIN", dataset_name=""), DDStatement(name="SORTOUT", inline_data="X")], []),
        ([DDStatement(name="SORTIN01", dataset_name="A.B"), DDStatement(name="SORTOF1", dataset_name="C.D")], []),
    ],
)
def test_data_set_notes_without_sysin(dds, notes):
    result = SortProfile().analyze(sort_step(None, *dds))
    assert result.notes == notes
    assert result.raw_control is None
    assert result.dataset_events == []
    if notes:
        assert result.summary == f"SORT: sort/merge with {len(notes)} control clauses"
    else:
        assert result.summary == "SORT with no recognised control statements"


@pytest.mark.parametrize(
    ("program", "expected"),
    [("ICEMAN", "ICEMAN"), ("SORTD", "SORTD"), ("dfsort", "dfsort"), (None, "SORT"), ("", "SORT")],
)
def test_program_name_comes_from_the_step(program, expected):
    empty = SortProfile().analyze(sort_step(None, program=program, name=None))
    assert empty.program == expected
    assert empty.summary == expected + " with no recognised control statements"
    assert empty.step_name == ""
    busy = SortProfile().analyze(step=sort_step(" SORT FIELDS=COPY", program=program))
    assert busy.summary == expected + ": sort/merge with 1 control clauses"


def test_class_constants_and_registry(monkeypatch):
    assert issubclass(SortProfile, ProgramProfile)
    assert SortProfile.program_names == frozenset({"SORT", "DFSORT", "ICEMAN", "SORTD"})
    for name in ("_RE_SORT_FIELDS", "_RE_INCLUDE", "_RE_OMIT", "_RE_INREC", "_RE_OUTREC", "_RE_MERGE"):
        pattern = getattr(sort_module, name)
        assert pattern.flags & re.IGNORECASE
        assert not pattern.flags & re.MULTILINE
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("sort",))
    monkeypatch.setattr(registry, "_table", None)
    for program in ("SORT", "DFSORT", "ICEMAN", "SORTD"):
        assert type(registry.get_profile(program.lower())) is SortProfile


NOTES_BY_PATTERN = [
    ("_RE_SORT_FIELDS", "SORT FIELDS"),
    ("_RE_MERGE", "MERGE FIELDS"),
    ("_RE_INCLUDE", "INCLUDE filter"),
    ("_RE_OMIT", "OMIT filter"),
    ("_RE_INREC", "INREC reformat"),
    ("_RE_OUTREC", "OUTREC reformat"),
]


@settings(max_examples=300, deadline=None)
@given(
    st.lists(
        st.sampled_from(
            ["SORT", "sort", "MERGE", "FIELDS", "=", " ", "\n", "\t", "\xa0", "\x1d", "INCLUDE", "OMIT", "inrec",
             "OUTREC", "_", "1", "(", ",", "é", "\u212a"]
        ),
        max_size=25,
    ).map("".join)
)
def test_notes_agree_with_the_pattern_constants(text):
    expected = [note for name, note in NOTES_BY_PATTERN if getattr(sort_module, name).search(text)]
    assert SortProfile().analyze(sort_step(text)).notes == expected


def test_long_control_text_stays_fast():
    text = ("SORT" + " " * 1000 + "X") * 300 + " MERGE  FIELDS=" + "INCLUDEX" * 50_000
    assert SortProfile().analyze(sort_step(text)).notes == ["MERGE FIELDS"]
