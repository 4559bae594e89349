"""Parsing and the analyses from a pool of threads: every result equals the
single-threaded one, Python code reached from native code (log records,
overriding methods) runs safely in the workers, a parse (the file read
included) lets other Python threads run meanwhile, and a dropped job, freed
later on its own thread, still releases what it holds."""

import gc
import logging
import os
import subprocess
import sys
import textwrap
import threading
import time
import weakref
from concurrent.futures import ThreadPoolExecutor

import pytest

from tolvane.condition_parser import ConditionNode
from tolvane.errors import JCLError
from tolvane.model import ConditionalBlock, Job, Step, iter_execution_steps
from tolvane.parser import parse_jcl
from tolvane.path_feasibility import compute_feasible_paths
from tolvane.program_profiles import analyze_step
from tolvane.program_profiles._invoked import extract_invoked_programs, invoked_and_sql_notes
from tolvane.query_scan import detect_sql_in_job
from tolvane.utils import read_source
from tolvane.validators import validate_job_structure

THREADS = 8

# An estate in small: continuations, in-stream data read by profiles and the
# SQL scan, IF blocks, SET symbols, an in-stream procedure, a procedure-only
# source, findings, and a source that does not parse.
SOURCES = [
    """//PAYROLL JOB (ACCT),'PAY',CLASS=A,
//             MSGCLASS=X
// SET HLQ=PROD.PAY
//STEP1    EXEC PGM=IDCAMS
//SYSPRINT DD SYSOUT=*
//SYSIN    DD *
  DELETE &HLQ..MASTER CLUSTER
  DEFINE CLUSTER (NAME(PROD.PAY.MASTER) -
         VOLUMES(VOL001))
/*
//STEP2    EXEC PGM=SORT,COND=(4,LT)
//SORTIN   DD DSN=&HLQ..INPUT,DISP=SHR
//SORTOUT  DD DSN=&HLQ..SORTED,DISP=(NEW,CATLG,DELETE),
//            SPACE=(CYL,(5,5))
//SYSIN    DD *
  SORT FIELDS=(1,10,CH,A)
/*
""",
    """//DB2JOB JOB 1,'SQL'
//        IF (RC = 0) THEN
//RUNSQL  EXEC PGM=IKJEFT01
//SYSTSIN DD *
  DSN SYSTEM(DB2P)
  RUN PROGRAM(PAYUPD) PLAN(PAYPLAN)
  END
/*
//SYSIN   DD *
  SELECT NAME FROM EMP WHERE ID = 1;
  UPDATE EMP SET PAY = PAY * 2;
/*
//        ELSE
//FAIL    EXEC PGM=IEFBR14
//OLD     DD DSN=PROD.OLD.FILE,DISP=(OLD,DELETE)
//        ENDIF
//        IF (RUNSQL.RC > 4 | RUNSQL.ABEND) THEN
//ALERT   EXEC PGM=IEBGENER
//SYSUT1  DD DSN=PROD.OLD.FILE,DISP=SHR
//SYSUT2  DD SYSOUT=*
//        ENDIF
//        IF (RC = 0 & RC > 4) THEN
//NEVER   EXEC PGM=IEFBR14
//        ENDIF
""",
    """//INSTREAM JOB ,'PROC'
//MYPROC  PROC MEMBER=X
//COPY    EXEC PGM=IEBGENER
//SYSUT1  DD DSN=LIB.&MEMBER,DISP=SHR
//SYSUT2  DD DSN=&&TEMP,DISP=(NEW,PASS)
//        PEND
//RUN1    EXEC MYPROC,MEMBER=A
//RUN2    EXEC MYPROC,MEMBER=B
//BAD#NAME1 EXEC PGM=IEFBR14
//DD1     DD DSN=A..B,DISP=(SHX,KEEP)
""",
    """//LIBPROC PROC
//S1      EXEC PGM=IEBUPDTE,PARM=NEW
//SYSPRINT DD SYSOUT=*
//SYSUT2  DD DSN=SRC.LIB,DISP=OLD
//SYSIN   DD DATA
./ ADD NAME=MEMBER1
 LINE ONE
./ ENDUP
/*
//        PEND
""",
    "//NOJOB   EXEC PGM=IEFBR14\n",
]


def execution_steps(job):
    steps = list(iter_execution_steps(job.steps))
    for proc in job.procedures:
        steps.extend(iter_execution_steps(proc.steps))
    return steps


def dump_step(step):
    dds = [
        (dd.name, dd.dataset_name, repr(dd.disposition), dict(dd.parameters), dd.inline_data)
        for dd in step.dd_statements
    ]
    return (step.name, step.program, step.procedure, step.line_number, dict(step.parameters), dds)


def outcome(text):
    """Everything parse_jcl and the analyses give for one source, as plain values."""
    try:
        job = parse_jcl(text, enable_external_procs=False)
    except JCLError as error:
        return (type(error).__name__, str(error))
    steps = execution_steps(job)
    return (
        job.name,
        list(job.warnings),
        dict(job.set_statements),
        [proc.name for proc in job.procedures],
        [dump_step(step) for step in steps],
        repr(validate_job_structure(job)),
        repr(compute_feasible_paths(job)),
        repr(detect_sql_in_job(job)),
        [repr(analyze_step(step)) for step in steps],
    )


def in_pool(function, items):
    with ThreadPoolExecutor(max_workers=THREADS) as pool:
        return list(pool.map(function, items))


def test_each_result_equals_the_single_threaded_one():
    expected = [outcome(text) for text in SOURCES]
    # Each source kind must say something, or an equal result shows nothing.
    assert "NEVER" in expected[1][6] and expected[1][5] != "[]" and expected[1][7] != "[]"
    assert expected[4][0] == "JCLSyntaxError"
    rounds = 20
    assert in_pool(outcome, SOURCES * rounds) == expected * rounds


