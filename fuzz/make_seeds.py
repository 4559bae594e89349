"""Writes the seed corpora of the fuzz targets into DIR/<target>/."""

import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = [ROOT / "examples", ROOT / "tests" / "fixtures", ROOT.parent / "shared" / "corpus"]
MAX_SEED = 64 * 1024
IF_RE = re.compile(rb"^//\S*\s+IF\s+(.*)$", re.MULTILINE)


def source_files():
    for base in SOURCES:
        if base.is_dir():
            yield from (p for p in sorted(base.rglob("*")) if p.is_file())


def write(folder, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def main(out):
    statements = set()
    conditions = set()
    for path in source_files():
        data = path.read_bytes()[:MAX_SEED]
        write(out / "parse_jcl", data)
        write(out / "card_merge", data)
        for line in data.splitlines():
            if line.startswith(b"//") and not line.startswith(b"//*"):
                statements.add(line[:72])
        conditions.update(m.group(1)[:72] for m in IF_RE.finditer(data))
    for line in sorted(statements)[:3000]:
        write(out / "statement_parser", line)
    for cond in sorted(conditions):
        write(out / "condition_parser", cond)
    for target in ("parse_jcl", "card_merge", "statement_parser", "condition_parser"):
        write(out / target, b"//")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]))
