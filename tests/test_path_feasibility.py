import itertools
import logging
import time
from collections.abc import Mapping

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from tolvane import path_feasibility as pf
from tolvane.condition_parser import ConditionNode, parse_condition
from tolvane.model import ConditionalBlock, Job, Step, iter_execution_steps
from tolvane.parser import parse_jcl
from tolvane.path_feasibility import DEFAULT_RC_DOMAIN, FeasibilityReport, compute_feasible_paths

NEVER = "never true over RC domain"
JOB = "//J JOB (A),'X'\n"


def parse(body):
    return parse_jcl(JOB + body, enable_external_procs=False)


def block(condition, then=(), otherwise=(), line=0, ast=...):
    return ConditionalBlock(
        condition=condition,
        condition_ast=parse_condition(condition) if ast is ... else ast,
        line_number=line,
        then_steps=list(then),
        else_steps=list(otherwise),
    )


def steps(*names):
    return [Step(name=n) for n in names]


# ---- the module and its record -------------------------------------------------


def test_public_names_and_default_domain():
    assert pf.__all__ == ["DEFAULT_RC_DOMAIN", "FeasibilityReport", "compute_feasible_paths"]
    assert DEFAULT_RC_DOMAIN == (0, 4, 8, 12, 16)
    with pytest.raises(TypeError):
        DEFAULT_RC_DOMAIN[0] = 1  # type: ignore[index]


def test_report_record_has_fresh_lists_and_field_equality():
    a, b = FeasibilityReport(), FeasibilityReport()
    assert a == b and a.is_empty()
    a.unreachable_steps.append("S1")
    assert b.unreachable_steps == [] and a != b
    assert a == FeasibilityReport(unreachable_steps=["S1"])
    assert repr(a) == (
        "FeasibilityReport(unreachable_steps=['S1'], always_skipped=[], "
        "contradictory_conditions=[], duplicate_if_branches=[])"
    )
    assert FeasibilityReport.__hash__ is None


@pytest.mark.parametrize(
    "field, value",
    [
        ("unreachable_steps", ["S1"]),
        ("always_skipped", ["S2"]),
        ("contradictory_conditions", [("RC > 100", NEVER)]),
        ("duplicate_if_branches", [(3, "RC = 0")]),
    ],
)
def test_report_is_empty_looks_at_every_list(field, value):
    report = FeasibilityReport()
    getattr(report, field).extend(value)
    assert not report.is_empty()
    assert report == FeasibilityReport(**{field: value})


# ---- findings on parsed jobs -----------------------------------------------------------

