import re
from typing import ClassVar

_VALID_QUALIFIER_CHARS: frozenset[str]

class ValidationResult:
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

class DISPValidator:
    VALID_STATUS: ClassVar[frozenset[str]]
    VALID_NORMAL_TERM: ClassVar[frozenset[str]]
    VALID_ABNORMAL_TERM: ClassVar[frozenset[str]]
    _VALID_STATUS_STR: ClassVar[str]
    _VALID_NORMAL_TERM_STR: ClassVar[str]
    _VALID_ABNORMAL_TERM_STR: ClassVar[str]
    @classmethod
    def validate(cls, disp_value: str | None) -> ValidationResult: ...

class DatasetNameValidator:
    QUALIFIER_PATTERN: ClassVar[re.Pattern[str]]
    GDG_PATTERN: ClassVar[re.Pattern[str]]
    @staticmethod
    def validate(dsn: str | None, allow_temporary: object = True, allow_gdg: object = True) -> ValidationResult: ...
