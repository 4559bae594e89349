import pytest

from tolvane.errors import JCLValidationError
from tolvane.explosion import (
    SymbolScope,
    substitute_dd_statement,
    substitute_parameters_dict,
    substitute_symbols,
)
from tolvane.model import DDStatement, Job

SCOPE = {"HLQ": "CORP", "LIB": "CORP.DATA", "REF": "&HLQ.", "EMPTY": ""}


@pytest.mark.parametrize(
    "text, expected",
    [
        ("NOSYMBOLS", "NOSYMBOLS"),
        ("", ""),
        ("&HLQ..DATA", "CORP.DATA"),
        ("&HLQ.X", "CORPX"),
        ("&HLQ", "CORP"),
        ("&HLQ&HLQ", "CORPCORP"),
        ("&HLQ(+1)", "CORP(+1)"),
        ("&LIB..FILE", "CORP.DATA.FILE"),
        ("&NOPE..FILE", "&NOPE..FILE"),
        ("&&WORK", "&&WORK"),
        ("&&HLQ", "&&HLQ"),
        ("&&&HLQ.", "&&CORP"),
        ("&hlq", "&hlq"),
        ("&", "&"),
        ("A&", "A&"),
        ("&.X", "&.X"),
        ("&REF", "&HLQ."),
        ("A&EMPTY.B", "AB"),
        ("é&HLQ.ü", "éCORPü"),
    ],
)
def test_substitute_symbols_replaces_references_in_scope(text, expected):
    assert substitute_symbols(text, SymbolScope(set_symbols=SCOPE)) == expected


@pytest.mark.parametrize(
    "text, expected",
    [("&&WORK", "&WORK"), ("&&&HLQ..X", "&CORP.X"), ("A&&&&B", "A&&B"), ("&&", "&")],
)
def test_collapse_double_amp_turns_pairs_into_one(text, expected):
    scope = SymbolScope(set_symbols=SCOPE)
    assert substitute_symbols(text, scope, collapse_double_amp=True) == expected


def test_undefined_symbol_raises_only_when_not_allowed():
    scope = SymbolScope(set_symbols=SCOPE)
    with pytest.raises(JCLValidationError) as info:
        substitute_symbols("&HLQ..&NOPE.X", scope, allow_undefined=False)
    assert info.value.message == "undefined symbol &NOPE"
    assert info.value.line_number is None
    assert substitute_symbols("&HLQ..&&X", scope, allow_undefined=False) == "CORP.&&X"


def test_scope_keeps_a_copy_and_gives_one():
    source = {"A": "1"}
    scope = SymbolScope(set_symbols=source)
    source["A"] = "2"
    assert substitute_symbols("&A", scope) == "1"
    given = scope.set_symbols
    assert given == {"A": "1"}
    given["A"] = "3"
    assert substitute_symbols("&A", scope) == "1"
    assert SymbolScope().set_symbols == {}
    assert substitute_symbols("&A", SymbolScope(set_symbols=None)) == "&A"


def test_scope_takes_a_native_mapping():
    job = Job()
    job.add_set("A", "V")
    assert substitute_symbols("&A.", SymbolScope(set_symbols=job.set_statements)) == "V"


@pytest.mark.parametrize(
    "call",
    [
        lambda: SymbolScope({"A": "1"}),
        lambda: substitute_symbols("&A", SymbolScope(), True),
        lambda: substitute_dd_statement(DDStatement(), SymbolScope(), True),
        lambda: substitute_parameters_dict({}, SymbolScope(), True),
    ],
)
def test_options_are_keyword_only(call):
    with pytest.raises(TypeError):
        call()


def make_dd():
    return DDStatement(
        name="&HLQ",
        dataset_name="&LIB..FILE",
        disposition=["&ST", "CATLG"],
        parameters={"DSN": "&LIB..FILE", "SPACE": ["CYL", "(&N,1)"], "TEMP": "&&T"},
        line_number=4,
    )


def test_substitute_dd_statement_changes_values_in_place():
    dd = make_dd()
    dd.inline_data = "&HLQ"
    params = dd.parameters
    job = Job()
    scope = SymbolScope(set_symbols={"HLQ": "X", "LIB": "CORP.DATA", "ST": "NEW", "N": "5"})

    assert substitute_dd_statement(dd, scope, warnings=job.warnings) is None

    assert dd.dataset_name == "CORP.DATA.FILE"
    assert dd.disposition == ["NEW", "CATLG"]
    assert dd.parameters is params
    assert dict(params.items()) == {"DSN": "CORP.DATA.FILE", "SPACE": ["CYL", "(5,1)"], "TEMP": "&&T"}
    assert (dd.name, dd.inline_data) == ("&HLQ", "&HLQ")
    assert list(job.warnings) == []


@pytest.mark.parametrize(
    "disposition, expected",
    [("&ST", "SHR"), (None, None), (["", "&ST"], ["", "SHR"])],
)
def test_substitute_dd_statement_disposition_forms(disposition, expected):
    dd = DDStatement(disposition=disposition)
    substitute_dd_statement(dd, SymbolScope(set_symbols={"ST": "SHR"}))
    assert dd.disposition == expected
    assert dd.dataset_name is None


def test_substitute_dd_statement_strict_undefined_leaves_dd_unchanged():
    dd = make_dd()
    with pytest.raises(JCLValidationError, match="undefined symbol &ST"):
        substitute_dd_statement(dd, SymbolScope(set_symbols={"LIB": "L"}), strict=True)
    assert dd.dataset_name == "&LIB..FILE"
    assert dd.parameters["DSN"] == "&LIB..FILE"


def test_substitute_dd_statement_collapses_pairs_on_request():
    dd = DDStatement(dataset_name="&&TEMP", parameters={"DSN": "&&TEMP"})
    substitute_dd_statement(dd, SymbolScope(), collapse_double_amp=True)
    assert (dd.dataset_name, dd.parameters["DSN"]) == ("&TEMP", "&TEMP")


def test_substitute_parameters_dict_returns_a_new_mapping():
    params = {"PARM": "'&HLQ..X'", "COND": ["&RC", "LT"], "REGION": "0M"}
    warnings = []
    out = substitute_parameters_dict(
        params, SymbolScope(set_symbols={"HLQ": "P", "RC": "4"}), warnings=warnings
    )
    assert list(out.keys()) == ["PARM", "COND", "REGION"]
    assert dict(out.items()) == {"PARM": "'P.X'", "COND": ["4", "LT"], "REGION": "0M"}
    assert params == {"PARM": "'&HLQ..X'", "COND": ["&RC", "LT"], "REGION": "0M"}
    assert warnings == []


def test_substitute_parameters_dict_leaves_a_native_input_alone():
    job = Job(parameters={"CLASS": "&C"})
    out = substitute_parameters_dict(job.parameters, SymbolScope(set_symbols={"C": "A"}))
    assert out is not job.parameters
    assert (out["CLASS"], job.parameters["CLASS"]) == ("A", "&C")
    with pytest.raises(JCLValidationError, match="undefined symbol &C"):
        substitute_parameters_dict(job.parameters, SymbolScope(), strict=True)