SCENARIOS = [
    pytest.param(
        "//S1 EXEC PGM=A\n//S2 EXEC PGM=B\n",
        FeasibilityReport(),
        id="no IF blocks",
    ),
    pytest.param(
        "//STEP1 EXEC PGM=A\n// IF STEP1.RC > 100 THEN\n//Then1 EXEC PGM=B\n//then2 EXEC PGM=C\n"
        "// ELSE\n//E1 EXEC PGM=D\n// ENDIF\n",
        FeasibilityReport(
            unreachable_steps=["Then1", "then2"],
            contradictory_conditions=[("STEP1.RC > 100", NEVER)],
        ),
        id="never true: THEN steps unreachable, names as written, ELSE untouched",
    ),
    pytest.param(
        "//S1 EXEC PGM=A\n// IF S1.RC >= 0 THEN\n//T EXEC PGM=B\n// ELSE\n//E1 EXEC PGM=C\n//E2 EXEC PGM=D\n"
        "// ENDIF\n",
        FeasibilityReport(always_skipped=["E1", "E2"]),
        id="always true: ELSE steps always skipped",
    ),
    pytest.param(
        "//S1 EXEC PGM=A\n// IF S1.RC >= 0 THEN\n//T EXEC PGM=B\n// ENDIF\n",
        FeasibilityReport(),
        id="always true without ELSE",
    ),
    pytest.param(
        "//S1 EXEC PGM=A\n// IF S1.ABENDCC = S0C4 THEN\n//T EXEC PGM=B\n// ELSE\n//E EXEC PGM=C\n// ENDIF\n",
        FeasibilityReport(unreachable_steps=["T"], contradictory_conditions=[("S1.ABENDCC = S0C4", NEVER)]),
        id="false or undecided but never true",
    ),
    pytest.param(
        "//S1 EXEC PGM=A\n// IF RC < 4 THEN\n//A EXEC PGM=B\n// IF RC < 4 THEN\n//B EXEC PGM=C\n// ENDIF\n"
        "// ELSE\n// IF RC < 4 THEN\n//C EXEC PGM=D\n// ENDIF\n// ENDIF\n"
        "// IF RC < 4 THEN\n//D EXEC PGM=E\n// ENDIF\n",
        FeasibilityReport(duplicate_if_branches=[(5, "RC < 4")]),
        id="repeat inside THEN only; ELSE and sibling are not repeats",
    ),
    pytest.param(
        "//S1 EXEC PGM=A\n// IF RC = 8 THEN\n//A EXEC PGM=B\n// ELSE\n// IF NOT(RC = 8) THEN\n//B EXEC PGM=C\n"
        "// ENDIF\n// ENDIF\n",
        FeasibilityReport(duplicate_if_branches=[(6, "NOT(RC = 8)")]),
        id="ELSE path signature is NOT( condition )",
    ),
    pytest.param(
        "//S1 EXEC PGM=A\n// IF S1.RC > 100 THEN\n//A EXEC PGM=B\n// IF S1.RC > 99 THEN\n//B EXEC PGM=C\n"
        "// ELSE\n//C EXEC PGM=D\n// ENDIF\n// ENDIF\n",
        FeasibilityReport(
            unreachable_steps=["A", "B", "C", "B"],
            contradictory_conditions=[("S1.RC > 100", NEVER), ("S1.RC > 99", NEVER)],
        ),
        id="walk order; a nested step is reported per enclosing block",
    ),
]


@pytest.mark.parametrize("body, expected", SCENARIOS)
def test_findings_on_parsed_jobs(body, expected):
    assert compute_feasible_paths(parse(body)) == expected


def test_block_without_tree_is_skipped_but_encloses_others():
    inner = block("RC = 0", steps("S3"), line=7)
    outer = block("RC = 0", [Step(name="S2"), inner], line=3, ast=None)
    never = block("S9.RC > 100", steps("T"), ast=None)
    report = compute_feasible_paths(Job(steps=[Step(name="S1"), outer, never]))
    assert report == FeasibilityReport(duplicate_if_branches=[(7, "RC = 0")])


@pytest.mark.parametrize(
    "args, kwargs, expected_then, expected_else",
    [
        ((), {}, [], []),
        ((DEFAULT_RC_DOMAIN, False), {}, ["T"], []),
        ((), {"include_abends": False}, ["T"], []),
        (([0, 0],), {}, [], []),
        (([16, 8],), {"include_abends": 0}, ["T"], []),
        ((), {"rc_domain": [], "include_abends": False}, [], []),
    ],
)
def test_arguments_by_position_and_keyword(args, kwargs, expected_then, expected_else):
    job = Job(steps=[Step(name="S1"), block("S1.ABEND", steps("T"), steps("E"))])
    report = compute_feasible_paths(job, *args, **kwargs)
    assert report.unreachable_steps == expected_then and report.always_skipped == expected_else


@pytest.mark.parametrize("domain", [range(0, 5), (x for x in (0, 4)), [4], (True,)])
def test_any_iterable_of_ints_is_a_domain(domain):
    job = Job(steps=[Step(name="S1"), block("S1.RC > 4", steps("T"))])
    assert compute_feasible_paths(job, domain).unreachable_steps == ["T"]


def test_non_integer_return_codes_are_refused():
    with pytest.raises(TypeError):
        compute_feasible_paths(Job(steps=[block("RC = 0")]), ["0"])


