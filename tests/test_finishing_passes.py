import logging
import pathlib

import pytest

import tolvane._finishing_passes as passes
from tolvane._finishing_passes import (
    _extract_output_ref_names,
    _resolve_output_refs,
    enforce_strict_dd_structure,
    load_external_procedures,
    resolve_set_symbols,
)
from tolvane.errors import JCLStructureError, JCLSyntaxError
from tolvane.model import (
    ConditionalBlock,
    DDStatement,
    Job,
    OutputStatement,
    Procedure,
    Step,
)


def test_module_names_are_the_imported_objects():
    import tolvane._record_makers as record_makers
    import tolvane.errors as errors
    import tolvane.model as model

    assert passes.logger is logging.getLogger("tolvane._finishing_passes")
    assert passes._has_unresolved_symbol_ref is record_makers._has_unresolved_symbol_ref
    assert passes.JCLStructureError is errors.JCLStructureError
    assert passes.JCLSyntaxError is errors.JCLSyntaxError
    assert (passes.Job, passes.Step) == (model.Job, model.Step)


# ---- OUTPUT references ---------------------------------------------------------


@pytest.mark.parametrize(
    "value, names",
    [
        ("*.NAME", ["NAME"]),
        ("(*.NAME)", ["NAME"]),
        ("((*.NAME))", ["NAME"]),
        ("*.STEP.NAME", ["NAME"]),
        ("*.S.PS.NAME", ["NAME"]),
        ("  *. out1 ", ["OUT1"]),
        ("*.a,*.b", ["B"]),  # one string is one reference
        ("*.STEP.", [""]),
        (["*.N1", "*.N2"], ["N1", "N2"]),
        (["(*.N1", "*.N2)"], ["N1", "N2"]),
        (["*.n1", "LOCAL", "*.s1.n2"], ["N1", "N2"]),
        ([1, "*.A"], ["A"]),
        ([], []),
        ("*.", []),
        ("*.   ", []),
        ("NODE1", []),
        ("STEP.NAME", []),
        ("", []),
        (None, []),
        (5, []),
        (("*.A", "*.B"), []),
    ],
)
def test_extract_output_ref_names(value, names):
    assert _extract_output_ref_names(value) == names


def output_job():
    """A job with OUTPUT statements and references of every kind; returns
    the job and its DD statements by name."""
    dds = {
        "SYSPRINT": DDStatement(name="SYSPRINT", line_number=4, parameters={"OUTPUT": ["*.OUT1", "*.MISSING"]}),
        "PLAIN": DDStatement(name="PLAIN", line_number=5),
        "REP": DDStatement(name="REP", line_number=9, parameters={"OUTPUT": "*.S1.dup"}),
        "X": DDStatement(name="X", line_number=12, parameters={"OUTPUT": "(*.STEP.)"}),
        "JOBLIB": DDStatement(name="JOBLIB", line_number=2, parameters={"OUTPUT": "*.NOPE"}),
        "P.SYSOUT": DDStatement(name="P.SYSOUT", line_number=6, parameters={"OUTPUT": "*.NOPE2"}),
    }
    outputs = [
        OutputStatement(name="out1"),
        OutputStatement(),
        OutputStatement(name=""),
        OutputStatement(name="DUP", line_number=1),
        OutputStatement(name="dup", line_number=2),
    ]
    s1 = Step(name="S1", line_number=3, dd_statements=[dds["SYSPRINT"], dds["PLAIN"]],
              dd_overrides={"P.SYSOUT": dds["P.SYSOUT"]})
    then_step = Step(line_number=8, dd_statements=[dds["REP"]])
    else_step = Step(name="S3", line_number=11, dd_statements=[dds["X"]])
    block = ConditionalBlock(then_steps=[then_step], else_steps=[else_step])
    job = Job(name="J", steps=[s1, block], output_statements=outputs, joblib_dds=[dds["JOBLIB"]])
    return job, dds


