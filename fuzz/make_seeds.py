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
import itertools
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


def fill(text, unit, limit=MAX_SEED):
    """text followed by unit(0), unit(1), ... while it stays within limit bytes."""
    for i in itertools.count():
        more = unit(i)
        if len(text) + len(more) > limit:
            return text
        text += more


def continued(head, items):
    """One operand list continued over as many cards as it takes."""
    cards, card = [], head + "("
    for i, item in enumerate(items):
        item += "," if i + 1 < len(items) else ")"
        if len(card) + len(item) > 71:
            cards.append(card)
            card = "//             "
        card += item
    return "\n".join(cards + [card]) + "\n"


def never_true_if(steps, tests):
    """An IF reading `steps` steps with `tests` tests each, never true."""
    groups = ["&".join(f"S{s}.RC={rc}" for rc in (0, 4, 8, 12, 16)[: tests - 1]) + f"&S{s}.ABEND" for s in steps]
    return "// IF (" + ")\n//   | (".join(groups) + ") THEN\n"


def cost_seeds():
    """Sources of at most 64 KiB shaped to make one part of the work as long
    as it can (bench/bench_bounds.cpp times the same shapes); a line "@@NAME"
    starts an INCLUDE member of the include_expansion target."""
    job = "//J JOB 1\n"
    step = job + "//S EXEC PGM=IEFBR14\n"
    doubled = "// SET A0=ABCDEFGH\n" + "".join(f"// SET A{i}=&A{i - 1}&A{i - 1}\n" for i in range(1, 14))
    unresolved = "// SET Q0=" + "&Q" * 16 + "\n" + "".join(f"// SET Q{k}=&Q{k - 1}&Q{k - 1}\n" for k in range(1, 12))
    chain = "".join(f"// SET C{k}=&C{k + 1}\n" for k in range(12)) + "// SET C12=END\n"
    steps8 = job + "".join(f"//S{s} EXEC PGM=IEFBR14\n" for s in range(1, 9))
    member = fill("", lambda i: f"//M{i} EXEC PGM=IEFBR14\n//DD1 DD DSN=A.B.C{i},DISP=SHR\n", 2048)
    libraries = continued("// JCLLIB ORDER=", [f"L{i}" for i in range(1000)])

    def nested(unit, limit, close="// ENDIF\n"):
        text = job + "//S0 EXEC PGM=IEFBR14\n"
        body = fill(text, unit, limit)
        return body + close * body[len(text) :].count(" IF ")

    def control(program, dd, unit):
        return fill(job + f"//S EXEC PGM={program}\n//SYSPRINT DD SYSOUT=*\n//{dd} DD *\n", unit, MAX_SEED - 3) + "/*\n"

    doubling = fill(step, lambda i: f"// SET D{i}=&D{i + 1}&D{i + 1}\n", MAX_SEED - 64)
    procs = fill(job, lambda i: f"//P{i} PROC V=A\n//PS EXEC PGM=IEFBR14,PARM=&V\n// PEND\n", MAX_SEED // 2)
    return {
        "set_unresolved_references": fill(step + unresolved + chain, lambda i: f"// SET B{i}=&Q11\n", MAX_SEED - 16)
        + "//D DD DSN=&C0\n",
        "set_doubling_chain": doubling + f"// SET D{doubling.count(' SET ')}=X\n//D DD DSN=&D0\n",
        "set_cycles": fill(step, lambda i: f"// SET A{2 * i + 1}=&A{2 * i}&A{2 * i + 2}\n"
                           f"// SET A{2 * i + 2}=&A{2 * i + 1}&A{2 * i + 1}\n", MAX_SEED - 16) + "//D DD DSN=&A1\n",
        "set_growth_into_dd_statements": fill(job + doubled + "//S EXEC PGM=IEBGENER\n",
                                              lambda i: f"//D{i} DD DSN=&A13,UNIT=&A13,DISP=SHR\n"),
        "jcllib_one_library_repeated": fill(job + continued("// JCLLIB ORDER=", ["L"] * 15000),
                                            lambda i: f"//S{i} EXEC P{i}\n"),
        "jcllib_many_libraries": fill(job + libraries, lambda i: f"//S{i} EXEC P{i}\n"),
        "if_never_true_eight_steps": fill(steps8, lambda i: never_true_if(range(1, 9), 5)
                                          + f"//T{i} EXEC PGM=IEFBR14\n// ENDIF\n"),
        "include_same_member": job + "// INCLUDE MEMBER=M\n" * 480 + "@@M\n" + member,
        "include_many_members": fill(step, lambda i: f"// INCLUDE MEMBER=M{i}\n", MAX_SEED // 2)
        + "".join(f"@@M{i}\n//D{i} DD DUMMY\n" for i in range(1000)),
        "if_nested_deep": nested(lambda i: f"// IF (S0.RC=0) THEN\n//T{i} EXEC PGM=IEFBR14\n", MAX_SEED * 2 // 3),
        "if_nested_never_true": nested(
            lambda i: f"// IF (S0.RC=0&S0.RC=4) THEN\n//T{i} EXEC PGM=IEFBR14\n", MAX_SEED * 4 // 5
        ),
        "if_nested_else": nested(
            lambda i: f"// IF (S0.RC>4|S0.ABEND) THEN\n//T{i} EXEC PGM=IEFBR14\n// ELSE\n//E{i} EXEC PGM=IEFBR14\n",
            MAX_SEED * 7 // 10,
        ),
        "if_parentheses_nested": step + "// IF " + "(" * 5000 + "S.RC=0" + ")" * 5000 + " THEN\n// ENDIF\n",
        "procedure_overrides": fill(
            job + "//P PROC\n//PS1 EXEC PGM=IEBGENER\n"
            + "".join(f"//DD{i} DD DSN=PROC.DATA{i},DISP=SHR\n" for i in range(300)) + "// PEND\n",
            lambda i: f"//S{i // 300} EXEC P\n" if i % 300 == 0 else f"//PS1.DD{i % 300} DD DSN=OVER.D{i},DISP=OLD\n",
        ),
        "many_inline_procedures": fill(procs, lambda i: f"//S{i} EXEC P{i % 400},V=X{i}\n"),
        "many_small_procedures": fill(job, lambda i: f"//P{i} PROC\n//X EXEC PGM=A\n// PEND\n"),
        "long_continued_statement": fill(step + "//D DD DSN=A.B,\n", lambda i: f"//             K{i}=V{i},\n",
                                         MAX_SEED - 32) + "//             UNIT=SYSDA\n",
        "long_quoted_string": fill(job + "//S EXEC PGM=IEFBR14,PARM='" + "A" * 44 + "\n",
                                   lambda i: "//             " + "B''" * 18 + "B\n", MAX_SEED - 32)
        + "//             END'\n",
        "many_dd_statements": fill(step, lambda i: f"//D{i} DD DSN=A.B.C{i},DISP=(NEW,CATLG),OUTPUT=*.O\n"),
        "output_references": fill(
            job + "".join(f"//O{i} OUTPUT CLASS=A\n" for i in range(400)) + "//S EXEC PGM=IEBGENER\n",
            lambda i: continued(f"//D{i} DD SYSOUT=A,OUTPUT=", [f"*.O{(i * 12 + k) % 450}" for k in range(12)]),
        ),
        "idcams_control": control("IDCAMS", "SYSIN", lambda i: f"  DELETE PROD.D{i} PURGE\n"
                                  f"  DEFINE CLUSTER (NAME(PROD.K{i}) INDEXED KEYS(8 0))\n"),
        "sort_control": control("SORT", "SYSIN", lambda i: f"  SORT FIELDS=(1,10,CH,A)\n"
                                f"  INCLUDE COND=(1,3,CH,EQ,C'A{i}')\n  OUTFIL FNAMES=OUT{i}\n"),
        "ikjeft01_control": control("IKJEFT01", "SYSTSIN", lambda i: f"  DSN SYSTEM(DB2P)\n"
                                    f"  RUN PROGRAM(P{i}) PLAN(L{i})\n  END\n"),
        "sql_control": control("DSNTEP2", "SYSIN", lambda i: f"  SELECT A FROM T{i} WHERE C = {i};\n"
                               f"  EXEC SQL INSERT INTO T{i} VALUES (1) END-EXEC\n"),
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
    for name, text in {**budget_seeds(), **cost_seeds()}.items():
        members = "\n@@" in text
        for target in ("include_expansion",) if members else WHOLE_SOURCE_TARGETS:
            write(out / target, text.encode())
    for target in TARGETS:
        write(out / target, b"//")
        for path in source_files([REGRESSIONS / target]):
            write(out / target, path.read_bytes())


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]), [pathlib.Path(p) for p in sys.argv[2:]])