class Collect(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):  # called under the handler's own lock
        self.records.append((record.threadName, record.getMessage()))


@pytest.fixture
def merge_log():
    logger = logging.getLogger("tolvane.card_merge")
    saved = (logger.level, logger.propagate)
    handler = Collect()
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    logger.propagate = False
    yield handler
    logger.removeHandler(handler)
    logger.setLevel(saved[0])
    logger.propagate = saved[1]


def test_log_records_of_worker_threads_reach_python_logging(merge_log):
    parse_jcl(SOURCES[0], enable_external_procs=False)
    single = [message for _, message in merge_log.records]
    assert single  # the source holds continued statements
    merge_log.records.clear()
    rounds = 40
    in_pool(lambda text: parse_jcl(text, enable_external_procs=False), [SOURCES[0]] * rounds)
    messages = [message for _, message in merge_log.records]
    assert sorted(messages) == sorted(single * rounds)
    assert threading.current_thread().name not in {name for name, _ in merge_log.records}


class Counting(ConditionNode):
    """A root whose evaluate is Python: the feasibility walk calls back into it."""

    def __init__(self, **fields):
        super().__init__(**fields)
        self.calls = 0

    def evaluate(self, step_results):
        self.calls += 1
        return step_results["A"][0] == 0


def feasibility_with_python_root(_):
    root = Counting(kind="RC", step_name="A", operator="EQ", value=0)
    block = ConditionalBlock(condition="(A.RC = 0)", condition_ast=root, then_steps=[Step(name="T")])
    report = compute_feasible_paths(Job(steps=[Step(name="A"), block]), (0, 4))
    return root.calls, repr(report)


def test_python_override_is_called_from_worker_threads():
    expected = feasibility_with_python_root(None)
    assert expected[0] > 0
    assert in_pool(feasibility_with_python_root, range(4 * THREADS)) == [expected] * (4 * THREADS)


def big_source(steps):
    step = (
        "//S{0:06d} EXEC PGM=IEBGENER,PARM='A,B',\n"
        "//             REGION=0M\n"
        "//SYSUT1   DD DSN=PROD.DATA.F{0:06d},DISP=SHR\n"
        "//SYSUT2   DD DSN=PROD.COPY.F{0:06d},DISP=(NEW,CATLG,DELETE),\n"
        "//             SPACE=(CYL,(1,1))\n"
    )
    return "//BIG JOB 1\n" + "".join(step.format(i) for i in range(steps))


def other_thread_ran_during(action, shortest):
    """Runs `action` in one thread while another records the time in a loop;
    True when a stamp falls between the action's first and last quarter.
    With the GIL held for the whole action there could be none."""
    window = {}
    stamps = []
    done = threading.Event()

    def act():
        window["start"] = time.perf_counter()
        action()
        window["end"] = time.perf_counter()
        done.set()

    def watch():
        while not done.is_set():
            stamps.append(time.perf_counter())

    watcher = threading.Thread(target=watch)
    watcher.start()
    actor = threading.Thread(target=act)
    actor.start()
    actor.join()
    watcher.join()
    start, end = window["start"], window["end"]
    quarter = (end - start) / 4
    assert end - start > shortest, "the action runs too fast to tell"
    return any(start + quarter < stamp < end - quarter for stamp in stamps)


def test_parse_lets_other_threads_run():
    text = big_source(20000)
    assert other_thread_ran_during(lambda: parse_jcl(text, enable_external_procs=False), shortest=0.04)


@pytest.mark.parametrize("function, copies", [(extract_invoked_programs, 320000), (invoked_and_sql_notes, 160000)])
def test_control_text_scan_lets_other_threads_run(function, copies):
    text = "  DSN SYSTEM(DB2P)\n  SELECT NAME FROM EMP WHERE ID = 1;\n" * copies + "  RUN PROGRAM(PAYUPD)\n"
    assert other_thread_ran_during(lambda: function(text), shortest=0.015)


def test_large_job_is_freed_at_once_and_lets_other_threads_run():
    job = parse_jcl(big_source(20000), enable_external_procs=False)
    root = Counting(kind="RC", step_name="S000000", operator="EQ", value=0)
    job.steps.append(ConditionalBlock(condition="(S000000.RC = 0)", condition_ast=root))
    ref = weakref.ref(root)
    held = [job]
    del job, root
    assert other_thread_ran_during(held.clear, shortest=0.015)
    assert released(ref)  # no later parse needed


def run_child(script, *args, limit=30):
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script), *args], capture_output=True, text=True, timeout=limit
    )
    assert done.returncode == 0, done.stderr[-3000:]
    return done


# The reader opens a FIFO and waits there for a writer; the writer thread,
# back from its sleep, needs the GIL to open the other end. Reading with the
# GIL held would wait forever.
FIFO_READER = """
    import sys, threading, time
    from pathlib import Path
    from tolvane.parser import parse_jcl
    from tolvane.utils import read_source

    fifo = Path(sys.argv[1])

    def write():
        time.sleep(0.3)
        with open(fifo, "w") as out:
            out.write("//J JOB 1\\n//S EXEC PGM=IEFBR14\\n")

    threading.Thread(target=write).start()
    if sys.argv[2] == "parse_jcl":
        print(parse_jcl(fifo, enable_external_procs=False).steps[0].program)
    else:
        print(read_source(fifo).split()[-1])
"""


@pytest.mark.parametrize("reader, expected", [("parse_jcl", "IEFBR14"), ("read_source", "PGM=IEFBR14")])
def test_files_are_read_without_the_gil(tmp_path, reader, expected):
    fifo = tmp_path / "job.jcl"
    os.mkfifo(fifo)
    assert run_child(FIFO_READER, str(fifo), reader).stdout.split() == [expected]


