import gc
import logging
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

from tolvane import routine_library as rl
from tolvane.errors import JCLSyntaxError
from tolvane.model import Procedure, Step

BAD_TEXT = "//S1 EXEC\n"  # an EXEC statement without program or procedure
BAD_MESSAGE = "EXEC statement missing program or procedure"


def steps_running(program):
    return f"//S1 EXEC PGM={program}\n"


def first_program(proc):
    return proc.steps[0].program if proc is not None and proc.steps else None


def write(base, relative, content=""):
    path = base / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(content)
    return path


def loader_records(caplog, level):
    return [r for r in caplog.records if r.name == "tolvane.routine_library" and r.levelno == level]



@pytest.mark.parametrize(
    "order, written",
    [
        ("('A.B.PROC')", ["'A.B.PROC'"]),
        ("'A.B.PROC'", ["'A.B.PROC'"]),
        ("(X.Y,'A.B.PROC')", ["X.Y", "'A.B.PROC'"]),
    ],
)
def test_quoted_library_name_is_the_directory_without_apostrophes(tmp_path, order, written):
    from tolvane.parser import parse_jcl

    write(tmp_path, "A.B.PROC/MYPROC.jcl", steps_running("FOUND"))
    job = parse_jcl(f"//J JOB\n//L JCLLIB ORDER={order}\n//S EXEC MYPROC\n", proc_base_path=str(tmp_path))
    assert list(job.jcllib_order) == written
    proc = job.get_procedure("MYPROC")
    assert first_program(proc) == "FOUND"


@pytest.fixture
def debug_log(caplog):
    caplog.set_level(logging.DEBUG, logger="tolvane.routine_library")
    return caplog


# ---- the interface -------------------------------------------------------------


def test_the_base_cannot_be_instantiated():
    with pytest.raises(TypeError):
        rl.ProcedureLoader()


def test_a_subclass_without_load_procedure_cannot_be_instantiated():
    class Incomplete(rl.ProcedureLoader):
        pass

    with pytest.raises(TypeError):
        Incomplete()


class TableLoader(rl.ProcedureLoader):
    """A Python loader that serves fixed procedures and records its calls."""

    def __init__(self, **procedures):
        super().__init__()
        self.procedures = procedures
        self.calls = []

    def load_procedure(self, name, libraries=None):
        self.calls.append((name, libraries))
        return self.procedures.get(name.upper())


def test_has_procedure_is_a_load():
    proc = Procedure(name="P1")
    loader = TableLoader(P1=proc)
    assert loader.has_procedure("p1") is True
    assert loader.has_procedure("p2", ["LIB"]) is False
    assert loader.calls == [("p1", None), ("p2", ["LIB"])]


# ---- procedure text ------------------------------------------------------------


@pytest.mark.parametrize(
    "content, requested, name",
    [
        ("//MYPROC PROC\n//S1 EXEC PGM=IEFBR14\n// PEND\n", "myproc", "MYPROC"),
        ("//MYPROC PROC\n//S1 EXEC PGM=IEFBR14\n// PEND\n", "MYPROC", "MYPROC"),
        ("//S1 EXEC PGM=IEFBR14\n//DD1 DD DUMMY\n", "MyName", "MyName"),
    ],
)
def test_procedure_text_becomes_an_external_procedure(content, requested, name):
    proc = rl._build_procedure_from_content(content, requested)
    assert proc.name == name
    assert proc.is_external is True
    assert first_program(proc) == "IEFBR14"


def test_steps_alone_make_a_bare_procedure():
    proc = rl._build_procedure_from_content(content=steps_running("X"), proc_name="Bare")
    assert (proc.name, dict(proc.parameters), proc.line_number) == ("Bare", {}, 0)


@pytest.mark.parametrize(
    "content",
    [
        # A whole job is not parsed: two JOB statements would raise.
        "// SET A=1\n//J1 JOB\n//J2 JOB\n//MYPROC PROC\n//S1 EXEC PGM=X\n// PEND\n",
        # A procedure of another name, and no steps of the dummy job's own.
        "//OTHER PROC\n//S1 EXEC PGM=X\n// PEND\n",
    ],
)
def test_texts_that_give_no_procedure(content):
    assert rl._build_procedure_from_content(content, "MYPROC") is None


