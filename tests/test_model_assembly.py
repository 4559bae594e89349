import logging

import pytest

from tolvane import _model_assembly as ma_mod
from tolvane import _record_makers
from tolvane._model_assembly import ModelAssembly
from tolvane.errors import JCLSyntaxError
from tolvane.model import ConditionalBlock, DDStatement, Job, Procedure, Statement, Step


def S(type_, name=None, params=None, line=0, warnings=()):
    return Statement(type=type_, name=name, parameters=dict(params or {}), line_number=line,
                     warnings=list(warnings))


def feed(ma, items):
    """Drives the assembly as the parse loop does. Each item is a raw line and
    the statement the line parses to (None for a line that must be data or a
    comment); line numbers count from 1."""
    for n, (line, stmt) in enumerate(items, start=1):
        if ma.consume_inline_data(line):
            assert stmt is None or stmt.type in ("DELIMITER",), f"line {n} swallowed: {line!r}"
            continue
        if line.strip().startswith("//*"):
            ma.handle_comment_line(line, n)
            continue
        assert stmt is not None, f"line {n} handed back: {line!r}"
        stmt.line_number = n
        ma.handle_statement(stmt, n)
    return ma


def run(items):
    return feed(ModelAssembly(), items).finish()


JOB = ("//J JOB 1", S("JOB", "J", {"_pos0": "1"}))


def EXEC(name, **params):
    params = params or {"PGM": "IEFBR14"}
    return (f"//{name} EXEC", S("EXEC", name, params))


def DD(name, params=None):
    return (f"//{name or ''} DD", S("DD", name, params or {}))


def DATA(line):
    return (line, None)


def steps_of(items):
    return [i for i in items if isinstance(i, Step)]


def dd_names(dds):
    return [dd.name for dd in dds]


# ---- the module --------------------------------------------------------------------

RECORD_MAKER_NAMES = ["_SET_SYMBOL_PATTERN", "_create_dd_from_statement", "_create_job_from_statement",
                      "_create_step_from_statement", "_exec_has_program_spec", "_has_unresolved_symbol_ref",
                      "_resolve_set_value"]
PASS_NAMES = ["_extract_output_ref_names", "_resolve_output_refs", "enforce_strict_dd_structure",
              "load_external_procedures", "resolve_set_symbols"]


def test_exported_names_in_order():
    assert ma_mod.__all__ == ["ModelAssembly", *RECORD_MAKER_NAMES, *PASS_NAMES]


@pytest.mark.parametrize("name", RECORD_MAKER_NAMES)
def test_record_maker_names_are_the_very_objects(name):
    assert getattr(ma_mod, name) is getattr(_record_makers, name)


@pytest.mark.parametrize("name", PASS_NAMES)
def test_pass_names_are_the_very_objects(name):
    # The passes module is built on another branch; until both are merged
    # there is nothing to compare with.
    _finishing_passes = pytest.importorskip("tolvane._finishing_passes")
    assert getattr(ma_mod, name) is getattr(_finishing_passes, name)


def test_fresh_state():
    ma = ModelAssembly()
    assert ma.job is None and ma.current_step is None and ma.current_dd is None
    assert ma.current_procedure is None
    assert ma.conditional_stack == [] and ma.inline_data_lines == [] and ma.pending_procedures == []
    assert ma.orphaned_dds == [] and ma.pending_warnings == [] and ma.pending_spool_controls == []
    assert ma.pending_jes_typed == []
    assert ma.in_inline_data is False and ma.in_joblib_concat is False
    assert ma.current_delimiter == "/*" and ma.current_terminates_on_slash is False
    assert ma._warnings_sink() is ma.pending_warnings


# ---- JOB, EXEC, DD and finish --------------------------------------------------------


def test_empty_source_raises():
    with pytest.raises(JCLSyntaxError) as e:
        ModelAssembly().finish()
    assert (e.value.message, e.value.line_number) == ("No JOB statement found", 0)


@pytest.mark.parametrize(
    "items, message, line",
    [
        ([("//P PROC", S("PROC", "P")), ("// PEND", S("PEND")), EXEC("S")], "EXEC statement before JOB statement", 3),
        ([JOB, ("//S EXEC PARM=X", S("EXEC", "S", {"PARM": "X"}))], "EXEC statement missing program or procedure", 2),
        ([JOB, ("//", S("NULL")), ("//K JOB", S("JOB", "K", {}, warnings=["Line 3: w"]))],
         "Multiple JOB statements found", 3),
    ],
)
def test_fatal_errors(items, message, line):
    ma = ModelAssembly()
    with pytest.raises(JCLSyntaxError) as e:
        feed(ma, items)
    assert (e.value.message, e.value.line_number, str(e.value)) == (message, line, message)
    if message.startswith("Multiple"):
        assert ma.job.name == "J"
        assert list(ma.job.warnings) == ["Line 3: w"]


