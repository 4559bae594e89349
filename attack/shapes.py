# Child scripts: PRELUDE + SHAPES[shape] + ENDING, run with argv shape, logging mode, pause.
PRELUDE = """
import faulthandler, logging, os, sys, threading, time
if sys.argv[1] != "fork_exit":  # the watchdog thread is not in a forked child, whose exit then waits for it
    faulthandler.dump_traceback_later(30, exit=True)
shape, logging_mode, pause = sys.argv[1], sys.argv[2], float(sys.argv[3])
app_lock = threading.Lock()
if logging_mode == "debug":
    logging.basicConfig(level=logging.DEBUG, stream=open(os.devnull, "w"))
elif logging_mode in ("sleep", "lock", "kbi", "raise"):
    class H(logging.Handler):
        def emit(self, record):
            if logging_mode == "sleep":
                time.sleep(0.001)
            elif logging_mode == "lock":
                with app_lock:
                    sum(range(200))
            elif logging_mode == "kbi":
                raise KeyboardInterrupt("handler")
            else:
                raise ValueError("handler")
    lg = logging.getLogger("tolvane")
    lg.addHandler(H())
    lg.setLevel(logging.DEBUG)

def job_text(copies, every=5000):
    return "//J JOB 1\\n" + "".join(
        f"//S{i} EXEC PGM=IEBGENER\\n//D{i} DD DSN=A.B{i},DISP=SHR\\n" + (
            f"//C{i} DD DSN=A.B{i},\\n//   DISP=SHR\\n//X{i} WHAT A=B\\n"
            f"//BAD#{i} EXEC PGM=IEFBR14\\n//E{i} DD DSN=A..B,DISP=(SHX,KEEP)\\n"
            f"// IF (S{i}.RC = 0) THEN\\n//T{i} EXEC PGM=IEFBR14\\n// ENDIF\\n" if i % every == every - 1 else "")
        for i in range(copies))

TEXT = job_text(20000)
SMALL = job_text(20, every=5)

def forever(action, count=2):
    def run():
        while True:
            try:
                action()
            except (KeyboardInterrupt, SystemExit):
                pass
    for _ in range(count):
        threading.Thread(target=run, daemon=True).start()
"""

ENDING = """
time.sleep(pause)
sys.exit(3)
"""

EXPECTED = {"os_exit": 7, "fork_exit": 3}