def test_parse_failures_reach_the_caller():
    with pytest.raises(JCLSyntaxError):
        rl._build_procedure_from_content(BAD_TEXT, "P")


# ---- in-memory loaders ---------------------------------------------------------


def test_inline_loader_keeps_the_later_of_two_equal_names():
    first, second = Procedure(name="PROCA"), Procedure(name="proca")
    loader = rl.InlineProcedureLoader([first, second])
    assert loader.load_procedure("Proca") is second
    assert loader.load_procedure("PROCA", ["ANY.LIB"]) is second
    assert loader.load_procedure("PROCB") is None
    assert loader.has_procedure(name="proca", libraries=None) is True


def test_dict_loader_parses_lazily_and_once():
    loader = rl.DictProcedureLoader(
        {"myproc": "//MYPROC PROC\n//S1 EXEC PGM=OLD\n// PEND\n", "MYPROC": "//MYPROC PROC\n//S1 EXEC PGM=NEW\n// PEND\n"}
    )
    assert list(loader._content) == ["MYPROC"]
    assert dict(loader._parsed) == {}
    proc = loader.load_procedure("MyProc")
    assert first_program(proc) == "NEW" and proc.is_external
    assert loader.load_procedure("myproc", ["X"]) is proc
    assert list(loader._parsed) == ["MYPROC"]


@pytest.mark.parametrize("name", ["", None, "ABSENT", "EMPTY"])
def test_dict_loader_names_without_text(name):
    loader = rl.DictProcedureLoader({"EMPTY": None})
    assert loader.load_procedure(name) is None
    assert loader.has_procedure(name) is False
    assert dict(loader._parsed) == {}


def test_dict_loader_steps_alone_take_the_upper_cased_key():
    assert rl.DictProcedureLoader({"steps": steps_running("X")}).load_procedure("Steps").name == "STEPS"


@pytest.mark.parametrize("data", [{1: "text"}, {"P": 5}, {"P": b"//P PROC\n"}])
def test_dict_loader_rejects_other_types(data):
    with pytest.raises(TypeError):
        rl.DictProcedureLoader(data)


@pytest.mark.parametrize(
    "text, message",
    [
        (BAD_TEXT, BAD_MESSAGE),
        # Neither a job nor a procedure: parsed as it stands, and it holds no JOB statement.
        ("no statements at all\n", "No JOB statement found"),
    ],
)
def test_dict_loader_warns_on_every_failed_request(caplog, text, message):
    loader = rl.DictProcedureLoader({"broken": text})
    assert loader.load_procedure("Broken") is None
    assert loader.has_procedure("BROKEN") is False
    warnings = loader_records(caplog, logging.WARNING)
    assert [r.msg for r in warnings] == ["Failed to parse in-memory procedure %r: %s: %s"] * 2
    assert [r.getMessage() for r in warnings] == [
        f"Failed to parse in-memory procedure 'BROKEN': JCLSyntaxError: {message}"
    ] * 2
    assert warnings[0].args[:2] == ("BROKEN", "JCLSyntaxError")


# ---- library directories -------------------------------------------------------


@pytest.mark.parametrize(
    "files, request_name, chosen",
    [
        (["myproc.jcl", "MYPROC.jcl"], "myproc", 1),
        (["MyProc.jcl", "MYPROC.JCL"], "MyProc", 1),
        (["myproc.jcl", "MyProc.jcl"], "MyProc", 1),
        (["myproc.jcl", "MyProc.JCL"], "MyProc", 1),
        (["myproc.JCL", "myproc.jcl"], "MyProc", 1),
        (["myproc", "myproc.JCL"], "MyProc", 1),
        (["MYPROC", "myproc"], "MyProc", 1),
        (["MYPROC"], "MyProc", 0),
        (["MyProc"], "MyProc", None),  # the name as given is not tried bare
        (["MYPROC.txt"], "MyProc", None),
    ],
)
def test_candidate_files_in_order(tmp_path, files, request_name, chosen):
    for index, file_name in enumerate(files):
        write(tmp_path, f"LIB/{file_name}", steps_running(f"F{index}"))
    proc = rl.JCLLIBProcedureLoader(tmp_path).load_procedure(request_name, ["LIB"])
    if chosen is None:
        assert proc is None
    else:
        assert first_program(proc) == f"F{chosen}"
        assert proc.name == request_name


