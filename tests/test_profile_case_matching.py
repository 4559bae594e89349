"""Profiles pair the dotted capital I (U+0130) and the dotless small i
(U+0131) with I wherever their exposed case-insensitive patterns do."""

import importlib

import pytest

from tolvane.model import DDStatement, Step

D, L = "\u0130", "\u0131"

# Keywords and names written with the two letters; the notes are what the
# exposed patterns make of the text (names as written, keywords upper-cased).
CASES = [
    ("binder", "BinderProfile", "SYSLIN", f" {D}NCLUDE SYSLIB(A)\n L{L}BRARY X\n AL{D}AS B\n NAME N{L}",
     ["INCLUDE SYSLIB", f"NAME N{L}", "LIBRARY X", "ALIAS B"]),
    ("ftp", "FTPProfile", "SYSIN", f"open h\nuser u p\nb{L}nary", ["OPEN h", "USER u", "BINARY"]),
    ("idcams", "IDCAMSProfile", "SYSIN", f" DEF{D}NE CLUSTER (NAME(X.Y))\n L{L}STCAT",
     ["IDCAMS DEFINE CLUSTER X.Y", "IDCAMS LISTCAT"]),
    ("iehprogm", "IEHPROGMProfile", "SYSIN", f" SCRATCH DSNAME=A{L}.B", [f"SCRATCH A{L}.B"]),
    ("sort", "SortProfile", "SYSIN", f" SORT F{D}ELDS=(1,2,CH,A)\n {L}NCLUDE COND=X", ["SORT FIELDS", "INCLUDE filter"]),
    ("icetool", "ICETOOLProfile", "TOOLIN", f" D{L}SPLAY FROM(A{D}) TO(B)", [f"DISPLAY FROM(A{D}) TO(B)"]),
    ("adrdssu", "ADRDSSUProfile", "SYSIN", f" PR{L}NT DATASET({D}NCLUDE(A.B))", ["PRINT DATASET(INCLUDE(A.B))"]),
    ("iebptpch", "IEBPTPCHProfile", "SYSIN", f" PR{L}NT TYPORG=PO\n T{D}TLE ITEM=('X',1)", ["PRINT", "TITLE"]),
    ("iebdg", "IEBDGProfile", "SYSIN", f" FD NAME=K{L}EY,LENGTH=8", [f"FD fields: K{L}EY"]),
    ("iehlist", "IEHLISTProfile", "SYSIN", f" L{D}STVTOC VOL=3390=W\n L{L}STPDS DSNAME=A.B",
     ["LISTVTOC VOL=3390=W", "LISTPDS DSNAME=A.B"]),
    ("iebupdte", "IEBUPDTEProfile", "SYSIN", f"./ ADD NAME=M{D}", [f"ADD NAME=M{D}"]),
]


@pytest.mark.parametrize("module_name,class_name,dd_name,text,notes", CASES, ids=[c[0] for c in CASES])
def test_dotted_and_dotless_i_match_as_the_exposed_patterns(module_name, class_name, dd_name, text, notes):
    module = importlib.import_module(f"tolvane.program_profiles.{module_name}")
    exposed = [value for name, value in vars(module).items() if name.startswith("_RE_")]
    # Every line is read by some exposed pattern: the premise of the row.
    for line in text.splitlines():
        assert any(p.search(line) for p in exposed), line
    step = Step(name="S", program="P", dd_statements=[DDStatement(name=dd_name, inline_data=text)])
    assert getattr(module, class_name)().analyze(step).notes == notes
