"""tolvane.model: construction, live containers, identity and the model methods."""

import collections.abc
import gc
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from tolvane.model import (
    ConditionalBlock,
    DDStatement,
    Job,
    OutputStatement,
    ParamMap,
    Procedure,
    Statement,
    Step,
    StringList,
    StringSet,
    iter_execution_steps,
)
from tolvane.parser import parse_jcl

MODEL_CLASSES = [Job, Step, DDStatement, Procedure, ConditionalBlock, OutputStatement, Statement]

# ---- construction ------------------------------------------------------------------

DEFAULTS = {
    Job: dict(
        name=None,
        parameters={},
        accounting_info=None,
        line_number=0,
        steps=[],
        procedures=[],
        set_statements={},
        jcllib_order=[],
        includes=[],
        exported_symbols=set(),
        joblib_dds=[],
        output_statements=[],
        spool_controls=[],
        jes_typed_statements=[],
        warnings=[],
        unresolved_output_refs=[],
        conditionals=[],
    ),
    Step: dict(
        name=None, program=None, procedure=None, parameters={}, line_number=0, dd_statements=[], dd_overrides={}
    ),
    DDStatement: dict(
        name=None, dataset_name=None, disposition=None, parameters={}, line_number=0, inline_data=None, output_refs=[]
    ),
    Procedure: dict(name=None, parameters={}, steps=[], line_number=0, is_external=False),
    ConditionalBlock: dict(condition="", condition_ast=None, line_number=0, then_steps=[], else_steps=[]),
    OutputStatement: dict(name=None, parameters={}, line_number=0),
    Statement: dict(type="", name=None, parameters={}, line_number=0, warnings=[]),
}

CONTAINER_FIELDS = [
    (cls, field)
    for cls, fields in DEFAULTS.items()
    for field, value in fields.items()
    if isinstance(value, (list, dict, set))
]


@pytest.mark.parametrize("cls", MODEL_CLASSES)
def test_positional_arguments_are_refused(cls):
    with pytest.raises(TypeError):
        cls("NAME")


@pytest.mark.parametrize("cls", MODEL_CLASSES)
def test_unknown_keyword_is_refused(cls):
    with pytest.raises(TypeError):
        cls(no_such_field=1)


@pytest.mark.parametrize("cls", MODEL_CLASSES)
def test_defaults(cls):
    obj = cls()
    for field, expected in DEFAULTS[cls].items():
        assert getattr(obj, field) == expected, field


@pytest.mark.parametrize(("cls", "field"), CONTAINER_FIELDS)
def test_default_containers_are_fresh(cls, field):
    first, second = cls(), cls()
    assert getattr(first, field) is not getattr(second, field)
    assert getattr(first, field) is getattr(first, field)


SAMPLES = {
    "name": "NAME1",
    "program": "IEFBR14",
    "procedure": "MYPROC",
    "accounting_info": "ACCT",
    "dataset_name": "A.B.C",
    "inline_data": "LINE1\nLINE2",
    "condition": "RC < 4",
    "type": "EXEC",
    "line_number": 42,
    "is_external": True,
    "disposition": ["NEW", "CATLG"],
    "parameters": {"PGM": "X", "DISP": ["OLD", "KEEP"]},
    "set_statements": {"HLQ": "PROD"},
    "dd_overrides": {"PS1.SYSIN": DDStatement(name="SYSIN")},
    "exported_symbols": {"A"},
    "unresolved_output_refs": [("S1", "OUT1", 7)],
    "steps": [Step(name="S"), ConditionalBlock()],
    "then_steps": [Step(name="T")],
    "else_steps": [ConditionalBlock()],
    "procedures": [Procedure(name="P")],
    "joblib_dds": [DDStatement(name="JOBLIB")],
    "dd_statements": [DDStatement(name="DD1")],
    "output_refs": [OutputStatement(name="O")],
    "output_statements": [OutputStatement(name="O")],
    "conditionals": [ConditionalBlock()],
}


@pytest.mark.parametrize("cls", MODEL_CLASSES)
def test_every_field_may_be_given(cls):
    given = {f: SAMPLES.get(f, ["TEXT"]) for f in DEFAULTS[cls] if f not in ("condition_ast", "jes_typed_statements")}
    obj = cls(**given)
    for field, value in given.items():
        assert getattr(obj, field) == value, field


@pytest.mark.parametrize("cls", MODEL_CLASSES)
def test_model_objects_are_true_and_compare_by_identity(cls):
    first, second = cls(), cls()
    assert bool(first) is True
    assert first == first
    assert first != second
    assert len({first, second, first}) == 2