def test_default_domain_is_fixed_when_the_module_loads(monkeypatch):
    job = Job(steps=[Step(name="S1"), block("S1.RC > 100", steps("T"))])
    monkeypatch.setattr(pf, "DEFAULT_RC_DOMAIN", (200,))
    assert compute_feasible_paths(job).unreachable_steps == ["T"]


def test_the_job_is_left_as_it_was():
    job = parse("//S1 EXEC PGM=A\n// IF S1.RC > 100 THEN\n//T EXEC PGM=B\n// ENDIF\n")
    before = [(type(i).__name__, getattr(i, "name", None)) for i in job.steps]
    ast_before = repr(job.steps[1].condition_ast)
    compute_feasible_paths(job)
    assert [(type(i).__name__, getattr(i, "name", None)) for i in job.steps] == before
    assert repr(job.steps[1].condition_ast) == ast_before and [s.name for s in job.steps[1].then_steps] == ["T"]


# ---- subclass roots ------------------------------------------------------------------------


class Recording(ConditionNode):
    def __init__(self, answer, **fields):
        super().__init__(**fields)
        self.answer = answer
        self.seen = []

    def evaluate(self, step_results):
        self.seen.append(step_results)
        return self.answer


def test_subclass_root_gets_a_new_mapping_per_combination():
    root = Recording(None, step_name="ref")
    job = Job(steps=[Step(name="a"), Step(name="b"), block("X", steps("T"), ast=root)])
    compute_feasible_paths(job, (0, 4))
    assert len(root.seen) == (2 * 2) ** 3
    assert len({id(m) for m in root.seen}) == len(root.seen)
    assert all(isinstance(m, Mapping) for m in root.seen)
    assert [list(m) for m in root.seen[:1]] == [["A", "B", "REF"]]
    assert dict(root.seen[0]) == {"A": (0, False), "B": (0, False), "REF": (0, False)}
    assert dict(root.seen[1]) == {"A": (0, False), "B": (0, False), "REF": (0, True)}
    assert dict(root.seen[-1]) == {"A": (4, True), "B": (4, True), "REF": (4, True)}


@pytest.mark.parametrize("answer", [None, 1, 0, "yes", [], 0.0])
def test_answers_other_than_true_or_false_are_undecided(answer):
    job = Job(steps=[Step(name="S1"), block("X", steps("T"), steps("E"), ast=Recording(answer))])
    assert compute_feasible_paths(job).is_empty()


@pytest.mark.parametrize(
    "answer, expected",
    [
        (False, FeasibilityReport(unreachable_steps=["T"], contradictory_conditions=[("X", NEVER)])),
        (True, FeasibilityReport(always_skipped=["E"])),
    ],
)
def test_subclass_root_answers_count(answer, expected):
    job = Job(steps=[Step(name="S1"), block("X", steps("T"), steps("E"), ast=Recording(answer))])
    assert compute_feasible_paths(job) == expected


def test_a_fault_in_evaluate_reaches_the_caller():
    class Broken(ConditionNode):
        def evaluate(self, step_results):
            raise ValueError("broken tree")

    job = Job(steps=[Step(name="S1"), block("RC = 0", steps("T")), block("X", ast=Broken())])
    with pytest.raises(ValueError, match="broken tree"):
        compute_feasible_paths(job)


def test_first_block_of_a_branch_is_evaluated_with_every_named_step_of_the_job():
    first = Recording(True)
    later = Recording(True)
    job = Job(
        steps=[
            Step(name="S1"),
            block("S1.RC = 0", [block("A", ast=first), Step(name="s2"), block("B", ast=later)]),
            Step(name="Last"),
        ]
    )
    compute_feasible_paths(job, [0], False)
    assert [list(m) for m in first.seen] == [["S1", "S2", "LAST"]]
    assert [list(m) for m in later.seen] == [["S2"]]


# ---- the private helpers ---------------------------------------------------------------------


