import enum
from typing import Optional

from tolvane.model import _Pybind11Type

class JCLError(Exception):
    message: str
    def __init__(self, message: str) -> None: ...

class JCLSyntaxError(JCLError):
    line_number: int
    def __init__(self, message: str, line_number: int) -> None: ...

class JCLStructureError(JCLError):
    line_number: None

class JCLValidationError(JCLError):
    line_number: None

class ErrorType(enum.Enum):
    VALIDATION_ERROR = "VALIDATION_ERROR"
    STRUCTURE_ERROR = "STRUCTURE_ERROR"
    SEMANTIC_ERROR = "SEMANTIC_ERROR"
    SYNTAX_ERROR = "SYNTAX_ERROR"

class ErrorSeverity(enum.Enum):
    ERROR = "ERROR"
    WARNING = "WARNING"
    INFO = "INFO"

class ValidationError(metaclass=_Pybind11Type):
    __match_args__ = ("message", "error_type", "severity", "line_number")
    message: str
    error_type: ErrorType
    severity: ErrorSeverity
    line_number: Optional[int]
    def __init__(
        self,
        message: str,
        error_type: ErrorType,
        severity: ErrorSeverity = ...,
        line_number: Optional[int] = None,
    ) -> None: ...
