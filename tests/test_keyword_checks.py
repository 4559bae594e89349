"""Standalone DISP and data set name checks through the Python API."""

import re

import pytest

from tolvane import keyword_checks
from tolvane.keyword_checks import DatasetNameValidator, DISPValidator, ValidationResult

STATUS = "MOD, NEW, OLD, SHR"
NORMAL = "CATLG, DELETE, KEEP, PASS, UNCATLG"
ABNORMAL = "CATLG, DELETE, KEEP, UNCATLG"
NEW_PASS = "DISP=(NEW,PASS) - consider using CATLG or KEEP for permanent datasets"


# ---- the result record ---------------------------------------------------------


def test_record_is_built_by_position_or_keyword_with_a_fresh_warning_list():
    a = ValidationResult(True, [])
    b = ValidationResult(is_valid=True, errors=[])
    assert a == b
    assert a.warnings == [] and a.warnings is not b.warnings
    assert repr(ValidationResult(False, ["e"], ["w"])) == "ValidationResult(is_valid=False, errors=['e'], warnings=['w'])"
    assert ValidationResult(False, ["e"]) != ValidationResult(False, ["f"])
    assert ValidationResult.__hash__ is None
    with pytest.raises(TypeError):
        ValidationResult(True)


def test_record_keeps_what_it_is_given():
    errors, warnings = ["e"], ["w"]
    r = ValidationResult(False, errors, warnings)
    assert r.errors is errors and r.warnings is warnings
    assert ValidationResult(True, [], None).warnings is None
    r.errors.append("more")
    assert r.errors == ["e", "more"]


@pytest.mark.parametrize(
    ("make", "is_valid"),
    [
        (lambda e, w: ValidationResult.invalid(e, w), False),
        (lambda e, w: ValidationResult.invalid(errors=e, warnings=w), False),
        (lambda e, w: ValidationResult.from_errors(e, w), False),
    ],
)
def test_invalid_and_from_errors_keep_the_error_list(make, is_valid):
    errors, warnings = ["bad"], ["careful"]
    r = make(errors, warnings)
    assert r.is_valid is is_valid
    assert r.errors is errors and r.warnings is warnings


def test_constructors_replace_absent_or_empty_warnings_by_a_new_list():
    empty = []
    for r in (ValidationResult.valid(empty), ValidationResult.invalid([], empty), ValidationResult.from_errors([], empty)):
        assert r.warnings == [] and r.warnings is not empty
    assert ValidationResult.valid() == ValidationResult(True, [], [])
    w = ["w"]
    assert ValidationResult.valid(w).warnings is w
    # invalid does not look at the errors it is given.
    assert ValidationResult.invalid([]).is_valid is False
    assert ValidationResult.from_errors([]).is_valid is True


# ---- constants -------------------------------------------------------------------------


def test_class_and_module_constants():
    assert DISPValidator.VALID_STATUS == {"NEW", "OLD", "SHR", "MOD"}
    assert DISPValidator.VALID_NORMAL_TERM == {"DELETE", "KEEP", "CATLG", "UNCATLG", "PASS"}
    assert DISPValidator.VALID_ABNORMAL_TERM == DISPValidator.VALID_NORMAL_TERM - {"PASS"}
    assert DISPValidator._VALID_STATUS_STR == STATUS
    assert DISPValidator._VALID_NORMAL_TERM_STR == NORMAL
    assert DISPValidator._VALID_ABNORMAL_TERM_STR == ABNORMAL
    assert isinstance(DatasetNameValidator.QUALIFIER_PATTERN, re.Pattern)
    assert DatasetNameValidator.QUALIFIER_PATTERN.pattern == "^[A-Z$#@][A-Z0-9$#@-]{0,7}$"
    assert DatasetNameValidator.GDG_PATTERN.pattern == r"^\([+-]?\d+\)$"
    assert DatasetNameValidator.QUALIFIER_PATTERN.flags == re.compile("").flags
    chars = keyword_checks._VALID_QUALIFIER_CHARS
    assert isinstance(chars, frozenset) and len(chars) == 40
    assert chars == set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$#@-")