def test_procedures_without_job():
    ma = ModelAssembly()
    job = feed(ma, [("//P1 PROC", S("PROC", "P1")), EXEC("S1"), DD("D1"), ("// PROC", S("PROC")), EXEC("S2"),
                    ("// PROC", S("PROC", ""))]).finish()
    assert isinstance(job, Job) and ma.job is None
    assert (job.name, job.line_number) == ("", 0)
    assert [p.name for p in job.procedures] == ["P1", "UNNAMED", "UNNAMED"]
    assert dd_names(job.procedures[0].steps[0].dd_statements) == ["D1"]
    assert job.procedures[0] is ma.pending_procedures[0]
    assert list(job.steps) == []


def test_warning_order():
    job = run([
        ("X", S("TEXT", None, {}, warnings=["Line 1: before"])),
        ("//J JOB", S("JOB", "J", {}, warnings=["Line 2: job"])),
        ("//S EXEC", S("EXEC", "S", {"PGM": "X"}, warnings=["Line 3: exec"])),
        ("// IF", S("IF", None, {"_cond": "RC=0 THEN"})),
        ("// IF", S("IF", None, {"_cond": "RC=4 THEN"})),
        ("//P PROC", S("PROC", "P")),
        DD("B"),
        DD(None),
    ])
    assert list(job.warnings) == [
        "Line 3: exec", "Line 1: before", "Line 2: job",
        "2 DD statement(s) found with no EXEC step anywhere in the job; discarded: B, (unnamed)",
        "Line 4: IF block has no matching ENDIF", "Line 5: IF block has no matching ENDIF",
    ]


def test_dd_placement():
    job = run([JOB, DD("JOBLIB"), DD(None), DD(""), DD("X"), DD(None), EXEC("S1"), DD("SYSIN"), DD("PS1.SYSIN"),
               DD("A.B.C"), DD("JOBLIB"), ("//P PROC", S("PROC", "P")), DD("ORPH"), ("// PEND", S("PEND")),
               EXEC("S2"), DD("OWN")])
    assert dd_names(job.joblib_dds) == ["JOBLIB", None, ""]
    s1, s2 = job.steps
    assert dd_names(s1.dd_statements) == ["X", None, "SYSIN", "JOBLIB"]
    assert list(s1.dd_overrides) == ["PS1.SYSIN", "A.B.C"]
    assert s1.dd_overrides["PS1.SYSIN"].line_number == 9
    assert dd_names(s2.dd_statements) == ["ORPH", "OWN"]
    assert list(job.warnings) == []


def test_override_replaces_earlier_entry():
    ma = feed(ModelAssembly(), [JOB, EXEC("S1"), DD("PS1.SYSIN"), DD("PS1.SYSIN")])
    assert ma.current_step.dd_overrides["PS1.SYSIN"] is ma.current_dd
    assert len(ma.current_step.dd_overrides) == 1


def test_joblib_before_job_is_orphaned():
    job = run([DD("JOBLIB"), JOB, EXEC("S1")])
    assert dd_names(job.steps[0].dd_statements) == ["JOBLIB"]
    assert list(job.joblib_dds) == []


# The catalog and checkpoint DD statements before the first EXEC apply to
# every step, as JOBLIB does; after it they are DD statements of their step.
@pytest.mark.parametrize(
    "items, job_level, first_step",
    [
        pytest.param([JOB, DD("JOBCAT"), DD(None), DD(""), EXEC("S1"), DD("A")], ["JOBCAT", None, ""], ["A"],
                     id="jobcat_with_concatenation"),
        pytest.param([JOB, DD("JOBLIB"), DD(None), DD("JOBCAT"), DD(None), EXEC("S1")],
                     ["JOBLIB", None, "JOBCAT", None], [], id="joblib_then_jobcat"),
        pytest.param([JOB, DD("JOBCAT"), DD("JOBLIB"), EXEC("S1")], ["JOBCAT", "JOBLIB"], [], id="jobcat_then_joblib"),
        pytest.param([JOB, DD("SYSCHK"), EXEC("S1"), DD("SYSCHK")], ["SYSCHK"], ["SYSCHK"], id="syschk"),
        pytest.param([JOB, DD("JOBCAT"), DD("X"), DD(None), EXEC("S1"), DD("JOBCAT")], ["JOBCAT"],
                     ["X", None, "JOBCAT"], id="named_dd_ends_concatenation"),
        pytest.param([DD("JOBCAT"), JOB, DD("JOBCAT"), EXEC("S1")], ["JOBCAT"], ["JOBCAT"], id="before_job_orphaned"),
        pytest.param([JOB, DD("jobcat"), DD("JOBCAT"), EXEC("S1")], ["JOBCAT"], ["jobcat"], id="name_as_written"),
    ],
)
def test_job_level_dd_statements(items, job_level, first_step):
    job = run(items)
    assert dd_names(job.joblib_dds) == job_level
    assert dd_names(job.steps[0].dd_statements) == first_step
    assert list(job.warnings) == []


