import gc
import types

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from tolvane.condition_parser import ConditionNode, StepResults, parse_condition


def rel(kind, op, value, step=None):
    return ConditionNode(kind=kind, step_name=step, operator=op, value=value)


def rc(op, value, step=None):
    return rel("RC", op, value, step)


def both(kind, left, right):
    return ConditionNode(kind=kind, left=left, right=right)


def neg(node):
    return ConditionNode(kind="NOT", operand=node)


ABEND = rel("ABEND", "EQ", True)
RUN = rel("RUN", "EQ", True)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("RC = 4", rc("EQ", 4)),
        ("rc<4", rc("LT", 4)),
        ("RC GT 8", rc("GT", 8)),
        ("RC >= 0004", rc("GE", 4)),
        ("RC<=2", rc("LE", 2)),
        ("RC NG 4", rc("LE", 4)),
        ("RC nl 4", rc("GE", 4)),
        ("RC \u00ac> 4", rc("LE", 4)),
        ("RC ^< 4", rc("GE", 4)),
        ("RC \u00ac= 4", rc("NE", 4)),
        ("RC ^= 4", rc("NE", 4)),
        ("RC NE 4", rc("NE", 4)),
        ("step1.RC = 0", rc("EQ", 0, "step1")),
        ("STEP1.PSTEP.RC > 4", rc("GT", 4, "STEP1.PSTEP")),
        ("ABEND", ABEND),
        ("abend = false", rel("ABEND", "EQ", False)),
        ("STEP1.ABEND NE TRUE", rel("ABEND", "NE", True, "STEP1")),
        ("ABENDCC = s0c4", rel("ABENDCC", "EQ", "S0C4")),
        ("S1.P1.ABENDCC \u00ac= U0100", rel("ABENDCC", "NE", "U0100", "S1.P1")),
        ("RUN", RUN),
        ("STEP2.RUN = FALSE", rel("RUN", "EQ", False, "STEP2")),
        ("\u00acABEND", neg(ABEND)),
        ("NOT ABEND", neg(ABEND)),
        ("^STEP1.RUN", neg(rel("RUN", "EQ", True, "STEP1"))),
        ("\u00acSTEP1.RUN", neg(rel("RUN", "EQ", True, "STEP1"))),
        ("NOT RC = 4", neg(rc("EQ", 4))),
        ("NOT NOT RUN", neg(neg(RUN))),
        ("RC=0 | RC=4 & ABEND", both("AND", both("OR", rc("EQ", 0), rc("EQ", 4)), ABEND)),
        ("RC=0 OR (RC=4 AND ABEND)", both("OR", rc("EQ", 0), both("AND", rc("EQ", 4), ABEND))),
        ("NOT (RUN) & RC=1", both("AND", neg(RUN), rc("EQ", 1))),
        ("(RC < 4 & STEP1.ABEND = FALSE)", both("AND", rc("LT", 4), rel("ABEND", "EQ", False, "STEP1"))),
        ("RC = 0 THEN", rc("EQ", 0)),
        ("RC = 0 then", rc("EQ", 0)),
        ("CHK RC = 0 THEN", rc("EQ", 0)),
        ("CHK (RC = 0)", rc("EQ", 0)),
        ("NOT.RC = 0", rc("EQ", 0, "NOT")),
        ("@S#1$.RC=0", rc("EQ", 0, "@S#1$")),
        ("\tRC\u3000=\u30000\n", rc("EQ", 0)),
        ("IF0007 (((((RC = 0))))) THEN", rc("EQ", 0)),
    ],
)
def test_grammar(text, expected):
    node = parse_condition(text)
    assert node == expected
    assert type(node) is ConditionNode


@pytest.mark.parametrize(
    "text",
    [
        "",
        "   ",
        "RC",
        "RC =",
        "RC = X",
        "RC = -1",
        "RCEQ4",
        "RC EQ4",
        "RC = 4 AND",
        "(RC = 4",
        "RC = 4)",
        "ABEND = 4",
        "ABEND > TRUE",
        "ABENDCC",
        "ABENDCC = X0C4",
        "ABENDCC = S",
        "ABENDCC > S0C4",
        "RUN = MAYBE",
        "1STEP.RC = 0",
        "A.B.C.RC = 0",
        "RC = 4 THEN X",
        "CHK",
        "RC = 99999999999999999999",
        "RC = '4'",
        "&IFZOWECA EQ 1",
        "IFZWCA (&IFZOWECA EQ 1) THEN",
        "NOT",
        "()",
        "(" * 5000 + "RC=0" + ")" * 5000,
        "RC=0" + " & RC=0" * 5000,
    ],
)
def test_unreadable_text_gives_none(text):
    assert parse_condition(text) is None


@pytest.mark.parametrize("value", [None, b"RC=0", 4, ["RC=0"]])
def test_non_string_raises_type_error(value):
    with pytest.raises(TypeError):
        parse_condition(value)


