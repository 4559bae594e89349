import pytest

from tolvane import routine_library, stock_routines
from tolvane.model import Step

# key: (card images, characters, [(step, program)], first PARM word or None)
BUILTINS = {
    "IMSBATCH": (15, 702, [("G", "DFSRRC00")], "BMP"),
    "DLIBATCH": (15, 702, [("G", "DFSRRC00")], "DLI"),
    "DBBBATCH": (15, 695, [("G", "DFSRRC00")], "DBB"),
    "IMSMSG": (13, 609, [("REGION", "DFSRRC00")], "MSG"),
    "DFSMPR": (13, 609, [("REGION", "DFSRRC00")], "MSG"),
    "DSNUPROC": (8, 262, [("DSNUPROC", "DSNUTILB")], None),
    "DSNHICOB": (27, 1123, [("PC", "DSNHPC"), ("COB", "IGYCRCTL"), ("LKED", "IEWL")], None),
    "IGYWCL": (16, 653, [("COBOL", "IGYCRCTL"), ("LKED", "IEWBLINK")], None),
    "IGYWCLG": (20, 786, [("COBOL", "IGYCRCTL"), ("LKED", "IEWBLINK"), ("GO", "*.LKED.SYSLMOD")], None),
    "COBUCL": (13, 478, [("COB", "IGYCRCTL"), ("LKED", "IEWL")], None),
}


def test_table_order_and_private_texts():
    procs = stock_routines.BUILTIN_UTILITY_PROCS
    assert isinstance(procs, dict)
    assert list(procs) == list(BUILTINS)
    for key, text in procs.items():
        assert text is getattr(stock_routines, f"_{key}")


@pytest.mark.parametrize("key", list(BUILTINS))
def test_text_form(key):
    cards, characters, _, parm_word = BUILTINS[key]
    text = stock_routines.BUILTIN_UTILITY_PROCS[key]
    assert len(text) == characters
    assert text.endswith("\n") and "\r" not in text and "\t" not in text
    lines = text.split("\n")[:-1]
    assert len(lines) == cards
    assert lines[0].startswith(f"//{key} ") and lines[0][11:15] == "PROC"
    assert lines[-1] == "// PEND"
    assert max(map(len, lines)) <= 69
    assert not any(line.startswith("//*") for line in lines)
    if parm_word:
        assert f"PARM=({parm_word}," in text


def test_ims_batch_texts_and_altid():
    procs = stock_routines.BUILTIN_UTILITY_PROCS
    assert "ALTID=," in procs["IMSBATCH"] and "ALTID=," in procs["DLIBATCH"]
    assert "ALTID" not in procs["DBBBATCH"]

    def normalised(key, word):
        text = procs[key].replace(f"//{key} PROC", "//NAME PROC").replace(f"PARM=({word},", "PARM=(XXX,")
        return text.replace("SYS2=,ALTID=,", "SYS2=,")

    assert normalised("IMSBATCH", "BMP") == normalised("DLIBATCH", "DLI") == normalised("DBBBATCH", "DBB")


def test_message_region_template():
    body = stock_routines._MPR_BODY
    assert len(body) == 607 and body.count("{") == 1
    assert body.format(name="IMSMSG  ") == stock_routines._IMSMSG
    assert body.format(name="DFSMPR  ") == stock_routines._DFSMPR


def test_each_call_makes_a_new_loader():
    first = stock_routines.create_builtin_routine_library()
    second = stock_routines.create_builtin_routine_library()
    assert isinstance(first, routine_library.DictProcedureLoader)
    assert isinstance(first, routine_library.ProcedureLoader)
    assert first is not second
    assert first.load_procedure("IGYWCL") is not second.load_procedure("IGYWCL")


@pytest.mark.parametrize("key", list(BUILTINS))
def test_each_text_parses_into_its_procedure(key):
    _, _, steps, _ = BUILTINS[key]
    loader = stock_routines.create_builtin_routine_library()
    proc = loader.load_procedure(key.lower())
    assert proc.name == key
    assert proc.is_external is True
    assert all(isinstance(step, Step) for step in proc.steps)
    assert [(step.name, step.program) for step in proc.steps] == steps
    assert loader.load_procedure(key, ["ANY.LIB"]) is proc
    assert loader.has_procedure(key) is True


def test_link_steps_of_the_cobol_procedures():
    loader = stock_routines.create_builtin_routine_library()
    lked = {key: loader.load_procedure(key).steps[1] for key in ("IGYWCL", "IGYWCLG")}
    assert lked["IGYWCL"].get_dd("SYSUT1") is not None
    assert lked["IGYWCLG"].get_dd("SYSUT1") is None


@pytest.mark.parametrize("name", ["IEFBR14", "", "IMSBATCHX"])
def test_other_names_give_nothing(name):
    loader = stock_routines.create_builtin_routine_library()
    assert loader.load_procedure(name) is None
    assert loader.has_procedure(name) is False