def test_resolve_output_refs_links_and_records():
    job, dds = output_job()
    outputs = list(job.output_statements)

    assert _resolve_output_refs(job) is None

    assert list(dds["SYSPRINT"].output_refs) == [outputs[0]]
    assert list(dds["REP"].output_refs) == [outputs[4]]  # the later of two names equal but for case
    for name in ("PLAIN", "X", "JOBLIB", "P.SYSOUT"):
        assert list(dds[name].output_refs) == [], name
    assert list(job.unresolved_output_refs) == [("S1", "MISSING", 4), ("S3", "", 12)]


def test_resolve_output_refs_appends_on_every_run():
    job, dds = output_job()
    _resolve_output_refs(job)
    _resolve_output_refs(job)
    assert len(dds["SYSPRINT"].output_refs) == 2
    assert len(job.unresolved_output_refs) == 4


def test_unresolved_reference_of_unnamed_step():
    dd = DDStatement(name="D", line_number=7, parameters={"OUTPUT": "*.GONE"})
    job = Job(steps=[Step(dd_statements=[dd])])
    _resolve_output_refs(job)
    assert list(job.unresolved_output_refs) == [("", "GONE", 7)]


def test_resolve_output_refs_ignores_a_missing_job():
    assert _resolve_output_refs(None) is None


# ---- strict DD structure -------------------------------------------------------------

MESSAGE = "DD statement found before any EXEC step. Each DD must belong to a step."


@pytest.mark.parametrize(
    "content",
    [
        "//DD1 DD DSN=A",
        "// DD DSN=A",
        "   //DD1   dd  *",
        "//X JOB\r\n//D DD X",
        "//X JOB\r//D Dd X",
        "//X JOB\v//D DD X",
        "//X JOB\u2028//D DD X",
        "//X JOB\x1c//D DD X",
        "//* comment\n//SYSIN DD *\n",
    ],
)
def test_strict_dd_check_raises_for_a_dd_line(content):
    with pytest.raises(JCLStructureError) as info:
        enforce_strict_dd_structure(content)
    assert info.value.args == (MESSAGE,)
    assert info.value.line_number is None


@pytest.mark.parametrize(
    "content",
    ["//*D DD X", "//* DD X", "//S1 EXEC PGM=X", "//", "//DD", "X DD Y", "", "//D DDX", "/*D DD", "//D\tPROC\n"],
)
def test_strict_dd_check_passes_other_lines(content):
    assert enforce_strict_dd_structure(content) is None


# ---- SET symbols ---------------------------------------------------------------------


def job_with(sets, dsn):
    dd = DDStatement(name="D", line_number=2, dataset_name=dsn, parameters={"DSN": dsn})
    job = Job(name="J", steps=[Step(name="S1", line_number=1, dd_statements=[dd])])
    for name, value in sets:
        job.add_set(name, value)
    return job, dd


@pytest.mark.parametrize(
    "sets, dsn, expected",
    [
        ([("B", "&A..X"), ("A", "P")], "&B..Y", "P.X.Y"),  # B refers to a later symbol
        ([("HLQ", "CORP"), ("LIB", "CORP.DATA")], "&LIB..FILE", "CORP.DATA.FILE"),
        ([("C", "&B."), ("B", "&A."), ("A", "Z")], "&C", "Z"),
        ([("A", "&B."), ("B", "&A."), ("OK", "V")], "&A..&B..&OK", "&A..&B..V"),  # cycle left alone
        ([("A", "x&B."), ("B", "y&A.")], "&A..&B", "&A..&B"),  # a cycle that keeps growing
        ([("SELF", "X&SELF.")], "&SELF", "&SELF"),  # never in its own scope
        ([("TMP", "&&WORK")], "&TMP", "&&WORK"),
        ([("TMP", "&&WORK")], "&&TMP", "&&TMP"),
        ([("A", "&NOPE.")], "&A..&NOPE", "&A..&NOPE"),
        ([("A", "&b")], "&A", "&b"),
        ([], "&&T.&X", "&&T.&X"),
    ],
)
def test_set_symbols_reach_dd_statements(sets, dsn, expected):
    job, dd = job_with(sets, dsn)
    before = dict(job.set_statements.items())
    set_statements = job.set_statements
    resolve_set_symbols(job)
    assert (dd.dataset_name, dd.parameters["DSN"]) == (expected, expected)
    assert job.set_statements is set_statements
    assert dict(job.set_statements.items()) == before


