"""tolvane.utils: positional keys, reading sources with the decoding fallback, directory containment."""

import io
import os
import pathlib

import pytest

from tolvane import utils
from tolvane.utils import is_positional_key, is_within_directory, read_source


def test_positional_prefix():
    assert utils.POSITIONAL_PARAM_PREFIX == "_pos"


@pytest.mark.parametrize(
    ("key", "expected"),
    [
        ("_pos0", True),
        ("_pos12", True),
        ("_pos007", True),
        ("_pos", False),
        ("_pos-1", False),
        ("_pos1a", False),
        ("_pos 1", False),
        ("_POS1", False),
        ("pos1", False),
        (" _pos1", False),
        ("_pos\u0661", False),  # a digit to str.isdigit, not an ASCII one
        ("_pos\uff11", False),
        ("_pos\udcff", False),
        ("", False),
        (0, False),
        (None, False),
        (b"_pos0", False),
        (["_pos0"], False),
    ],
)
def test_is_positional_key(key, expected):
    assert is_positional_key(key) is expected


# ---- decoding ----------------------------------------------------------------------------------

DECODING = [
    (b"//J JOB\r\n//S EXEC PGM=X\r", "//J JOB\r\n//S EXEC PGM=X\r"),  # line ends unchanged
    ("caf\u00e9 \u20ac".encode("utf-8"), "caf\u00e9 \u20ac"),
    (b"\xef\xbb\xbf//J JOB\n", "//J JOB\n"),  # one BOM dropped
    (b"\xef\xbb\xbf\xef\xbb\xbfX", "\ufeffX"),  # only one
    (b"X\xef\xbb\xbf", "X\ufeff"),  # only a leading one
    (b"caf\xe9 \x80", "caf\u00e9 \u20ac"),  # not UTF-8: cp1252
    (b"\xef\xbb\xbf\xe9", "\u00ef\u00bb\u00bf\u00e9"),  # a BOM on cp1252 text stays as cp1252 text
    (b"\x81\xe9", "\x81\u00e9"),  # 0x81 is undefined in cp1252: latin-1
    (b"\x9d", "\x9d"),
    (b"", ""),
]


@pytest.mark.parametrize(("raw", "text"), DECODING)
def test_file_decoding_fallback(tmp_path, raw, text):
    path = tmp_path / "member.jcl"
    path.write_bytes(raw)
    assert utils._read_file_with_fallback(path) == text
    assert utils._read_file_with_fallback(str(path)) == text
    assert read_source(path) == text


@pytest.mark.parametrize(("raw", "text"), DECODING)
def test_read_method_bytes_decoded_as_files(raw, text):
    assert read_source(io.BytesIO(raw)) == text

    class Reader:
        def read(self):
            return bytearray(raw)

    assert read_source(Reader()) == text


# ---- read_source -------------------------------------------------------------------------------------


@pytest.fixture
def jcl_file(tmp_path):
    path = tmp_path / "job.jcl"
    path.write_bytes(b"//J JOB\n")
    return path


@pytest.mark.parametrize(
    ("make_source", "expected"),
    [
        (lambda p: p, "//J JOB\n"),
        (lambda p: str(p), "//J JOB\n"),
        (lambda p: "  " + str(p), None),  # not a file name: the text itself
        (lambda p: str(p) + "\n", None),
        (lambda p: str(p) + "\r", None),
        (lambda p: str(p.parent), None),  # a directory is not a source file
        (lambda p: str(p.parent / "missing.jcl"), None),
        (lambda p: str(p) + "\0", None),
        (lambda p: "x" * 5000, None),  # too long for a name
        (lambda p: "", None),
        (lambda p: "//S EXEC PGM=IEFBR14\n//DD1 DD DSN=A.B,DISP=SHR", None),
        (lambda p: io.StringIO(" keep  \r\n as is "), " keep  \r\n as is "),
    ],
)
def test_read_source(jcl_file, make_source, expected):
    source = make_source(jcl_file)
    result = read_source(source)
    if expected is None:
        assert result is source
    else:
        assert result == expected


def test_read_source_one_line_text_naming_a_file_reads_it(tmp_path, monkeypatch):
    (tmp_path / "PAYROLL").write_text("//PAY JOB\n")
    monkeypatch.chdir(tmp_path)
    assert read_source("PAYROLL") == "//PAY JOB\n"
    assert read_source("PAYROLL2") == "PAYROLL2"


def test_read_source_pathlike_missing_raises(tmp_path):
    with pytest.raises(FileNotFoundError):
        read_source(tmp_path / "missing.jcl")


@pytest.mark.parametrize(
    ("source", "message"),
    [
        (None, "unsupported JCL source: NoneType"),
        (b"//J JOB", "unsupported JCL source: bytes"),
        (bytearray(b"x"), "unsupported JCL source: bytearray"),
        (12, "unsupported JCL source: int"),
        (["//J JOB"], "unsupported JCL source: list"),
        (type("NotCallableRead", (), {"read": "text"})(), "unsupported JCL source: NotCallableRead"),
    ],
)
def test_read_source_unsupported(source, message):
    with pytest.raises(TypeError) as info:
        read_source(source)
    assert str(info.value) == message