def test_dotted_library_is_one_directory(tmp_path):
    write(tmp_path, "SYS1.PROCLIB/MYPROC.jcl", steps_running("FLAT"))
    write(tmp_path, "SYS1/PROCLIB/MYPROC.jcl", steps_running("NESTED"))
    loader = rl.JCLLIBProcedureLoader(str(tmp_path))
    assert loader.base_path == tmp_path
    assert isinstance(loader.base_path, pathlib.Path)
    assert first_program(loader.load_procedure("MYPROC", ("SYS1.PROCLIB",))) == "FLAT"


@pytest.fixture
def escape_tree(tmp_path):
    """A base directory with one good library and ways out of it."""
    write(tmp_path, "outside/MYPROC.jcl", steps_running("OUTSIDE"))
    write(tmp_path, "outside/ESCAPE.jcl", steps_running("OUTSIDE"))
    write(tmp_path, "base/GOOD/MYPROC.jcl", steps_running("GOOD"))
    write(tmp_path, "base/ESCAPE.jcl", steps_running("BASE"))
    base = tmp_path / "base"
    (base / "LINKED").symlink_to(tmp_path / "outside", target_is_directory=True)
    (base / "LINKS").mkdir()
    (base / "LINKS" / "MYPROC.jcl").symlink_to(tmp_path / "outside" / "MYPROC.jcl")
    return base


@pytest.mark.parametrize("library", ["../outside", "ABSOLUTE", "LINKED", "LINKS"])
def test_libraries_cannot_lead_out_of_the_base(escape_tree, library, caplog):
    if library == "ABSOLUTE":
        library = str(escape_tree.parent / "outside")
    loader = rl.JCLLIBProcedureLoader(escape_tree)
    assert loader.load_procedure("MYPROC", [library]) is None
    assert first_program(loader.load_procedure("myproc", [library, "GOOD"])) == "GOOD"
    assert loader._load_from_library("MYPROC", library) is None
    assert caplog.records == []


@pytest.mark.parametrize("name", ["../ESCAPE", "../../outside/ESCAPE", "ABSOLUTE"])
def test_names_cannot_lead_out_of_the_library(escape_tree, name):
    if name == "ABSOLUTE":
        name = str(escape_tree.parent / "outside" / "ESCAPE")
    assert rl.JCLLIBProcedureLoader(escape_tree).load_procedure(name, ["GOOD"]) is None


def test_failing_file_warns_and_the_next_library_serves(tmp_path, caplog):
    write(tmp_path, "A/MYPROC.jcl", BAD_TEXT)
    write(tmp_path, "A/myproc", steps_running("LATER"))
    write(tmp_path, "B/MYPROC.jcl", steps_running("GOODB"))
    loader = rl.JCLLIBProcedureLoader(tmp_path)
    proc = loader.load_procedure("myproc", ["A", "B"])
    assert first_program(proc) == "GOODB"
    assert loader.load_procedure("MYPROC", ["A", "B"]) is proc
    (warning,) = loader_records(caplog, logging.WARNING)
    assert warning.msg == "Failed to load procedure %r from %s: %s: %s"
    assert warning.getMessage() == (
        f"Failed to load procedure 'myproc' from {tmp_path / 'A' / 'MYPROC.jcl'}: JCLSyntaxError: {BAD_MESSAGE}"
    )
    # The first existing file decides for its library.
    assert loader.load_procedure("myproc", ["A"]) is None


