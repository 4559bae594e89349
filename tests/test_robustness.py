"""Pathological sources stay bounded in time and never crash.

Each case runs in a child interpreter with a hard time-out, so a fault that
hangs or crashes fails its own case only. The child builds its input, times
the one call under test and checks the result. The bounds are far above what
the inputs need (a fraction of a second, even under the sanitizers) and far
below what a walk over the text per card, per line or per parenthesis would
take at these sizes (minutes).
"""

import os
import resource
import subprocess
import sys
import textwrap

import pytest

JOB = "//J JOB (A),'X'\\n"

HARNESS = """
import time
from tolvane.parser import parse_jcl
from tolvane.card_merge import ContinuationLineHandler
from tolvane._statement_parser import parse_statement
from tolvane.condition_parser import parse_condition
JOB = "{job}"
MB = 1 << 20

def cards(first, fill, total, width=50):
    # Cards of at most 72 columns: `first` and then continuation cards, with
    # `total` copies of `fill` in all (a multiple of `width`).
    out = [first + fill * width] + ["//  " + fill * width] * (total // width - 1)
    return "\\n".join(out) + "\\n"

def depth_of(items):
    depth, level = 0, items
    while level:
        block = level[-1]
        level = block.then_steps if hasattr(block, "then_steps") else None
        depth += 1 if level is not None else 0
    return depth

{setup}
start = time.perf_counter()
result = {call}
elapsed = time.perf_counter() - start
{check}
print(elapsed)
"""