@pytest.mark.parametrize(
    ("obj", "text"),
    [
        (Job(name="J1", line_number=1), "Job(name='J1', line_number=1)"),
        (Job(name=""), "Job(name='', line_number=0)"),
        (Step(line_number=5), "Step(name=None, line_number=5)"),
        (DDStatement(name="SYSIN", line_number=3), "DDStatement(name='SYSIN', line_number=3)"),
        (Procedure(name="P", line_number=9), "Procedure(name='P', line_number=9)"),
        (OutputStatement(name="O"), "OutputStatement(name='O', line_number=0)"),
        (Statement(name="it's"), "Statement(name=\"it's\", line_number=0)"),
        (ConditionalBlock(condition="RC < 4", line_number=2), "ConditionalBlock(condition='RC < 4', line_number=2)"),
    ],
)
def test_repr(obj, text):
    assert repr(obj) == text


# ---- live containers and identity -------------------------------------------------------

GROW = [
    (lambda: Job(name="J"), "steps", lambda c: c.append(Step(name="S"))),
    (lambda: Job(name="J"), "procedures", lambda c: c.append(Procedure(name="P"))),
    (lambda: Job(name="J"), "warnings", lambda c: c.append("w")),
    (lambda: Job(name="J"), "set_statements", lambda c: c.__setitem__("A", "1")),
    (lambda: Job(name="J"), "exported_symbols", lambda c: c.add("A")),
    (lambda: Job(name="J"), "unresolved_output_refs", lambda c: c.append(("S", "R", 1))),
    (lambda: Job(name="J"), "jcllib_order", lambda c: c.extend(["L1", "L2"])),
    (lambda: Step(), "dd_statements", lambda c: c.insert(0, DDStatement(name="D"))),
    (lambda: Step(), "dd_overrides", lambda c: c.update({"P.D": DDStatement()})),
    (lambda: Step(), "parameters", lambda c: c.setdefault("PGM", "X")),
    (lambda: DDStatement(), "output_refs", lambda c: c.append(OutputStatement())),
    (lambda: ConditionalBlock(), "then_steps", lambda c: c.append(Step())),
    (lambda: Statement(), "warnings", lambda c: c.append("w")),
]


@pytest.mark.parametrize(("make", "field", "grow"), GROW)
def test_change_through_container_changes_the_object(make, field, grow):
    owner = make()
    grow(getattr(owner, field))
    assert len(getattr(owner, field)) > 0
    assert getattr(owner, field)


def test_containers_handed_over_are_shared():
    stmt = Statement(parameters={"PGM": "X"})
    step = Step(parameters=stmt.parameters)
    assert step.parameters is stmt.parameters
    stmt.parameters["REGION"] = "0M"
    assert step.parameters["REGION"] == "0M"

    job = Job(name="J")
    proc = Procedure(steps=job.steps)
    assert proc.steps is job.steps
    job.steps.append(Step(name="S1"))
    assert [s.name for s in proc.steps] == ["S1"]


def test_plain_python_containers_are_copied():
    warnings = ["w1"]
    job = Job(warnings=warnings)
    assert job.warnings is not warnings
    assert job.warnings == ["w1"]
    warnings.append("w2")
    assert job.warnings == ["w1"]


def test_items_keep_identity_and_most_derived_type():
    job = Job()
    proc, step, block, dd = Procedure(name="P"), Step(name="S"), ConditionalBlock(), DDStatement(name="D")
    job.add_procedure(proc)
    job.add_step(step)
    job.add_step(block)
    step.add_dd(dd)
    assert job.procedures[0] is proc
    assert job.steps[0] is step and type(job.steps[0]) is Step
    assert job.steps[1] is block and type(job.steps[1]) is ConditionalBlock
    assert job.steps[0].dd_statements[0] is dd
    assert [type(x) for x in job.steps] == [Step, ConditionalBlock]


@pytest.mark.parametrize(("cls", "field"), CONTAINER_FIELDS)
def test_container_field_refuses_none(cls, field):
    with pytest.raises(TypeError):
        setattr(cls(), field, None)


def test_container_field_assignment():
    step = Step(parameters={"PGM": "A"})
    old = step.parameters
    step.parameters = {"PGM": "B"}
    assert step.parameters == {"PGM": "B"}
    assert old == {"PGM": "A"}
    other = Step()
    other.parameters = step.parameters
    assert other.parameters is step.parameters


def nested_pair():
    """An outer block holding an inner one in its THEN branch, and a step."""
    outer, inner, step = ConditionalBlock(), ConditionalBlock(), Step(name="S")
    outer.add_then_step(inner)
    inner.add_else_step(step)
    return outer, inner, step