def job_holding_python_object():
    """A parsed job whose new IF block holds a Python subclass object, and a
    weak reference to that object."""
    job = parse_jcl(SOURCES[0], enable_external_procs=False)
    root = Counting(kind="RC", step_name="STEP1", operator="EQ", value=0)
    job.steps.append(ConditionalBlock(condition="(STEP1.RC = 0)", condition_ast=root))
    return job, weakref.ref(root)


def released(ref):
    gc.collect()
    return ref() is None


def released_within(ref, seconds):
    end = time.monotonic() + seconds
    while not released(ref) and time.monotonic() < end:
        time.sleep(0.01)
    return ref() is None


def test_dropped_jobs_release_what_they_hold():
    jobs, refs = map(list, zip(*(job_holding_python_object() for _ in range(3))))
    assert not any(released(ref) for ref in refs)
    while jobs:
        jobs.pop(0)
    # At most the last one dropped waits, until the thread's next parse.
    assert released(refs[0]) and released(refs[1])
    parse_jcl(SOURCES[1], enable_external_procs=False)
    assert released(refs[2])


def test_job_dropped_by_a_thread_is_released_when_the_thread_ends():
    refs = []

    def work():
        job, ref = job_holding_python_object()
        refs.append(ref)
        del job

    worker = threading.Thread(target=work)
    worker.start()
    worker.join()
    # join() returns once the thread's Python state is gone; the job parked on
    # the thread is freed after that, as the thread's native storage goes.
    assert len(refs) == 1 and released_within(refs[0], seconds=10)


def test_jobs_dropped_at_interpreter_exit_end_it_cleanly():
    script = """
        from tolvane.condition_parser import ConditionNode
        from tolvane.model import ConditionalBlock
        from tolvane.parser import parse_jcl

        class Node(ConditionNode):
            pass

        def holding():
            job = parse_jcl("//J JOB 1\\n//S EXEC PGM=IEFBR14\\n")
            node = Node(kind="RC", operator="EQ", value=0)
            job.steps.append(ConditionalBlock(condition="(RC = 0)", condition_ast=node))
            return job

        dropped = holding()
        del dropped  # waits on the main thread
        kept = holding()  # freed as the interpreter ends
        print("done")
    """
    done = run_child(script)
    assert done.stdout.split() == ["done"] and done.stderr == ""


# A job of 100 steps with FTP control data, DD statements and IF blocks; one
# thread analyses it in a loop while the main thread changes it for a while.
# Run in a child: before the model lock, these crashed the interpreter.
CHANGED_WHILE_ANALYSED = """
    import sys, threading, time
    from tolvane.condition_parser import parse_condition
    from tolvane.dataset_lifecycle import validate_dataset_lifecycle
    from tolvane.model import ConditionalBlock, DDStatement, Step
    from tolvane.parser import parse_jcl
    from tolvane.path_feasibility import compute_feasible_paths
    from tolvane.program_profiles import analyze_step
    from tolvane.query_scan import detect_sql_in_job
    from tolvane.validators import validate_job_structure

    analysis, change = sys.argv[1], sys.argv[2]
    job = parse_jcl("//J JOB 1\\n" + "".join(
        f"//S{i} EXEC PGM=FTP,PARM='HOST (EXIT'\\n//SYSIN DD *\\nopen host\\nuser a b\\n/*\\n"
        f"//D{i} DD DSN=A.B{i},DISP=(NEW,CATLG)\\n// IF (S{i}.RC = 0) THEN\\n"
        f"//T{i} EXEC PGM=IEFBR14\\n// ENDIF\\n" for i in range(100)), enable_external_procs=False)
    first = job.steps[0]
    blocks = [item for item in job.steps if isinstance(item, ConditionalBlock)]
    ftp_steps = [item for item in job.steps if isinstance(item, Step)]

    def profiles():
        for item in list(job.steps):
            if isinstance(item, Step):
                analyze_step(item)

    analyse = {
        "validate_job_structure": lambda: validate_job_structure(job),
        "compute_feasible_paths": lambda: compute_feasible_paths(job),
        "detect_sql_in_job": lambda: detect_sql_in_job(job),
        "validate_dataset_lifecycle": lambda: validate_dataset_lifecycle(job),
        "analyze_step": profiles,
    }[analysis]

    def change_steps(i):
        job.steps.append(Step(name=f"N{i}", program="X"))
        if i % 7 == 0:
            del job.steps[len(job.steps) // 2:]
        if i % 3 == 0:
            job.steps = list(job.steps)  # the list read so far is freed

    def change_dds(i):
        first.dd_statements.append(DDStatement(name=f"X{i}", dataset_name="A.B", inline_data="SELECT 1"))
        if i % 5 == 0:
            first.dd_statements = []

    def change_conditions(i):
        for block in blocks:
            block.condition_ast = parse_condition(f"(S{i % 100}.RC = {i % 8})")

    def change_parameters(i):
        step = ftp_steps[i % len(ftp_steps)]
        step.parameters[f"K{i % 40}"] = "V"
        for dd in step.dd_statements:
            dd.parameters[f"Q{i % 30}"] = "Z"
            dd.inline_data = f"open host{i}\\nuser a b"
        step.parameters = dict(step.parameters)  # the mapping read so far is freed

    change = {"steps": change_steps, "dds": change_dds, "conditions": change_conditions,
              "parameters": change_parameters}[change]
    stop = False

    def loop():
        while not stop:
            analyse()

    worker = threading.Thread(target=loop)
    worker.start()
    end = time.monotonic() + 0.7
    i = 0
    while time.monotonic() < end:
        i += 1
        change(i)
    stop = True
    worker.join()
    print("changes", i)
"""


@pytest.mark.parametrize(
    "analysis, change",
    [
        ("validate_job_structure", "steps"),
        ("validate_job_structure", "dds"),
        ("compute_feasible_paths", "steps"),
        ("compute_feasible_paths", "conditions"),
        ("detect_sql_in_job", "steps"),
        ("detect_sql_in_job", "dds"),
        ("validate_dataset_lifecycle", "steps"),
        ("analyze_step", "parameters"),
    ],
)
def test_model_changed_while_another_thread_analyses_it(analysis, change):
    for _ in range(3):
        assert run_child(CHANGED_WHILE_ANALYSED, analysis, change).stdout.startswith("changes")