def test_collect_predecessors_lists_every_named_step_upper_cased():
    job = Job(
        steps=[
            Step(name="a"),
            Step(),
            block("RC = 0", [Step(name="b"), Step(name="")], [Step(name="c")]),
            Step(name="a"),
            Step(name="straße"),
        ]
    )
    assert pf._collect_predecessors(job) == ["A", "B", "C", "A", "STRASSE"]


@pytest.mark.parametrize(
    "ast, expected",
    [
        (parse_condition("(s1.RC = 0 | ABEND) & NOT p.q.RUN & S1.ABEND"), {"S1", "P.Q"}),
        (parse_condition("RC < 4"), set()),
        (ConditionNode(kind="RC", step_name="", left=ConditionNode(step_name="x")), {"X"}),
        (None, set()),
    ],
)
def test_collect_referenced_steps(ast, expected):
    assert pf._collect_referenced_steps(ast) == expected


@pytest.mark.parametrize(
    "condition, preds, domain, abends, expected",
    [
        ("S1.RC > 100", ["S1"], DEFAULT_RC_DOMAIN, (False,), (False, True, False)),
        ("S1.RC >= 0", ["S1"], DEFAULT_RC_DOMAIN, (False, True), (True, False, False)),
        ("S1.RC = 4", ["S1"], DEFAULT_RC_DOMAIN, (False,), (True, True, False)),
        ("S1.ABENDCC = S0C4", ["S1"], (0,), (False, True), (False, True, True)),
        ("S1.RC = 0", [], (), (False,), (False, False, False)),
        ("S1.RC = 0", [], (0,), (), (False, False, False)),
        ("RC < 4", [], (), (), (False, False, True)),
        ("NOSUCH.RC = 0 | S1.RC = 0", [], (4,), (False,), (False, True, False)),
    ],
)
def test_evaluate_over_domain(condition, preds, domain, abends, expected):
    assert pf._evaluate_over_domain(parse_condition(condition), preds, domain, abends) == expected