# Each way of putting a block inside itself, directly or through another
# block; every walk over the job would then grow until memory ran out.
SELF_NESTING = {
    "add_then_step": lambda outer, inner: outer.add_then_step(outer),
    "add_else_step": lambda outer, inner: outer.add_else_step(outer),
    "then_steps.append": lambda outer, inner: outer.then_steps.append(outer),
    "else_steps.append": lambda outer, inner: outer.else_steps.append(outer),
    "then_steps.insert": lambda outer, inner: outer.then_steps.insert(0, outer),
    "then_steps.extend": lambda outer, inner: outer.then_steps.extend([Step(), outer]),
    "then_steps +=": lambda outer, inner: outer.then_steps.__iadd__([outer]),
    "then_steps[0] =": lambda outer, inner: outer.then_steps.__setitem__(0, outer),
    "then_steps[:] =": lambda outer, inner: outer.then_steps.__setitem__(slice(None), [outer]),
    "inner holds outer, THEN": lambda outer, inner: inner.add_then_step(outer),
    "inner holds outer, ELSE list": lambda outer, inner: inner.else_steps.append(outer),
    "inner takes outer's branch": lambda outer, inner: setattr(inner, "then_steps", outer.then_steps),
    "outer takes a list holding it": lambda outer, inner: setattr(outer, "else_steps", [Step(), outer]),
}


@pytest.mark.parametrize("place", SELF_NESTING.values(), ids=SELF_NESTING.keys())
def test_block_placed_inside_itself_is_refused(place):
    outer, inner, step = nested_pair()
    with pytest.raises(ValueError, match="inside itself"):
        place(outer, inner)
    assert list(outer.then_steps) == [inner] and not outer.else_steps
    assert list(inner.else_steps) == [step] and not inner.then_steps
    assert list(iter_execution_steps([outer])) == [step]


def test_block_may_stand_in_several_places_outside_itself():
    outer, inner, step = nested_pair()
    other = ConditionalBlock(then_steps=[outer])
    other.add_else_step(outer)
    other.then_steps.append(inner)
    inner.then_steps = outer.else_steps
    assert list(iter_execution_steps([other])) == [step, step, step]


@pytest.mark.parametrize(
    ("make", "field", "bad"),
    [
        (Step, "parameters", {"PGM": 1}),
        (Step, "parameters", {"DISP": ("OLD", "KEEP")}),
        (Step, "parameters", {"PGM": b"X"}),
        (Step, "parameters", {"PGM": None}),
        (Step, "parameters", {"DISP": ["OLD", 1]}),
        (Job, "warnings", [1]),
        (Job, "warnings", [b"w"]),
        (Job, "steps", [Job()]),
        (Job, "steps", [None]),
        (Job, "steps", ["S"]),
        (Job, "procedures", [Step()]),
        (Job, "conditionals", [Step()]),
        (Job, "set_statements", {"A": ["1"]}),
        (Job, "exported_symbols", {1}),
        (Job, "unresolved_output_refs", [("S", "R")]),
        (Job, "unresolved_output_refs", [("S", "R", "1")]),
        (Job, "unresolved_output_refs", [("S", "R", 2**70)]),
        (Job, "jes_typed_statements", ["//X"]),
        (Step, "dd_overrides", {"D": Step()}),
        (DDStatement, "disposition", ("OLD", "KEEP")),
        (DDStatement, "disposition", 5),
    ],
)
def test_wrong_item_types_raise_type_error(make, field, bad):
    with pytest.raises(TypeError):
        make(**{field: bad})


@pytest.mark.parametrize(
    ("field", "store"),
    [
        ("parameters", lambda c: c.__setitem__("PGM", 1)),
        ("parameters", lambda c: c.__setitem__("DISP", ("A",))),
        ("parameters", lambda c: c.__setitem__(1, "X")),
        ("parameters", lambda c: c.update([("A", 2)])),
        ("parameters", lambda c: c.setdefault("NEW")),
        ("dd_statements", lambda c: c.append(Step())),
        ("dd_statements", lambda c: c.append(None)),
        ("dd_statements", lambda c: c.extend([DDStatement(), "x"])),
        ("dd_statements", lambda c: c.__setitem__(slice(0, 0), [1])),
    ],
)
def test_storing_wrong_types_raises_type_error_and_changes_nothing(field, store):
    step = Step(parameters={"PGM": "X"}, dd_statements=[DDStatement(name="D")])
    before = (dict(step.parameters), list(step.dd_statements))
    with pytest.raises(TypeError):
        store(getattr(step, field))
    assert (dict(step.parameters), list(step.dd_statements)) == before


def test_parameter_list_read_back_is_a_fresh_list():
    params = Step(parameters={"DISP": ["NEW", "CATLG"]}).parameters
    disp = params["DISP"]
    disp.append("DELETE")
    assert params["DISP"] == ["NEW", "CATLG"]
    assert params["DISP"] is not params["DISP"]
    params["DISP"] = disp
    assert params["DISP"] == ["NEW", "CATLG", "DELETE"]


# ---- list-like behaviour, against a plain list -----------------------------------------------

