"""tolvane.errors: exception classes, the finding record and its enums."""

import enum
import pickle

import pytest

from tolvane.errors import (
    ErrorSeverity,
    ErrorType,
    JCLError,
    JCLStructureError,
    JCLSyntaxError,
    JCLValidationError,
    ValidationError,
)


@pytest.mark.parametrize(
    ("make", "args", "message", "line_number"),
    [
        (lambda: JCLSyntaxError("bad card", 12), ("bad card", 12), "bad card", 12),
        (lambda: JCLSyntaxError(message="bad card", line_number=0), ("bad card", 0), "bad card", 0),
        (lambda: JCLSyntaxError("bad card", line_number=3), ("bad card", 3), "bad card", 3),
        (lambda: JCLStructureError("DD outside step"), ("DD outside step",), "DD outside step", None),
        (lambda: JCLValidationError("undefined symbol &X"), ("undefined symbol &X",), "undefined symbol &X", None),
        (lambda: JCLError("plain"), ("plain",), "plain", None),
    ],
)
def test_exception_fields(make, args, message, line_number):
    exc = make()
    assert exc.args == args
    assert exc.message == message
    assert exc.line_number == line_number
    # str() is the message alone, even with a line number in args.
    assert str(exc) == message


@pytest.mark.parametrize(
    ("call", "kwargs"),
    [
        ((JCLSyntaxError, "only message"), {}),
        ((JCLSyntaxError,), {"line_number": 4}),
        ((JCLStructureError,), {}),
        ((JCLValidationError, "a", 1), {}),
    ],
)
def test_exception_arguments_required(call, kwargs):
    cls, *args = call
    with pytest.raises(TypeError):
        cls(*args, **kwargs)


@pytest.mark.parametrize("cls", [JCLSyntaxError, JCLStructureError, JCLValidationError])
def test_exception_hierarchy(cls):
    assert issubclass(cls, JCLError)
    assert issubclass(JCLError, Exception)
    assert cls.__module__ == "tolvane.errors"


@pytest.mark.parametrize(
    "exc",
    [JCLSyntaxError("bad", 7), JCLStructureError("s"), JCLValidationError("v"), JCLError("e")],
    ids=lambda e: type(e).__name__,
)
def test_exception_pickles(exc):
    back = pickle.loads(pickle.dumps(exc))
    assert type(back) is type(exc)
    assert (back.args, back.message, back.line_number, str(back)) == (
        exc.args,
        exc.message,
        exc.line_number,
        str(exc),
    )


def test_exception_caught_by_base_class():
    with pytest.raises(JCLError) as info:
        raise JCLSyntaxError("unbalanced", 2)
    assert info.value.line_number == 2


@pytest.mark.parametrize(
    ("cls", "names"),
    [
        (ErrorType, ["VALIDATION_ERROR", "STRUCTURE_ERROR", "SEMANTIC_ERROR", "SYNTAX_ERROR"]),
        (ErrorSeverity, ["ERROR", "WARNING", "INFO"]),
    ],
)
def test_enums_are_plain_string_valued(cls, names):
    assert issubclass(cls, enum.Enum)
    assert not issubclass(cls, str)
    assert [m.name for m in cls] == names
    assert [m.value for m in cls] == names
    assert cls.__module__ == "tolvane.errors"
    for member in cls:
        assert member != member.value
        assert cls(member.value) is member
        assert pickle.loads(pickle.dumps(member)) is member


def test_validation_error_defaults_and_positions():
    by_position = ValidationError("m", ErrorType.SEMANTIC_ERROR, ErrorSeverity.WARNING, 9)
    by_keyword = ValidationError(
        line_number=9, severity=ErrorSeverity.WARNING, error_type=ErrorType.SEMANTIC_ERROR, message="m"
    )
    assert by_position == by_keyword
    plain = ValidationError("m", ErrorType.SYNTAX_ERROR)
    assert plain.severity is ErrorSeverity.ERROR
    assert plain.line_number is None


def test_validation_error_is_mutable_record():
    finding = ValidationError("m", ErrorType.STRUCTURE_ERROR)
    finding.message = "changed"
    finding.severity = ErrorSeverity.INFO
    finding.line_number = 4
    finding.error_type = ErrorType.VALIDATION_ERROR
    assert (finding.message, finding.severity, finding.line_number, finding.error_type) == (
        "changed",
        ErrorSeverity.INFO,
        4,
        ErrorType.VALIDATION_ERROR,
    )
    finding.line_number = None
    assert finding.line_number is None


BASE = dict(message="m", error_type=ErrorType.SEMANTIC_ERROR, severity=ErrorSeverity.WARNING, line_number=3)


@pytest.mark.parametrize(
    ("change", "equal"),
    [
        ({}, True),
        ({"message": "other"}, False),
        ({"error_type": ErrorType.SYNTAX_ERROR}, False),
        ({"severity": ErrorSeverity.ERROR}, False),
        ({"line_number": None}, False),
        ({"line_number": 4}, False),
    ],
)
def test_validation_error_equality_is_field_wise(change, equal):
    left = ValidationError(**BASE)
    right = ValidationError(**{**BASE, **change})
    assert (left == right) is equal
    assert (left != right) is not equal


@pytest.mark.parametrize("other", [None, "m", ("m", ErrorType.SEMANTIC_ERROR), BASE])
def test_validation_error_not_equal_to_other_types(other):
    assert ValidationError(**BASE) != other
    assert ValidationError.__eq__(ValidationError(**BASE), other) is NotImplemented


def test_validation_error_is_unhashable():
    assert ValidationError.__hash__ is None
    with pytest.raises(TypeError):
        {ValidationError(**BASE)}


@pytest.mark.parametrize(
    ("finding", "text"),
    [
        (
            ValidationError(**BASE),
            "ValidationError(message='m', error_type=<ErrorType.SEMANTIC_ERROR: 'SEMANTIC_ERROR'>, "
            "severity=<ErrorSeverity.WARNING: 'WARNING'>, line_number=3)",
        ),
        (
            ValidationError("it's", ErrorType.SYNTAX_ERROR),
            "ValidationError(message=\"it's\", error_type=<ErrorType.SYNTAX_ERROR: 'SYNTAX_ERROR'>, "
            "severity=<ErrorSeverity.ERROR: 'ERROR'>, line_number=None)",
        ),
    ],
)
def test_validation_error_repr(finding, text):
    assert repr(finding) == text


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        (("m", "SEMANTIC_ERROR"), {}),
        (("m", ErrorType.SEMANTIC_ERROR, "WARNING"), {}),
        (("m", ErrorSeverity.ERROR), {}),
        (("m", ErrorType.SEMANTIC_ERROR), {"line_number": "3"}),
        (("m",), {}),
        (("m", ErrorType.SEMANTIC_ERROR), {"unknown": 1}),
    ],
)
def test_validation_error_rejects_wrong_arguments(args, kwargs):
    with pytest.raises(TypeError):
        ValidationError(*args, **kwargs)


def test_validation_error_match_args():
    match ValidationError("m", ErrorType.SEMANTIC_ERROR, line_number=5):
        case ValidationError(message, kind, severity, line):
            assert (message, kind, severity, line) == ("m", ErrorType.SEMANTIC_ERROR, ErrorSeverity.ERROR, 5)
        case _:
            pytest.fail("no match")

