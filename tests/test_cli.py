"""The command-line report, run as a user runs it."""

import os
import pathlib
import resource
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
MEMORY_CAP = 2 << 30


def child_env(**extra):
    env = dict(os.environ, **extra)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return env


def cap_memory():
    # A sanitizer runtime reserves far more address space than it uses: no cap under one.
    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))


def run_report(*args, cwd=None, env=None, timeout=None):
    return subprocess.run(
        [sys.executable, "-m", "tolvane", *(a if isinstance(a, bytes) else str(a) for a in args)],
        capture_output=True,
        text=True,
        env=env or child_env(),
        cwd=cwd,
        timeout=timeout,
        preexec_fn=cap_memory,
    )


def run_python(code, timeout=120):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=child_env(),
        timeout=timeout,
        preexec_fn=cap_memory,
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


def test_job_level_catalog_is_reported_with_the_job(tmp_path):
    path = tmp_path / "cat.jcl"
    path.write_text(
        "//J JOB A\n"
        "//JOBCAT DD DSN=USER.CAT,DISP=SHR\n"
        "//       DD DSN=TEST.CAT,DISP=SHR\n"
        "//SYSCHK DD DSN=SYS1.CHKPOINT,DISP=SHR\n"
        "//S1 EXEC PGM=X\n"
        "//OUT DD SYSOUT=*\n"
    )
    result = run_report(path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[:6] == [
        "JOB J (1 steps)",
        "    DD JOBCAT DSN=USER.CAT DISP=SHR",
        "    DD (concatenated) DSN=TEST.CAT DISP=SHR",
        "    DD SYSCHK DSN=SYS1.CHKPOINT DISP=SHR",
        "  5: S1 PGM=X",
        "      DD OUT SYSOUT=*",
    ]


# Sources of cataloged procedures: a PROC statement and no JOB statement.
@pytest.mark.parametrize(
    "cards, expected",
    [
        pytest.param(
            [
                "//IGYWCL  PROC LNGPRFX='IGY.V6R3M0',SRC=PROG",
                "//COBOL  EXEC PGM=COMPILE",
                "//SYSIN    DD DSN=&SYSUID..CBL(&SRC),DISP=SHR",
                "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSALLDA",
                "//         IF RC < 8 THEN",
                "//LKED   EXEC PGM=LINKER",
                "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)",
                "//SYSLMOD  DD DSN=&SYSUID..LOAD(&SRC),DISP=&LDISP",
                "//         ELSE",
                "//FAIL   EXEC PGM=FAILMSG",
                "//         ENDIF",
            ],
            [
                "PROC IGYWCL (3 steps)",
                "  2: COBOL PGM=COMPILE",
                "      DD SYSIN DSN=&SYSUID..CBL(&SRC) DISP=SHR",
                "      DD SYSLIN DSN=&&LOADSET DISP=MOD,PASS",
                "  5: IF RC < 8 THEN",
                "    6: LKED PGM=LINKER",
                "        DD SYSLIN DSN=&&LOADSET DISP=OLD,DELETE",
                "        DD SYSLMOD DSN=&SYSUID..LOAD(&SRC) DISP=&LDISP",
                "  ELSE",
                "    10: FAIL PGM=FAILMSG",
                "  ENDIF",
            ],
            id="steps, DD statements and IF blocks",
        ),
        pytest.param(
            [
                "//P1 PROC",
                "//S1 EXEC PGM=A",
                "//OUT DD SYOUT=*",
                "//S1 EXEC PGM=B",
                "//T DD DSN=&&T,DISP=(NEW,PASS)",
                "//S3 EXEC PGM=C",
                "//T DD DSN=&&T,DISP=(NEW,PASS)",
                "// PEND",
                "//P2 PROC",
                "//S1 EXEC PGM=D",
                "// PEND",
            ],
            [
                "PROC P1 (3 steps)",
                "  2: S1 PGM=A",
                "      DD OUT",
                "  4: S1 PGM=B",
                "      DD T DSN=&&T DISP=NEW,PASS",
                "  6: S3 PGM=C",
                "      DD T DSN=&&T DISP=NEW,PASS",
                "PROC P2 (1 steps)",
                "  10: S1 PGM=D",
                # the findings on the procedures' steps are kept; a step name is one per procedure
                "ERROR: Duplicate step name: S1",
                "ERROR: DD OUT must specify a data source (DSN, SYSOUT, DUMMY, or inline data)",
                "ERROR: Temporary dataset &&T created in multiple steps: S1 and S3",
            ],
            id="findings of the procedures, none of a job",
        ),
        pytest.param(
            ["//         PROC SOUT=A", "//REGION EXEC PGM=RUNNER,PARM=(BMP,&MBR)", "//SYSPRINT DD SYSOUT=&SOUT"],
            ["PROC UNNAMED (1 steps)", "  2: REGION PGM=RUNNER", "      DD SYSPRINT SYSOUT=&SOUT"],
            id="a PROC statement without a name",
        ),
        pytest.param(
            ["//INNER PROC", "//I1 EXEC PGM=X", "// PEND", "//OUTER PROC", "//O1 EXEC INNER", "// PEND"],
            [
                "PROC INNER (1 steps)",
                "  2: I1 PGM=X",
                "PROC OUTER (1 steps)",
                "  5: O1 PROC=INNER",
                "      procedure INNER (in-stream): steps listed above",
            ],
            id="a procedure that calls one of the same source",
        ),
    ],
)
def test_procedure_source_report(tmp_path, cards, expected):
    path = tmp_path / "proc.jcl"
    path.write_text("\n".join(cards) + "\n")
    result = run_report(path, timeout=60)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.splitlines() == expected


def test_missing_file_and_usage_errors(tmp_path):
    missing = run_report(tmp_path / "nope.jcl")
    assert missing.returncode == 1 and missing.stderr.startswith("error: ")
    assert run_report().returncode == 2


def test_usage_errors_escape_control_characters_of_the_arguments(tmp_path):
    result = run_report(tmp_path / "a.jcl", "--bogus\x1b[2J", "x\x07\x9by\nz", timeout=60)
    assert result.returncode == 2
    assert not any(ch in result.stderr for ch in "\x1b\x07\x9b")
    assert result.stderr.splitlines()[-1] == (
        "python -m tolvane: error: unrecognized arguments: --bogus\\x1b[2J x\\x07\\x9by\\nz"
    )


def test_closed_standard_output_is_one_error_line(tmp_path):
    path = tmp_path / "j.jcl"
    path.write_text("//J JOB A\n//S1 EXEC PGM=X\n")

    def close_stdout():
        cap_memory()
        os.close(1)

    result = subprocess.run(
        [sys.executable, "-m", "tolvane", str(path)],
        capture_output=True,
        text=True,
        env=child_env(),
        timeout=60,
        preexec_fn=close_stdout,
    )
    assert (result.returncode, result.stderr) == (1, "error: standard output is closed\n")


def test_warnings_are_reported(tmp_path):
    path = tmp_path / "w.jcl"
    path.write_text("//J JOB A\n//S1 EXEC PGM=X\n// IF (RC < 4) THEN\n")
    result = run_report(path)
    assert result.returncode == 0
    assert "WARNING: Line 3: IF block has no matching ENDIF" in result.stdout.splitlines()


def test_indentation_stops_growing_past_sixty_four_levels(tmp_path):
    # IF blocks nested 1,000 deep, a step in each: indenting every line by
    # its depth would print half a million blanks per thousand lines.
    depth = 1000
    path = tmp_path / "deep.jcl"
    path.write_text("//J JOB A\n" + "// IF RC < 4 THEN\n//T EXEC PGM=X\n" * depth + "// ENDIF\n" * depth)
    result = run_report(path, timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert max(map(len, lines)) <= 2 * 64 + 40
    # Within the nesting JCL allows, each level indents two spaces.
    assert lines[1:5] == ["  2: IF RC < 4 THEN", "    3: T PGM=X", "    4: IF RC < 4 THEN", "      5: T PGM=X"]
    assert lines[2 * 64 - 1 : 2 * 64 + 3] == [
        "  " * 64 + "128: IF RC < 4 THEN",
        "  " * 64 + "[level 65] 129: T PGM=X",
        "  " * 64 + "[level 65] 130: IF RC < 4 THEN",
        "  " * 64 + "[level 66] 131: T PGM=X",
    ]
    assert lines.count("  " * 64 + "[level 1000] ENDIF") == 1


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


def nested_procedures(levels):
    # P1 calls P2 twice, P2 calls P3 twice, ...: 2**(levels-1) paths reach the last.
    cards = ["//J JOB A"]
    for level in range(1, levels):
        cards += [f"//P{level} PROC", f"//A EXEC P{level + 1}", f"//B EXEC P{level + 1}", "// PEND"]
    cards += [f"//P{levels} PROC", "//LAST EXEC PGM=IEFBR14", "// PEND", "//S EXEC P1"]
    return "\n".join(cards) + "\n"


def test_each_procedure_is_listed_once(tmp_path):
    path = tmp_path / "nested.jcl"
    path.write_text(nested_procedures(18))
    result = run_report(path, timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    for level in range(1, 19):
        assert lines.count(f"{'  ' * (3 * level)}procedure P{level} (in-stream):") == 1
    # The second call of each procedure names the one it calls and refers back to its listing.
    later = [line.strip() for line in lines if line.endswith("steps listed above")]
    assert later == [f"procedure P{level} (in-stream): steps listed above" for level in range(18, 1, -1)]
    assert sum("71: LAST PGM=IEFBR14" in line for line in lines) == 1


def test_report_work_grows_linearly_with_the_procedures():
    # Jobs of N in-stream procedures, each called once. A lookup that scans
    # the procedure list per call reads every procedure's name for every
    # call (four times the procedures, sixteen times the reads), or asks
    # Job.get_procedure, which scans them natively; a linear report reads
    # each name a few times and never asks.
    result = run_python(
        """
        import io
        from tolvane.__main__ import _Report
        from tolvane.model import Job, Procedure
        from tolvane.parser import parse_jcl

        counts = {"names": 0, "get_procedure": 0}
        name = Procedure.name
        get_procedure = Job.get_procedure

        def counted_name(self):
            counts["names"] += 1
            return name.fget(self)

        def counted_get_procedure(self, *args, **kwargs):
            counts["get_procedure"] += 1
            return get_procedure(self, *args, **kwargs)

        def report_work(count):
            cards = ["//J JOB A"]
            for i in range(count):
                cards += [f"//P{i} PROC", "//S EXEC PGM=IEFBR14", "// PEND"]
            cards += [f"//C{i} EXEC P{count - 1 - i}" for i in range(count)]
            job = parse_jcl("\\n".join(cards) + "\\n", enable_external_procs=False)
            counts.update(names=0, get_procedure=0)
            Procedure.name = property(counted_name, name.fset)
            Job.get_procedure = counted_get_procedure
            try:
                out = io.StringIO()
                _Report(job, out).run()
            finally:
                Procedure.name = name
                Job.get_procedure = get_procedure
            assert out.getvalue().count("(in-stream):") == count
            return dict(counts)

        small, large = report_work(500), report_work(2000)
        print(small["names"], large["names"], small["get_procedure"] + large["get_procedure"])
        """
    )
    assert result.returncode == 0, result.stderr
    small, large, lookups = map(int, result.stdout.split())
    assert small >= 500 and lookups == 0
    assert large <= 4.5 * small, f"four times the procedures read names {large / small:.1f} times as often"


@pytest.mark.parametrize(
    "make, expected",
    [
        pytest.param(lambda tmp: tmp / "nope.jcl", "{}: no such file", id="missing"),
        pytest.param(lambda tmp: tmp, "{}: is a directory", id="directory"),
        pytest.param(lambda tmp: (os.mkfifo(tmp / "fifo"), tmp / "fifo")[1], "{}: not a regular file", id="FIFO"),
        pytest.param(lambda tmp: pathlib.Path("/dev/zero"), "{}: not a regular file", id="device"),
        pytest.param(lambda tmp: tmp / "a\x1b[2Jb.jcl", "{}: no such file", id="control character in the name"),
    ],
)
def test_what_is_wrong_with_the_file_is_said(tmp_path, make, expected):
    path = make(tmp_path)
    result = run_report(path, timeout=60)
    assert (result.returncode, result.stdout) == (1, "")
    shown = str(path).replace("\x1b", "\\x1b")
    assert result.stderr == "error: " + expected.format(shown) + "\n"


def test_file_name_outside_the_file_system_encoding(tmp_path):
    # Bytes that are no UTF-8 reach Python as surrogate escapes.
    name = os.fsencode(tmp_path) + b"/\xff.jcl"
    missing = run_report(name, timeout=60)
    assert (missing.returncode, missing.stdout) == (1, "")
    assert missing.stderr.startswith("error: ") and missing.stderr.endswith(": no such file\n")
    assert missing.stderr.count("\n") == 1
    with open(name, "w") as f:
        f.write("//J JOB A\n//S1 EXEC PGM=X\n")
    found = run_report(name, timeout=60)
    assert found.returncode == 0, found.stderr
    assert found.stdout.splitlines()[0] == "JOB J (1 steps)"


@pytest.mark.parametrize(
    "patch, expected",
    [
        pytest.param(
            "tolvane.parser.parse_jcl = fail(MemoryError('std::bad_alloc'))",
            "error: MemoryError: std::bad_alloc\n",
            id="out of memory while parsing",
        ),
        pytest.param(
            "tolvane.validators.validate_job_structure = fail(RuntimeError('bad\\nstate'))",
            "error: RuntimeError: bad\\nstate\n",
            id="failure while reporting",
        ),
        pytest.param(
            "tolvane.parser.parse_jcl = fail(KeyError())",
            "error: KeyError\n",
            id="failure without a message",
        ),
    ],
)
def test_library_failure_is_one_error_line(tmp_path, patch, expected):
    path = tmp_path / "job.jcl"
    path.write_text("//J JOB A\n//S1 EXEC PGM=X\n")
    result = run_python(
        f"""
        import sys
        import tolvane.parser, tolvane.validators
        from tolvane.__main__ import main
        def fail(exc):
            def raising(*args, **kwargs):
                raise exc
            return raising
        {patch}
        sys.exit(main([{str(path)!r}]))
        """,
        timeout=60,
    )
    assert (result.returncode, result.stderr) == (1, expected)


def test_control_characters_of_the_jcl_are_escaped(tmp_path):
    path = tmp_path / "ctl.jcl"
    text = "//J JOB A\n//S1 EXEC PGM=X\n//D DD DSN=A\x1b[2J\x9b,DISP=SHR\n// IF (RC\x07 < 4) THEN\n"
    path.write_text(text, encoding="utf-8")
    result = run_report(path, timeout=60)
    assert result.returncode == 0, result.stderr
    assert not any(ch in result.stdout for ch in "\x1b\x07\x9b")
    assert "      DD D DSN=A\\x1b[2J\\x9b DISP=SHR" in result.stdout.splitlines()


def test_text_the_terminal_cannot_encode_is_escaped(tmp_path):
    path = tmp_path / "j.jcl"
    path.write_text("//J JOB A\n//S1 EXEC PGM=X\n//D DD DSN=CAFÉ,DISP=SHR\n")
    result = run_report(path, env=child_env(PYTHONIOENCODING="ascii"), timeout=60)
    assert result.returncode == 0, result.stderr
    assert "      DD D DSN=CAF\\xc9 DISP=SHR" in result.stdout.splitlines()


def test_file_name_the_file_system_cannot_encode():
    # A lone surrogate is no surrogate escape: no byte name stands for it.
    result = run_python(
        """
        import sys
        from tolvane.__main__ import main
        sys.exit(main(["\\ud800.jcl"]))
        """,
        timeout=60,
    )
    assert result.returncode == 1
    assert result.stderr.startswith("error: '\\ud800.jcl': not a usable file name (")
    assert result.stderr.count("\n") == 1