LIST_OPS = [
    ("getitem", lambda l: l[1]),
    ("negative index", lambda l: l[-1]),
    ("slice", lambda l: l[1:]),
    ("step slice", lambda l: l[::-2]),
    ("index error", lambda l: l[10]),
    ("append", lambda l: l.append("x")),
    ("extend self", lambda l: l.extend(l)),
    ("extend generator", lambda l: l.extend(s * 2 for s in "xy")),
    ("insert negative", lambda l: l.insert(-1, "x")),
    ("insert far", lambda l: l.insert(99, "x")),
    ("insert far negative", lambda l: l.insert(-99, "x")),
    ("pop", lambda l: l.pop()),
    ("pop first", lambda l: l.pop(0)),
    ("pop out of range", lambda l: l.pop(9)),
    ("remove", lambda l: l.remove("b")),
    ("remove missing", lambda l: l.remove("zz")),
    ("index", lambda l: l.index("b")),
    ("index from", lambda l: l.index("b", 2)),
    ("index range", lambda l: l.index("c", -3, -1)),
    ("index missing", lambda l: l.index("zz")),
    ("index non-str", lambda l: l.index(1)),
    ("count", lambda l: l.count("b")),
    ("contains", lambda l: "c" in l),
    ("contains non-str", lambda l: None in l),
    ("setitem", lambda l: l.__setitem__(-2, "x")),
    ("setitem out of range", lambda l: l.__setitem__(7, "x")),
    ("set slice grow", lambda l: l.__setitem__(slice(1, 2), ["x", "y", "z"])),
    ("set slice empty", lambda l: l.__setitem__(slice(3, 1), ["x"])),
    ("set extended slice", lambda l: l.__setitem__(slice(None, None, 2), ["x", "y"])),
    ("set extended slice wrong size", lambda l: l.__setitem__(slice(None, None, 2), ["x"])),
    ("delitem", lambda l: l.__delitem__(0)),
    ("delitem out of range", lambda l: l.__delitem__(-9)),
    ("del slice", lambda l: l.__delitem__(slice(1, 3))),
    ("del extended slice", lambda l: l.__delitem__(slice(None, None, -2))),
    ("clear", lambda l: l.clear()),
    ("reverse", lambda l: l.reverse()),
    ("sort", lambda l: l.sort(reverse=True)),
    ("sort key", lambda l: l.sort(key=lambda s: s != "b")),
    ("iadd", lambda l: l.__iadd__(["x"]) is l),
    ("add", lambda l: l + ["x"]),
    ("radd", lambda l: ["x"] + l),
    ("copy", lambda l: l.copy()),
    ("reversed", lambda l: list(reversed(l))),
    ("iterate", lambda l: [s for s in l]),
    ("len and truth", lambda l: (len(l), bool(l))),
    ("repr", lambda l: repr(l)),
    ("equal", lambda l: l == ["a", "b", "c", "b"]),
    ("not equal", lambda l: l != ["a", "b"]),
    ("equal tuple", lambda l: l == ("a", "b", "c", "b")),
]


def outcome(op, container):
    try:
        result = op(container)
    except Exception as exc:  # the type and text are what is compared
        return type(exc), str(exc)
    if isinstance(result, (StringList, ParamMap)):
        return "container", list(result) if isinstance(result, StringList) else dict(result)
    return result


@pytest.mark.parametrize(("label", "op"), LIST_OPS, ids=[label for label, _ in LIST_OPS])
def test_string_list_acts_as_list(label, op):
    reference = ["a", "b", "c", "b"]
    live = Job(warnings=reference).warnings
    got = outcome(op, live)
    expected = outcome(op, reference)
    if label == "iadd":  # a list returns itself; so must the live list
        assert got is True and expected is True
    else:
        assert got == expected
    assert list(live) == reference


def test_empty_list_errors_and_truth():
    live = Job().warnings
    assert not live
    with pytest.raises(IndexError, match="pop from empty list"):
        live.pop()
    assert live == []
    assert repr(live) == "[]"


def test_list_like_registers_as_mutable_sequence():
    assert isinstance(Job().steps, collections.abc.MutableSequence)
    assert isinstance(Job().parameters, collections.abc.MutableMapping)


def test_list_iteration_sees_appends_without_crashing():
    live = Job(warnings=["a"]).warnings
    seen = []
    for item in live:
        seen.append(item)
        if len(live) < 5:
            live.append(item + "x")
    assert seen == ["a", "ax", "axx", "axxx", "axxxx"]


def test_list_iteration_survives_clear():
    live = Job(warnings=["a", "b", "c"]).warnings
    it = iter(live)
    assert next(it) == "a"
    live.clear()
    assert list(it) == []
    live.append("z")
    assert list(it) == []  # an exhausted iterator stays exhausted, as for a list


def test_model_items_compare_by_identity_in_lists():
    step = Step(name="S")
    live = Job(steps=[step]).steps
    assert step in live
    assert Step(name="S") not in live
    assert live.index(step) == 0
    assert live == [step]
    assert live != [Step(name="S")]


# ---- dict-like behaviour, against a plain dict -----------------------------------------------------

