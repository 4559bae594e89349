"""The command-line report, run as a user runs it."""

import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]


def run_report(*args, cwd=None):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run(
        [sys.executable, "-m", "tolvane", *map(str, args)], capture_output=True, text=True, env=env, cwd=cwd
    )


def test_sample_job_report():
    result = run_report(ROOT / "examples" / "payroll.jcl")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "JOB PAYROLL (4 steps)"
    assert "    DD JOBLIB DSN=PROD.LOADLIB DISP=SHR" in lines  # SET symbol resolved
    assert "  16: STEP1 PROC=COPYPROC" in lines
    assert "      procedure COPYPROC (in-stream):" in lines
    assert "        9: COPY PGM=IEBGENER - IEBGENER: copy SYSUT1 -> SYSUT2" in lines  # profile summary
    assert "      DD SYSIN in-stream data (2 lines)" in lines
    # IF blocks print as nested branches.
    start = lines.index("  26: IF CHECK (STEP2.RC < 4) THEN")
    assert lines[start + 1] == "    27: REPORT PGM=PAYRPT"
    assert lines[start + 4 : start + 7] == ["  ELSE", "    33: ALERT PGM=PAYALERT", "  ENDIF"]
    # A valid job: no validation finding closes the report.
    assert lines[-1] == "  ENDIF"
    assert not [line for line in lines if line.startswith(("ERROR:", "WARNING:"))]


def test_validation_findings_close_the_report(tmp_path):
    path = tmp_path / "f.jcl"
    path.write_text("//J JOB A\n//S1 EXEC PGM=X\n//OUT DD SYOUT=*\n")
    lines = run_report(path).stdout.splitlines()
    assert lines[-1] == "ERROR: DD OUT must specify a data source (DSN, SYSOUT, DUMMY, or inline data)"


@pytest.mark.parametrize(
    "text, expected_error",
    [
        ("//J JOB A\n//K JOB B\n", "error: Multiple JOB statements found (line 2)"),
        ("", "error: No JOB statement found"),
    ],
)
def test_jcl_errors_exit_with_status_1(tmp_path, text, expected_error):
    path = tmp_path / "bad.jcl"
    path.write_text(text)
    result = run_report(path)
    assert result.returncode == 1
    assert result.stderr.strip() == expected_error
    assert result.stdout == ""


def test_missing_file_and_usage_errors(tmp_path):
    missing = run_report(tmp_path / "nope.jcl")
    assert missing.returncode == 1 and missing.stderr.startswith("error: ")
    assert run_report().returncode == 2


def test_warnings_are_reported(tmp_path):
    path = tmp_path / "w.jcl"
    path.write_text("//J JOB A\n//S1 EXEC PGM=X\n// IF (RC < 4) THEN\n")
    result = run_report(path)
    assert result.returncode == 0
    assert "WARNING: Line 3: IF block has no matching ENDIF" in result.stdout.splitlines()


def test_include_members_expanded_from_a_library(tmp_path):
    lib = tmp_path / "MY.LIB"
    lib.mkdir()
    (lib / "STEPS.jcl").write_text("//S2 EXEC PGM=FROMINC\n")
    job = tmp_path / "job.jcl"
    job.write_text("//J JOB A\n//S1 EXEC PGM=X\n// INCLUDE MEMBER=STEPS\n")
    plain = run_report(job)
    expanded = run_report("--include-lib", "MY.LIB", "--proc-path", tmp_path, job)
    assert "FROMINC" not in plain.stdout
    assert expanded.returncode == 0, expanded.stderr
    assert "  3: S2 PGM=FROMINC" in expanded.stdout.splitlines()