def test_lazy_containers_read_first_while_analysed_stay_whole():
    job = parse_jcl(SOURCES[1], enable_external_procs=False)
    blocks = [item for item in job.steps if isinstance(item, ConditionalBlock)]
    fresh = [ConditionalBlock(condition="(RC = 0)", then_steps=[Step(name=f"F{i}")]) for i in range(200)]
    job.steps.extend(fresh)
    expected = repr(validate_job_structure(job))
    with ThreadPoolExecutor(max_workers=4) as pool:
        checks = [pool.submit(validate_job_structure, job) for _ in range(40)]
        for block in blocks + fresh:
            assert len(block.else_steps) == len(list(block.else_steps))
        assert all(repr(check.result()) == expected for check in checks)


# Python code that a walk calls on its own thread (an overriding evaluate, a
# log handler) cannot change the model under the walk: it gets RuntimeError.
CALLBACK_CHANGES_THE_WALK = """
    import logging
    from tolvane.condition_parser import ConditionNode
    from tolvane.model import ConditionalBlock, Job, Step
    from tolvane.path_feasibility import compute_feasible_paths

    class Dropping(ConditionNode):
        def evaluate(self, step_results):
            block.condition_ast = None
            return True

    root = Dropping(kind="RC", step_name="A", operator="EQ", value=0)
    block = ConditionalBlock(condition="(A.RC = 0)", condition_ast=root, then_steps=[Step(name="T")])
    del root
    job = Job(steps=[Step(name="A"), block])
    try:
        compute_feasible_paths(job)
    except RuntimeError as error:
        print("RuntimeError:", error)
    print(type(block.condition_ast).__name__)
"""


def test_callback_that_changes_what_is_walked_gets_a_clear_error():
    out = run_child(CALLBACK_CHANGES_THE_WALK).stdout.splitlines()
    assert out == [
        "RuntimeError: the model cannot be changed while an analysis on this thread reads it",
        "Dropping",
    ]


def test_model_changes_after_an_analysis_are_allowed_again():
    class Appending(ConditionNode):
        def evaluate(self, step_results):
            with pytest.raises(RuntimeError):
                job.steps.append(Step(name="LATE"))
            return True

    root = Appending(kind="RC", step_name="A", operator="EQ", value=0)
    job = Job(steps=[Step(name="A"), ConditionalBlock(condition="(A.RC = 0)", condition_ast=root)])
    compute_feasible_paths(job)
    job.steps.append(Step(name="LATE"))
    assert [item.name for item in job.steps if isinstance(item, Step)] == ["A", "LATE"]


# A daemon thread still parsing or analysing when the main program ends: the
# process ends with the main program's status and nothing on stderr.
DAEMON_AT_EXIT = """
    import sys, threading, time
    from tolvane.parser import parse_jcl
    from tolvane.validators import validate_job_structure

    text = "//BIG JOB 1\\n" + "".join(
        f"//S{i:06d} EXEC PGM=IEBGENER\\n//SYSUT1 DD DSN=A.B{i},DISP=SHR\\n" for i in range(20000))
    job = parse_jcl(text, enable_external_procs=False)

    def work():
        while True:
            if sys.argv[1] == "parse_jcl":
                parse_jcl(text, enable_external_procs=False)
            else:
                validate_job_structure(job)

    for _ in range(2):
        threading.Thread(target=work, daemon=True).start()
    time.sleep(0.05)
    sys.exit(3)
"""


@pytest.mark.parametrize("work", ["parse_jcl", "validate_job_structure"])
def test_daemon_threads_busy_at_exit_leave_the_exit_status_alone(work):
    for _ in range(10):
        done = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(DAEMON_AT_EXIT), work], capture_output=True, text=True, timeout=60
        )
        assert (done.returncode, done.stderr) == (3, "")


def test_daemon_thread_blocked_in_a_file_read_does_not_hold_the_exit(tmp_path):
    script = """
        import sys, threading, time
        from pathlib import Path
        from tolvane.parser import parse_jcl

        threading.Thread(target=parse_jcl, args=(Path(sys.argv[1]),), daemon=True).start()
        time.sleep(0.1)
        print("leaving")
    """
    fifo = tmp_path / "never.jcl"
    os.mkfifo(fifo)
    assert run_child(script, str(fifo), limit=20).stdout.split() == ["leaving"]


def test_sort_key_that_relinks_lists_cannot_put_a_block_inside_itself():
    block = ConditionalBlock(condition="(A.RC = 0)")
    job = Job(steps=[Step(name="A"), block, Step(name="B")])
    steps = job.steps

    def key(item):
        if block in steps:
            steps.remove(block)
            block.then_steps = steps
        return 0

    with pytest.raises(ValueError):
        steps.sort(key=key)
    assert block not in steps
    assert [step.name for step in iter_execution_steps(job.steps)] == ["A", "B"]