DICT_OPS = [
    ("getitem", lambda d: d["PGM"]),
    ("getitem list", lambda d: d["DISP"]),
    ("missing", lambda d: d["NOPE"]),
    ("missing non-str", lambda d: d[1]),
    ("unhashable", lambda d: d[["PGM"]]),
    ("get", lambda d: d.get("PGM")),
    ("get missing", lambda d: d.get("NOPE")),
    ("get default", lambda d: d.get(1, "dflt")),
    ("contains", lambda d: ("PGM" in d, "NOPE" in d, 1 in d)),
    ("setitem new", lambda d: d.__setitem__("NEW", "1")),
    ("setitem again keeps place", lambda d: d.__setitem__("PGM", "Y")),
    ("delitem", lambda d: d.__delitem__("PGM")),
    ("delitem missing", lambda d: d.__delitem__("NOPE")),
    ("pop", lambda d: d.pop("DISP")),
    ("pop default", lambda d: d.pop("NOPE", None)),
    ("pop missing", lambda d: d.pop("NOPE")),
    ("popitem", lambda d: d.popitem()),
    ("setdefault present", lambda d: d.setdefault("PGM", "Z")),
    ("setdefault new", lambda d: d.setdefault("NEW", "Z")),
    ("update mapping", lambda d: d.update({"PGM": "Y", "NEW": "N"})),
    ("update pairs and keywords", lambda d: d.update([("A", "1")], B="2")),
    ("update bad pair", lambda d: d.update([("A", "1", "x")])),
    ("keys", lambda d: list(d.keys())),
    ("keys as set", lambda d: d.keys() == {"PGM", "DISP", "REGION"}),
    ("values", lambda d: list(d.values())),
    ("items", lambda d: list(d.items())),
    ("iterate", lambda d: list(d)),
    ("len and truth", lambda d: (len(d), bool(d))),
    ("copy", lambda d: d.copy()),
    ("clear", lambda d: d.clear()),
    ("repr", lambda d: repr(d)),
    ("equal", lambda d: d == {"REGION": "4M", "DISP": ["OLD", "KEEP"], "PGM": "X"}),
    ("not equal", lambda d: d != {"PGM": "X"}),
    ("equal list", lambda d: d == [("PGM", "X")]),
]


@pytest.mark.parametrize(("label", "op"), DICT_OPS, ids=[label for label, _ in DICT_OPS])
def test_param_map_acts_as_dict(label, op):
    reference = {"PGM": "X", "DISP": ["OLD", "KEEP"], "REGION": "4M"}
    live = Step(parameters=reference).parameters
    assert outcome(op, live) == outcome(op, reference)
    assert dict(live) == reference
    assert list(live) == list(reference)


def test_dict_iteration_changed_size_raises():
    live = Step(parameters={"A": "1", "B": "2"}).parameters
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        for key in live:
            live[key + "X"] = "new"


# The end of a loop over a container is told to the loop without an exception: a raised
# StopIteration costs more than a whole loop over a short container. A trace function sees
# the one the loop would meet.
@pytest.mark.parametrize(
    "container",
    [
        lambda: Job(warnings=["a", "b"]).warnings,
        lambda: Job().steps,
        lambda: Job(steps=[Step(name="S")]).procedures,
        lambda: Step(parameters={"A": "1"}).parameters,
        lambda: Step().dd_overrides,
    ],
    ids=["list", "empty list", "empty procedures", "dict", "empty dict"],
)
def test_ending_a_loop_raises_no_exception(container):
    live = container()
    raised = []

    def trace(frame, event, arg):
        if event == "exception":
            raised.append(arg[0])
        return trace

    def loop():
        return [item for item in live]

    sys.settrace(trace)
    try:
        items = loop()
    finally:
        sys.settrace(None)
    assert items == list(live.copy())
    assert raised == []


@pytest.mark.parametrize(
    "container", [lambda: Job(warnings=["a"]).warnings, lambda: Step(parameters={"A": "1"}).parameters]
)
def test_an_exhausted_iterator_ends_every_way_it_is_asked(container):
    for advance in (next, lambda it: it.__next__()):
        it = iter(container())
        assert advance(it) in ("a", "A")
        for _ in range(2):
            with pytest.raises(StopIteration):
                advance(it)


def test_empty_dict_popitem():
    live = Step().parameters
    with pytest.raises(KeyError, match="dictionary is empty"):
        live.popitem()


def test_dd_overrides_keep_objects():
    dd = DDStatement(name="SYSIN")
    step = Step()
    step.dd_overrides["PS1.SYSIN"] = dd
    assert step.dd_overrides["PS1.SYSIN"] is dd
    assert list(step.dd_overrides.values())[0] is dd


# ---- set-like ---------------------------------------------------------------------------------------