@pytest.mark.parametrize("via_parse", [False, True])
def test_a_library_named_again_is_looked_at_once(tmp_path, caplog, via_parse):
    from tolvane.parser import parse_jcl

    write(tmp_path, "A/MYPROC.jcl", BAD_TEXT)
    write(tmp_path, "B/MYPROC.jcl", steps_running("GOODB"))
    if via_parse:
        source = "//J JOB\n//L JCLLIB ORDER=(A,'A',A,B)\n//S EXEC MYPROC\n"
        proc = parse_jcl(source, proc_base_path=str(tmp_path)).get_procedure("MYPROC")
    else:
        proc = rl.JCLLIBProcedureLoader(tmp_path).load_procedure("myproc", ["A", "'A'", "A", "B"])
    assert first_program(proc) == "GOODB"
    # One reading of A's failing member, however often ORDER names A.
    assert len(loader_records(caplog, logging.WARNING)) == 1


def test_lookups_are_cached_per_name_and_library_list(tmp_path):
    loader = rl.JCLLIBProcedureLoader(tmp_path)
    assert loader.load_procedure("late", ["LIB"]) is None
    write(tmp_path, "LIB/LATE.jcl", steps_running("LATE"))
    assert loader.load_procedure("LATE", ["LIB"]) is None
    found = loader.load_procedure("Late", ["LIB", "OTHER"])
    assert first_program(found) == "LATE"
    assert loader.load_procedure("LATE", ["LIB", "OTHER"]) is found
    assert loader._cache == {("LATE", ("LIB",)): None, ("LATE", ("LIB", "OTHER")): found}


@pytest.mark.parametrize("libraries", [None, [], ()])
def test_no_libraries_means_no_lookup(tmp_path, libraries):
    write(tmp_path, "MYPROC.jcl", steps_running("X"))
    loader = rl.JCLLIBProcedureLoader(tmp_path)
    assert loader.load_procedure("myproc", libraries) is None
    assert loader._cache == {("MYPROC", ()): None}


@pytest.mark.parametrize("value, expected", [("/some/proclib", "/some/proclib"), ("", None), (None, None)])
def test_base_directory_default(monkeypatch, tmp_path, value, expected):
    monkeypatch.chdir(tmp_path)
    if value is None:
        monkeypatch.delenv("JCL_PROCLIB_PATH", raising=False)
    else:
        monkeypatch.setenv("JCL_PROCLIB_PATH", value)
    assert rl.JCLLIBProcedureLoader().base_path == pathlib.Path(expected or tmp_path)


def test_listing(tmp_path):
    base = tmp_path / "base"
    for name in ["B/x.jcl", "B/Y", "B/z.txt", "C/ABC.jcl", "C/abc", "loose.jcl"]:
        write(base, name)
    (base / "A").mkdir()
    write(tmp_path, "outside/OUT.jcl")
    (base / "D").symlink_to(tmp_path / "outside", target_is_directory=True)
    listing = rl.JCLLIBProcedureLoader(base).list_all_procedures()
    assert listing == {"B": ["X", "Y"], "C": ["ABC", "ABC"]}
    assert list(listing) == ["B", "C"]
    assert rl.JCLLIBProcedureLoader(tmp_path / "missing").list_all_procedures() == {}


# ---- the chain -----------------------------------------------------------------


def test_chain_asks_in_order_and_caches_finds(debug_log):
    proc = Procedure(name="MYPROC")
    miss, hit, never = TableLoader(), TableLoader(MYPROC=proc), TableLoader(MYPROC=Procedure(name="X"))
    chain = rl.CompositeProcedureLoader([miss, hit, never])
    libraries = ("L1", "L2")
    assert chain.load_procedure("MyProc", libraries) is proc
    assert chain.load_procedure("MYPROC", libraries) is proc
    assert chain.has_procedure("myproc", libraries) is True
    assert miss.calls == hit.calls == [("MyProc", ["L1", "L2"])]
    assert never.calls == []
    debug = loader_records(debug_log, logging.DEBUG)
    assert [(r.msg, r.args) for r in debug] == [("resolved procedure %r via %s", ("MyProc", "TableLoader"))]
    assert chain._cache == {("MYPROC", ("L1", "L2")): proc}
    assert chain.load_procedure("myproc", ["L2"]) is proc
    assert len(hit.calls) == 2


