"""tolvane.parser.parse_jcl: the sources it takes, its options and its errors."""

import io
import pathlib

import pytest

import tolvane
from tolvane.errors import JCLSyntaxError
from tolvane.parser import parse_jcl

TEXT = "//PAYJOB JOB (A),'X'\n//S1 EXEC PGM=IEFBR14\n//DD1 DD DSN=A.B,DISP=SHR\n"


@pytest.fixture
def job_file(tmp_path):
    path = tmp_path / "pay.jcl"
    path.write_text(TEXT)
    return path


@pytest.mark.parametrize(
    "make_source",
    [
        pytest.param(lambda path: TEXT, id="text"),
        pytest.param(lambda path: path, id="pathlib.Path"),
        pytest.param(lambda path: str(path), id="file name"),
        pytest.param(lambda path: io.StringIO(TEXT), id="text stream"),
        pytest.param(lambda path: io.BytesIO(TEXT.encode()), id="byte stream"),
    ],
)
def test_every_kind_of_source_gives_the_job(job_file, make_source):
    job = parse_jcl(make_source(job_file))
    assert job.name == "PAYJOB"
    assert [s.name for s in job.steps] == ["S1"]
    assert job.steps[0].dd_statements[0].dataset_name == "A.B"


def test_package_root_offers_the_same_function():
    assert tolvane.parse_jcl is parse_jcl


@pytest.mark.parametrize(
    "call, error",
    [
        pytest.param(lambda: parse_jcl(b"//J JOB"), TypeError, id="bytes source"),
        pytest.param(lambda: parse_jcl(TEXT, False, None), TypeError, id="options by position"),
        pytest.param(lambda: parse_jcl(pathlib.Path("/nonexistent/job.jcl")), FileNotFoundError, id="missing file"),
        pytest.param(lambda: parse_jcl("//S1 EXEC PGM=X\n"), JCLSyntaxError, id="no JOB statement"),
        pytest.param(lambda: parse_jcl(TEXT + "//J2 JOB\n"), JCLSyntaxError, id="two JOB statements"),
    ],
)
def test_errors(call, error):
    with pytest.raises(error):
        call()


# A step that runs LOOP from library MYLIB, found under the base path.
LIBRARY_JOB = "//J JOB (A)\n//LIB JCLLIB ORDER=(MYLIB)\n//S1 EXEC LOOP\n"


@pytest.fixture
def library(tmp_path):
    (tmp_path / "MYLIB").mkdir()
    (tmp_path / "MYLIB" / "LOOP.jcl").write_text("//LOOP PROC\n//A EXEC PGM=IEFBR14\n// PEND\n")
    return tmp_path


@pytest.mark.parametrize(
    "options, procedures",
    [
        pytest.param({}, ["LOOP"], id="loaded from the library"),
        pytest.param({"enable_external_procs": False}, [], id="loading off"),
    ],
)
def test_external_procedures(library, options, procedures):
    job = parse_jcl(LIBRARY_JOB, proc_base_path=library, **options)
    assert [p.name for p in job.procedures] == procedures


@pytest.mark.parametrize("include, procedures", [(True, ["DSNUPROC"]), (False, [])])
def test_built_in_procedures(tmp_path, include, procedures):
    text = "//J JOB (A)\n//LIB JCLLIB ORDER=(NOLIB)\n//S1 EXEC DSNUPROC\n"
    job = parse_jcl(text, proc_base_path=str(tmp_path), include_builtin_procs=include)
    assert [p.name for p in job.procedures] == procedures


def test_strict_mode_by_position_refuses_a_missing_procedure(library):
    with pytest.raises(JCLSyntaxError, match="Procedure 'GONE' not found"):
        parse_jcl(LIBRARY_JOB.replace("LOOP", "GONE"), True, proc_base_path=pathlib.Path(library))