def test_string_set_acts_as_insertion_ordered_set():
    symbols = Job().exported_symbols
    for name in ["B", "A", "B", "C"]:
        symbols.add(name)
    assert list(symbols) == ["B", "A", "C"]
    assert len(symbols) == 3
    assert "A" in symbols and "Z" not in symbols and 1 not in symbols
    assert symbols == {"A", "B", "C"} and symbols == frozenset("ABC")
    assert symbols != {"A"} and symbols != ["B", "A", "C"]
    assert repr(symbols) == "{'B', 'A', 'C'}"
    symbols.discard("A")
    symbols.discard("missing")
    with pytest.raises(KeyError):
        symbols.remove("missing")
    symbols.update(["D"], {"E"})
    assert list(symbols) == ["B", "C", "D", "E"]
    assert symbols.copy() == {"B", "C", "D", "E"}
    symbols.clear()
    assert not symbols and repr(symbols) == "set()"
    with pytest.raises(TypeError):
        symbols.add(1)


def test_string_set_from_set_argument():
    assert Job(exported_symbols={"X"}).exported_symbols == {"X"}
    assert Job(exported_symbols=StringSet(["Y", "X"])).exported_symbols == StringSet(["X", "Y"])


# ---- Job methods ----------------------------------------------------------------------------------------


@pytest.mark.parametrize("item", [Job(), DDStatement(), Procedure(), None, "S", 1])
def test_add_step_refuses_other_types(item):
    job = Job()
    with pytest.raises(TypeError):
        job.add_step(item)
    assert len(job.steps) == 0


@pytest.mark.parametrize(
    ("names", "wanted", "index"),
    [
        (["P1", "P2"], "P2", 1),
        (["proc"], "PROC", 0),
        (["PROC", "Proc"], "proc", 1),  # the last one wins
        (["P1"], "P3", None),
        (["P1"], None, None),
        ([""], "", None),
        (["STRASSE"], "stra\u00dfe", 0),  # full upper case on both sides
    ],
)
def test_get_procedure(names, wanted, index):
    job = Job()
    procs = [Procedure(name=n) for n in names]
    for proc in procs:
        job.add_procedure(proc)
    found = job.get_procedure(wanted)
    assert found is (None if index is None else procs[index])


def test_add_procedure_keeps_duplicates():
    job = Job()
    proc = Procedure(name="P")
    job.add_procedure(proc)
    job.add_procedure(proc)
    assert len(job.procedures) == 2


def test_add_set_keeps_first_place_and_takes_new_value():
    job = Job()
    job.add_set("A", "1")
    job.add_set("B", "2")
    job.add_set("A", "3")
    assert list(job.set_statements.items()) == [("A", "3"), ("B", "2")]


def test_add_conditional_records_only_in_conditionals():
    job = Job()
    block = ConditionalBlock(condition="RC = 0")
    job.add_conditional(block)
    assert job.conditionals[0] is block
    assert len(job.steps) == 0


def test_get_dd_statements_order_and_scope():
    joblib = DDStatement(name="JOBLIB")
    dd1, dd2, override = DDStatement(name="A"), DDStatement(name="B"), DDStatement(name="SYSIN")
    in_proc = DDStatement(name="INPROC")
    s1 = Step(name="S1", dd_statements=[dd1], dd_overrides={"P.SYSIN": override})
    s2 = Step(name="S2", dd_statements=[dd2])
    block = ConditionalBlock(else_steps=[s2])
    job = Job(joblib_dds=[joblib], steps=[s1, block], procedures=[Procedure(steps=[Step(dd_statements=[in_proc])])])
    result = job.get_dd_statements()
    assert [d.name for d in result] == ["JOBLIB", "A", "SYSIN", "B"]
    assert result[1] is dd1
    assert type(result) is list
    result.clear()
    assert len(job.get_dd_statements()) == 4


# ---- Step, DDStatement, blocks, outputs -------------------------------------------------------------------


@pytest.mark.parametrize(
    ("names", "wanted", "index"),
    [
        (["SYSIN", "SYSOUT"], "SYSOUT", 1),
        (["sysin"], "SYSIN", 0),
        (["SYSIN", "sysin"], "SysIn", 0),  # the first one wins
        ([None, "SYSIN"], "SYSIN", 1),
        (["SYSIN"], None, None),
        (["SYSIN"], "OTHER", None),
    ],
)
def test_get_dd(names, wanted, index):
    dds = [DDStatement(name=n) for n in names]
    step = Step(dd_statements=dds, dd_overrides={"SYSIN": DDStatement(name="OTHER")})
    assert step.get_dd(wanted) is (None if index is None else dds[index])


@pytest.mark.parametrize(
    ("dataset_name", "disposition", "is_output", "is_input"),
    [
        ("A.B", None, True, False),
        ("A.B", "NEW", True, False),
        ("A.B", "(MOD,KEEP)", True, False),
        ("A.B", ["", "CATLG"], True, False),
        ("A.B", "(,CATLG)", True, False),
        ("A.B", "shr", False, True),
        ("A.B", ["OLD", "DELETE"], False, True),
        ("A.B", "CATLG", False, False),
        ("", "NEW", True, False),
        (None, "NEW", False, False),
        (None, None, False, False),
    ],
)
def test_is_output_and_is_input(dataset_name, disposition, is_output, is_input):
    dd = DDStatement(dataset_name=dataset_name, disposition=disposition)
    assert (dd.is_output(), dd.is_input()) == (is_output, is_input)