# ---- in-stream data -----------------------------------------------------------------


@pytest.mark.parametrize(
    "params, lines, data",
    [
        ({"*": "*"}, [" A ", "B\t", "/* tail"], " A \nB\t"),
        # delimiters stand in columns 1 and 2: indented, they are records
        ({"*": "*"}, ["A", "   /*", "/*"], "A\n   /*"),
        ({"*": "*"}, ["A", " //B", "//*"], "A\n //B"),  # a "//" line closes without being consumed
        ({"_pos0": "*"}, ["A", "/*"], "A"),
        ({"DATA": "DATA"}, ["//A", "//B EXEC", "/*"], "//A\n//B EXEC"),
        ({"*": "*", "DLM": "'$$'"}, ["//A", "/*B", "$$"], "//A\n/*B"),
        ({"DATA": "DATA", "DLM": "$$"}, ["X", "  $$ more", "$$"], "X\n  $$ more"),
        ({"*": "*", "DLM": "'"}, ["anything"], ""),  # a lone quote gives the empty delimiter
        ({"*": "*"}, ["/*"], ""),
        ({"*": "*"}, ["ABC" + " " * 70 + "00010000", "/*"], "ABC" + " " * 70 + "00010000"),
    ],
)
def test_inline_blocks(params, lines, data):
    ma = feed(ModelAssembly(), [JOB, EXEC("S"), DD("IN", params)] + [DATA(l) for l in lines])
    job = ma.finish()
    assert job.steps[0].get_dd("IN").inline_data == data
    assert job.steps[0].get_dd("IN").has_inline_data
    assert ma.in_inline_data is False


@pytest.mark.parametrize(
    "before, line, taken",
    [
        pytest.param([JOB, EXEC("S")], "  DATA ", True, id="after_exec"),
        pytest.param([JOB, EXEC("S"), DD("OUT")], "/ DATA", True, id="after_dd"),
        pytest.param([JOB, EXEC("S"), DD("IN", {"*": "*"}), DATA("A"), DATA("/*")], "   //X", True,
                     id="after_closed_block"),
        pytest.param([JOB, EXEC("S")], "//X DD Y", False, id="statement"),
        pytest.param([JOB, EXEC("S")], "/*", False, id="delimiter"),
        pytest.param([JOB, EXEC("S")], "  //* NOTE", False, id="comment"),
        pytest.param([JOB, EXEC("S")], " \t", False, id="blank"),
        pytest.param([JOB, DD("JOBLIB")], "DATA", False, id="no_step"),
        pytest.param([JOB, EXEC("S"), ("//P PROC", S("PROC", "P"))], "DATA", False, id="after_proc"),
        pytest.param([JOB, EXEC("S"), ("//", S("NULL"))], "DATA", False, id="after_null_statement"),
        pytest.param([JOB, EXEC("S"), ("//", S("NULL")), DD("OUT")], "DATA", True, id="dd_after_null_statement"),
    ],
)
def test_implicit_sysin(before, line, taken):
    ma = feed(ModelAssembly(), before)
    dds_before = list(ma.current_step.dd_statements) if ma.current_step else []
    assert ma.consume_implicit_sysin(line, 9) is taken
    assert ma.in_inline_data is taken
    if not taken:
        assert (list(ma.current_step.dd_statements) if ma.current_step else []) == dds_before
        return
    sysin = ma.current_step.dd_statements[-1]
    assert (sysin.name, sysin.line_number, dict(sysin.parameters)) == ("SYSIN", 9, {"*": "*"})
    assert ma.current_dd is sysin and ma.current_terminates_on_slash and ma.current_delimiter == "/*"
    assert ma.consume_inline_data("NEXT") and ma.consume_inline_data("/*")
    assert sysin.inline_data == line + "\nNEXT"


def test_implicit_sysin_while_a_block_is_open_is_not_taken():
    ma = feed(ModelAssembly(), [JOB, EXEC("S"), DD("IN", {"DATA": "DATA"})])
    assert ma.consume_implicit_sysin("RECORD", 4) is False
    assert dd_names(ma.current_step.dd_statements) == ["IN"]


def test_slash_line_is_handed_back():
    ma = feed(ModelAssembly(), [JOB, EXEC("S"), DD("IN", {"*": "*"}), DATA("rec")])
    assert ma.consume_inline_data("//NEXT DD DSN=X") is False
    assert ma.in_inline_data is False
    assert ma.current_dd.inline_data == "rec"
    assert ma.consume_inline_data("//NEXT DD DSN=X") is False


@pytest.mark.parametrize("records, data", [(["R1", "R2 "], "R1\nR2 "), ([], None)])
def test_block_left_open_at_end(records, data):
    ma = feed(ModelAssembly(), [JOB, EXEC("S"), DD("IN", {"DATA": "DATA"})] + [DATA(r) for r in records])
    job = ma.finish()
    assert job.steps[0].get_dd("IN").inline_data == data