def test_mixed_stress_of_parses_analyses_and_changes():
    """Workers parse and analyse the sources while others analyse one shared
    job that the main thread keeps changing: every private result equals the
    single-threaded one, and the shared job's analyses never fail."""
    expected = {text: outcome(text) for text in SOURCES}
    shared = parse_jcl(SOURCES[1], enable_external_procs=False)
    first = next(iter(iter_execution_steps(shared.steps)))
    stop = threading.Event()
    mismatches, failures = [], []

    def parse_and_analyse():
        while not stop.is_set():
            for text in SOURCES:
                if outcome(text) != expected[text]:
                    mismatches.append(text)

    def analyse_shared():
        while not stop.is_set():
            try:
                validate_job_structure(shared)
                compute_feasible_paths(shared)
                detect_sql_in_job(shared)
                for step in iter_execution_steps(shared.steps):
                    analyze_step(step)
            except Exception as error:  # noqa: BLE001 - any failure is the finding
                failures.append(repr(error))

    workers = [threading.Thread(target=parse_and_analyse) for _ in range(3)]
    workers += [threading.Thread(target=analyse_shared) for _ in range(3)]
    for worker in workers:
        worker.start()
    end = time.monotonic() + 1.0
    i = 0
    while time.monotonic() < end:
        i += 1
        shared.steps.append(Step(name=f"N{i}", program="IEFBR14"))
        first.parameters[f"K{i % 9}"] = "V"
        if i % 5 == 0:
            shared.steps = list(shared.steps)[:4]
    stop.set()
    for worker in workers:
        worker.join()
    assert (mismatches, failures) == ([], [])
    assert i > 10


# Ordinary Python code around the library, each in a child interpreter with
# a watchdog: a deadlock ends the child with a traceback dump and status 1.
# A job to analyse, a DEBUG handler on the package logger, and an unrelated
# job that other threads rename.
AROUND_PRELUDE = """
    import faulthandler, logging, os, sys, threading, time
    from concurrent.futures import ThreadPoolExecutor
    from tolvane.condition_parser import ConditionNode
    from tolvane.model import ConditionalBlock, DDStatement, Job, Step
    from tolvane.parser import parse_jcl
    from tolvane.path_feasibility import compute_feasible_paths
    from tolvane.query_scan import detect_sql_in_job
    from tolvane.validators import validate_job_structure

    faulthandler.dump_traceback_later(20, exit=True)
    TEXT = "//J JOB 1\\n" + "".join(
        f"//S{i} EXEC PGM=IKJEFT01\\n//SYSTSIN DD *\\n DSN SYSTEM(DB2)\\n/*\\n"
        f"// IF (S{i}.RC = 0) THEN\\n//T{i} EXEC PGM=IEFBR14\\n// ENDIF\\n" for i in range(30))
    job = parse_jcl(TEXT, enable_external_procs=False)
    unrelated = parse_jcl("//OTHER JOB 1\\n//S EXEC PGM=IEFBR14\\n", enable_external_procs=False)

    def debug_to(handler):
        logger = logging.getLogger("tolvane")
        logger.addHandler(handler)
        logger.setLevel(logging.DEBUG)

    def for_a_while(action, seconds=0.5):
        end = time.monotonic() + seconds
        i = 0
        while time.monotonic() < end:
            i += 1
            action(i)

    def started(action, daemon=False):
        thread = threading.Thread(target=for_a_while, args=(action,), daemon=daemon)
        thread.start()
        return thread
"""

AROUND = {
    # A handler that takes an application lock, and a thread that changes an
    # unrelated job while it holds that lock.
    "handler_lock": """
        state_lock = threading.Lock()
        seen = []

        class Keeping(logging.Handler):
            def emit(self, record):
                with state_lock:
                    seen.append(record.getMessage())

        debug_to(Keeping())

        def rename(i):
            with state_lock:
                unrelated.name = f"N{i}"

        threads = [started(lambda i: validate_job_structure(job)), started(rename)]
        for thread in threads:
            thread.join()
        print("ok", bool(seen))
    """,
    # A handler that hands each record to the main thread and waits until
    # the main thread has shown it; the main thread renames a job first.
    "handler_waits_for_main": """
        import queue
        shown = queue.Queue()

        class HandOver(logging.Handler):
            def emit(self, record):
                done = threading.Event()
                shown.put((record.getMessage(), done))
                done.wait()

        debug_to(HandOver())
        worker = started(lambda i: validate_job_structure(job))
        count = 0
        while worker.is_alive() or not shown.empty():
            unrelated.name = f"N{count}"
            try:
                message, done = shown.get(timeout=0.01)
            except queue.Empty:
                continue
            count += 1
            done.set()
        print("ok", count > 0)
    """,
    # An evaluate that asks a thread pool for another analysis and waits,
    # while a third thread renames an unrelated job.
    "evaluate_waits_for_pool": """
        pool = ThreadPoolExecutor(2)
        sub = parse_jcl(TEXT, enable_external_procs=False)

        class Asking(ConditionNode):
            def evaluate(self, step_results):
                pool.submit(detect_sql_in_job, sub).result()
                return step_results["A"][0] == 0

        root = Asking(kind="RC", step_name="A", operator="EQ", value=0)
        asked = Job(steps=[Step(name="A"), ConditionalBlock(condition="(A.RC = 0)", condition_ast=root)])
        renamer = started(lambda i: setattr(unrelated, "name", f"N{i}"))
        for_a_while(lambda i: compute_feasible_paths(asked, (0, 4)))
        renamer.join()
        print("ok", True)
    """,
    # A Step subclass whose __del__ reads the list that is being cleared.
    "del_reads_list_being_cleared": """
        lengths = []

        class Reading(Step):
            def __del__(self):
                lengths.append(len(holder.steps))
                lengths.extend(1 for item in holder.steps if item is None)

        for _ in range(20):
            holder = Job(steps=[Reading(name=f"R{i}") for i in range(50)])
            holder.steps.clear()
        print("ok", set(lengths) == {0})
    """,
    # The same for a mapping.
    "del_reads_mapping_being_cleared": """
        lengths = []

        class Reading(DDStatement):
            def __del__(self):
                lengths.append(len(step.dd_overrides))
                lengths.extend(1 for value in step.dd_overrides.values() if value is None)

        for _ in range(20):
            step = Step(name="S")
            for i in range(50):
                step.dd_overrides[f"P.D{i}"] = Reading(name=f"D{i}")
            step.dd_overrides.clear()
        print("ok", set(lengths) == {0})
    """,
    # A __del__ that appends while an item is deleted: the list stays whole.
    "del_appends_during_delete": """
        class Appending(Step):
            def __del__(self):
                holder.steps.append(Step(name="ADDED"))

        ok = True
        for _ in range(20):
            holder = Job(steps=[Appending(name="FIRST")] + [Step(name=f"S{i}") for i in range(5)])
            del holder.steps[0]
            names = [getattr(item, "name", None) for item in holder.steps]
            ok = ok and names == [f"S{i}" for i in range(5)] + ["ADDED"]
        print("ok", ok)
    """,
}