@pytest.mark.parametrize(("inline_data", "has"), [(None, False), ("", True), ("DATA", True)])
def test_has_inline_data(inline_data, has):
    dd = DDStatement(inline_data=inline_data)
    assert dd.has_inline_data is has
    dd.inline_data = None if has else "X"
    assert dd.has_inline_data is not has


def test_has_inline_data_is_read_only_and_not_a_keyword():
    with pytest.raises(AttributeError):
        DDStatement().has_inline_data = True
    with pytest.raises(TypeError):
        DDStatement(has_inline_data=True)


def test_conditional_block_branches():
    outer, inner, step = ConditionalBlock(), ConditionalBlock(), Step()
    outer.add_then_step(step)
    outer.add_else_step(inner)
    assert outer.then_steps[0] is step and outer.else_steps[0] is inner
    for bad in (None, Job(), "S"):
        with pytest.raises(TypeError):
            outer.add_then_step(bad)
    assert len(outer.then_steps) == 1


@pytest.mark.parametrize("bad", [5, "RC < 4", Step()])
def test_condition_ast_accepts_only_condition_nodes(bad):
    block = ConditionalBlock()
    with pytest.raises(TypeError):
        block.condition_ast = bad
    with pytest.raises(TypeError):
        ConditionalBlock(condition_ast=bad)
    block.condition_ast = None
    assert block.condition_ast is None


def test_routine_library_attribute():
    job = Job()
    assert job._routine_library is None
    with pytest.raises(TypeError):
        job._routine_library = object()
    job._routine_library = None
    with pytest.raises(TypeError):
        Job(_routine_library=None)


def test_output_statement_from_statement_shares_the_mapping():
    stmt = Statement(type="OUTPUT", name="OUT1", parameters={"CLASS": "A"}, line_number=4)
    out = OutputStatement.from_statement(stmt)
    assert type(out) is OutputStatement
    assert (out.name, out.line_number) == ("OUT1", 4)
    assert out.parameters is stmt.parameters

    class Special(OutputStatement):
        pass

    assert type(Special.from_statement(stmt)) is Special
    with pytest.raises(TypeError):
        OutputStatement.from_statement(None)


# ---- iter_execution_steps ---------------------------------------------------------------------------------


def nested_job():
    s1, s2, s3, s4, s5 = (Step(name=f"S{i}") for i in range(1, 6))
    inner = ConditionalBlock(then_steps=[s3], else_steps=[s4])
    outer = ConditionalBlock(then_steps=[s2, inner])
    proc = Procedure(steps=[Step(name="INPROC")])
    s5.procedure = "P"
    return Job(steps=[s1, outer, s5], procedures=[proc])


def deep_block(step, depth):
    block = ConditionalBlock(then_steps=[step])
    for level in range(depth - 1):
        block = ConditionalBlock(else_steps=[block]) if level % 2 else ConditionalBlock(then_steps=[block])
    return block


@pytest.mark.parametrize(
    ("items", "names"),
    [
        (lambda: nested_job().steps, ["S1", "S2", "S3", "S4", "S5"]),
        (lambda: list(nested_job().steps), ["S1", "S2", "S3", "S4", "S5"]),
        (lambda: (x for x in nested_job().steps), ["S1", "S2", "S3", "S4", "S5"]),
        (
            lambda: [DDStatement(), None, "S", Step(name="A"), Job(), ConditionalBlock(else_steps=[Step(name="B")])],
            ["A", "B"],
        ),
        (lambda: [], []),
        (lambda: [deep_block(Step(name="D"), depth=3)], ["D"]),
    ],
)
def test_iter_execution_steps(items, names):
    assert [s.name for s in iter_execution_steps(items())] == names


def test_iter_execution_steps_runs_over_a_snapshot():
    job = nested_job()
    it = iter_execution_steps(job.steps)
    job.steps.clear()
    assert [s.name for s in it] == ["S1", "S2", "S3", "S4", "S5"]


def test_iter_execution_steps_yields_the_objects_themselves():
    step = Step(name="S")
    assert next(iter_execution_steps([step])) is step


def test_iter_execution_steps_needs_an_iterable():
    with pytest.raises(TypeError):
        iter_execution_steps(5)


# ---- lifetimes --------------------------------------------------------------------------------------------


def test_children_outlive_their_parent():
    job = Job(name="J", warnings=["w"])
    step = Step(name="S", parameters={"PGM": "X"})
    step.add_dd(DDStatement(name="D"))
    job.add_step(step)
    steps, warnings, params = job.steps, job.warnings, step.parameters
    dd_iter = iter(step.dd_statements)
    del job, step
    gc.collect()
    assert steps[0].name == "S"
    assert warnings == ["w"]
    assert params["PGM"] == "X"
    assert next(dd_iter).name == "D"