@given(st.text(alphabet=st.sampled_from(list("RCABENDUTOQFSL0147.()=<>&|^\u00ac \tX")) | st.characters(), max_size=60))
@settings(max_examples=400, deadline=None)
def test_never_raises_for_a_string(text):
    node = parse_condition(text)
    assert node is None or isinstance(node, ConditionNode)


OK_STEPS = {"STEP1": (0, False), "STEP2": (4, False)}
ONE_ABEND = {"STEP1": (8, False), "STEP2": (12, True)}

EVALUATE_ROWS = [
    ("RC = 4", {}, None),
    ("RC = 4", OK_STEPS, True),
    ("RC < 4", OK_STEPS, False),
    ("RC >= 12", ONE_ABEND, True),
    ("STEP1.RC = 0", OK_STEPS, True),
    ("step1.rc ne 0", OK_STEPS, False),
    ("STEP9.RC = 0", OK_STEPS, None),
    ("STEP1.PS.RC = 0", OK_STEPS, None),
    ("STEP1.PS.RC = 0", {"STEP1.PS": (0, False)}, True),
    ("ABEND", {}, None),
    ("ABEND", OK_STEPS, False),
    ("ABEND", ONE_ABEND, True),
    ("ABEND = FALSE", ONE_ABEND, False),
    ("ABEND NE TRUE", OK_STEPS, True),
    ("STEP2.ABEND", ONE_ABEND, True),
    ("STEP1.ABEND", ONE_ABEND, False),
    ("STEP3.ABEND", ONE_ABEND, None),
    ("ABENDCC = S0C4", {}, None),
    ("ABENDCC = S0C4", OK_STEPS, False),
    ("ABENDCC NE S0C4", OK_STEPS, True),
    ("ABENDCC = S0C4", ONE_ABEND, None),
    ("STEP1.ABENDCC = U1", ONE_ABEND, False),
    ("STEP2.ABENDCC = U1", ONE_ABEND, None),
    ("STEP9.ABENDCC = U1", ONE_ABEND, None),
    ("RUN", {}, None),
    ("RUN", OK_STEPS, True),
    ("RUN = FALSE", OK_STEPS, False),
    ("STEP2.RUN", OK_STEPS, True),
    ("STEP9.RUN", OK_STEPS, None),
    ("NOT RUN", OK_STEPS, False),
    ("NOT RUN", {}, None),
    ("STEP9.RUN & RC = 99", OK_STEPS, False),
    ("RC = 99 & STEP9.RUN", OK_STEPS, False),
    ("STEP9.RUN & RC = 4", OK_STEPS, None),
    ("RUN & RC = 4", OK_STEPS, True),
    ("STEP9.RUN | RC = 4", OK_STEPS, True),
    ("STEP9.RUN | RC = 9", OK_STEPS, None),
    ("RC = 9 | RC = 8", OK_STEPS, False),
    ("(RC < 4 & STEP1.ABEND = FALSE)", {"STEP1": (0, False)}, True),
    ("(RC < 4 & STEP1.ABEND = FALSE)", {"STEP1": (8, False)}, False),
    ("(RC < 4 & STEP1.ABEND = FALSE)", {}, None),
    ("stra\u00dfe.RC = 3", {"STRASSE": (3, False)}, True),
    ("step1.RC = 0", {"step1": (0, False)}, None),
]


@pytest.mark.parametrize("text, results, expected", EVALUATE_ROWS)
def test_evaluate(text, results, expected):
    node = parse_condition(text)
    before = repr(node)
    assert node.evaluate(results) is expected
    assert node.evaluate(StepResults(results)) is expected
    assert node.evaluate(types.MappingProxyType(results)) is expected
    assert repr(node) == before


@pytest.mark.parametrize(
    "node",
    [
        ConditionNode(kind="XYZ"),
        ConditionNode(),
        ConditionNode(kind="RC", operator="EQ"),
        ConditionNode(kind="RC", operator="XX", value=4),
        ConditionNode(kind="NOT"),
        ConditionNode(kind="AND", left=RUN),
    ],
)
def test_hand_built_nodes_outside_the_table_give_none(node):
    assert node.evaluate(OK_STEPS) is None


@pytest.mark.parametrize(
    "results",
    [{"STEP1": ("0", False)}, {"STEP1": 0}, {1: (0, False)}, "STEP1", None],
)
def test_malformed_step_results_raise_type_error(results):
    with pytest.raises(TypeError):
        RUN.evaluate(results)


def test_step_results_is_a_read_only_view_and_a_builder():
    results = StepResults({"A": (4, False)})
    results["B"] = (8, True)
    assert len(results) == 2
    assert results["B"] == (8, True)
    assert results.get("Z") is None
    assert "A" in results and "Z" not in results
    assert list(results) == ["A", "B"]
    assert dict(results.items()) == {"A": (4, False), "B": (8, True)}
    assert results == {"A": (4, False), "B": (8, True)}
    del results["B"]
    assert parse_condition("ABEND").evaluate(results) is False
    with pytest.raises(KeyError):
        results["B"]