@pytest.mark.parametrize("params", [{"SYSOUT": "*"}, {"*": ""}, {"_pos0": "**"}, {"DSN": "*.S1.DD"}])
def test_no_block_without_star_or_data(params):
    ma = feed(ModelAssembly(), [JOB, EXEC("S"), DD("OUT", params)])
    assert ma.in_inline_data is False


def test_inline_debug_line(caplog):
    with caplog.at_level(logging.DEBUG, logger="tolvane._model_assembly"):
        feed(ModelAssembly(), [JOB, EXEC("S"), DD(None, {"*": "*"}), DATA("/*"), DD("SYSUT1", {"DATA": "DATA"})])
    records = [r for r in caplog.records if r.name == "tolvane._model_assembly"]
    assert [r.getMessage() for r in records] == [
        "inline-data block started at DD (unnamed) (line 3)",
        "inline-data block started at DD SYSUT1 (line 5)",
    ]
    assert records[0].msg == "inline-data block started at DD %s (line %d)"
    assert all(r.levelno == logging.DEBUG for r in records)


# ---- XMIT --------------------------------------------------------------------------


def test_xmit_after_dd_star_keeps_slash_lines():
    # The earlier DD * ends at "//" lines; the transmitted job must not.
    items = [JOB, EXEC("S"), DD("IN", {"*": "*"}), DATA("card"), ("//X1 XMIT DEST=N1", S("XMIT", "X1", {"DEST": "N1"})),
             DATA("//REMOTE JOB 1"), DATA("//STEP1 EXEC PGM=IEFBR14"), DATA("/*"), EXEC("S2")]
    ma = feed(ModelAssembly(), items)
    job = ma.finish()
    xmit = job.steps[0].get_dd("X1")
    assert xmit.inline_data == "//REMOTE JOB 1\n//STEP1 EXEC PGM=IEFBR14"
    assert xmit.parameters == {"DEST": "N1"}
    assert [s.name for s in job.steps] == ["S", "S2"]


@pytest.mark.parametrize(
    "earlier, xmit_params, lines, data",
    [
        ([], {}, ["//A JOB", "$$", "/*"], "//A JOB\n$$"),
        ([DD("IN", {"DATA": "DATA", "DLM": "@@"}), DATA("@@")], {}, ["@@", "/*"], "@@"),
        ([], {"DLM": "'##'"}, ["/*", "//B", "##"], "/*\n//B"),
        ([], {"DLM": "##"}, ["x", "## tail"], "x"),
    ],
)
def test_xmit_ends_at_its_own_delimiter(earlier, xmit_params, lines, data):
    ma = feed(ModelAssembly(), [JOB, EXEC("S"), *earlier, ("// XMIT", S("XMIT", None, xmit_params)),
                                *[DATA(l) for l in lines]])
    assert ma.in_inline_data is False
    assert ma.current_dd.name == "XMIT"
    assert ma.current_dd.inline_data == data


def test_xmit_without_step_drops_its_data():
    ma = feed(ModelAssembly(), [JOB, ("//P PROC", S("PROC", "P")), ("//X XMIT", S("XMIT", "X")),
                                DATA("//Q JOB"), DATA("/*"), EXEC("PS1"), ("// PEND", S("PEND"))])
    job = ma.finish()
    assert [s.name for s in job.procedures[0].steps] == ["PS1"]
    assert list(job.procedures[0].steps[0].dd_statements) == []


# ---- IF / THEN / ELSE / ENDIF -----------------------------------------------------------


def IF(cond, name=None):
    return ("// IF", S("IF", name, {"_cond": cond}))


ELSE = ("// ELSE", S("ELSE"))
ENDIF = ("// ENDIF", S("ENDIF"))


def test_nested_blocks():
    ma = ModelAssembly()
    job = feed(ma, [JOB, IF("A THEN"), EXEC("S1"), IF("B THEN"), EXEC("S2"), ELSE, EXEC("S3"), ENDIF, EXEC("S4"),
                    ENDIF, EXEC("S5")]).finish()
    a, s5 = job.steps
    assert isinstance(a, ConditionalBlock) and s5.name == "S5"
    assert a.condition == "A" and a.line_number == 2
    assert [getattr(x, "name", None) for x in a.then_steps] == ["S1", None, "S4"]
    b = a.then_steps[1]
    assert (b.condition, [s.name for s in b.then_steps], [s.name for s in b.else_steps]) == ("B", ["S2"], ["S3"])
    assert list(job.conditionals) == [a, b]
    assert ma.conditional_stack == []
    assert list(job.warnings) == []