# ---- DISP ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("value", "errors", "warnings"),
    [
        (None, [], []),
        ("", [], []),
        ("()", [], []),
        (" ( shr , keep ) ", [], []),
        ("(,KEEP)", [], []),
        ("NEW,,DELETE", [], []),
        ("(NEW,PASS)", [], [NEW_PASS]),
        ("(new, pass)", [], [NEW_PASS]),
        ("(MOD,PASS)", [], []),
        ("NEW,CATLG,DELETE,KEEP", [], ["DISP has 4 parameters, expected 1-3. Extra parameters will be ignored."]),
        ("OLD,KEEP,PASS", [f"Invalid DISP abnormal termination: PASS. Valid values: {ABNORMAL}"], []),
        ("(NEW", [f"Invalid DISP status: (NEW. Valid values: {STATUS}"], []),
        (
            "X,Y,Z",
            [
                f"Invalid DISP status: X. Valid values: {STATUS}",
                f"Invalid DISP normal termination: Y. Valid values: {NORMAL}",
                f"Invalid DISP abnormal termination: Z. Valid values: {ABNORMAL}",
            ],
            [],
        ),
        (
            "X,PASS,Y,Z",
            [
                f"Invalid DISP status: X. Valid values: {STATUS}",
                f"Invalid DISP abnormal termination: Y. Valid values: {ABNORMAL}",
            ],
            ["DISP has 4 parameters, expected 1-3. Extra parameters will be ignored."],
        ),
    ],
)
def test_disp_messages(value, errors, warnings):
    assert DISPValidator.validate(value) == ValidationResult(not errors, errors, warnings)
    assert DISPValidator.validate(disp_value=value) == ValidationResult(not errors, errors, warnings)


def test_each_call_returns_new_lists():
    first, second = DISPValidator.validate("X"), DISPValidator.validate("X")
    assert first == second and first.errors is not second.errors
    assert DISPValidator().validate("SHR").is_valid  # also reachable through an instance


@pytest.mark.parametrize("value", [1, b"SHR", ["SHR"]])
def test_disp_value_must_be_text(value):
    with pytest.raises(TypeError):
        DISPValidator.validate(value)


# ---- data set names ---------------------------------------------------------------------------


def single(name):
    return f"Single-level dataset name: {name}. Consider using multi-level names."


@pytest.mark.parametrize(
    ("dsn", "errors", "warnings"),
    [
        (None, ["Dataset name is empty"], []),
        ("", ["Dataset name is empty"], []),
        ("   ", ["Dataset name has no qualifiers"], []),
        ("&&", ["Dataset name has no qualifiers"], []),
        (" sys1.proclib ", [], []),
        ("PAYROLL", [], [single("PAYROLL")]),
        (" payroll", [], [single(" payroll")]),
        ("&&TEMP", [], []),
        ("PROD.DATA(+1)", [], []),
        ("PROD.DATA(0)", [], []),
        ("PROD.DATA(-12)", [], []),
        # A member name: 1 to 8 characters, the first no digit.
        ("PROD.LIB(MEMBER)", [], []),
        ("prod.lib(member)", [], []),
        ("&&TEMP(MEM)", [], []),
        ("PROD.LIB(@#$MEM01)", [], []),
        ("PROD.LIB(1MEMBER)", ["Invalid GDG generation: (1MEMBER)"], []),
        ("PROD.LIB(MEMBER123)", ["Invalid GDG generation: (MEMBER123)"], []),
        ("PROD.LIB(MEM.X)", ["Invalid GDG generation: (MEM.X)"], []),
        ("PROD.LIB()", ["Invalid GDG generation: ()"], []),
        ("PROD..LIB(MEMBER)", ["Empty qualifier at position 2"], []),
        ("A(B(1)", ["Qualifier 'A(B' contains invalid characters: ("], [single("A(B(1)")]),
        ("A..B", ["Empty qualifier at position 2"], []),
        (".A", ["Empty qualifier at position 1"], []),
        ("A.", ["Empty qualifier at position 2"], []),
        ("ABCDEFGHI.X", ["Qualifier 'ABCDEFGHI' too long: 9 characters (max 8)"], []),
        (
            "123456789.X",
            [
                "Qualifier '123456789' too long: 9 characters (max 8)",
                "Qualifier '123456789' must start with A-Z, $, #, or @",
            ],
            [],
        ),
        ("A_B%_C.X", ["Qualifier 'A_B%_C' contains invalid characters: %, _"], []),
        ("ÉCOLE.X", ["Qualifier 'ÉCOLE' contains invalid characters: É"], []),
        (
            ".".join("A" * 23),
            ["Dataset name too long: 45 characters (max 44)"],
            ["Dataset has 23 qualifiers. This is unusual (typical: 2-5)."],
        ),
        ("ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFG", [], []),
        # In apostrophes a name is taken as written: any characters, at most 44, qualifier rules aside.
        ("'USER.MY FILE'", [], []),
        ("'THIS IS VALID'", [], []),
        ("'QUOTED.DSN'", [], []),
        (" 'ELDERBERRY LEAVES' ", [], []),
        ("'A..B%_9(*)'", [], []),
        ("'O''BRIEN.DATA'", [], []),
        ("'" + "X" * 44 + "'", [], []),
        ("'" + "X" * 42 + "''" + "'", [], []),  # a doubled apostrophe is one character
        ("'" + "X" * 45 + "'", ["Dataset name too long: 45 characters (max 44)"], []),
        ("''", ["Dataset name is empty"], []),
    ],
)
def test_dataset_name_messages(dsn, errors, warnings):
    assert DatasetNameValidator.validate(dsn) == ValidationResult(not errors, errors, warnings)