def test_chain_never_caches_a_miss(debug_log):
    miss = TableLoader()
    chain = rl.CompositeProcedureLoader([miss])
    assert chain.load_procedure("NOPE", []) is None
    assert chain.has_procedure("nope") is False
    assert chain.load_procedure("nope", ["A", "B"]) is None
    assert miss.calls == [("NOPE", None), ("nope", None), ("nope", ["A", "B"])]
    assert [r.getMessage() for r in loader_records(debug_log, logging.DEBUG)] == [
        "procedure 'NOPE' not found in any loader (libraries=None)",
        "procedure 'nope' not found in any loader (libraries=None)",
        "procedure 'nope' not found in any loader (libraries=['A', 'B'])",
    ]
    assert chain._cache == {}


def test_chain_keeps_python_members_alive():
    chain = rl.CompositeProcedureLoader([TableLoader(KEPT=Procedure(name="KEPT"))])
    gc.collect()
    assert chain.load_procedure("kept").name == "KEPT"
    assert isinstance(chain.loaders[0], TableLoader)


def test_syntax_error_of_a_python_member_reaches_the_caller():
    class Raising(rl.ProcedureLoader):
        def load_procedure(self, name, libraries=None):
            raise JCLSyntaxError("member failed", 7)

    with pytest.raises(JCLSyntaxError) as caught:
        rl.CompositeProcedureLoader([Raising()]).load_procedure("P")
    assert (caught.value.message, caught.value.line_number) == ("member failed", 7)


@pytest.mark.parametrize(
    "include_jcllib, include_builtins, classes",
    [
        (True, True, ["InlineProcedureLoader", "JCLLIBProcedureLoader", "DictProcedureLoader"]),
        (True, False, ["InlineProcedureLoader", "JCLLIBProcedureLoader"]),
        (False, True, ["InlineProcedureLoader", "DictProcedureLoader"]),
        (False, False, ["InlineProcedureLoader"]),
    ],
)
def test_default_chain_members(tmp_path, include_jcllib, include_builtins, classes):
    chain = rl.create_default_loader(
        inline_procedures=[], base_path=tmp_path, include_jcllib=include_jcllib, include_builtins=include_builtins
    )
    assert isinstance(chain, rl.CompositeProcedureLoader)
    assert [type(member).__name__ for member in chain.loaders] == classes


def test_default_chain_order(tmp_path, debug_log):
    write(tmp_path, "PROCS/IGYWCL.jcl", "//IGYWCL PROC\n//ONLY EXEC PGM=FROMLIB\n// PEND\n")
    write(tmp_path, "PROCS/INSTRM.jcl", "//INSTRM PROC\n//ONLY EXEC PGM=FROMLIB\n// PEND\n")
    in_stream = Procedure(name="INSTRM")
    chain = rl.create_default_loader(inline_procedures=[in_stream], base_path=tmp_path, include_jcllib=True)
    assert chain.load_procedure("instrm", ["PROCS"]) is in_stream
    assert first_program(chain.load_procedure("igywcl", ["PROCS"])) == "FROMLIB"
    builtin = chain.load_procedure("imsbatch", ["PROCS"])
    assert (builtin.name, builtin.is_external, first_program(builtin)) == ("IMSBATCH", True, "DFSRRC00")
    assert chain.load_procedure("NOSUCH", ["PROCS"]) is None
    assert [r.getMessage() for r in loader_records(debug_log, logging.DEBUG)] == [
        "resolved procedure 'instrm' via InlineProcedureLoader",
        "resolved procedure 'igywcl' via JCLLIBProcedureLoader",
        "resolved procedure 'imsbatch' via DictProcedureLoader",
        "procedure 'NOSUCH' not found in any loader (libraries=['PROCS'])",
    ]