@pytest.mark.parametrize(
    "name, params, condition",
    [
        (None, {"_cond": "(RC < 4) THEN"}, "(RC < 4)"),
        ("CHK", {"_cond": "(RC<4)"}, "CHK (RC<4)"),
        ("IF", {"_cond": "(RC<4)"}, "(RC<4)"),
        (None, {"RC": "4"}, "RC=4"),
        (None, {"_cond": "X then"}, "X"),
        (None, {"_cond": "X Then"}, "X"),
        (None, {"_cond": "XTHEN"}, "XTHEN"),
        (None, {"_cond": "THEN"}, "THEN"),
        (None, {"_cond": "X THEN THEN"}, "X THEN"),
        (None, {}, ""),
        (None, {"COND": ["4", "LT"]}, "COND=['4', 'LT']"),
        ("", {"_a": "A", "B": "2"}, "A B=2"),
    ],
)
def test_condition_text(name, params, condition):
    ma = feed(ModelAssembly(), [JOB, ("// IF", S("IF", name, params))])
    block, branch = ma.conditional_stack[-1]
    assert (block.condition, branch, block.line_number) == (condition, "THEN", 2)
    assert ma.job.conditionals[0] is block


def test_condition_tree_is_stored():
    from tolvane.condition_parser import parse_condition

    ma = feed(ModelAssembly(), [JOB, IF("(RC < 4 & STEP1.ABEND = FALSE) THEN"), IF("RC ?? 4 THEN")])
    good, odd = (b for b, _ in ma.conditional_stack)
    assert good.condition_ast == parse_condition("(RC < 4 & STEP1.ABEND = FALSE)")
    assert good.condition_ast is not None
    assert odd.condition_ast is None and odd.condition == "RC ?? 4"


def test_branch_switching_and_stray_statements():
    job = run([IF("X THEN"), ("// ELSE", S("ELSE")), ("// ENDIF", S("ENDIF")), JOB,
               ("//P PROC", S("PROC", "P")), IF("Y THEN"), ELSE, ("// THEN", S("THEN")), EXEC("S1"),
               ("// PEND", S("PEND")), EXEC("S2"), ENDIF, ENDIF, ("// THEN", S("THEN"))])
    block = job.procedures[0].steps[0]
    # A block left open across PEND keeps receiving steps.
    assert [s.name for s in block.then_steps] == ["S1", "S2"] and list(block.else_steps) == []
    assert list(job.steps) == []
    assert list(job.warnings) == [
        "Line 13: ENDIF with no matching IF; ignored",
        "Line 14: THEN with no matching IF; ignored",
        "Line 2: ELSE with no matching IF; ignored",
        "Line 3: ENDIF with no matching IF; ignored",
    ]


# ---- PROC, PEND, SET, EXPORT, JCLLIB, INCLUDE ----------------------------------------------


def test_proc_before_and_after_job():
    proc_stmt = S("PROC", "MYPROC", {"A": "1", "B": "2"})
    ma = feed(ModelAssembly(), [("//MYPROC PROC", proc_stmt)])
    proc = ma.pending_procedures[0]
    assert isinstance(proc, Procedure) and proc.parameters is proc_stmt.parameters
    assert ma.current_step is None and ma.current_procedure is proc
    job = feed(ma, [EXEC("PS1"), ("// PEND", S("PEND")), JOB, ("//LATE PROC", S("PROC", "LATE")), EXEC("PS2"),
                    ("// PEND", S("PEND")), EXEC("S1")]).finish()
    assert [p.name for p in job.procedures] == ["LATE"]
    assert [s.name for s in job.procedures[0].steps] == ["PS2"]
    assert [s.name for s in job.steps] == ["S1"]


PROC_P = ("//P PROC", S("PROC", "P"))
PEND = ("// PEND", S("PEND"))


@pytest.mark.parametrize(
    "items, field, expected",
    [
        ([("// SET", S("SET", None, {"HLQ": "CORP", "DSN": "&HLQ..DATA"}))], "set_statements",
         {"HLQ": "CORP", "DSN": "CORP.DATA"}),
        ([("// SET", S("SET", None, {"QUOTE": "''''"})), ("// SET", S("SET", None, {"_pos0": "TZ=&QUOTE.X"}))],
         "set_statements", {"QUOTE": "''''", "TZ": "''''X"}),
        ([("//E EXPORT", S("EXPORT", "E", {"SYMLIST": "*"}))], "exported_symbols", ["*"]),
        ([("// JCLLIB", S("JCLLIB", None, {"ORDER": "(A.B,C.D)"}))], "jcllib_order", ["A.B", "C.D"]),
        ([("// INCLUDE", S("INCLUDE", None, {"MEMBER": "SLIBS"}))], "includes", ["SLIBS"]),
        # a second procedure records into the same job; between procedures nothing is recorded
        ([PEND, ("// SET", S("SET", None, {"A": "1"})), ("//Q PROC", S("PROC", "Q")),
          ("// SET", S("SET", None, {"B": "2"}))], "set_statements", {"B": "2"}),
    ],
)
def test_procedure_source_records_symbols_and_libraries(items, field, expected):
    job = run([PROC_P, EXEC("S1"), *items])
    value = getattr(job, field)
    assert (dict(value) if isinstance(expected, dict) else list(value)) == expected
    assert list(job.warnings) == []


