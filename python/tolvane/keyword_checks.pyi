import re
from typing import ClassVar

from tolvane.model import _Pybind11Type

_VALID_QUALIFIER_CHARS: frozenset[str]

class ValidationResult(metaclass=_Pybind11Type):
    __match_args__ = ("is_valid", "errors", "warnings")
    is_valid: bool
    errors: list[str]
    warnings: list[str]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __init__(self, is_valid: bool, errors: list[str], warnings: list[str] = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    @staticmethod
    def valid(warnings: list[str] | None = None) -> ValidationResult: ...
    @staticmethod
    def invalid(errors: list[str], warnings: list[str] | None = None) -> ValidationResult: ...
    @staticmethod
    def from_errors(errors: list[str], warnings: list[str] | None = None) -> ValidationResult: ...

class DISPValidator(metaclass=_Pybind11Type):
    VALID_STATUS: ClassVar[frozenset[str]]
    VALID_NORMAL_TERM: ClassVar[frozenset[str]]
    VALID_ABNORMAL_TERM: ClassVar[frozenset[str]]
    _VALID_STATUS_STR: ClassVar[str]
    _VALID_NORMAL_TERM_STR: ClassVar[str]
    _VALID_ABNORMAL_TERM_STR: ClassVar[str]
    @classmethod
    def validate(cls, disp_value: str | None) -> ValidationResult: ...

class DatasetNameValidator(metaclass=_Pybind11Type):
    QUALIFIER_PATTERN: ClassVar[re.Pattern[str]]
    GDG_PATTERN: ClassVar[re.Pattern[str]]
    @staticmethod
    def validate(dsn: str | None, allow_temporary: object = True, allow_gdg: object = True) -> ValidationResult: ...
