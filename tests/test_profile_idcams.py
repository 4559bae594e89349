"""tolvane.program_profiles.idcams: the IDCAMS profile."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.dataset_lifecycle import DatasetEvent
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles import idcams
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.idcams import IDCAMSProfile, _strip_quotes

DELETE = ("DELETE", "OLD", "DELETE")
DEFINE = ("ALLOCATE", "NEW", "CATLG")
NO_COMMANDS = "IDCAMS with no recognised commands"


def step_with_sysin(text, name="S1", line_number=7):
    sysin = DDStatement(name="SYSIN", inline_data=text)
    return Step(name=name, program="IDCAMS", line_number=line_number, dd_statements=[sysin])


def analyze(text, **kwargs):
    return IDCAMSProfile().analyze(step_with_sysin(text, **kwargs))


def triples(analysis):
    return [(e.action, e.disp_status, e.disp_normal) for e in analysis.dataset_events]


@pytest.mark.parametrize(
    ("text", "events", "notes"),
    [
        ("DELETE 'PROD.MASTER' PURGE", [DELETE], ["IDCAMS DELETE PROD.MASTER"]),
        ("delete prod.master", [DELETE], ["IDCAMS DELETE prod.master"]),
        ("DELETE PROD.LIB(MEM1)", [DELETE], ["IDCAMS DELETE PROD.LIB"]),
        ("DELETE (A.B C.D)", [], []),
        ("DEFINE CLUSTER (NAME(PROD.KSDS) VOLUMES(VOL001))", [DEFINE], ["IDCAMS DEFINE CLUSTER PROD.KSDS"]),
        ("define gdg (name(prod.gdg) limit(5))", [DEFINE], ["IDCAMS DEFINE GDG prod.gdg"]),
        ("DEFINE CLUSTER -\n  (NAME('PROD.KSDS') -", [DEFINE], ["IDCAMS DEFINE CLUSTER PROD.KSDS"]),
        ("DEFINE PATH", [DEFINE], ["IDCAMS DEFINE PATH (unknown)"]),
        ("DEFINE ALTERNATEINDEX (NAME(X.AIX))", [], []),
        ("REPRO INFILE(IN) OUTFILE(OUT)", [], ["IDCAMS REPRO (copy INFILE -> OUTFILE)"]),
        ("ALTER 'X.Y' NEWNAME('X.Z')", [], ["IDCAMS ALTER X.Y"]),
        ("LISTCAT ENTRIES(X.Y) ALL", [], ["IDCAMS LISTCAT"]),
        ("PRINT INFILE(IN)", [], []),
    ],
)
def test_worked_examples(text, events, notes):
    result = analyze(text)
    assert triples(result) == events
    assert result.notes == notes
    assert result.raw_control == text


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        # The NAME operand is looked for in the whole rest of the text.
        ("DEFINE GDG (LIMIT(5))\nDEFINE CLUSTER (NAME(Z.W))", ["IDCAMS DEFINE GDG Z.W", "IDCAMS DEFINE CLUSTER Z.W"]),
        ("DEFINE GDG\nALTER A.B NEWNAME(C.D)", ["IDCAMS DEFINE GDG C.D", "IDCAMS ALTER A.B"]),
        ("DEFINE CLUSTER (NAME(A) INDEXED) DATA (NAME(A.DATA))", ["IDCAMS DEFINE CLUSTER A"]),
        ("DEFINE AIX (DATANAME ( 'Q.R' ) )", ["IDCAMS DEFINE AIX Q.R"]),
        # A NAME before the DEFINE is not its operand.
        ("NAME(BEFORE)\nDEFINE NONVSAM", ["IDCAMS DEFINE NONVSAM (unknown)"]),
        ("DEFINE CLUSTERX (NAME(X.Y))", []),
        ("DEFINE CLUSTER(NAME(X.Y))", ["IDCAMS DEFINE CLUSTER X.Y"]),
        ("DEFINE USERCATALOG (NAME(U.C))", ["IDCAMS DEFINE USERCATALOG U.C"]),
        ("DEFINE nonvsam (NAME(N.V))", ["IDCAMS DEFINE NONVSAM N.V"]),
        ("DEFINE UCAT (NAME(U.C))", []),
        ("DEFINE PAGESPACE (NAME(P.S))", []),
        # The hyphen belongs to the name class; the line feed ends the name.
        ("DELETE -\n  A.B", ["IDCAMS DELETE -"]),
        ("DELETE\n  A.B", ["IDCAMS DELETE A.B"]),
        ("DELETE '", ["IDCAMS DELETE "]),
        ("DELETE ''", ["IDCAMS DELETE "]),
        ("DELETE 'A.B", ["IDCAMS DELETE 'A.B"]),
        ("DELETE $X#@.Y-Z,PURGE", ["IDCAMS DELETE $X#@.Y-Z"]),
        ("/* DROP */ DELETE A.B", []),
        ("X DELETE A.B\nX ALTER A.B\nX REPRO\nX LISTCAT", []),
        ("\n\n   \n\tDELETE A.B", ["IDCAMS DELETE A.B"]),
        ("DELETEX A.B\nREPROX\nLISTCATS\nALTERED A.B", []),
        ("DELETE A.B\nDELETE A.B", ["IDCAMS DELETE A.B", "IDCAMS DELETE A.B"]),
        ("REPRO IN\nREPRO IN\nLISTCAT\nLISTCAT", ["IDCAMS REPRO (copy INFILE -> OUTFILE)", "IDCAMS LISTCAT"]),
    ],
)
def test_recognition(text, notes):
    assert analyze(text).notes == notes


def test_notes_are_grouped_by_command_not_text_order():
    text = "ALTER A.A\nLISTCAT\nREPRO IN\nDEFINE GDG (NAME(G.G))\nDELETE D.D\nDELETE E.E"
    result = analyze(text)
    assert result.notes == [
        "IDCAMS DELETE D.D",
        "IDCAMS DELETE E.E",
        "IDCAMS DEFINE GDG G.G",
        "IDCAMS REPRO (copy INFILE -> OUTFILE)",
        "IDCAMS ALTER A.A",
        "IDCAMS LISTCAT",
    ]
    assert triples(result) == [DELETE, DELETE, DEFINE]
    assert result.summary == "IDCAMS: 3 dataset mutations, 6 commands"


def test_one_delete_and_one_repro():
    result = analyze("  DELETE A.B\n  REPRO INFILE(X) OUTFILE(Y)")
    assert result == ProgramAnalysis(
        program="IDCAMS",
        step_name="S1",
        summary="IDCAMS: 1 dataset mutations, 2 commands",
        dataset_events=[
            DatasetEvent(
                step_name="S1", dd_name="SYSIN", action="DELETE", disp_status="OLD", disp_normal="DELETE", line_number=7
            )
        ],
        notes=["IDCAMS DELETE A.B", "IDCAMS REPRO (copy INFILE -> OUTFILE)"],
        raw_control="  DELETE A.B\n  REPRO INFILE(X) OUTFILE(Y)",
    )


def test_notes_without_events_still_count_as_commands():
    assert analyze("LISTCAT").summary == "IDCAMS: 0 dataset mutations, 1 commands"


@pytest.mark.parametrize(
    ("step", "raw"),
    [
        (Step(name="S1", program="IDCAMS"), None),
        (Step(name="S1", dd_statements=[DDStatement(name="SYSPRINT", inline_data="DELETE A.B")]), None),
        (Step(name="S1", dd_statements=[DDStatement(name="SYSIN", dataset_name="CTL.LIB(DEL)")]), None),
        (step_with_sysin(""), None),
        (step_with_sysin("PRINT INFILE(IN)\n  VERIFY FILE(X)"), "PRINT INFILE(IN)\n  VERIFY FILE(X)"),
    ],
)
def test_nothing_recognised(step, raw):
    result = IDCAMSProfile().analyze(step)
    assert (result.program, result.dataset_events, result.notes, result.summary) == ("IDCAMS", [], [], NO_COMMANDS)
    assert (result.raw_control, result.invoked_programs) == (raw, [])


def test_step_name_and_line_come_from_the_step():
    result = IDCAMSProfile().analyze(
        Step(
            program="IEFBR14",
            line_number=42,
            dd_statements=[DDStatement(name="SYSIN", inline_data="\n\nDELETE A\nDEFINE PATH", line_number=43)],
        )
    )
    assert result.program == "IDCAMS"
    assert result.step_name == ""
    fields = [(e.step_name, e.dd_name, e.line_number, e.disp_abnormal) for e in result.dataset_events]
    assert fields == [("", "SYSIN", 42, None)] * 2


def test_concatenated_sysin_is_read_as_one_text():
    job = parse_jcl(
        "//J JOB\n//S1 EXEC PGM=IDCAMS\n//SYSIN DD *\n  DEFINE GDG -\n/*\n//      DD *\n   (NAME(G.H) LIMIT(3))\n/*\n",
        enable_external_procs=False,
    )
    result = IDCAMSProfile().analyze(job.steps[0])
    assert result.notes == ["IDCAMS DEFINE GDG G.H"]
    assert result.dataset_events[0].line_number == 2


def test_step_is_not_changed():
    step = step_with_sysin("DELETE A.B")
    def state():
        return (step.name, step.program, step.line_number, len(step.dd_statements), step.dd_statements[0].inline_data)

    before = state()
    results = [IDCAMSProfile().analyze(step) for _ in range(2)]
    assert results[0] == results[1]
    assert results[0].dataset_events is not results[1].dataset_events
    assert state() == before


@pytest.mark.parametrize(
    ("s", "out"),
    [
        ("'A.B'", "A.B"),
        ("  'a.b'  ", "a.b"),
        ("''A''", "'A'"),
        ("'", ""),
        ("''", ""),
        ("'A", "'A"),
        ("A'", "A'"),
        ("A.B", "A.B"),
        ("", ""),
        ("\t'x'\n", "x"),
    ],
)
def test_strip_quotes(s, out):
    assert _strip_quotes(s) == out
    assert _strip_quotes(s=s) == out


def test_module_surface():
    assert IDCAMSProfile.program_names == frozenset({"IDCAMS"})
    assert issubclass(IDCAMSProfile, ProgramProfile)
    multi = re.IGNORECASE | re.MULTILINE
    for name in ("_RE_DELETE", "_RE_DEFINE", "_RE_REPRO", "_RE_ALTER", "_RE_LISTCAT"):
        assert getattr(idcams, name).flags & multi == multi
    assert idcams._RE_NAME_PARAM.flags & re.MULTILINE == 0
    assert idcams._RE_NAME_PARAM.flags & re.IGNORECASE
    assert idcams._RE_DELETE.pattern == r"^\s*DELETE\s+([A-Z0-9.@#$\-']+)"
    assert idcams._RE_NAME_PARAM.search("x NEWNAME ( 'A.B' ) y").group(1) == "'A.B'"
    assert IDCAMSProfile().analyze(step=step_with_sysin("LISTCAT")).notes == ["IDCAMS LISTCAT"]
    with pytest.raises(TypeError):
        IDCAMSProfile().analyze(None)


def test_registry_finds_the_profile(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("idcams",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile(" idcams "), IDCAMSProfile)
    assert registry.analyze_step(step_with_sysin("LISTCAT")).notes == ["IDCAMS LISTCAT"]


def test_long_runs_of_blank_lines():
    # Every line start of a blank run leads to the same command word.
    blank = " \n" * 200_000
    text = blank + "DELETE A.B\n" + blank + "DEFINE GDG" + blank + " (NAME(G.G))\n" + blank + "LISTCAT"
    result = analyze(text)
    assert result.notes == ["IDCAMS DELETE A.B", "IDCAMS DEFINE GDG G.G", "IDCAMS LISTCAT"]


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        ("DEFINE PATH\n" * 50_000 + "NAME(LAST.ONE)", ["IDCAMS DEFINE PATH LAST.ONE"] * 50_000),
        (
            "".join(f"DEFINE GDG (NAME(G{i}))\n" for i in range(50_000)),
            [f"IDCAMS DEFINE GDG G{i}" for i in range(50_000)],
        ),
        (
            "DEFINE PATH\nNAME(A)\nDEFINE AIX\nDEFINE GDG\nNAME(B)",
            ["IDCAMS DEFINE PATH A", "IDCAMS DEFINE AIX B", "IDCAMS DEFINE GDG B"],
        ),
    ],
)
def test_each_define_takes_the_next_name_operand(text, notes):
    result = analyze(text)
    assert result.notes == notes
    assert len(result.dataset_events) == len(notes)


# A reference built on Python's own re and the module's pattern constants.
def reference_strip(s):
    s = s.strip()
    return s[1:-1] if s.startswith("'") and s.endswith("'") else s


def reference_notes(text):
    events, notes = [], []
    for m in idcams._RE_DELETE.finditer(text):
        events.append(DELETE)
        notes.append("IDCAMS DELETE " + reference_strip(m.group(1)))
    for m in idcams._RE_DEFINE.finditer(text):
        found = idcams._RE_NAME_PARAM.search(text[m.end() :])
        events.append(DEFINE)
        notes.append(f"IDCAMS DEFINE {m.group(1).upper()} {reference_strip(found.group(1)) if found else '(unknown)'}")
    if idcams._RE_REPRO.search(text):
        notes.append("IDCAMS REPRO (copy INFILE -> OUTFILE)")
    notes += ["IDCAMS ALTER " + reference_strip(m.group(1)) for m in idcams._RE_ALTER.finditer(text)]
    if idcams._RE_LISTCAT.search(text):
        notes.append("IDCAMS LISTCAT")
    return events, notes


WORDS = [
    "DELETE", "delete", "DEFINE", "Define", "CLUSTER", "gdg", "AIX", "PATH", "NONVSAM", "USERCATALOG",
    "CLUSTERX", "NAME", "NEWNAME", "(", ")", "'", "A.B", "x$#@", "-", ",", "REPRO", "ALTER", "LISTCAT",
    "PRINT", "/*", "*/", "é", "\u00a0", "\x1c",
]
SEPARATORS = ["", " ", "  ", "\n", "\n\n", "\t", " \n "]


@settings(max_examples=400, deadline=None)
@given(st.lists(st.tuples(st.sampled_from(SEPARATORS), st.sampled_from(WORDS)), max_size=30))
def test_matches_a_reference_over_python_re(pieces):
    text = "".join(sep + word for sep, word in pieces)
    events, notes = reference_notes(text)
    result = analyze(text)
    assert (triples(result), result.notes) == (events, notes)
    if events or notes:
        assert result.summary == f"IDCAMS: {len(events)} dataset mutations, {len(notes)} commands"
    else:
        assert result.summary == NO_COMMANDS