def test_container_of_a_temporary_owner_stays_usable():
    params = Step(parameters={"A": "1"}).parameters
    gc.collect()
    params["B"] = "2"
    assert dict(params) == {"A": "1", "B": "2"}


def test_objects_held_only_by_containers_come_back_equal():
    job = Job()
    job.add_step(Step(name="S", line_number=3, parameters={"PGM": "X"}))
    gc.collect()
    step = job.steps[0]
    assert (step.name, step.line_number, step.parameters) == ("S", 3, {"PGM": "X"})
    assert job.steps[0] is step


def test_python_subclass_instances_stay_themselves_once_stored():
    class Special(Step):
        pass

    job = Job()
    first = Special(name="S")
    first.note = "kept"
    job.add_step(first)
    job.steps.append(Special(name="T"))
    del first
    gc.collect()
    assert [type(s) for s in job.steps] == [Special, Special]
    assert job.steps[0].note == "kept"
    assert [s.name for s in iter_execution_steps(job.steps)] == ["S", "T"]


# ---- random operation sequences, live container against a plain one ------------------------------------

WORDS = st.sampled_from(["A", "B", "C", "\u00df", ""])
INDEX = st.integers(min_value=-6, max_value=6)
SLICES = st.builds(slice, st.none() | INDEX, st.none() | INDEX, st.none() | st.sampled_from([-2, -1, 1, 2, 3]))

LIST_STEPS = st.one_of(
    st.tuples(st.just("append"), WORDS),
    st.tuples(st.just("insert"), INDEX, WORDS),
    st.tuples(st.just("pop"), INDEX),
    st.tuples(st.just("remove"), WORDS),
    st.tuples(st.just("setitem"), INDEX, WORDS),
    st.tuples(st.just("delitem"), st.one_of(INDEX, SLICES)),
    st.tuples(st.just("setslice"), SLICES, st.lists(WORDS, max_size=4)),
    st.tuples(st.just("getslice"), SLICES),
    st.tuples(st.just("extend"), st.lists(WORDS, max_size=3)),
)


def apply_list_step(target, step):
    name, *args = step
    if name == "setitem":
        target[args[0]] = args[1]
        return None
    if name == "delitem":
        del target[args[0]]
        return None
    if name == "setslice":
        target[args[0]] = args[1]
        return None
    if name == "getslice":
        return target[args[0]]
    return getattr(target, name)(*args)


@settings(max_examples=300, deadline=None)
@given(st.lists(WORDS, max_size=5), st.lists(LIST_STEPS, max_size=12))
def test_string_list_follows_list_under_random_operations(start, steps):
    reference = list(start)
    live = Job(warnings=start).warnings
    for step in steps:
        assert outcome(lambda l: apply_list_step(l, step), live) == outcome(
            lambda l: apply_list_step(l, step), reference
        ), step
        assert list(live) == reference


DICT_STEPS = st.one_of(
    st.tuples(st.just("set"), WORDS, WORDS | st.lists(WORDS, max_size=2)),
    st.tuples(st.just("del"), WORDS),
    st.tuples(st.just("pop"), WORDS),
    st.tuples(st.just("popitem")),
    st.tuples(st.just("setdefault"), WORDS, WORDS),
    st.tuples(st.just("update"), st.dictionaries(WORDS, WORDS, max_size=3)),
)


def apply_dict_step(target, step):
    name, *args = step
    if name == "set":
        target[args[0]] = args[1]
        return None
    if name == "del":
        del target[args[0]]
        return None
    return getattr(target, name)(*args)


@settings(max_examples=300, deadline=None)
@given(st.dictionaries(WORDS, WORDS, max_size=4), st.lists(DICT_STEPS, max_size=12))
def test_param_map_follows_dict_under_random_operations(start, steps):
    reference = dict(start)
    live = Step(parameters=start).parameters
    for step in steps:
        assert outcome(lambda d: apply_dict_step(d, step), live) == outcome(
            lambda d: apply_dict_step(d, step), reference
        ), step
        assert list(live.items()) == list(reference.items())


def test_containers_of_a_parsed_job_are_live_before_anything_fills_them():
    job = parse_jcl(
        "//J JOB\n// IF (RC = 0) THEN\n//S1 EXEC PGM=A\n//D1 DD DSN=X.Y,DISP=SHR\n// ENDIF\n",
        enable_external_procs=False,
    )
    block = job.steps[0]
    step = block.then_steps[0]
    dd = step.dd_statements[0]
    for owner, field, grow in [
        (block, "else_steps", lambda c: c.append(Step(name="S2"))),
        (step, "dd_overrides", lambda c: c.__setitem__("P.D", DDStatement())),
        (dd, "output_refs", lambda c: c.append(OutputStatement())),
    ]:
        live = getattr(owner, field)
        assert len(live) == 0
        assert getattr(owner, field) is live
        grow(live)
        assert len(getattr(owner, field)) == 1
    assert [s.name for s in iter_execution_steps(job.steps)] == ["S1", "S2"]
