"""Real jobs of the shared corpus through the command-line report (skipped without it)."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

CORPUS = pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus"
CARDDEMO = CORPUS / "aws-samples__aws-mainframe-modernization-carddemo" / "app"

pytestmark = pytest.mark.skipif(not CORPUS.is_dir(), reason="corpus folder not present")


def report(*args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    result = subprocess.run([sys.executable, "-m", "tolvane", *map(str, args)], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


def test_set_symbols_resolved_in_data_set_names():
    lines = report(CARDDEMO / "app-transaction-type-db2" / "jcl" / "TRANEXTR.jcl")
    assert "      DD SYSUT1 DSN=AWS.M2.CARDDEMO.TRANTYPE.PS DISP=SHR" in lines
    assert not any("&HLQ" in line for line in lines)


def test_procedure_loaded_from_a_jcllib_directory(tmp_path):
    # The job names its library as ORDER=('AWS.M2.CARDDEMO.PROC'): the directory
    # carries that name without its apostrophes.
    library = tmp_path / "AWS.M2.CARDDEMO.PROC"
    library.mkdir()
    shutil.copy(CARDDEMO / "proc" / "REPROC.prc", library / "REPROC.jcl")
    job = CARDDEMO / "jcl" / "TRANREPT.jcl"
    without = report(job)
    loaded = report("--proc-path", tmp_path, job)
    assert "      procedure REPROC (external):" not in without
    start = loaded.index("      procedure REPROC (external):")
    assert ": PRC001 PGM=IDCAMS - IDCAMS" in loaded[start + 1]  # with its profile summary