def branch_names(items):
    return [getattr(x, "name", None) or f"IF {x.condition}" for x in items]


@pytest.mark.parametrize(
    "items, proc_steps, then_steps, else_steps",
    [
        ([IF("RC = 0 THEN"), EXEC("S1"), ELSE, EXEC("S2"), ENDIF, EXEC("S3")],
         ["IF RC = 0", "S3"], ["S1"], ["S2"]),
        ([EXEC("S0"), IF("(RC <= 4) THEN", "COND01"), EXEC("S1"), IF("S1.RC = 0 THEN"), EXEC("S2"), ENDIF,
          ("// ENDIF (RC <= 4)", S("ENDIF", None, {"_pos0": "(RC <= 4)"}))],
         ["S0", "IF COND01 (RC <= 4)"], ["S1", "IF S1.RC = 0"], []),
    ],
)
def test_if_blocks_of_a_procedure_source(items, proc_steps, then_steps, else_steps):
    ma = ModelAssembly()
    job = feed(ma, [PROC_P, *items]).finish()
    (proc,) = job.procedures
    assert branch_names(proc.steps) == proc_steps
    block = next(x for x in proc.steps if isinstance(x, ConditionalBlock))
    assert (branch_names(block.then_steps), branch_names(block.else_steps)) == (then_steps, else_steps)
    assert job.conditionals[0] is block and list(job.steps) == []
    assert list(job.warnings) == [] and ma.conditional_stack == []


def test_if_block_of_a_procedure_source_left_open():
    job = run([PROC_P, IF("RC = 0 THEN"), EXEC("S1")])
    assert list(job.warnings) == ["Line 2: IF block has no matching ENDIF"]
    assert [s.name for s in job.procedures[0].steps[0].then_steps] == ["S1"]


@pytest.mark.parametrize(
    "statements, expected",
    [
        ([{"HLQ": "CORP", "DSN": "&HLQ..DATA"}], {"HLQ": "CORP", "DSN": "CORP.DATA"}),
        ([{"_pos0": " LIB = SYS1.X "}, {"_pos0": "A=B=C"}, {"_pos0": "ABC"}], {"LIB": "SYS1.X", "A": "B=C"}),
        ([{"LATER": "&NEXT"}, {"NEXT": "X"}], {"LATER": "&NEXT", "NEXT": "X"}),
        ([{"Q": " 'A B' ", "lower": "v"}], {"Q": " 'A B' ", "lower": "v"}),
        ([{"A": "1"}, {"B": "&A", "A": "2"}], {"A": "2", "B": "1"}),
        ([{"T": "&&TEMP"}], {"T": "&&TEMP"}),
        ([{"L": ["X", "Y"]}], {"L": "(X,Y)"}),
    ],
)
def test_set(statements, expected):
    items = [("// SET", S("SET", None, {"EARLY": "1"})), JOB]
    items += [("// SET", S("SET", None, p)) for p in statements]
    job = run(items)
    assert dict(job.set_statements) == expected
    assert list(job.set_statements) == list(expected)


@pytest.mark.parametrize(
    "symlists, expected",
    [
        (["(a, b,,c)"], ["A", "B", "C"]),
        (["((X))"], ["X"]),
        ([["a", "b"]], ["A", "B"]),
        ([["a", "", " d "]], ["A", "D"]),
        ([["  "]], [""]),
        (["A", "(a,B)"], ["A", "B"]),
    ],
)
def test_export(symlists, expected):
    items = [("// EXPORT", S("EXPORT", None, {"SYMLIST": "EARLY"})), JOB]
    items += [("// EXPORT", S("EXPORT", None, {"SYMLIST": s})) for s in symlists]
    items.append(("// EXPORT", S("EXPORT", None, {"OTHER": "Z"})))
    assert list(run(items).exported_symbols) == expected


@pytest.mark.parametrize(
    "orders, expected",
    [
        (["(SYS1.PROCLIB, MY.LIB)"], ["SYS1.PROCLIB", "MY.LIB"]),
        (["(A,,B)"], ["A", "", "B"]),
        (["()"], [""]),
        (["A", "A"], ["A", "A"]),
        ([[" x ", "B"]], [" x ", "B"]),
        ([None], []),
    ],
)
def test_jcllib(orders, expected):
    items = [("//L JCLLIB", S("JCLLIB", "L", {"ORDER": "EARLY"})), JOB]
    items += [("//L JCLLIB", S("JCLLIB", "L", {} if o is None else {"ORDER": o})) for o in orders]
    assert list(run(items).jcllib_order) == expected