@pytest.mark.parametrize("scenario", sorted(AROUND))
def test_python_code_around_the_library_neither_deadlocks_nor_crashes(scenario):
    script = textwrap.dedent(AROUND_PRELUDE) + textwrap.dedent(AROUND[scenario])
    for _ in range(3):
        assert run_child(script, limit=60).stdout.split() == ["ok", "True"]


# A child forked while other threads are inside the library starts clean: it
# parses, analyses and changes models, and ends with its own status.
FORKED = {
    # Forked while another thread's analysis is inside a Python evaluate.
    "during_callback": """
        inside = threading.Event()

        class Slow(ConditionNode):
            def evaluate(self, step_results):
                inside.set()
                time.sleep(0.002)
                return True

        root = Slow(kind="RC", step_name="A", operator="EQ", value=0)
        slow = Job(steps=[Step(name="A"), ConditionalBlock(condition="(A.RC = 0)", condition_ast=root)])
        worker = started(lambda i: compute_feasible_paths(slow, (0, 4, 8)), daemon=True)
        inside.wait()
    """,
    # Forked while another thread parses.
    "during_parse": """
        worker = started(lambda i: parse_jcl(TEXT, enable_external_procs=False), daemon=True)
        time.sleep(0.01)
    """,
}

FORK_AND_CHECK = """
    def in_child():
        fresh = parse_jcl(TEXT, enable_external_procs=False)
        fresh.name = "CHILD"
        unrelated.name = "CHILD"
        validate_job_structure(fresh)
        compute_feasible_paths(fresh)
        sys.exit(7)  # through the interpreter's own exit

    faulthandler.cancel_dump_traceback_later()  # its thread would not follow into the child
    for _ in range(10):
        pid = os.fork()
        if pid == 0:
            in_child()
        end, status = time.monotonic() + 10, None
        while status is None and time.monotonic() < end:
            done, code = os.waitpid(pid, os.WNOHANG)
            status = os.waitstatus_to_exitcode(code) if done else time.sleep(0.005)
        if status != 7:
            os.kill(pid, 9)
            sys.exit(f"the forked child ended with {status} (None: it hung)")
    print("ok", True)
"""


# The sanitizers' allocators are not fork-safe: a child forked while another
# thread allocates may wait for ever on their locks.
fork_safe_allocator = pytest.mark.skipif(
    any(runtime in os.environ.get("LD_PRELOAD", "") for runtime in ("libasan", "libtsan")),
    reason="a sanitizer runtime is loaded",
)


@fork_safe_allocator
@pytest.mark.parametrize("scenario", sorted(FORKED))
def test_forked_child_starts_with_the_library_free(scenario):
    script = textwrap.dedent(AROUND_PRELUDE) + textwrap.dedent(FORKED[scenario]) + textwrap.dedent(FORK_AND_CHECK)
    for _ in range(2):
        assert run_child(script, limit=60).stdout.split() == ["ok", "True"]


@fork_safe_allocator
def test_multiprocessing_fork_while_threads_analyse_and_change_jobs():
    script = """
        import multiprocessing

        debug_to(logging.NullHandler())
        faulthandler.cancel_dump_traceback_later()

        def task(n):
            fresh = parse_jcl(TEXT, enable_external_procs=False)
            fresh.name = f"T{n}"
            return len(validate_job_structure(fresh)) >= 0

        threads = [started(lambda i: validate_job_structure(job), daemon=True),
                   started(lambda i: compute_feasible_paths(job), daemon=True),
                   started(lambda i: setattr(job.steps[0], "name", f"S{i}"), daemon=True)]
        with multiprocessing.get_context("fork").Pool(4) as pool:
            results = pool.map_async(task, range(40)).get(timeout=15)
        print("ok", all(results) and len(results) == 40)
    """
    script = textwrap.dedent(AROUND_PRELUDE) + textwrap.dedent(script)
    assert run_child(script, limit=60).stdout.split() == ["ok", "True"]


# Daemon threads whose Python code (an evaluate, a log handler) runs while
# the interpreter exits: the process ends with the main program's status.
DAEMON_CALLBACK_AT_EXIT = {
    "evaluate": """
        class Busy(ConditionNode):
            def evaluate(self, step_results):
                sum(range(2000))
                return step_results["A"][0] == 0

        root = Busy(kind="RC", step_name="A", operator="EQ", value=0)
        busy = Job(steps=[Step(name="A"), ConditionalBlock(condition="(A.RC = 0)", condition_ast=root)])
        work = lambda i: compute_feasible_paths(busy, tuple(range(64)))
    """,
    "log_handler": """
        class Busy(logging.Handler):
            def emit(self, record):
                sum(range(200))

        debug_to(Busy())
        work = lambda i: validate_job_structure(job)
    """,
    # One daemon holds an application lock when it comes back to native
    # work; another parses with a handler that needs that lock.
    "handler_lock_held_by_parked_thread": """
        user_lock = threading.Lock()

        class Locking(logging.Handler):
            def emit(self, record):
                with user_lock:
                    pass

        debug_to(Locking())

        def holding(i):
            with user_lock:
                parse_jcl("//J JOB 1\\n//S EXEC PGM=X\\n", enable_external_procs=False)

        started(holding, daemon=True)
        work = lambda i: parse_jcl(TEXT, enable_external_procs=False)
    """,
}