def chain(length):
    """S1 refers to S2, S2 to S3 ..., the last holds V. Each round of the
    pre-resolution doubles how far S1 has followed the chain."""
    sets = [(f"S{i}", f"&S{i + 1}.") for i in range(1, length)]
    return sets + [(f"S{length}", "V")]


@pytest.mark.parametrize("length, expected", [(1024, "V.V"), (1025, "&S1..V")])
def test_pre_resolution_stops_after_ten_rounds(length, expected):
    job, dd = job_with(chain(length), "&S1..&S2")
    resolve_set_symbols(job)
    assert dd.dataset_name == expected


def test_every_dd_and_every_execution_step_but_not_procedures():
    joblib = DDStatement(name="JOBLIB", dataset_name="&HLQ..LOAD")
    override = DDStatement(name="P.SYSUT1", disposition=["&HLQ"])
    inner = Step(name="IN", line_number=5, parameters={"PARM": "&HLQ"}, dd_overrides={"P.SYSUT1": override})
    then_step = Step(name="T", parameters={"COND": ["&HLQ", "LT"]})
    proc_dd = DDStatement(name="D", dataset_name="&HLQ")
    proc_step = Step(name="PS", parameters={"PARM": "&HLQ"}, dd_statements=[proc_dd])
    job = Job(
        name="J",
        joblib_dds=[joblib],
        steps=[ConditionalBlock(then_steps=[then_step], else_steps=[inner])],
        procedures=[Procedure(name="P", steps=[proc_step])],
    )
    job.add_set("HLQ", "PROD")
    old_params = inner.parameters

    resolve_set_symbols(job)

    assert joblib.dataset_name == "PROD.LOAD"
    assert override.disposition == ["PROD"]
    assert inner.parameters is not old_params
    assert (inner.parameters["PARM"], old_params["PARM"]) == ("PROD", "&HLQ")
    assert then_step.parameters["COND"] == ["PROD", "LT"]
    assert (proc_dd.dataset_name, proc_step.parameters["PARM"]) == ("&HLQ", "&HLQ")


def test_job_without_symbols_still_gets_new_parameter_mappings():
    step = Step(name="S", parameters={"PARM": "&&X", "REGION": "4M"})
    job = Job(name="J", steps=[step], warnings=["Line 1: earlier"])
    warnings = job.warnings
    old_params = step.parameters
    resolve_set_symbols(job)
    assert step.parameters is not old_params
    assert dict(step.parameters.items()) == {"PARM": "&&X", "REGION": "4M"}
    assert job.warnings is warnings
    assert list(warnings) == ["Line 1: earlier"]


# ---- external procedures ---------------------------------------------------------


def proc_job(*procedures, jcllib=(), inline=()):
    steps = [Step(name=f"S{n}", procedure=p, line_number=10 + n) for n, p in enumerate(procedures)]
    return Job(name="J", steps=steps, jcllib_order=list(jcllib),
               procedures=[Procedure(name=p) for p in inline])


@pytest.mark.parametrize(
    "enable, jcllib, strict",
    [(True, (), False), (False, (), False), (False, ("MY.PROCLIB",), False)],
)
def test_no_loader_without_jcllib_or_loading(enable, jcllib, strict):
    job = proc_job("MYPROC", "IMSBATCH", jcllib=jcllib)
    assert load_external_procedures(job, strict, None, enable) is None
    assert job._routine_library is None
    assert list(job.procedures) == []


@pytest.mark.parametrize(
    "enable, jcllib, reason",
    [
        (True, (), "no JCLLIB ORDER specified"),
        (False, (), "external PROC loading is disabled"),
        (False, ("MY.PROCLIB",), "external PROC loading is disabled"),
    ],
)
def test_strict_mode_without_loading_names_the_first_missing_procedure(enable, jcllib, reason):
    # IMSBATCH is a built-in name, but no chain is made without loading.
    job = proc_job("INSTREAM", "IMSBATCH", "OTHER", jcllib=jcllib, inline=["instream"])
    with pytest.raises(JCLSyntaxError) as info:
        load_external_procedures(job, True, None, enable)
    assert info.value.args == (
        f"Procedure 'IMSBATCH' not found ({reason}). Searched in: inline=1 procedures",
        11,
    )
    assert job._routine_library is None


