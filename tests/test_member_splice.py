"""INCLUDE member loaders and INCLUDE expansion."""

import logging
import os
import pathlib
import tempfile

import pytest

from tolvane import member_splice
from tolvane.errors import JCLSyntaxError
from tolvane.member_splice import (
    DictMemberLoader,
    IncludeMemberLoader,
    JCLLIBMemberLoader,
    resolve_includes,
)

LOGGER = "tolvane.member_splice"


class RecordingLoader(IncludeMemberLoader):
    """Serves members from a table and records every lookup."""

    def __init__(self, members):
        super().__init__()
        self.members = dict(members)
        self.calls = []

    def load_member(self, member_name, libraries=None):
        self.calls.append((member_name, libraries))
        return self.members.get(member_name)


def debug_lines(caplog):
    return [r.getMessage() for r in caplog.records if r.name == LOGGER and r.levelno == logging.DEBUG]


# ---- recognising INCLUDE lines ---------------------------------------------


@pytest.mark.parametrize(
    "line, member",
    [
        ("//LBL INCLUDE MEMBER=MEMBER1", "MEMBER1"),
        ("// INCLUDE MEMBER=MEMBER1", "MEMBER1"),
        ("//INCLUDE MEMBER=MEMBER1", "MEMBER1"),
        ("//LBL INCLUDE MEMBER=(MEMBER1)", "MEMBER1"),
        ("//lbl include member=member1", "MEMBER1"),
        ("//LBL INCLUDE MEMBER=MEMBER1,X", "MEMBER1"),
        ("//LBL INCLUDE MEMBER=MEMBER1   COMMON DD CARDS", "MEMBER1"),
        ("//LBL INCLUDE MEMBER= MEMBER1", "MEMBER1"),
        ("//LBL\tINCLUDE\u2003MEMBER=MEMBER1\tX", "MEMBER1"),
        ("//LBL INCLUDE MEMBER=MEMBER1\r\n", "MEMBER1"),
        ("//LBL INCLUDE XMEMBER=ABC", "ABC"),
        ("//LBL INCLUDE PARM=Y MEMBER=ABC", "ABC"),
        ("//LBL INCLUDE MEMBER=caf\u00e9", "CAF\u00c9"),
        ("//* INCLUDE MEMBER=X", None),
        (" // INCLUDE MEMBER=X", None),
        ("/* INCLUDE MEMBER=X", None),
        ("//STEP1 EXEC PGM=INCLUDE", None),
        ("//LBL INCLUDE", None),
        ("//LBL INCLUDE   ", None),
        ("//LBL INCLUDE MEMBER=", None),
        ("//LBL INCLUDE MEMBER=()", None),
        ("//LBL INCLUDE MEMBER=( X)", None),
        ("//LBL INCLUDE PARMS=X", None),
        ("//", None),
        ("//   ", None),
        ("//LBL", None),
        ("", None),
    ],
)
def test_extract_include_member(line, member):
    assert member_splice._extract_include_member(line) == member


# ---- expansion -----------------------------------------------------------


@pytest.mark.parametrize(
    "text",
    ["a\r\nb\rc", "//S EXEC PGM=X\n//D DD *\n DATA\n", "x\x0by\x0cz\x1cw\x85v\u2028u", "no line end", ""],
)
def test_text_without_include_keeps_every_line_end(text):
    loader = RecordingLoader({"X": "member\n"})
    assert resolve_includes(text, loader) == text
    assert loader.calls == []


@pytest.mark.parametrize("max_depth, depth", [(0, 0), (8, 8), (3, 5), (-1, 0)])
def test_depth_limit_returns_the_very_object(max_depth, depth):
    loader = RecordingLoader({"COMMON": "X\n"})
    text = "".join(["// INCLUDE MEMBER=COMMON\n", "A\n"])
    assert resolve_includes(text, loader, max_depth=max_depth, _depth=depth) is text
    assert loader.calls == []


