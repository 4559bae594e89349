"""Writes the seed corpora of the fuzz targets into OUT/<target>/.

    make_seeds.py OUT [SOURCE_DIR ...]

Every file under examples/, tests/fixtures/ and each SOURCE_DIR seeds the
whole-source targets (the parser and the analyses), and the statements and
IF conditions found in them seed the others. The kept regression inputs of
tests/fuzz_regressions/<target>/ seed their own target, so a fixed fault is
tried again from the first run. A few sources made here reach the bounds of
INCLUDE expansion and symbol substitution, which no real job comes near.
"""

import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILT_IN_SOURCES = [ROOT / "examples", ROOT / "tests" / "fixtures"]
REGRESSIONS = ROOT / "tests" / "fuzz_regressions"
# The targets fed whole sources; the analysis targets parse theirs first.
WHOLE_SOURCE_TARGETS = (
    "parse_jcl",
    "card_merge",
    "validation",
    "feasibility",
    "sql_detection",
    "profiles",
    "include_expansion",
)
TARGETS = WHOLE_SOURCE_TARGETS + ("statement_parser", "condition_parser")
MAX_SEED = 64 * 1024
MAX_STATEMENT_SEEDS = 3000
IF_RE = re.compile(rb"^//\S*\s+IF\s+(.*)$", re.MULTILINE)


def budget_seeds():
    """Sources that reach the bounds of INCLUDE expansion and of symbol
    substitution, that of each value and that of the whole job. A line
    "@@NAME" starts an INCLUDE member of the include_expansion target."""
    job = "//J JOB 1\n//S EXEC PGM=X\n"
    # A13 holds 65536 characters, made by doubling.
    doubled = "// SET A0=ABCDEFGH\n" + "".join(f"// SET A{i}=&A{i - 1}&A{i - 1}\n" for i in range(1, 14))
    fan_out = "".join(f"@@F{i}\n" + f"// INCLUDE MEMBER=F{i + 1}\n" * 8 for i in range(1, 8))
    return {
        "value_bound": job + doubled + "// SET A14=&A13&A13\n//D DD DSN=&A14\n",
        "job_bound": job + doubled + "".join(f"// SET B{k}=&A13,C{k}=&A13\n" for k in range(160)),
        "include_bound": job + "// INCLUDE MEMBER=F1\n" + fan_out + "@@F8\n//X DD DUMMY\n",
        "job_bound_through_members": job
        + doubled
        + "// INCLUDE MEMBER=M1\n@@M1\n"
        + "// INCLUDE MEMBER=M2\n" * 16
        + "@@M2\n"
        + "//D DD DSN=&A13,UNIT=&A13\n" * 16,
    }


def source_files(bases):
    for base in bases:
        if base.is_dir():
            yield from (p for p in sorted(base.rglob("*")) if p.is_file())


def write(folder, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def main(out, extra_sources):
    statements = set()
    conditions = set()
    for path in source_files(BUILT_IN_SOURCES + extra_sources):
        data = path.read_bytes()[:MAX_SEED]
        for target in WHOLE_SOURCE_TARGETS:
            write(out / target, data)
        for line in data.splitlines():
            if line.startswith(b"//") and not line.startswith(b"//*"):
                statements.add(line[:72])
        conditions.update(m.group(1)[:72] for m in IF_RE.finditer(data))
    for line in sorted(statements)[:MAX_STATEMENT_SEEDS]:
        write(out / "statement_parser", line)
    for cond in sorted(conditions):
        write(out / "condition_parser", cond)
    for name, text in budget_seeds().items():
        members = "\n@@" in text
        for target in ("include_expansion",) if members else WHOLE_SOURCE_TARGETS:
            write(out / target, text.encode())
    for target in TARGETS:
        write(out / target, b"//")
        for path in source_files([REGRESSIONS / target]):
            write(out / target, path.read_bytes())


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]), [pathlib.Path(p) for p in sys.argv[2:]])