def test_strict_mode_passes_over_blocks_program_steps_and_empty_names():
    block = ConditionalBlock(then_steps=[Step(procedure="THENPROC")], else_steps=[Step(procedure="ELSEPROC")])
    job = Job(steps=[block, Step(program="IEFBR14"), Step(procedure="")], jcllib_order=["LIB"])
    for enable in (True, False):
        load_external_procedures(job, True, None, enable)
    assert list(job.procedures) == []


@pytest.fixture
def proclib(tmp_path):
    lib = tmp_path / "MY.PROCLIB"
    lib.mkdir()
    (lib / "MYPROC.jcl").write_text("//MYPROC PROC\n//PS1 EXEC PGM=IEFBR14\n")
    return tmp_path


@pytest.mark.parametrize("as_path", [str, pathlib.Path, lambda p: str(p).encode()])
def test_loads_from_a_library_once_for_two_steps(proclib, as_path):
    job = proc_job("MYPROC", "myproc", jcllib=["MY.PROCLIB"])
    load_external_procedures(job, True, as_path(proclib), True)
    assert job._routine_library is not None
    assert [(p.name, p.is_external) for p in job.procedures] == [("MYPROC", True)]


def test_default_base_path_when_none(proclib, monkeypatch):
    monkeypatch.setenv("JCL_PROCLIB_PATH", str(proclib))
    job = proc_job("MYPROC", jcllib=["MY.PROCLIB"])
    load_external_procedures(job, False, None, True)
    assert [p.name for p in job.procedures] == ["MYPROC"]


def test_builtin_procedure_through_the_chain(tmp_path):
    job = proc_job("IMSBATCH", jcllib=["NO.SUCH.LIB"])
    load_external_procedures(job, True, tmp_path, True)
    assert [(p.name, p.is_external) for p in job.procedures] == [("IMSBATCH", True)]


def test_strict_mode_missing_from_the_chain(proclib):
    job = proc_job("MYPROC", "NOWHERE", "LATER", jcllib=["MY.PROCLIB", "B"])
    with pytest.raises(JCLSyntaxError) as info:
        load_external_procedures(job, True, str(proclib), True)
    assert info.value.message == (
        "Procedure 'NOWHERE' not found. Searched in: inline=1 procedures, libraries=['MY.PROCLIB', 'B']"
    )
    assert info.value.line_number == 11
    assert [p.name for p in job.procedures] == ["MYPROC"]  # added before the failure, kept


def test_missing_procedure_outside_strict_mode_is_silent(proclib):
    job = proc_job("NOWHERE", "MYPROC", jcllib=["MY.PROCLIB"])
    load_external_procedures(job, False, str(proclib), True)
    assert [p.name for p in job.procedures] == ["MYPROC"]
    assert list(job.warnings) == []


def test_debug_line_and_no_lookup_for_held_or_nested_procedures(proclib, caplog):
    block = ConditionalBlock(then_steps=[Step(procedure="MYPROC")], else_steps=[Step(procedure="NOWHERE")])
    inline = Procedure(name="INSTREAM")
    job = Job(steps=[Step(procedure="instream"), block], jcllib_order=["MY.PROCLIB"], procedures=[inline])
    with caplog.at_level(logging.DEBUG):
        load_external_procedures(job, True, str(proclib), True)
    assert list(job.procedures) == [inline]
    ours = [r for r in caplog.records if r.name == "tolvane._finishing_passes"]
    assert [(r.levelno, r.msg, r.args) for r in ours] == [
        (logging.DEBUG, "loading external PROCs via JCLLIB order: %s", (["MY.PROCLIB"],))
    ]
    assert ours[0].getMessage() == "loading external PROCs via JCLLIB order: ['MY.PROCLIB']"
    assert [r for r in caplog.records if r.name == "tolvane.routine_library"] == []


@pytest.mark.parametrize("func", [load_external_procedures, resolve_set_symbols])
def test_a_job_is_required(func):
    args = (None, False, None, True) if func is load_external_procedures else (None,)
    with pytest.raises(TypeError):
        func(*args)