MEMBERS = {
    "ONE": "//X DD DUMMY",
    "TWO": "//Y DD DUMMY\n",
    "EMPTY": "",
    "CRLF": "A\r\nB\r\n",
    "LASTCR": "A\r",
}


@pytest.mark.parametrize(
    "text, expected",
    [
        ("// INCLUDE MEMBER=ONE\n", "//X DD DUMMY\n"),
        ("// INCLUDE MEMBER=TWO\n", "//Y DD DUMMY\n"),
        ("A\n// INCLUDE MEMBER=EMPTY\nB\n", "A\n\nB\n"),
        ("A\r\n// INCLUDE MEMBER=ONE\r\nB\r\n", "A\r\n//X DD DUMMY\nB\r\n"),
        ("// INCLUDE MEMBER=CRLF\n", "A\r\nB\r\n"),
        ("// INCLUDE MEMBER=LASTCR\n", "A\r\n"),
        ("A\n// INCLUDE MEMBER=ONE", "A\n//X DD DUMMY\n"),
        ("// INCLUDE MEMBER=ONE\x0c", "//X DD DUMMY\n"),
        ("// INCLUDE MEMBER=ONE\n// INCLUDE MEMBER=TWO\n", "//X DD DUMMY\n//Y DD DUMMY\n"),
        ("//LBL INCLUDE\n//         MEMBER=ONE\n", "//LBL INCLUDE\n//         MEMBER=ONE\n"),
    ],
    ids=[
        "member-without-line-end",
        "member-with-line-feed",
        "empty-member",
        "crlf-include-line-replaced-whole",
        "member-crlf-kept",
        "member-ending-in-lone-cr",
        "last-line-without-line-end",
        "include-ended-by-form-feed",
        "two-members",
        "continued-include-not-recognised",
    ],
)
def test_splicing(text, expected):
    assert resolve_includes(text, DictMemberLoader(MEMBERS)) == expected