def test_evaluate_over_domain_defaults_to_no_abends_and_keeps_eight_names():
    root = Recording(None, step_name="z", left=ConditionNode(step_name="a"))
    preds = ["P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "A"]
    assert pf._evaluate_over_domain(root, preds, [0]) == (False, False, True)
    assert [dict(m) for m in root.seen] == [{n: (0, False) for n in ["P4", "P5", "P6", "P7", "P8", "P9", "A", "Z"]}]


# ---- the analysis against a plain transcription ------------------------------------------------


def oracle(job, rc_domain=DEFAULT_RC_DOMAIN, include_abends=True):
    abends = (False, True) if include_abends else (False,)
    preds_all = [s.name.upper() for s in iter_execution_steps(job.steps) if isinstance(s, Step) and s.name]
    report = FeasibilityReport()

    def referenced(node, out):
        if isinstance(node.step_name, str) and node.step_name:
            out.add(node.step_name.upper())
        for child in (node.operand, node.left, node.right):
            if isinstance(child, ConditionNode):
                referenced(child, out)
        return out

    def over(ast, preds):
        refs = referenced(ast, set())
        if not preds and not refs:
            answer = ast.evaluate({})
            return answer is True, answer is False, answer is None
        names = list(dict.fromkeys(preds[-8:] + sorted(refs)))[-8:]
        seen = set()
        for rcs in itertools.product(rc_domain, repeat=len(names)):
            for flags in itertools.product(abends, repeat=len(names)):
                seen.add(ast.evaluate({n: (r, f) for n, r, f in zip(names, rcs, flags)}))
                if True in seen and False in seen:
                    return True, True, None in seen
        return True in seen, False in seen, None in seen

    def named(items):
        return [s.name for s in iter_execution_steps(items) if s.name]

    def walk(items, signatures):
        running = []
        for item in items:
            if isinstance(item, ConditionalBlock):
                if item.condition_ast is not None:
                    t, f, _ = over(item.condition_ast, running or preds_all)
                    if (t or f) and not t:
                        report.unreachable_steps.extend(named(item.then_steps))
                        report.contradictory_conditions.append((item.condition, NEVER))
                    if (t or f) and not f and len(item.else_steps):
                        report.always_skipped.extend(named(item.else_steps))
                    if item.condition in signatures:
                        report.duplicate_if_branches.append((item.line_number, item.condition))
                walk(item.then_steps, signatures + [item.condition])
                walk(item.else_steps, signatures + [f"NOT({item.condition})"])
            elif isinstance(item, Step) and item.name:
                running.append(item.name.upper())

    walk(job.steps, [])
    return report


CONDITIONS = [
    "S1.RC > 100",
    "S1.RC = 4",
    "RC < 4",
    "RC > 16",
    "S2.RC >= 0",
    "ABEND",
    "NOT ABEND",
    "S3.ABEND = FALSE",
    "S1.ABENDCC = S0C4",
    "ABENDCC = U0001",
    "RUN",
    "S2.RUN = FALSE",
    "NOSUCH.RC = 0",
    "(S1.RC = 0 & S1.RC = 4)",
    "S1.RC < 4 | RC > 8",
    "(S1.RC <= 4 & ABEND) | NOT S2.RUN",
    "",
]

step_items = st.builds(Step, name=st.sampled_from(["S1", "s2", "S3", "", None, "s1"]))


def blocks(children):
    return st.builds(
        lambda text, then, otherwise, line, drop: block(
            text, then, otherwise, line, ast=None if drop else parse_condition(text)
        ),
        st.sampled_from(CONDITIONS),
        st.lists(children, max_size=3),
        st.lists(children, max_size=2),
        st.integers(0, 50),
        st.booleans(),
    )


item_lists = st.lists(st.recursive(step_items, blocks, max_leaves=8), max_size=4)


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    items=item_lists,
    domain=st.lists(st.sampled_from([-1, 0, 4, 8, 12, 16, 100]), max_size=3),
    include_abends=st.booleans(),
)
def test_agrees_with_a_plain_transcription(items, domain, include_abends):
    job = Job(steps=items)
    assert compute_feasible_paths(job, domain, include_abends) == oracle(job, domain, include_abends)


# ---- bounded work ----------------------------------------------------------------------------

EIGHT_STEPS = "".join(f"//S{i} EXEC PGM=P\n" for i in range(1, 9))


def per_step(part, join):
    """The IF continuation lines of `part` for S1 to S8 (# stands for the step), joined by `join`."""
    lines = [f"({part.replace('#', f'S{i}')})" for i in range(1, 9)]
    return lines[0] + "\n" + "".join(f"//   {join} {line}\n" for line in lines[1:])


def warnings_of(caplog):
    return [r for r in caplog.records if r.name == "tolvane.path_feasibility" and r.levelno == logging.WARNING]


def test_a_block_past_the_bound_gives_no_finding_and_a_warning_naming_its_line(caplog):
    # Eight steps read together through the highest return code: every
    # combination counts, and there are too many.
    condition = "RC < 4 & " + per_step("#.RC = 8 | #.RC = 12", "&")
    body = EIGHT_STEPS + f"// IF {condition}//   THEN\n//T1 EXEC PGM=Q\n// ENDIF\n"
    body += "// IF S1.RC > 100 THEN\n//T2 EXEC PGM=Q\n// ENDIF\n"
    job = parse(body)
    with caplog.at_level(logging.WARNING, logger="tolvane.path_feasibility"):
        report = compute_feasible_paths(job)
    assert job.steps[8].line_number == 10
    assert report == FeasibilityReport(unreachable_steps=["T2"], contradictory_conditions=[("S1.RC > 100", NEVER)])
    [warning] = warnings_of(caplog)
    assert "line 10" in warning.getMessage()


class Counting(ConditionNode):
    def __init__(self, **fields):
        super().__init__(**fields)
        self.seen = []

    def evaluate(self, step_results):
        if len(self.seen) >= 100_000:
            raise RuntimeError("asked without end")
        self.seen.append(dict(step_results))
        return super().evaluate(step_results)