SHAPES = {
    "parse_text": """
        from tolvane.parser import parse_jcl
        forever(lambda: parse_jcl(TEXT, enable_external_procs=False))
    """,
    "parse_small_many": """
        from tolvane.parser import parse_jcl
        forever(lambda: parse_jcl(SMALL, enable_external_procs=False), 4)
    """,
    "parse_path": """
        import tempfile
        from tolvane.parser import parse_jcl
        d = tempfile.mkdtemp()
        p = os.path.join(d, "j.jcl")
        open(p, "w").write(TEXT)
        from pathlib import Path
        forever(lambda: parse_jcl(Path(p), enable_external_procs=False))
    """,
    "parse_filelike": """
        from tolvane.parser import parse_jcl
        class R:
            def read(self):
                sum(range(20000))
                return SMALL
        forever(lambda: parse_jcl(R(), enable_external_procs=False), 3)
    """,
    "parse_filelike_big": """
        from tolvane.parser import parse_jcl
        import io
        forever(lambda: parse_jcl(io.StringIO(TEXT), enable_external_procs=False), 2)
    """,
    "parse_procs": """
        from tolvane.parser import parse_jcl
        t = "//J JOB 1\\n//P PROC A=1\\n//S EXEC PGM=X,PARM=&A\\n// PEND\\n" + "//R EXEC P,A=2\\n//X WHAT\\n" * 2000
        forever(lambda: parse_jcl(t), 2)
    """,
    "validators": """
        from tolvane.parser import parse_jcl
        from tolvane import validators as v
        job = parse_jcl(job_text(5000, every=50), enable_external_procs=False)
        forever(lambda: v.validate_job_structure(job), 1)
        forever(lambda: v.validate_procedures(job), 1)
        forever(lambda: v.validate_data_dependencies(job), 1)
        forever(lambda: v.validate_output_references(job), 1)
    """,
    "feasibility_python_node": """
        from tolvane.condition_parser import ConditionNode
        from tolvane.model import Job, Step, ConditionalBlock
        from tolvane.path_feasibility import compute_feasible_paths
        class Busy(ConditionNode):
            def evaluate(self, step_results):
                sum(range(500))
                return step_results["A"][0] == 0
        root = Busy(kind="RC", step_name="A", operator="EQ", value=0)
        job = Job(steps=[Step(name="A")] + [ConditionalBlock(condition="(A.RC = 0)", condition_ast=root) for _ in range(5)])
        forever(lambda: compute_feasible_paths(job, tuple(range(64))), 3)
    """,
    "feasibility_parsed": """
        from tolvane.parser import parse_jcl
        from tolvane.path_feasibility import compute_feasible_paths
        job = parse_jcl(job_text(3000, every=30), enable_external_procs=False)
        forever(lambda: compute_feasible_paths(job), 3)
    """,
    "query_scan": """
        from tolvane.parser import parse_jcl
        from tolvane.query_scan import detect_sql_in_job
        t = "//J JOB 1\\n" + "//S EXEC PGM=IKJEFT01\\n//SYSTSIN DD *\\n DSN SYSTEM(X)\\n RUN PROGRAM(P)\\n//SYSIN DD *\\n SELECT A FROM B WHERE C = 1;\\n INSERT INTO T VALUES (1);\\n/*\\n" * 2000
        job = parse_jcl(t, enable_external_procs=False)
        forever(lambda: detect_sql_in_job(job), 3)
    """,
    "profiles": """
        from tolvane.parser import parse_jcl
        from tolvane.program_profiles import analyze_step, _PROFILE_MODULES
        import importlib
        names = []
        for m in _PROFILE_MODULES:
            mod = importlib.import_module("tolvane.program_profiles." + m)
            for val in vars(mod).values():
                names.extend(sorted(getattr(val, "program_names", ()) or ()))
        sysin = " REPRO INDATASET(A.B) OUTDATASET(C.D)\\n SORT FIELDS=(1,8,CH,A)\\n COPY FROM(IN) TO(OUT)\\n SELECT * FROM T;\\n DELETE A.B\\n"
        t = "//J JOB 1\\n" + "".join(f"//S{i} EXEC PGM={n}\\n//SYSIN DD *\\n{sysin}/*\\n//SYSUT1 DD DSN=A.B,DISP=SHR\\n" for i, n in enumerate(names * 20))
        job = parse_jcl(t, enable_external_procs=False)
        steps = list(job.steps)
        def all_steps():
            for s in steps:
                analyze_step(s)
        forever(all_steps, 3)
    """,
    "profiles_first_use": """
        def first():
            from tolvane.parser import parse_jcl
            from tolvane.program_profiles import analyze_step
            job = parse_jcl("//J JOB 1\\n//S EXEC PGM=IDCAMS\\n//SYSIN DD *\\n DELETE A.B\\n/*\\n//T EXEC PGM=SORT\\n//SYSIN DD *\\n SORT FIELDS=COPY\\n/*\\n", enable_external_procs=False)
            for s in job.steps:
                analyze_step(s)
        threading.Thread(target=first, daemon=True).start()
        threading.Thread(target=first, daemon=True).start()
    """,
    "include_python_loader": """
        from tolvane.member_splice import IncludeMemberLoader, resolve_includes
        class L(IncludeMemberLoader):
            def load_member(self, name, libraries=None):
                sum(range(300))
                return "//X DD DUMMY\\n"
        content = "//J JOB 1\\n" + "// INCLUDE MEMBER=M\\n//S EXEC PGM=X\\n" * 300
        forever(lambda: resolve_includes(content, L()), 3)
    """,
    "include_plain_loader": """
        from tolvane.member_splice import resolve_includes
        class L:
            def load_member(self, name, libraries=None):
                sum(range(300))
                return "//X DD DUMMY\\n"
        content = "//J JOB 1\\n" + "// INCLUDE MEMBER=M\\n//S EXEC PGM=X\\n" * 300
        out = []
        forever(lambda: resolve_includes(content, L(), None, 8, 0, out.clear() or out), 3)
    """,
    "procedure_python_loader": """
        from tolvane.routine_library import ProcedureLoader, CompositeProcedureLoader
        from tolvane.model import Procedure, Step
        class L(ProcedureLoader):
            def load_procedure(self, name, libraries=None):
                sum(range(300))
                return Procedure(name=name, steps=[Step(name="S", program="X")])
            def has_procedure(self, name, libraries=None):
                return True
        chain = CompositeProcedureLoader([L()])
        def go():
            for i in range(200):
                chain.load_procedure(f"P{i}")
                chain.has_procedure(f"P{i}")
        forever(go, 3)
    """,
    "host_symbols_python": """
        from tolvane.host_symbols import SystemSymbolProvider, EnvironmentSystemSymbolProvider
        class P(SystemSymbolProvider):
            def get_symbol(self, name):
                sum(range(300))
                return "V" + name
        env = EnvironmentSystemSymbolProvider(prefix="NOPE_", fallback=P())
        def go():
            for i in range(300):
                env.get_symbol(f"S{i}")
                env.has_symbol(f"S{i}")
        forever(go, 3)
    """,
    "model_changes_del": """
        from tolvane.model import Job, Step, DDStatement, ConditionalBlock
        from tolvane.condition_parser import ConditionNode
        class N(ConditionNode):
            def __del__(self):
                sum(range(500))
        job = Job(name="J")
        def go():
            for i in range(200):
                block = ConditionalBlock(condition="(RC = 0)", condition_ast=N(kind="RC", value=0))
                job.steps.append(block)
                job.steps.append(Step(name=f"S{i}"))
                block.condition_ast = N(kind="RC", value=1)
                job.parameters["A"] = str(i)
                job.set_statements[f"K{i%7}"] = "v"
                job.name = f"J{i%9}"
                if len(job.steps) > 50:
                    del job.steps[:30]
        forever(go, 3)
    """,
    "model_lists_mappings": """
        from tolvane.model import Job, Step, DDStatement
        from tolvane.validators import validate_job_structure
        job = Job(name="J", steps=[Step(name=f"S{i}", program="X", dd_statements=[DDStatement(name="D", dataset_name="A.B")]) for i in range(300)])
        def change():
            for i in range(100):
                s = job.steps[i % 300]
                s.parameters["P"] = "1"
                s.dd_statements.append(DDStatement(name="E", dataset_name="A..B"))
                del s.dd_statements[-1]
                s.dd_overrides["X"] = DDStatement(name="X")
                s.name = f"T{i}"
                job.steps.sort(key=lambda x: x.name or "")
        forever(change, 2)
        forever(lambda: validate_job_structure(job), 2)
    """,
    "release_at_thread_end": """
        from tolvane.condition_parser import ConditionNode
        from tolvane.model import ConditionalBlock
        from tolvane.parser import parse_jcl
        class N(ConditionNode):
            def __del__(self):
                sum(range(2000))
        def short():
            job = parse_jcl(SMALL, enable_external_procs=False)
            job.steps.append(ConditionalBlock(condition="(RC = 0)", condition_ast=N(kind="RC", value=0)))
            del job
        def spawner():
            while True:
                t = threading.Thread(target=short, daemon=True)
                t.start()
                time.sleep(0.001)
        threading.Thread(target=spawner, daemon=True).start()
        threading.Thread(target=spawner, daemon=True).start()
    """,
    "first_import_each": """
        import random
        mods = ["parser", "model", "validators", "path_feasibility", "query_scan", "program_profiles",
                "member_splice", "routine_library", "host_symbols", "explosion", "card_merge", "condition_parser",
                "dataset_lifecycle", "keyword_checks", "spool_controls", "source_kind", "utils", "errors",
                "stock_routines", "_finishing_passes", "_model_assembly", "_record_makers", "_statement_parser"]
        import importlib
        def imp(order):
            for m in order:
                importlib.import_module("tolvane." + m)
        for k in range(3):
            o = mods[:]
            random.shuffle(o)
            threading.Thread(target=imp, args=(o,), daemon=True).start()
    """,
    "fork_exit": """
        from tolvane.parser import parse_jcl
        from tolvane.validators import validate_job_structure
        job = parse_jcl(job_text(2000, every=50), enable_external_procs=False)
        forever(lambda: parse_jcl(TEXT, enable_external_procs=False))
        forever(lambda: validate_job_structure(job), 1)
        time.sleep(pause / 2)
        pid = os.fork()
        if pid == 0:
            forever(lambda: parse_jcl(TEXT, enable_external_procs=False))
            time.sleep(pause / 2)
            sys.exit(5)
        _, st = os.waitpid(pid, 0)
        if os.waitstatus_to_exitcode(st) != 5:
            print("child status", st, file=sys.stderr)
    """,
    "sys_exit_in_thread": """
        from tolvane.parser import parse_jcl
        forever(lambda: parse_jcl(TEXT, enable_external_procs=False))
        def ender():
            parse_jcl(SMALL, enable_external_procs=False)
            sys.exit(9)
        threading.Thread(target=ender).start()
    """,
    "os_exit": """
        from tolvane.parser import parse_jcl
        from tolvane.validators import validate_job_structure
        job = parse_jcl(job_text(2000, every=50), enable_external_procs=False)
        forever(lambda: parse_jcl(TEXT, enable_external_procs=False))
        forever(lambda: validate_job_structure(job), 1)
        time.sleep(pause)
        sys.stdout.flush()
        os._exit(7)
    """,
    "main_holds_model": """
        from tolvane.parser import parse_jcl
        from tolvane.validators import validate_job_structure
        from tolvane.path_feasibility import compute_feasible_paths
        from tolvane.condition_parser import ConditionNode
        from tolvane.model import ConditionalBlock
        class N(ConditionNode):
            def __del__(self):
                sum(range(1000))
            def evaluate(self, r):
                sum(range(100))
                return True
        job = parse_jcl(job_text(3000, every=50), enable_external_procs=False)
        for _ in range(20):
            job.steps.append(ConditionalBlock(condition="(RC = 0)", condition_ast=N(kind="RC", value=0)))
        forever(lambda: validate_job_structure(job), 2)
        forever(lambda: compute_feasible_paths(job), 2)
    """,
    "card_merge_gil_held": """
        from tolvane.card_merge import ContinuationLineHandler
        lines = TEXT.splitlines()[:20000]
        forever(lambda: ContinuationLineHandler().merge_continuation_lines(lines), 3)
    """,
    "explosion_substitute": """
        from tolvane.explosion import SymbolScope, substitute_symbols, substitute_parameters_dict
        scope = SymbolScope(set_symbols={f"S{i}": "V" for i in range(100)})
        text = "&S1.&S2 &UNDEF " * 2000
        forever(lambda: substitute_symbols(text, scope), 2)
        forever(lambda: substitute_parameters_dict({f"K{i}": "&S1" for i in range(200)}, scope), 2)
    """,
    "extend_generator": """
        from tolvane.model import Job, Step, DDStatement
        job = Job(name="J")
        def steps():
            for i in range(50):
                sum(range(300))
                yield Step(name=f"S{i}")
        def go():
            job.steps.extend(steps())
            del job.steps[:]
        forever(go, 2)
        class M(dict):
            def items(self):
                sum(range(3000))
                return super().items()
            def keys(self):
                sum(range(3000))
                return super().keys()
        def params():
            job.parameters.update(M(A="1", B="2"))
        forever(params, 2)
    """,
    "contains_eq": """
        from tolvane.model import Job, Step
        job = Job(name="J", steps=[Step(name=f"S{i}") for i in range(200)])
        class E:
            def __eq__(self, other):
                sum(range(200))
                return False
            __hash__ = None
        e = E()
        def go():
            e in job.steps
            job.steps.count(e)
            try:
                job.steps.index(e)
            except ValueError:
                pass
        forever(go, 3)
    """,
}