def test_missing_member_leaves_line_and_logs(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    loader = RecordingLoader({})
    text = "A\n// INCLUDE MEMBER=nope \r\nB"
    assert resolve_includes(text, loader) == text
    assert loader.calls == [("NOPE", None)]
    assert debug_lines(caplog) == ["INCLUDE member 'NOPE' not found; leaving statement intact"]


def test_empty_member_is_collected_and_logged(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    collected = []
    out = resolve_includes("// INCLUDE MEMBER=EMPTY\n", DictMemberLoader({"empty": ""}), _collected=collected)
    assert out == "\n"
    assert collected == ["EMPTY"]
    assert debug_lines(caplog) == ["resolved INCLUDE member 'EMPTY' (depth 0)"]


class ChainLoader(IncludeMemberLoader):
    """Member M<i> holds one line and includes M<i+1>, without end."""

    def load_member(self, member_name, libraries=None):
        return f"//{member_name} DD DUMMY\n// INCLUDE MEMBER=M{int(member_name[1:]) + 1}\n"


def test_chain_of_members_stops_at_depth_limit(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    collected = []
    out = resolve_includes("// INCLUDE MEMBER=M1\n", ChainLoader(), _collected=collected)
    assert out == "".join(f"//M{i} DD DUMMY\n" for i in range(1, 9)) + "// INCLUDE MEMBER=M9\n"
    assert collected == [f"M{i}" for i in range(1, 9)]
    assert debug_lines(caplog) == [f"resolved INCLUDE member 'M{d + 1}' (depth {d})" for d in range(8)]


@pytest.mark.parametrize(
    ("members", "message"),
    [
        ({"A": "//A DD DUMMY\n// INCLUDE MEMBER=A\n"}, "INCLUDE member A includes itself: A -> A (line 2 of member A)"),
        (
            {"A": "// INCLUDE MEMBER=B\n", "B": "//B DD DUMMY\n// INCLUDE MEMBER=C\n", "C": "// include member=b\n"},
            "INCLUDE member B includes itself: B -> C -> B (line 1 of member C)",
        ),
    ],
    ids=["directly", "through another member"],
)
def test_member_including_itself_is_an_error(members, message):
    source = "//J JOB\n// INCLUDE MEMBER=X\n// INCLUDE MEMBER=A\n"
    with pytest.raises(JCLSyntaxError) as raised:
        resolve_includes(source, DictMemberLoader(dict(members, X="x\n")))
    assert raised.value.args == (message, 3)


def test_member_included_twice_without_a_cycle_is_spliced_twice():
    loader = DictMemberLoader({"A": "// INCLUDE MEMBER=C\n// INCLUDE MEMBER=C\n", "C": "c\n"})
    assert resolve_includes("// INCLUDE MEMBER=A\n// INCLUDE MEMBER=C\n", loader) == "c\nc\nc\n"


def test_collected_is_the_callers_list_in_expansion_order():
    loader = DictMemberLoader({"A": "a1\n// INCLUDE MEMBER=C\na2\n", "B": "b\n", "C": "c"})
    collected = ["earlier"]
    out = resolve_includes("// INCLUDE MEMBER=A\n// INCLUDE MEMBER=B\n", loader, None, 8, 0, collected)
    assert out == "a1\nc\na2\nb\n"
    assert collected == ["earlier", "A", "C", "B"]


def test_collected_may_be_any_object_with_append():
    class Sink:
        def __init__(self):
            self.items = []

        def append(self, item):
            self.items.append(item)

    sink = Sink()
    resolve_includes("// INCLUDE MEMBER=B\n", DictMemberLoader({"b": "x"}), _collected=sink)
    assert sink.items == ["B"]


def test_libraries_reach_every_lookup_as_given():
    libraries = ("SYS1.JCLLIB", "USER.JCLLIB")
    loader = RecordingLoader({"OUTER": "// INCLUDE MEMBER=INNER\n", "INNER": "x\n"})
    assert resolve_includes("// INCLUDE MEMBER=outer\n", loader, libraries) == "x\n"
    assert [name for name, _ in loader.calls] == ["OUTER", "INNER"]
    assert all(libs is libraries for _, libs in loader.calls)


def test_loader_exception_passes_unchanged_and_names_stay():
    class Boom(Exception):
        pass

    raised = Boom("loader failed")

    class Failing(IncludeMemberLoader):
        def load_member(self, member_name, libraries=None):
            if member_name == "BAD":
                raise raised
            return "// INCLUDE MEMBER=BAD\n"

    collected = []
    with pytest.raises(Boom) as info:
        resolve_includes("// INCLUDE MEMBER=GOOD\n", Failing(), _collected=collected)
    assert info.value is raised
    assert collected == ["GOOD"]


def test_duck_typed_loader_is_enough():
    class Duck:
        def load_member(self, member_name, libraries):
            return f"//{member_name} DD DUMMY"

    assert resolve_includes("// INCLUDE MEMBER=Q\n", Duck()) == "//Q DD DUMMY\n"


@pytest.mark.parametrize(
    "content, member_text",
    [(b"// INCLUDE MEMBER=X\n", "x"), (None, "x"), ("// INCLUDE MEMBER=X\n", 42), ("// INCLUDE MEMBER=X\n", b"x")],
)
def test_texts_must_be_strings(content, member_text):
    loader = RecordingLoader({"X": member_text})
    with pytest.raises(TypeError):
        resolve_includes(content, loader)


def test_deep_limit_stays_linear_and_survives():
    # Each member of the chain is read once: input, not growth.
    out = resolve_includes("// INCLUDE MEMBER=M1\n", ChainLoader(), max_depth=100_000)
    assert out.count(" DD DUMMY\n") == 100_000
    assert out.endswith("//M100000 DD DUMMY\n// INCLUDE MEMBER=M100001\n")


def test_end_to_end_from_library_directories(tmp_path):
    (tmp_path / "SYS1" / "JCLLIB").mkdir(parents=True)
    (tmp_path / "SYS1" / "JCLLIB" / "STEPS.jcl").write_text("//S1 EXEC PGM=IEFBR14\n// INCLUDE MEMBER=DDS\n")
    (tmp_path / "DDS").write_text("//DD1 DD DUMMY")
    source = "//J JOB\n//LIB JCLLIB ORDER=SYS1.JCLLIB\n// INCLUDE MEMBER=steps\n"
    collected = []
    out = resolve_includes(source, JCLLIBMemberLoader(tmp_path), ["SYS1.JCLLIB"], _collected=collected)
    assert out == "//J JOB\n//LIB JCLLIB ORDER=SYS1.JCLLIB\n//S1 EXEC PGM=IEFBR14\n//DD1 DD DUMMY\n"
    assert collected == ["STEPS", "DDS"]


# ---- the loader interface -------------------------------------------------


def test_interface_is_abstract():
    with pytest.raises(TypeError):
        IncludeMemberLoader()

    class Incomplete(IncludeMemberLoader):
        pass

    with pytest.raises(TypeError):
        Incomplete()

    class Delegating(IncludeMemberLoader):
        def load_member(self, member_name, libraries=None):
            return super().load_member(member_name, libraries)

    assert Delegating().load_member("X") is None
    assert isinstance(DictMemberLoader({}), IncludeMemberLoader)
    assert isinstance(JCLLIBMemberLoader("."), IncludeMemberLoader)


# ---- in-memory loader -----------------------------------------------------


@pytest.mark.parametrize("name", ["Common", "COMMON", "common"])
@pytest.mark.parametrize("libraries", [None, [], ["ANY.LIB"], 42])
def test_dict_loader_any_case_ignores_libraries(name, libraries):
    text = "//X DD DUMMY"
    assert DictMemberLoader({"common": text}).load_member(name, libraries) == text


@pytest.mark.parametrize(
    "members, expected",
    [
        ({"abc": "lower", "ABC": "upper"}, "upper"),
        ({"ABC": "upper", "abc": "lower"}, "lower"),
        ({"abc": None}, None),
        ({}, None),
    ],
)
def test_dict_loader_later_key_wins(members, expected):
    assert DictMemberLoader(members).load_member("abc") == expected
    assert DictMemberLoader(members=members).load_member(member_name="Abc", libraries=None) == expected


def test_dict_loader_copies_the_mapping():
    members = {"a": "x"}
    loader = DictMemberLoader(members)
    members["a"] = "changed"
    members["b"] = "new"
    assert loader.load_member("A") == "x"
    assert loader.load_member("B") is None
    assert loader._members == {"A": "x"}


@pytest.mark.parametrize("members", [None, {1: "x"}, {"a": 1}, {"a": b"x"}, {b"a": "x"}])
def test_dict_loader_rejects_non_strings(members):
    with pytest.raises(TypeError):
        DictMemberLoader(members)


# ---- library directory loader ----------------------------------------------


def write(path, text=""):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


@pytest.mark.parametrize(
    "member, libraries, expected",
    [
        (
            "common",
            ["SYS1.JCLLIB"],
            [
                "SYS1/JCLLIB/COMMON.jcl",
                "SYS1/JCLLIB/COMMON.JCL",
                "SYS1/JCLLIB/COMMON",
                "SYS1.JCLLIB/COMMON.jcl",
                "SYS1.JCLLIB/COMMON.JCL",
                "SYS1.JCLLIB/COMMON",
                "COMMON.jcl",
                "COMMON.JCL",
                "COMMON",
            ],
        ),
        ("x", ["PROCLIB"], ["PROCLIB/X.jcl", "PROCLIB/X.JCL", "PROCLIB/X"] * 2 + ["X.jcl", "X.JCL", "X"]),
        ("x", None, ["X.jcl", "X.JCL", "X"]),
        ("x", [], ["X.jcl", "X.JCL", "X"]),
        ("m", ("sys1.proclib",), ["sys1/proclib/M.jcl", "sys1/proclib/M.JCL", "sys1/proclib/M",
                                   "sys1.proclib/M.jcl", "sys1.proclib/M.JCL", "sys1.proclib/M",
                                   "M.jcl", "M.JCL", "M"]),
        # a quoted data set name names the directories without its apostrophes
        ("m", ["'A.B'"], ["A/B/M.jcl", "A/B/M.JCL", "A/B/M", "A.B/M.jcl", "A.B/M.JCL", "A.B/M", "M.jcl", "M.JCL", "M"]),
    ],
)
def test_candidate_paths(member, libraries, expected):
    base = pathlib.Path("/lib/base")
    paths = JCLLIBMemberLoader(base)._candidate_paths(member, libraries)
    assert all(isinstance(p, pathlib.Path) for p in paths)
    assert [p.relative_to(base).as_posix() for p in paths] == expected


def test_candidate_paths_count_for_several_libraries():
    paths = JCLLIBMemberLoader("/b")._candidate_paths("m", ["A.B", "C", "D.E.F"])
    assert len(paths) == 6 * 3 + 3
    assert paths[12] == pathlib.Path("/b/D/E/F/M.jcl")


@pytest.mark.parametrize("libraries", [[None], ["OK", 3], [b"SYS1.LIB"]])
def test_library_names_must_be_strings(libraries):
    loader = JCLLIBMemberLoader("/nonexistent")
    with pytest.raises(TypeError):
        loader._candidate_paths("m", libraries)
    with pytest.raises(TypeError):
        loader.load_member("m", libraries)


@pytest.mark.parametrize(
    "files, expected",
    [
        (["COMMON.jcl"], "COMMON.jcl"),
        (["COMMON.jcl", "SYS1.JCLLIB/COMMON"], "SYS1.JCLLIB/COMMON"),
        (["COMMON.jcl", "SYS1.JCLLIB/COMMON.jcl", "SYS1/JCLLIB/COMMON.JCL"], "SYS1/JCLLIB/COMMON.JCL"),
        (["SYS1/JCLLIB/COMMON", "SYS1/JCLLIB/COMMON.JCL", "SYS1/JCLLIB/COMMON.jcl"], "SYS1/JCLLIB/COMMON.jcl"),
        (["COMMON", "COMMON.JCL"], "COMMON.JCL"),
        (["common.jcl", "Common.jcl"], None),
        (["SYS1/JCLLIB/OTHER.jcl"], None),
    ],
)
def test_first_existing_candidate_wins(tmp_path, files, expected):
    for name in files:
        write(tmp_path / name, f"from {name}\n")
    found = JCLLIBMemberLoader(tmp_path).load_member("common", ["SYS1.JCLLIB"])
    assert found == (None if expected is None else f"from {expected}\n")


def test_directories_are_passed_over_and_empty_files_found(tmp_path):
    (tmp_path / "LIB" / "M.jcl").mkdir(parents=True)
    write(tmp_path / "LIB" / "M.JCL", "after the directory")
    write(tmp_path / "EMPTY")
    loader = JCLLIBMemberLoader(str(tmp_path))
    assert loader.load_member("m", ["LIB"]) == "after the directory"
    assert loader.load_member("empty") == ""


def test_file_text_is_decoded_with_fallback_and_line_ends_kept(tmp_path):
    (tmp_path / "CP.jcl").write_bytes(b"caf\xe9\r\nx\r")
    (tmp_path / "BOM.jcl").write_bytes(b"\xef\xbb\xbf// X\n")
    loader = JCLLIBMemberLoader(tmp_path)
    assert loader.load_member("cp") == "caf\u00e9\r\nx\r"
    assert loader.load_member("bom") == "// X\n"


@pytest.fixture
def escape_tree(tmp_path):
    write(tmp_path / "SECRET.jcl", "outside\n")
    write(tmp_path / "other" / "SECRET.jcl", "outside too\n")
    base = tmp_path / "base"
    (base / "sub").mkdir(parents=True)
    (base / "LINKED").symlink_to(tmp_path / "other", target_is_directory=True)
    (base / "sub" / "SECRET.jcl").symlink_to(tmp_path / "SECRET.jcl")
    return base


@pytest.mark.parametrize(
    "member, libraries",
    [
        ("secret", ["../other"]),
        ("secret", ["ABSOLUTE"]),
        ("secret", ["LINKED"]),
        ("secret", ["sub"]),
        ("../secret", None),
        ("..", ["other"]),
        ("secret\0", [".."]),
    ],
    ids=["dotdot-library", "absolute-library", "linked-directory", "linked-file", "dotdot-member", "dotdot-name",
         "nul-in-name"],
)
def test_reads_never_leave_the_base(escape_tree, member, libraries):
    if libraries == ["ABSOLUTE"]:
        libraries = [str(escape_tree.parent / "other")]
    loader = JCLLIBMemberLoader(escape_tree)
    assert loader.load_member(member, libraries) is None
    # The base-directory candidates are still tried after the refused ones.
    write(escape_tree / "SECRET.jcl", "inside\n")
    if member == "secret":
        assert loader.load_member(member, libraries) == "inside\n"


@pytest.fixture
def shared_dir():
    """A directory that other users may traverse (tmp_path may not be)."""
    with tempfile.TemporaryDirectory() as name:
        path = pathlib.Path(name)
        path.chmod(0o755)
        yield path


def test_unreadable_candidate_is_passed_over(shared_dir):
    write(shared_dir / "LIB" / "M.jcl", "locked\n")
    write(shared_dir / "M.jcl", "open\n")
    (shared_dir / "LIB").chmod(0o755)
    (shared_dir / "LIB" / "M.jcl").chmod(0)
    loader = JCLLIBMemberLoader(shared_dir)
    pid = os.fork()
    if pid == 0:  # child: root reads any file, so look up as an unprivileged user
        code = 2
        try:
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            code = 0 if loader.load_member("m", ["LIB"]) == "open\n" else 1
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0


def test_default_base_from_environment(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("JCL_PROCLIB_PATH", "/some/proclib")
    assert JCLLIBMemberLoader()._base == pathlib.Path("/some/proclib")
    monkeypatch.setenv("JCL_PROCLIB_PATH", "")
    assert JCLLIBMemberLoader()._base == tmp_path
    monkeypatch.delenv("JCL_PROCLIB_PATH")
    loader = JCLLIBMemberLoader(base_path=None)
    assert loader._base == tmp_path and loader._base.is_absolute()
    # Read once, at construction.
    monkeypatch.setenv("JCL_PROCLIB_PATH", "/elsewhere")
    assert loader._base == tmp_path


def test_relative_base_stays_relative(tmp_path, monkeypatch):
    write(tmp_path / "lib" / "M.jcl", "rel\n")
    monkeypatch.chdir(tmp_path)
    loader = JCLLIBMemberLoader("lib")
    assert loader._base == pathlib.Path("lib")
    assert loader.load_member("m") == "rel\n"


def test_subclass_supplies_its_own_candidates(tmp_path):
    write(tmp_path / "special" / "ANY.txt", "from the subclass\n")

    class Custom(JCLLIBMemberLoader):
        def _candidate_paths(self, member_name, libraries):
            return [self._base / "special" / f"{member_name}.txt", tmp_path.parent / "outside.txt"]

    loader = Custom(tmp_path)
    assert loader.load_member("ANY", None) == "from the subclass\n"
    assert loader.load_member("NONE", None) is None
    assert resolve_includes("// INCLUDE MEMBER=any\n", loader) == "from the subclass\n"


def test_logger_is_the_modules():
    assert member_splice.logger is logging.getLogger(LOGGER)