@pytest.mark.parametrize(
    "params, expected",
    [
        ({"MEMBER": "M1", "_pos0": "M2"}, ["M1"]),
        ({"MEMBER": "", "_pos0": " m2"}, [" m2"]),
        ({"_pos0": ""}, []),
        ({}, []),
    ],
)
def test_include(params, expected):
    items = [("// INCLUDE", S("INCLUDE", None, {"MEMBER": "EARLY"})), JOB, ("// INCLUDE", S("INCLUDE", None, params))]
    assert list(run(items).includes) == expected


# ---- JES, OUTPUT, unknown, comment lines, ignored types --------------------------------------


def test_jes_statements_and_comment_lines():
    job = run([
        ("/*JOBPARM EARLY", S("JES", "JOBPARM", {"_raw": "LINES=1"})),
        ("//*ROUTE XEQ N0", None),
        JOB,
        ("/*JOBPARM LINES=5", S("JES", "JOBPARM", {"_raw": "LINES=5"})),
        ("/*JOBPARM", S("JES", "JOBPARM")),
        ("/*NOSUCH X", S("JES", "NOSUCH", {"_raw": "X"})),
        ("  //*ROUTE XEQ N1", None),
        ("//* plain comment", None),
    ])
    assert list(job.spool_controls) == ["/*JOBPARM LINES=5", "/*JOBPARM", "/*NOSUCH X", "/*JOBPARM LINES=1"]
    typed = [(type(t).__name__, t.line_number) for t in job.jes_typed_statements]
    assert typed == [("JobParmStatement", 4), ("JobParmStatement", 5), ("Jes3RouteXeqStatement", 7),
                     ("JobParmStatement", 1)]


def test_pending_jes_lists():
    ma = feed(ModelAssembly(), [("/*JOBPARM A=1", S("JES", "JOBPARM", {"_raw": "A=1"})),
                                ("/*NOSUCH", S("JES", "NOSUCH"))])
    assert list(ma.pending_spool_controls) == ["/*JOBPARM A=1", "/*NOSUCH"]
    assert [t.name for t in ma.pending_jes_typed] == ["JOBPARM"]


def test_output_statements():
    out_before = S("OUTPUT", "EARLY")
    out = S("OUTPUT", "OUT1", {"CLASS": "A", "DEST": ["N1", "R5"]})
    job = run([("//EARLY OUTPUT", out_before), JOB, ("//OUT1 OUTPUT", out)])
    assert [o.name for o in job.output_statements] == ["OUT1"]
    assert job.output_statements[0].parameters is out.parameters


@pytest.mark.parametrize("params, word", [({"_statement_type": "FOO"}, "FOO"), ({}, ""), ({"_statement_type": "a'b"}, "a'b")])
def test_unknown_statement(params, word, caplog):
    with caplog.at_level(logging.DEBUG, logger="tolvane._model_assembly"):
        job = run([JOB, ("//S9 FOO", S("UNKNOWN", "S9", params))])
    assert list(job.warnings) == [f"Line 2: unrecognized statement type '{word}' ignored"]
    messages = [r.getMessage() for r in caplog.records if r.name == "tolvane._model_assembly"]
    assert messages == [f"unknown statement type {word!r} at line 2; ignoring"]


@pytest.mark.parametrize("type_", ["NULL", "COMMAND", "CNTL", "ENDCNTL", "SCHEDULE", "DELIMITER", "exec", "TEXT"])
def test_ignored_types(type_):
    job = run([JOB, EXEC("S1"), ("//X", S(type_, "X", {"PGM": "Y"})), EXEC("S2")])
    assert [s.name for s in job.steps] == ["S1", "S2"]
    assert list(job.warnings) == []


# ---- handlers by name ---------------------------------------------------------------


def test_handlers_are_callable_by_keyword():
    ma = ModelAssembly()
    ma._on_job(stmt=S("JOB", "J", line=1), line_num=1)
    ma._on_proc(stmt=S("PROC", "P"))
    ma._on_exec(stmt=S("EXEC", "S", {"PGM": "X"}), line_num=2)
    ma._on_pend()
    ma._on_exec(S("EXEC", "T", {"PGM": "X"}), 3)
    ma._on_dd(S("DD", "IN", {"*": "*"}), 4)
    assert ma.in_inline_data
    ma.inline_data_lines.append("x")
    ma._flush_inline_data()
    ma._on_conditional(S("ENDIF"), 5)
    ma._on_set(S("SET", None, {"A": "1"}))
    ma._on_export(S("EXPORT", None, {"SYMLIST": "A"}))
    ma._on_jcllib(S("JCLLIB", None, {"ORDER": "L"}))
    ma._on_include(S("INCLUDE", None, {"MEMBER": "M"}))
    ma._on_jes(S("JES", "NOSUCH"))
    ma._on_output(S("OUTPUT", "O"))
    ma._on_unknown(S("UNKNOWN"), 6)
    ma._on_xmit(S("XMIT"))
    ma.handle_comment_line(line="//* c", line_num=7)
    ma.handle_statement(stmt=S("NULL"), line_num=8)
    assert ma.consume_inline_data(line="/*") is True
    job = ma.finish()
    assert [p.name for p in job.procedures] == ["P"]
    assert job.procedures[0].steps[0].name == "S" and job.steps[0].name == "T"
    assert job.steps[0].get_dd("IN").inline_data == "x"
    assert job.steps[0].get_dd("XMIT").inline_data == ""
    assert list(job.warnings) == ["Line 5: ENDIF with no matching IF; ignored",
                                  "Line 6: unrecognized statement type '' ignored"]
    assert (dict(job.set_statements), list(job.exported_symbols), list(job.jcllib_order), list(job.includes)) == (
        {"A": "1"}, ["A"], ["L"], ["M"])
    assert ma._warnings_sink() is job.warnings


