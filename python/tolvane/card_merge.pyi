import logging
import re
from collections.abc import Sequence

from tolvane.model import _Pybind11Type

logger: logging.Logger

class ContinuationContext(metaclass=_Pybind11Type):
    """Track context for continuation line processing."""

    __match_args__ = ("in_quotes", "paren_depth", "bracket_depth", "last_char", "is_complete")

    in_quotes: bool
    paren_depth: int
    bracket_depth: int
    last_char: str
    is_complete: bool
    def __init__(
        self,
        in_quotes: bool = False,
        paren_depth: int = 0,
        bracket_depth: int = 0,
        last_char: str = "",
        is_complete: bool = False,
    ) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class ContinuationLineHandler(metaclass=_Pybind11Type):
    CONTINUATION_PATTERN: re.Pattern[str]
    ALT_CONTINUATION_PATTERN: re.Pattern[str]
    JCL_KEYWORDS: frozenset[str]
    context: ContinuationContext
    def __init__(self) -> None: ...
    def is_continuation_line(
        self, line: str, previous_line: str = "", ctx: ContinuationContext | None = None
    ) -> bool: ...
    def _has_implicit_continuation(self, previous_line: str) -> bool: ...
    def _has_unclosed_context(self, previous_line: str) -> bool: ...
    def _get_first_keyword(self, line: str) -> str: ...
    def _looks_like_new_statement(self, line: str) -> bool: ...
    def _analyze_line_context(
        self, line: str, starting_ctx: ContinuationContext | None = None
    ) -> ContinuationContext: ...
    def merge_continuation_lines(self, lines: Sequence[str]) -> list[tuple[str, int]]: ...
    def _extract_continuation_content(self, line: str) -> str: ...