def test_record_behaviour():
    node = ConditionNode(kind="RC", step_name="S1", operator="LT", value=4)
    assert (node.kind, node.step_name, node.operator, node.value) == ("RC", "S1", "LT", 4)
    assert (node.operand, node.left, node.right) == (None, None, None)
    assert ConditionNode().kind == ""
    assert repr(node) == (
        "ConditionNode(kind='RC', step_name='S1', operator='LT', value=4, operand=None, left=None, right=None)"
    )
    assert repr(neg(ABEND)) == (
        "ConditionNode(kind='NOT', step_name=None, operator=None, value=None, operand=ConditionNode(kind='ABEND', "
        "step_name=None, operator='EQ', value=True, operand=None, left=None, right=None), left=None, right=None)"
    )
    with pytest.raises(TypeError):
        hash(node)
    with pytest.raises(TypeError):
        ConditionNode("RC")
    assert node == rc("LT", 4, "S1")
    assert node != rc("LT", 5, "S1")
    assert node != "RC"
    node.value = 5
    node.step_name = None
    assert node == rc("LT", 5)
    node.value = "S0C4"
    assert node.value == "S0C4"
    node.value = True
    assert node.value is True
    node.kind = "AND"
    node.left = RUN
    assert node.left == RUN


def test_subclass_must_call_the_base_init():
    class Forgetful(ConditionNode):
        def __init__(self):
            self.extra = 1

    with pytest.raises(TypeError):
        Forgetful()


@pytest.mark.parametrize(
    "field, value, error",
    [
        ("value", 1.5, TypeError),
        ("value", [4], TypeError),
        ("value", 2**70, OverflowError),
        ("operand", "RC=0", TypeError),
        ("left", 4, TypeError),
        ("step_name", 4, TypeError),
    ],
)
def test_fields_refuse_other_types(field, value, error):
    node = ConditionNode()
    with pytest.raises(error):
        setattr(node, field, value)
    with pytest.raises(error):
        ConditionNode(**{field: value})


def test_node_values_compare_as_python_values():
    assert rel("ABEND", "EQ", 1) == rel("ABEND", "EQ", True)
    assert rel("ABEND", "EQ", 1).evaluate(ONE_ABEND) is True
    assert rel("ABEND", "EQ", "1") != rel("ABEND", "EQ", 1)


def test_cycles_print_as_ellipsis_and_do_not_crash():
    node = ConditionNode(kind="NOT")
    node.operand = node
    assert "operand=...," in repr(node)
    with pytest.raises(RecursionError):
        node.evaluate(OK_STEPS)
    node.operand = None


class Always(ConditionNode):
    def evaluate(self, step_results):
        return True


class Counting(ConditionNode):
    def __init__(self, answer):
        super().__init__(kind="RUN", operator="EQ", value=True)
        self.answer = answer
        self.seen = []

    def evaluate(self, step_results):
        self.seen.append(dict(step_results.items()))
        return self.answer


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda: neg(Always()), False),
        (lambda: both("AND", Always(), RUN), True),
        (lambda: both("OR", Counting(None), rc("EQ", 9)), None),
        (lambda: both("AND", Counting(False), RUN), False),
        (lambda: neg(neg(Counting(True))), True),
    ],
)
def test_subclasses_override_evaluate_inside_native_trees(build, expected):
    tree = build()
    gc.collect()  # the subclass node has no Python reference but the tree's
    assert tree.evaluate(OK_STEPS) is expected
    assert tree.evaluate(StepResults(OK_STEPS)) is expected


def test_subclass_keeps_its_state_and_identity_in_the_tree():
    child = Counting(True)
    tree = neg(child)
    del child
    gc.collect()
    assert tree.evaluate({"S": (0, False)}) is False
    assert type(tree.operand) is Counting
    assert tree.operand is tree.operand
    assert tree.operand.seen == [{"S": (0, False)}]
    assert tree.operand.kind == "RUN"


def test_subclass_calling_the_base_evaluate():
    class Logged(ConditionNode):
        def evaluate(self, step_results):
            return super().evaluate(step_results)

    node = Logged(kind="RC", operator="GT", value=2)
    assert node.evaluate(OK_STEPS) is True
    assert neg(node).evaluate(OK_STEPS) is False
    assert repr(node) == type(node).__qualname__ + repr(rc("GT", 2))[len("ConditionNode") :]
    assert type(node).__qualname__.endswith(".<locals>.Logged")


def test_block_holds_parsed_and_subclassed_conditions():
    from tolvane.model import ConditionalBlock

    parsed = parse_condition("STEP1.RC = 0")
    block = ConditionalBlock(condition="STEP1.RC = 0", condition_ast=parsed)
    assert block.condition_ast is parsed
    block.condition_ast = neg(Counting(True))
    gc.collect()
    assert block.condition_ast.evaluate(OK_STEPS) is False
    assert type(block.condition_ast.operand) is Counting
    with pytest.raises(TypeError):
        block.condition_ast = "RC = 0"