@pytest.mark.parametrize("scenario", sorted(DAEMON_CALLBACK_AT_EXIT))
def test_daemon_callbacks_at_exit_leave_the_exit_status_alone(scenario):
    script = (
        textwrap.dedent(AROUND_PRELUDE)
        + textwrap.dedent(DAEMON_CALLBACK_AT_EXIT[scenario])
        + textwrap.dedent("""
            for_a_while_forever = lambda: [for_a_while(work, 3600)]
            for _ in range(2):
                threading.Thread(target=for_a_while_forever, daemon=True).start()
            time.sleep(0.05)
            sys.exit(3)
        """)
    )
    for _ in range(10):
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stderr[-2000:]) == (3, "")


# The interpreter ends while daemon threads are inside tolvane: in native
# work that makes log checks and records (merged continuation cards, an
# unknown statement, validation findings), in their first import of it, in
# a handler that waits for a lock another daemon holds, or releasing a held
# Python object whose __del__ runs Python code. Each child ends once with
# the main program's status and nothing on stderr, with logging left
# unconfigured and at DEBUG. Children run side by side, many rounds each.
EXIT_PRELUDE = """
    import faulthandler, logging, os, sys, threading, time

    faulthandler.dump_traceback_later(30, exit=True)
    shape, logging_mode, pause = sys.argv[1], sys.argv[2], float(sys.argv[3])
    if logging_mode == "debug":
        logging.basicConfig(level=logging.DEBUG, stream=open(os.devnull, "w"))

    # Plain steps, and every 5000th one with a record of each kind after it
    # (rare: a thread is mostly in native work between two checks).
    def job_text(copies):
        return "//J JOB 1\\n" + "".join(
            f"//S{i} EXEC PGM=IEBGENER\\n//D{i} DD DSN=A.B{i},DISP=SHR\\n" + (
                f"//C{i} DD DSN=A.B{i},\\n//   DISP=SHR\\n//X{i} WHAT A=B\\n"
                f"//BAD#{i} EXEC PGM=IEFBR14\\n//E{i} DD DSN=A..B,DISP=(SHX,KEEP)\\n"
                f"// IF (S{i}.RC = 0) THEN\\n//T{i} EXEC PGM=IEFBR14\\n// ENDIF\\n" if i % 5000 == 4999 else "")
            for i in range(copies))

    TEXT = job_text(20000) if shape != "first_import" else None

    def forever(action):
        def run():
            while True:
                action()
        threading.Thread(target=run, daemon=True).start()
"""

EXIT_SHAPES = {
    # Daemon threads parsing: every parse checks and makes records.
    "parse": """
        from tolvane.parser import parse_jcl
        for _ in range(2):
            forever(lambda: parse_jcl(TEXT, enable_external_procs=False))
    """,
    # Parsing, validating and computing feasibility, each in a loop.
    "analyses": """
        from tolvane.parser import parse_jcl
        from tolvane.path_feasibility import compute_feasible_paths
        from tolvane.validators import validate_job_structure
        job = parse_jcl(job_text(5000), enable_external_procs=False)
        forever(lambda: parse_jcl(TEXT, enable_external_procs=False))
        forever(lambda: validate_job_structure(job))
        forever(lambda: compute_feasible_paths(job))
    """,
    # The daemon's first call imports the library while the main thread ends.
    "first_import": """
        def first_call():
            from tolvane.parser import parse_jcl
            from tolvane.path_feasibility import compute_feasible_paths
            from tolvane.program_profiles import analyze_step
            from tolvane.query_scan import detect_sql_in_job
            from tolvane.validators import validate_job_structure
            parse_jcl("//J JOB 1\\n//S EXEC PGM=X\\n", enable_external_procs=False)
        threading.Thread(target=first_call, daemon=True).start()
    """,
    # Daemon A parses holding an application lock; daemon B's records go to
    # a handler that takes that lock.
    "handler_lock": """
        from tolvane.parser import parse_jcl
        user_lock = threading.Lock()

        class Locking(logging.Handler):
            def emit(self, record):
                with user_lock:
                    sum(range(100))

        logging.getLogger("tolvane").addHandler(Locking())

        def holding():
            with user_lock:  # a job that makes no record
                parse_jcl("//J JOB 1\\n//S EXEC PGM=X\\n", enable_external_procs=False)

        forever(holding)
        forever(lambda: parse_jcl(TEXT, enable_external_procs=False))
    """,
    # Jobs holding a Python condition whose __del__ runs Python code, dropped
    # by daemon threads: a large one is freed at once, a small one at the
    # thread's next parse.
    "release": """
        from tolvane.condition_parser import ConditionNode
        from tolvane.model import ConditionalBlock
        from tolvane.parser import parse_jcl
        small = job_text(5)

        class Node(ConditionNode):
            def __del__(self):
                sum(range(2000))

        def drop(text):
            job = parse_jcl(text, enable_external_procs=False)
            for _ in range(50):
                job.steps.append(ConditionalBlock(condition="(RC = 0)", condition_ast=Node(kind="RC", value=0)))
            del job

        forever(lambda: drop(TEXT))
        forever(lambda: drop(small))
    """,
    # Python code called from a binding with the GIL held: an INCLUDE
    # loader, a sort key of a live list.
    "python_called": """
        from tolvane.member_splice import IncludeMemberLoader, resolve_includes
        from tolvane.model import Job, Step

        class Loader(IncludeMemberLoader):
            def load_member(self, member_name, libraries=None):
                sum(range(300))
                return "//X DD DUMMY\\n"

        content = "//J JOB 1\\n" + "// INCLUDE MEMBER=M\\n//S EXEC PGM=X\\n" * 300
        job = Job(steps=[Step(name=f"S{i}") for i in range(300)])
        forever(lambda: resolve_includes(content, Loader()))
        forever(lambda: job.steps.sort(key=lambda step: step.name))
    """,
    # A generator and a mapping whose keys() is Python code, read into a
    # live list and a live mapping.
    "python_iterated": """
        from tolvane.model import Job, Step

        def steps():
            for i in range(50):
                sum(range(300))
                yield Step(name=f"G{i}")

        class Slow(dict):
            def keys(self):
                sum(range(3000))
                return super().keys()

        job = Job()
        forever(lambda: (job.steps.extend(steps()), job.steps.clear()))
        forever(lambda: job.parameters.update(Slow(A="1", B="2")))
    """,
}