def run_fresh(code):
    """Runs code in a new interpreter, so module imports start from nothing."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout.split()


def test_built_in_procedures_are_imported_only_when_wanted():
    assert run_fresh(
        """
        import sys
        import tolvane.routine_library as rl
        print("tolvane.stock_routines" in sys.modules)
        rl.create_default_loader([], include_jcllib=False, include_builtins=False)
        print("tolvane.stock_routines" in sys.modules)
        rl.create_default_loader([], include_jcllib=False)
        print("tolvane.stock_routines" in sys.modules)
        """
    ) == ["False", "False", "True"]


def test_python_subclass_of_a_concrete_loader_in_the_chain(debug_log):
    class Tagged(rl.DictProcedureLoader):
        pass

    member = Tagged({"p": steps_running("TAGGED")})
    chain = rl.CompositeProcedureLoader([member])
    assert first_program(chain.load_procedure("p")) == "TAGGED"
    assert [r.getMessage() for r in loader_records(debug_log, logging.DEBUG)] == ["resolved procedure 'p' via Tagged"]
    assert chain.loaders[0] is member


def test_a_member_that_calls_itself_through_its_library_terminates(tmp_path, monkeypatch):
    # Each nested parse loads the member again; the parse loop's depth guard ends it.
    write(tmp_path, "LIB/SELF.jcl", "// JCLLIB ORDER=LIB\n//S1 EXEC SELF\n")
    monkeypatch.setenv("JCL_PROCLIB_PATH", str(tmp_path))
    proc = rl.JCLLIBProcedureLoader(tmp_path).load_procedure("SELF", ["LIB"])
    assert proc.name == "SELF" and proc.is_external
    assert [(step.name, step.procedure) for step in proc.steps] == [("S1", "SELF")]


# Parses that look procedures up in their libraries, from several threads,
# while another thread sets and deletes thousands of environment variables:
# each change may move the environment block, so a lookup that read it
# without the GIL would read freed memory.
ENVIRONMENT_CHURN = """
    import os, sys, threading, time
    from tolvane.parser import parse_jcl

    source, base = sys.argv[1], sys.argv[2] or None
    stop = threading.Event()

    def parse():
        while not stop.is_set():
            parse_jcl(source, proc_base_path=base, include_builtin_procs=False)

    def churn():
        names = [f"TOLVANE_CHURN_{i}" for i in range(20000)]
        while not stop.is_set():
            for name in names:
                os.environ[name] = "x" * 64
            for name in names:
                del os.environ[name]
                if stop.is_set():
                    return

    threads = [threading.Thread(target=parse) for _ in range(8)] + [threading.Thread(target=churn)]
    for thread in threads:
        thread.start()
    time.sleep(1)
    stop.set()
    for thread in threads:
        thread.join()
    print("done")
"""


@pytest.mark.parametrize(
    "source, nested",
    [
        ("//J JOB 1\n// JCLLIB ORDER=LIB\n//S EXEC NOSUCH\n", False),  # the default library base
        ("//J JOB 1\n// JCLLIB ORDER=LIB\n//S EXEC OUTER\n", True),  # that of a procedure text parsed inside
    ],
)
def test_procedure_lookup_survives_environment_changes_from_other_threads(tmp_path, source, nested):
    write(tmp_path, "LIB/OUTER.jcl", "// JCLLIB ORDER=LIB\n//S1 EXEC NOSUCH\n")
    # Unset, the variable is looked for through the whole environment.
    env = {k: v for k, v in os.environ.items() if k != "JCL_PROCLIB_PATH"}
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    base = str(tmp_path) if nested else ""
    for _ in range(5):
        result = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(ENVIRONMENT_CHURN), source, base],
            env=env,
            cwd=tmp_path,
            capture_output=True,
            text=True,
            timeout=60,
        )
        assert (result.returncode, result.stdout.split()) == (0, ["done"]), result.stderr[-2000:]