@pytest.mark.parametrize("result", [None, 5, ["//J"], memoryview(b"x")])
def test_read_method_with_wrong_result_type(result):
    class Reader:
        def read(self):
            return result

    with pytest.raises(TypeError):
        read_source(Reader())


def test_read_method_errors_propagate():
    class Broken:
        def read(self):
            raise OSError("device gone")

    with pytest.raises(OSError, match="device gone"):
        read_source(Broken())


# ---- _read_file_with_fallback errors --------------------------------------------------------------------


@pytest.mark.parametrize(
    ("make_path", "error"),
    [
        (lambda d: d / "missing.jcl", FileNotFoundError),
        (lambda d: str(d / "missing.jcl"), FileNotFoundError),
        (lambda d: d, IsADirectoryError),
        (lambda d: d / "missing" / "deeper.jcl", FileNotFoundError),
    ],
)
def test_read_file_errors_are_matching_oserrors(tmp_path, make_path, error):
    path = make_path(tmp_path)
    with pytest.raises(error) as info:
        utils._read_file_with_fallback(path)
    assert info.value.filename == os.fspath(path)
    assert info.value.errno is not None


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_read_file_permission_error(tmp_path):
    path = tmp_path / "secret.jcl"
    path.write_text("//J JOB\n")
    path.chmod(0)
    try:
        with pytest.raises(PermissionError):
            utils._read_file_with_fallback(path)
    finally:
        path.chmod(0o600)


@pytest.mark.parametrize(("path", "error"), [(None, TypeError), (5, TypeError), ("a\0b", ValueError)])
def test_read_file_bad_arguments(path, error):
    with pytest.raises(error):
        utils._read_file_with_fallback(path)


def test_read_file_name_with_nul_never_reads_the_prefix(jcl_file):
    with pytest.raises(ValueError):
        utils._read_file_with_fallback(str(jcl_file) + "\0ignored")


# ---- is_within_directory ------------------------------------------------------------------------------------


@pytest.fixture
def tree(tmp_path):
    base = tmp_path / "base"
    (base / "sub").mkdir(parents=True)
    (base / "sub" / "MEMBER").write_text("x")
    (tmp_path / "base2").mkdir()
    (tmp_path / "outside").mkdir()
    (base / "link_out").symlink_to(tmp_path / "outside")
    (tmp_path / "link_in").symlink_to(base / "sub")
    return tmp_path


@pytest.mark.parametrize(
    ("path", "directory", "expected"),
    [
        ("base", "base", True),
        ("base/", "base", True),
        ("base", "base/", True),
        ("base/sub/MEMBER", "base", True),
        ("base/not/yet/there", "base", True),
        ("base/sub/../sub/MEMBER", "base", True),
        ("base/./sub", "base/sub", True),
        ("base/../base2/x", "base", False),
        ("base/sub/../../outside", "base", False),
        ("base2", "base", False),  # a shared prefix is not containment
        ("base2/x", "base", False),
        ("base", "base/sub", False),
        ("base/link_out", "base", False),  # a link leading out
        ("base/link_out/x", "base", False),
        ("link_in/MEMBER", "base", True),  # a link leading in
        ("missing/../base/sub", "base", True),
        ("/", "base", False),
    ],
)
def test_is_within_directory(tree, monkeypatch, path, directory, expected):
    monkeypatch.chdir(tree)
    assert is_within_directory(path, directory) is expected
    absolute = path if os.path.isabs(path) else str(tree / path)
    assert is_within_directory(absolute, str(tree / directory)) is expected
    assert is_within_directory(pathlib.Path(absolute), pathlib.Path(tree / directory)) is expected


def test_is_within_directory_compares_components_with_absolute_names(tmp_path):
    assert is_within_directory(tmp_path / "a" / "b", tmp_path / "a") is True
    assert is_within_directory("/etc/passwd", tmp_path) is False
    assert is_within_directory(str(tmp_path) + "x/y", str(tmp_path)) is False


@pytest.mark.parametrize(
    ("path", "directory"),
    [(1, "/tmp"), ("/tmp", None), (b"/tmp", "/tmp"), ("/tmp", b"/tmp"), (["/tmp"], "/tmp")],
)
def test_is_within_directory_type_errors(path, directory):
    with pytest.raises(TypeError):
        is_within_directory(path, directory)


@pytest.mark.parametrize(("path", "directory"), [("a\0b", "."), (".", "a\0b"), ("\udcff", ".")])
def test_is_within_directory_never_raises_for_a_path(tmp_path, monkeypatch, path, directory):
    monkeypatch.chdir(tmp_path)
    result = is_within_directory(path, directory)
    assert result is (path == "\udcff")