EXIT_ENDING = """
    time.sleep(pause)
    sys.exit(3)
"""


def exit_outcome(shape, logging_mode, pause):
    script = textwrap.dedent(EXIT_PRELUDE) + textwrap.dedent(EXIT_SHAPES[shape]) + textwrap.dedent(EXIT_ENDING)
    args = [sys.executable, "-c", script, shape, logging_mode, str(pause)]
    try:
        done = subprocess.run(args, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return ("hung", "")
    return (done.returncode, done.stderr[-2000:])


def exit_outcomes(cases):
    with ThreadPoolExecutor(max_workers=8) as pool:
        return list(pool.map(lambda case: exit_outcome(*case), cases))


@pytest.mark.parametrize("logging_mode", ["unconfigured", "debug"])
@pytest.mark.parametrize("shape", ["parse", "analyses", "handler_lock", "release"])
def test_daemon_threads_inside_tolvane_at_exit_end_cleanly(shape, logging_mode):
    outcomes = exit_outcomes([(shape, logging_mode, 0.1)] * 20)
    assert [outcome for outcome in outcomes if outcome != (3, "")] == []


# Python code that a binding calls ends the thread at once when the
# interpreter finalizes: over several pauses, for the thread to be in it.
@pytest.mark.parametrize("logging_mode", ["unconfigured", "debug"])
@pytest.mark.parametrize("shape", ["python_called", "python_iterated"])
def test_daemon_threads_in_python_called_by_tolvane_at_exit_end_cleanly(shape, logging_mode):
    pauses = [0.0, 0.02, 0.05, 0.1]
    outcomes = exit_outcomes([(shape, logging_mode, pause) for pause in pauses] * 10)
    assert [outcome for outcome in outcomes if outcome != (3, "")] == []


@pytest.mark.parametrize("logging_mode", ["unconfigured", "debug"])
def test_daemon_thread_importing_tolvane_at_exit_ends_cleanly(logging_mode):
    pauses = [0.01, 0.02, 0.03, 0.04, 0.05]
    outcomes = exit_outcomes([("first_import", logging_mode, pause) for pause in pauses] * 20)
    assert [outcome for outcome in outcomes if outcome != (3, "")] == []


# A KeyboardInterrupt or SystemExit raised by a log handler reaches the
# caller of the tolvane call whose record it handled, as it would from
# logging, once the call is over: the job it analysed is whole and the model
# lock free. An ordinary exception stays reported as unraisable.
HANDLER_RAISES = """
    import logging, sys, threading
    from tolvane.card_merge import ContinuationLineHandler
    from tolvane.model import Step
    from tolvane.parser import parse_jcl
    from tolvane.validators import validate_job_structure

    TEXT = "//J JOB 1\\n//S EXEC PGM=IEBGENER\\n//D DD DSN=A.B,\\n//   DISP=SHR\\n//X WHAT A=B\\n" + "".join(
        f"//BAD#{i} EXEC PGM=IEFBR14\\n//E{i} DD DSN=A..B,DISP=(SHX,KEEP)\\n"
        f"// IF (S.RC = 0) THEN\\n//T{i} EXEC PGM=IEFBR14\\n// ENDIF\\n" for i in range(3))
    job = parse_jcl(TEXT, enable_external_procs=False)
    expected = repr(validate_job_structure(job))
    raised = {"KeyboardInterrupt": KeyboardInterrupt, "SystemExit": SystemExit, "ValueError": ValueError}[sys.argv[1]]

    class Raising(logging.Handler):
        def emit(self, record):
            raise raised("from the handler")

    logger = logging.getLogger("tolvane")
    logger.addHandler(Raising())
    logger.setLevel(logging.DEBUG)
    calls = {
        "parse_jcl": lambda: parse_jcl(TEXT, enable_external_procs=False),
        "validate_job_structure": lambda: validate_job_structure(job),  # records under the lock
        "merge_continuation_lines": lambda: ContinuationLineHandler().merge_continuation_lines(
            TEXT.splitlines()),  # records with the GIL held
    }

    def each_call():
        for name, call in calls.items():
            try:
                call()
                print(name, "returned")
            except BaseException as error:
                print(name, type(error).__name__, error)
        job.steps.append(Step(name="LATE"))  # the lock is free
        del job.steps[-1]
        logger.setLevel(logging.WARNING)
        print("whole", repr(validate_job_structure(job)) == expected)
        logger.setLevel(logging.DEBUG)

    for _ in range(20):
        each_call()
        worker = threading.Thread(target=each_call)  # the same on another thread
        worker.start()
        worker.join()
"""


CALLS = ("parse_jcl", "validate_job_structure", "merge_continuation_lines")


@pytest.mark.parametrize("raised", ["KeyboardInterrupt", "SystemExit"])
def test_interrupt_raised_by_a_log_handler_reaches_the_caller(raised):
    out = run_child(HANDLER_RAISES, raised).stdout.splitlines()
    each = [f"{name} {raised} from the handler" for name in CALLS]
    assert out == (each + ["whole True"]) * 40


def test_ordinary_exception_raised_by_a_log_handler_stays_unraisable():
    done = run_child(HANDLER_RAISES, "ValueError")
    each = [f"{name} returned" for name in CALLS]
    assert done.stdout.splitlines() == (each + ["whole True"]) * 40
    assert "Exception ignored in: 'tolvane logging'" in done.stderr and "ValueError: from the handler" in done.stderr
