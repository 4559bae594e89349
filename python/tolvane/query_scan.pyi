import re
from typing import ClassVar

from tolvane.model import DDStatement, Job, Step, _Pybind11Type

DB2_PROGRAMS: frozenset[str]
_SQL_STATEMENT_PATTERNS: list[tuple[str, str]]
_SQL_KW_RE: re.Pattern[str]
_KW_CATEGORY: dict[str, str]

class SQLDetectionResult(metaclass=_Pybind11Type):
    __match_args__ = ("step_name", "program", "is_db2_program", "sql_statements")
    step_name: str | None
    program: str | None
    is_db2_program: bool
    sql_statements: list[tuple[str, str, str | None]]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __init__(
        self,
        step_name: str | None = None,
        program: str | None = None,
        is_db2_program: bool = False,
        sql_statements: list[tuple[str, str, str | None]] | None = None,
    ) -> None: ...
    @property
    def has_sql(self) -> bool: ...
    @property
    def sql_categories(self) -> frozenset[str]: ...

def is_db2_program(program_name: str | None) -> bool: ...
def detect_sql_in_text(text: str) -> list[tuple[str, str]]: ...
def detect_sql_in_dd(dd: DDStatement) -> list[tuple[str, str]]: ...
def detect_sql_in_step(step: Step) -> SQLDetectionResult: ...
def detect_sql_in_job(job: Job) -> list[SQLDetectionResult]: ...