@pytest.mark.parametrize(
    "call",
    [
        lambda ma: ma.handle_statement(None, 1),
        lambda ma: ma._on_job(None, 1),
        lambda ma: ma._on_xmit(None),
        lambda ma: ma.consume_inline_data(None),
        lambda ma: ma.handle_comment_line(None, 1),
    ],
)
def test_none_is_refused_without_a_crash(call):
    ma = ModelAssembly()
    with pytest.raises(TypeError):
        call(ma)
    assert ma.job is None


def test_state_lists_are_live():
    ma = ModelAssembly()
    ma.pending_warnings.append("Line 1: kept")
    ma._on_proc(S("PROC", "P"))
    ma.pending_procedures.append(Procedure(name="ADDED"))
    job = ma.finish()
    assert list(job.warnings) == ["Line 1: kept"]
    assert [p.name for p in job.procedures] == ["P", "ADDED"]


# ---- whole sources, one card per statement -----------------------------------------------


def assemble(text):
    """The parse loop for sources whose statements fit on one card."""
    from tolvane._statement_parser import parse_statement

    ma = ModelAssembly()
    for n, line in enumerate(text.split("\n"), start=1):
        if ma.consume_inline_data(line):
            continue
        if not line.strip():
            continue
        if line.strip().startswith("//*"):
            ma.handle_comment_line(line, n)
            continue
        ma.handle_statement(parse_statement(line, n), n)
    return ma.finish()


XMIT_AFTER_DD_STAR = """\
//J JOB 1
//S1 EXEC PGM=IEBGENER
//SYSIN DD *
 GENERATE
//X1 XMIT DEST=N1
//REMOTE JOB 2
//R1 EXEC PGM=IEFBR14
/*
//S2 EXEC PGM=IEFBR14
//OUT DD SYSOUT=*"""

XMIT_WITH_DLM = """\
//J JOB 1
//S1 EXEC PGM=IEFBR14
//X1 XMIT DEST=N1,DLM='$$'
//REMOTE JOB 2
/*
$$
//S2 EXEC PGM=IEFBR14"""


@pytest.mark.parametrize(
    "text, steps, xmit_data",
    [
        (XMIT_AFTER_DD_STAR, ["S1", "S2"], "//REMOTE JOB 2\n//R1 EXEC PGM=IEFBR14"),
        (XMIT_WITH_DLM, ["S1", "S2"], "//REMOTE JOB 2\n/*"),
    ],
)
def test_transmitted_job_stays_data(text, steps, xmit_data):
    job = assemble(text)
    assert [s.name for s in job.steps] == steps
    assert job.steps[0].get_dd("X1").inline_data == xmit_data
    assert list(job.warnings) == []


def test_parsed_source():
    job = assemble("""\
//PAYJOB  JOB (ACCT01,'DEPT 5'),'J SMITH',CLASS=A
/*JOBPARM LINES=5
//*ROUTE XEQ N1
// SET HLQ=PROD
//LIBS JCLLIB ORDER=(A,B)
// IF (RC < 4) THEN
//S1 EXEC PGM=IEFBR14
//SYSIN DD DATA,DLM=$$
//NOT A STATEMENT
$$
// ELSE
//S2 EXEC MYPROC,HLQ=&HLQ
// ENDIF
//S9 EXCE PGM=X""")
    assert job.accounting_info == "ACCT01,'DEPT 5'"
    assert list(job.spool_controls) == ["/*JOBPARM LINES=5"]
    assert [type(t).__name__ for t in job.jes_typed_statements] == ["JobParmStatement", "Jes3RouteXeqStatement"]
    assert dict(job.set_statements) == {"HLQ": "PROD"} and list(job.jcllib_order) == ["A", "B"]
    (block,) = job.steps
    assert block.condition == "(RC < 4)" and block.condition_ast is not None
    (s1,), (s2,) = block.then_steps, block.else_steps
    assert s1.get_dd("SYSIN").inline_data == "//NOT A STATEMENT"
    assert (s2.procedure, dict(s2.parameters)) == ("MYPROC", {"HLQ": "&HLQ"})
    assert list(job.warnings) == ["Line 14: unrecognized statement type 'EXCE' ignored"]