@pytest.mark.parametrize("off", [False, 0, "", None, []])
def test_flags_are_tested_for_truth(off):
    assert DatasetNameValidator.validate("&&TEMP", off) == ValidationResult(
        False, ["Temporary datasets (&&) not allowed: &&TEMP"]
    )
    assert DatasetNameValidator.validate("PROD.DATA(+1)", allow_gdg=off) == ValidationResult(
        False, ["GDG datasets not allowed: PROD.DATA(+1)"]
    )
    assert DatasetNameValidator.validate(dsn="&&T.X(+1)", allow_temporary="yes", allow_gdg=[1]).is_valid
    # A member is no generation.
    assert DatasetNameValidator.validate("PROD.LIB(MEMBER)", allow_gdg=off) == ValidationResult(True, [], [])


def test_a_line_feed_is_not_a_name_character():
    # The qualifier pattern must hold for the whole qualifier.
    r = DatasetNameValidator.validate("A\n.B")
    assert r.errors == ["Qualifier 'A\n' contains invalid characters: \n"]


@pytest.mark.parametrize("dsn", [5, b"A.B"])
def test_dataset_name_must_be_text(dsn):
    with pytest.raises(TypeError):
        DatasetNameValidator.validate(dsn)


@pytest.mark.parametrize(
    ("attribute", "value", "disp", "errors"),
    [
        ("VALID_STATUS", DISPValidator.VALID_STATUS | {"XYZ"}, "XYZ,KEEP", []),
        ("VALID_STATUS", frozenset({"NEW"}), "OLD", ["Invalid DISP status: OLD. Valid values: MOD, NEW, OLD, SHR"]),
        ("VALID_NORMAL_TERM", {"KEEP"}, "NEW,CATLG", [
            "Invalid DISP normal termination: CATLG. Valid values: CATLG, DELETE, KEEP, PASS, UNCATLG"]),
        ("VALID_ABNORMAL_TERM", DISPValidator.VALID_ABNORMAL_TERM | {"PASS"}, "OLD,KEEP,PASS", []),
        ("_VALID_STATUS_STR", "NEW only", "ODD", ["Invalid DISP status: ODD. Valid values: NEW only"]),
    ],
)
def test_disp_check_reads_the_sets_of_its_class(monkeypatch, attribute, value, disp, errors):
    subclass = type("Sub", (DISPValidator,), {attribute: value})
    assert subclass.validate(disp).errors == errors
    assert DISPValidator.validate(disp) == DISPValidator.validate(disp_value=disp)
    monkeypatch.setattr(DISPValidator, attribute, value)
    assert DISPValidator.validate(disp).errors == errors