def test_an_overriding_root_is_asked_in_order_until_the_bound(caplog):
    tree = parse_condition(per_step("#.RC=0 & #.RC=4 & #.RC=8 & #.RC=12 & #.ABEND", "|").replace("\n//  ", ""))
    root = Counting(kind=tree.kind, left=tree.left, right=tree.right)
    names = [f"S{i}" for i in range(1, 9)]
    job = Job(steps=[Step(name=n) for n in names] + [block("X", steps("T"), steps("E"), line=7, ast=root)])
    with caplog.at_level(logging.WARNING, logger="tolvane.path_feasibility"):
        report = compute_feasible_paths(job)
    assert report.is_empty()
    [warning] = warnings_of(caplog)
    assert "line 7" in warning.getMessage()
    assert 1000 < len(root.seen) < 100_000
    assert root.seen[0] == {n: (0, False) for n in names}
    assert root.seen[1] == {**root.seen[0], "S8": (0, True)}
    assert root.seen[2] == {**root.seen[0], "S7": (0, True)}


# ---- size ------------------------------------------------------------------------------------


def test_a_large_job_stays_fast():
    # 4,000 groups of eight steps, each followed by two blocks naming the
    # earliest step of the group. Asked for every combination in order, the
    # first would take 5^7 x 2^8 calls before its answer changes and the
    # second, never true, all 5^8 x 2^8.
    body = []
    for i in range(4000):
        names = [f"S{i}X{k}" for k in range(8)]
        body += [f"//{n} EXEC PGM=P\n" for n in names]
        body.append(f"// IF {names[0]}.RC = 0 THEN\n//T{i} EXEC PGM=Q\n// ENDIF\n")
        body.append(f"// IF {names[0]}.RC > 100 THEN\n//U{i} EXEC PGM=Q\n// ENDIF\n")
    job = parse("".join(body))
    start = time.perf_counter()
    report = compute_feasible_paths(job)
    elapsed = time.perf_counter() - start
    assert report.unreachable_steps == [f"U{i}" for i in range(4000)]
    assert report.contradictory_conditions == [(f"S{i}X0.RC > 100", NEVER) for i in range(4000)]
    assert elapsed < 10.0, f"took {elapsed:.1f} s"


def test_deep_nesting_from_source_is_bounded():
    depth = 100_000
    source = "//S0 EXEC PGM=X\n// IF S0.RC > 100 THEN\n" + "// IF RC < 4 THEN\n//S1 EXEC PGM=Y\n" * depth
    job = parse(source + "// ENDIF\n" * (depth + 1))
    start = time.perf_counter()
    report = compute_feasible_paths(job)
    elapsed = time.perf_counter() - start
    assert len(report.unreachable_steps) == depth
    assert len(report.duplicate_if_branches) == depth - 1
    assert elapsed < 15.0, f"took {elapsed:.1f} s"


def test_nested_never_true_blocks_list_a_step_at_most_fifteen_times(caplog):
    # Blocks nested deeper than JCL allows, all never true, twenty steps in
    # the innermost: listed by every block, the report would hold depth x 20.
    depth, count = 40, 20
    body = "//S0 EXEC PGM=P\n" + "// IF S0.RC > 100 THEN\n" * depth
    body += "".join(f"//T{i} EXEC PGM=Q\n" for i in range(count)) + "// ENDIF\n" * depth
    with caplog.at_level(logging.WARNING, logger="tolvane.path_feasibility"):
        report = compute_feasible_paths(parse(body))
    assert report.unreachable_steps == [f"T{i}" for i in range(count)] * 15
    assert report.contradictory_conditions == [("S0.RC > 100", NEVER)] * 15
    assert len(report.duplicate_if_branches) == depth - 1
    [warning] = warnings_of(caplog)
    assert "line 18 and 24 more" in warning.getMessage()