CASES = [
    pytest.param(
        "line = 'A' * MB\nsource = JOB + '//S1 EXEC PGM=X\\n//D DD *\\n' + line + '\\n/*\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        "assert result.steps[0].dd_statements[0].inline_data == line",
        id="1 MB line of in-stream data",
    ),
    pytest.param(
        "source = JOB + '   ' + 'A ' * (MB // 2) + '\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        "assert result.warnings == ['Line 2: text outside any statement ignored']",
        id="1 MB line outside any statement",
    ),
    pytest.param(
        "source = JOB + '//*' + 'NOTE ' * (MB // 5) + '\\n//S1 EXEC PGM=X\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        "assert [s.name for s in result.steps] == ['S1']",
        id="1 MB comment line",
    ),
    pytest.param(
        "text = \"//S1 EXEC PGM=X,PARM='\" + 'A, ' * (MB // 3) + \"'\"",
        "parse_statement(text, 1)",
        "assert len(result.parameters['PARM']) == 3 * (MB // 3) + 2 and not result.warnings",
        id="1 MB quoted operand, statement parser",
    ),
    pytest.param(
        "text = \"//S1 EXEC PGM=X,PARM='\" + 'A' * MB",
        "parse_statement(text, 1)",
        "assert result.warnings == ['Line 1: unbalanced apostrophes in operand field']",
        id="1 MB operand with an open apostrophe, statement parser",
    ),
    pytest.param(
        "lines = ['//S1 EXEC PGM=X,PARM=(' + 'A,' * (MB // 2), '//  B)']",
        "ContinuationLineHandler().merge_continuation_lines(lines)",
        "assert len(result) == 1 and result[0][0].endswith(',B)')",
        id="1 MB card, continuation merging",
    ),
    pytest.param(
        "source = JOB + '//S1 EXEC PGM=X\\n//D DD A=1,\\n' + '//  B=1,\\n' * 100000 + '//  C=1\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        "dd = result.steps[0].dd_statements[0]; assert dd.parameters['C'] == '1' and len(result.warnings) == 99999",
        id="100,000 continuation cards after commas",
    ),
    pytest.param(
        "source = JOB + '//S1 EXEC PGM=X\\n//D DD A=1\\n' + '//  B=1\\n' * 100000 + '//S2 EXEC PGM=Y\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        "assert [s.name for s in result.steps] == ['S1', 'S2'] and len(result.steps[0].dd_statements) == 1",
        id="100,000 continuation cards without commas",
    ),
    pytest.param(
        "d = 100000\nsource = (JOB + '//S1 EXEC PGM=X\\n' + cards('//D DD DSN=A,DCB=', '(', d)"
        " + '//  X\\n' + cards('//  ', ')', d))",
        "parse_jcl(source, enable_external_procs=False)",
        "dcb = result.steps[0].dd_statements[0].parameters['DCB']\n"
        "assert dcb == ['(' * (d - 1) + 'X' + ')' * (d - 1)] and not result.warnings",
        id="100,000 nested parentheses in a DD operand",
    ),
    pytest.param(
        "source = JOB + '//S1 EXEC PGM=X\\n' + cards('//D DD DCB=', '(', 100000) + '//S2 EXEC PGM=Y\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        "assert [s.name for s in result.steps] == ['S1', 'S2']\n"
        "assert result.warnings == ['Line 3: unbalanced parentheses in operand field']",
        id="100,000 open parentheses in a DD operand",
    ),
    pytest.param(
        "text = '//D DD DCB=' + '(' * 100000 + 'X' + ')' * 100000",
        "parse_statement(text, 1)",
        "assert result.parameters['DCB'] == ['(' * 99999 + 'X' + ')' * 99999]",
        id="100,000 nested parentheses in one DD text, statement parser",
    ),
    pytest.param(
        "d = 100000\nsource = (JOB + '//S1 EXEC PGM=X\\n' + cards('// IF ', '(', d) + '//  RC<4\\n'"
        " + cards('//  ', ')', d) + '//  THEN\\n//S2 EXEC PGM=Y\\n// ENDIF\\n')",
        "parse_jcl(source, enable_external_procs=False)",
        "block = result.steps[1]\n"
        "assert block.condition_ast is None and [s.name for s in block.then_steps] == ['S2']",
        id="100,000 nested parentheses in an IF condition",
    ),
    pytest.param(
        "text = '(' * 100000 + 'RC < 4' + ')' * 100000",
        "parse_condition(text)",
        "assert result is None",
        id="100,000 nested parentheses, condition parser",
    ),
    pytest.param(
        "text = 'NOT (' * 100000 + 'RC < 4' + ')' * 100000",
        "parse_condition(text)",
        "assert result is None",
        id="100,000 nested NOT, condition parser",
    ),
    pytest.param(
        "source = JOB + '// SET B=X\\n' + cards(\"// SET A='\", '&B', 499980, width=30) + \"//  '\\n//S1 EXEC PGM=X\\n\"",
        "parse_jcl(source, enable_external_procs=False)",
        "assert result.set_statements['A'] == \"'\" + 'X' * 499980 + \"'\"",
        id="SET value of 499,980 symbol references",
    ),
    pytest.param(
        "steps = ''.join('//S%d EXEC PGM=IEFBR14\\n//DD1 DD DSN=A.B,DISP=SHR\\n' % i for i in range(40000))\n"
        "source = \"//J JOB 'UNTERMINATED\\n\" + steps",
        "parse_jcl(source, enable_external_procs=False)",
        "assert len(result.steps) == 40000",
        id="unterminated apostrophe on the first card of a 2 MB file",
    ),
    pytest.param(
        "source = JOB + \"//S1 EXEC PGM=X,PARM='OPEN\\n\" + '//   MORE TEXT\\n' * 100000 + '//S2 EXEC PGM=Y\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        "assert [s.name for s in result.steps] == ['S1', 'S2']",
        id="unterminated apostrophe taking 100,000 cards",
    ),
    pytest.param(
        "source = \"//J JOB (A),'OPEN\\n\" + '//   MORE TEXT\\n' * 100000",
        "parse_jcl(source, enable_external_procs=False)",
        "assert result.name == 'J' and not result.steps",
        id="unterminated apostrophe on the JOB card taking 100,000 cards",
    ),
    pytest.param(
        "source = JOB + '//S0 EXEC PGM=X\\n' + '// IF RC < 4 THEN\\n//S1 EXEC PGM=Y\\n' * 10000 + '// ENDIF\\n' * 10000",
        "parse_jcl(source, enable_external_procs=False)",
        "assert len(result.conditionals) == 10000 and depth_of(result.steps) == 10000 and not result.warnings",
        id="10,000 nested IF blocks",
    ),
    pytest.param(
        "source = JOB + '//S0 EXEC PGM=X\\n' + '// IF RC < 4 THEN\\n//S1 EXEC PGM=Y\\n' * 100000",
        "parse_jcl(source, enable_external_procs=False)",
        "assert len(result.conditionals) == 100000 and len(result.warnings) == 100000",
        id="100,000 nested IF blocks never closed",
    ),
    pytest.param(
        "from tolvane.validators import validate_job_structure\n"
        "procs = ''.join(f'//P{i} PROC\\n//A EXEC P{i + 1}\\n//B EXEC P{i + 1}\\n// PEND\\n' for i in range(30))\n"
        "last = '//P30 PROC\\n//M EXEC PGM=X\\n//T DD DSN=&&T,DISP=(NEW,PASS),UNIT=SYSDA\\n// PEND\\n'\n"
        "use = '//S1 EXEC P0\\n//S2 EXEC PGM=Y\\n//I DD DSN=&&T,DISP=(OLD,DELETE)\\n'\n"
        "job = parse_jcl(JOB + procs + last + use, enable_external_procs=False)",
        "validate_job_structure(job)",
        "assert not [f.message for f in result if '&&T' in f.message], result",
        id="validation over 30 nested procedures of two calls each",
    ),
]


def address_space_cap(limit_bytes):
    """A preexec hook that caps the child's memory, so input that grows
    without bound ends in a MemoryError rather than taking the machine. Left
    out under the address sanitizer, which reserves terabytes of shadow."""
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        return None
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))


def run_case(setup, call, check, limit, env=None, memory_cap=None):
    script = HARNESS.format(job=JOB, setup=setup, call=call, check=textwrap.dedent(check))
    child_env = dict(os.environ, **(env or {}))
    done = subprocess.run(
        [sys.executable, "-c", script],
        capture_output=True,
        text=True,
        timeout=limit + 60,
        env=child_env,
        preexec_fn=address_space_cap(memory_cap) if memory_cap else None,
    )
    assert done.returncode == 0, done.stderr[-3000:]
    elapsed = float(done.stdout.split()[-1])
    assert elapsed < limit, f"took {elapsed:.1f} s"
    return elapsed


@pytest.mark.parametrize("setup, call, check", CASES)
def test_pathological_source_is_bounded(setup, call, check):
    run_case(setup, call, check, limit=15.0)


RAISED = """
def raised(call):
    try:
        call()
    except Exception as e:
        return e
    return None
"""

# SET symbol A13, 65536 characters made by doubling, and the warning of a job
# whose substitution stops adding characters.
DOUBLED = (
    "doubled = '// SET A0=ABCDEFGH\\n' + ''.join(f'// SET A{i}=&A{i - 1}&A{i - 1}\\n' for i in range(1, 14))\n"
    "A13 = 'ABCDEFGH' * 8192\n"
    "JOB_STOP = 'symbols add more than 1048576 characters to the job; substitution stopped at &A13'\n"
)

# Inputs whose cost grew with their size to the power of their depth: each
# case runs under a memory cap far above what the bounded code needs.
GROWTH_CASES = [
    pytest.param(
        "source = JOB + '// SET A=&B&B&B\\n// SET B=&A&A&A\\n//S1 EXEC PGM=X\\n//D DD DSN=&A,DISP=SHR\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        """
        assert result.warnings == ['Line 2: SET symbol A grows past 65536 characters; substitution stopped at &B']
        dd = result.steps[0].dd_statements[0]
        assert dd.dataset_name == '&A' and dd.disposition == 'SHR'
        """,
        id="two SET symbols made of each other",
    ),
    pytest.param(
        "sets = ''.join(f'// SET A{i}=&A{i - 1}&A{i - 1}\\n' for i in range(1, 31))\n"
        "source = JOB + '// SET A0=XY\\n' + sets + '//S1 EXEC PGM=X\\n//D DD DSN=&A30,DISP=SHR\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        """
        assert all(len(v) <= 65536 for v in result.set_statements.values())
        assert result.set_statements['A15'] == 'XY' * 2**15
        assert result.warnings[0] == 'Line 18: SET symbol A16 grows past 65536 characters; substitution stopped at &A15'
        assert all(w.startswith('Line ') and 'SET symbol A' in w for w in result.warnings)
        assert len(set(result.warnings)) == len(result.warnings) == 15
        dd = result.steps[0].dd_statements[0]
        assert dd.dataset_name == '&A30' and dd.disposition == 'SHR'
        """,
        id="30 SET symbols each doubling the one before",
    ),
    pytest.param(
        DOUBLED + "sets = [','.join(f'B{j}=&A13' for j in range(k, k + 4)) for k in range(0, 8000, 4)]\n"
        "source = JOB + doubled + ''.join(f'// SET {s}\\n' for s in sets) + '//S1 EXEC PGM=X\\n//D DD DSN=&B0,DISP=SHR\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        """
        values = result.set_statements
        assert len(values) == 8014 and values['B0'] == A13 and values['B7999'] == '&A13'
        assert sum(map(len, values.values())) < len(source) + MB
        [warning] = result.warnings
        stopped = next(name for name, value in values.items() if value == '&A13')
        assert warning == f'Line {int(stopped[1:]) // 4 + 16}: SET symbol {stopped}: ' + JOB_STOP
        dd = result.steps[0].dd_statements[0]  # substitution stopped for the rest of the job
        assert dd.dataset_name == '&B0' and dd.disposition == 'SHR'
        """,
        id="8,000 SET symbols made of one 64 KiB symbol",
    ),
    pytest.param(
        DOUBLED + "sets = [','.join(f'B{j}=&A13' for j in range(k, k + 4)) for k in range(0, 8000, 4)]\n"
        "source = JOB + ''.join(f'// SET {s}\\n' for s in sets) + doubled + '//S1 EXEC PGM=X\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        """
        # Resolved once A13 is known, after the assembly.
        assert result.set_statements['B0'] == '&A13' and result.set_statements['A13'] == A13
        [warning] = result.warnings
        stopped = warning.split(': ')[1]
        assert stopped == 'SET symbol B14'  # A13 made by doubling, then fourteen copies of it fill 1 MiB
        assert warning == f'Line {int(stopped[12:]) // 4 + 2}: {stopped}: ' + JOB_STOP
        """,
        id="8,000 SET symbols made of one 64 KiB symbol defined after them",
    ),
    pytest.param(
        DOUBLED + "dds = ''.join(f'//D{i} DD DSN=&A13,UNIT=&A13,VOL=&A13\\n' for i in range(2500))\n"
        "source = JOB + doubled + '//S1 EXEC PGM=X\\n' + dds + '//LAST DD DSN=A.B,DISP=SHR\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        """
        dds = result.steps[0].dd_statements
        assert len(dds) == 2501 and (dds[-1].name, dds[-1].dataset_name, dds[-1].disposition) == ('LAST', 'A.B', 'SHR')
        assert dds[0].dataset_name == dds[0].parameters['VOL'] == A13
        assert dds[-2].dataset_name == dds[-2].parameters['VOL'] == '&A13'
        [warning] = result.warnings
        stopped = next(dd for dd in dds if '&A13' in (dd.dataset_name, dd.parameters['UNIT'], dd.parameters['VOL']))
        assert warning == f'Line {stopped.line_number}: DD {stopped.name}: ' + JOB_STOP
        """,
        id="2,500 DD statements of 64 KiB symbols",
    ),
    pytest.param(
        DOUBLED + "steps = ''.join(f'//S{i} EXEC PGM=X,PARM=&A13,REGION=&A13\\n' for i in range(2500))\n"
        "source = JOB + doubled + steps + '//D DD DSN=A.B,DISP=SHR\\n'",
        "parse_jcl(source, enable_external_procs=False)",
        """
        steps = result.steps
        assert len(steps) == 2500 and steps[-1].dd_statements[0].dataset_name == 'A.B'
        assert steps[0].parameters['PARM'] == A13 and steps[-1].parameters['PARM'] == '&A13'
        [warning] = result.warnings
        stopped = next(s for s in steps if '&A13' in s.parameters.values())
        assert warning == f'Line {stopped.line_number}: Step {stopped.name}: ' + JOB_STOP
        """,
        id="2,500 EXEC statements of 64 KiB symbols",
    ),
    pytest.param(
        "from tolvane.member_splice import resolve_includes, DictMemberLoader\n" + RAISED + "\n"
        "loader = DictMemberLoader({'A': '//A DD DUMMY\\n' + '// INCLUDE MEMBER=A\\n' * 8})",
        "raised(lambda: resolve_includes(JOB + '// INCLUDE MEMBER=A\\n', loader))",
        """
        from tolvane.errors import JCLSyntaxError
        assert isinstance(result, JCLSyntaxError), repr(result)
        assert result.args == ('INCLUDE member A includes itself: A -> A (line 2 of member A)', 2)
        """,
        id="INCLUDE member including itself 8 times",
    ),
    pytest.param(
        "from tolvane.member_splice import resolve_includes, DictMemberLoader\n" + RAISED + "\n"
        "members = {f'F{i}': f'// INCLUDE MEMBER=F{i + 1}\\n' * 8 for i in range(1, 8)}\n"
        "members['F8'] = '//X DD DUMMY\\n'\n"
        "loader = DictMemberLoader(members)",
        "raised(lambda: resolve_includes(JOB + '// INCLUDE MEMBER=F1\\n', loader, max_depth=10))",
        """
        from tolvane.errors import JCLSyntaxError
        assert isinstance(result, JCLSyntaxError), repr(result)
        assert result.args[1] == 2 and 'INCLUDE expansion grows past 131072 bytes' in result.args[0], result.args
        """,
        id="INCLUDE members fanning out 8 ways 7 levels deep",
    ),
    pytest.param(
        "from tolvane.condition_parser import ConditionNode\n"
        "leaf = ConditionNode(kind='RC')\n"
        "node = leaf\n"
        "for _ in range(30000):\n"
        "    node = ConditionNode(kind='NOT', operand=node)\n"
        "def release():\n"
        "    global node\n"
        "    node = None",
        "release()",
        "assert leaf.kind == 'RC' and leaf.operand is None",
        id="ConditionNode chain 30,000 deep freed",
    ),
]


@pytest.mark.parametrize("setup, call, check", GROWTH_CASES)
def test_growing_input_is_bounded(setup, call, check):
    run_case(setup, call, check, limit=15.0, memory_cap=2 << 30)


# What substitution may add to a job grows with the job's text: four times
# it, at least 1 MiB, at most 16 MiB. Comment cards pad the job to its size;
# each reference to A13 adds 65,532 characters.
@pytest.mark.parametrize(
    "padding, bound",
    [(0, 1 << 20), (128 << 10, 1 << 20), (512 << 10, None), (5 << 20, 16 << 20)],
    ids=["small job", "job of 128 KiB", "job of 512 KiB", "job of 5 MiB"],
)
def test_substitution_into_a_job_is_bounded_by_its_size(padding, bound):
    from tolvane.parser import parse_jcl

    doubled = "// SET A0=ABCDEFGH\n" + "".join(f"// SET A{i}=&A{i - 1}&A{i - 1}\n" for i in range(1, 14))
    written = {"A0": "ABCDEFGH", **{f"A{i}": f"&A{i - 1}&A{i - 1}" for i in range(1, 14)}}
    written.update({f"B{j}": "&A13" for j in range(300)})
    source = "//J JOB 1\n" + "//* PADDING\n" * (padding // 12) + doubled
    source += "".join(f"// SET B{j}=&A13\n" for j in range(300))
    bound = bound or 4 * len(source)
    job = parse_jcl(source, enable_external_procs=False)
    added = sum(map(len, job.set_statements.values())) - sum(map(len, written.values()))
    assert added <= bound < added + 65532
    [warning] = job.warnings
    assert warning.endswith(f": symbols add more than {bound} characters to the job; substitution stopped at &A13")


def test_procedure_calling_itself_through_its_library_stops_at_the_nesting_limit(tmp_path):
    # LOOP.jcl runs LOOP from its own library: each parse of it loads it
    # again, until the nesting guard turns external loading off.
    (tmp_path / "MYLIB").mkdir()
    (tmp_path / "MYLIB" / "LOOP.jcl").write_text("//LIB JCLLIB ORDER=(MYLIB)\n//S1 EXEC LOOP\n//S2 EXEC LOOP\n")
    setup = textwrap.dedent(
        """
        import logging
        loads = []
        class Count(logging.Handler):
            def emit(self, record):
                if record.getMessage().startswith("loading external PROCs"):
                    loads.append(record)
        logging.getLogger("tolvane").addHandler(Count())
        logging.getLogger("tolvane").setLevel(logging.DEBUG)
        source = JOB + "//LIB JCLLIB ORDER=(MYLIB)\\n//S1 EXEC LOOP\\n"
        """
    )
    check = "assert [p.name for p in result.procedures] == ['LOOP'] and len(loads) == 16, len(loads)"
    call = f"parse_jcl(source, proc_base_path={str(tmp_path)!r})"
    run_case(setup, call, check, limit=15.0, env={"JCL_PROCLIB_PATH": str(tmp_path)})


def _bound_classes():
    import importlib
    import pkgutil

    import tolvane
    import tolvane.program_profiles

    packages = [(tolvane, "tolvane."), (tolvane.program_profiles, "tolvane.program_profiles.")]
    for package, prefix in packages:
        for info in pkgutil.iter_modules(package.__path__):
            if info.name == "libtolvane":
                continue
            module = importlib.import_module(prefix + info.name)
            for name, value in sorted(vars(module).items()):
                if isinstance(value, type) and type(value).__name__ == "pybind11_type":
                    if value.__module__ == module.__name__:
                        yield value


BOUND_CLASSES = list(_bound_classes())


def test_every_module_binds_classes():
    names = {cls.__qualname__ for cls in BOUND_CLASSES}
    assert {"Job", "Step", "_DDListIterator", "ContinuationLineHandler", "ValidationResult"} <= names


@pytest.mark.parametrize("cls", BOUND_CLASSES, ids=lambda cls: f"{cls.__module__}.{cls.__qualname__}")
def test_an_instance_is_made_only_with_its_object(cls):
    # An instance that __new__ alone made holds no C++ object: its methods
    # read freed or foreign memory (a segmentation fault from Python code).
    with pytest.raises(TypeError):
        cls.__new__(cls)

    class Derived(cls):  # type: ignore[misc, valid-type]
        pass

    with pytest.raises(TypeError):
        Derived.__new__(Derived)
