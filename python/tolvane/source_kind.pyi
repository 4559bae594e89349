import enum
import logging
import os
from typing import IO

from tolvane.utils import read_source as read_source

logger: logging.Logger

class FileType(enum.Enum):
    JCL = "JCL"
    PROC = "PROC"
    UNKNOWN = "UNKNOWN"

_PREAMBLE_STATEMENTS: frozenset[str]
_NAMELESS_STATEMENTS: frozenset[str]
_KNOWN_TYPES: frozenset[str]

_Source = str | os.PathLike[str] | IO[str] | IO[bytes]

def detect_file_type(source: _Source | None) -> FileType: ...
def detect_file_type_from_content(content: str) -> FileType: ...
def is_jcl_file(source: _Source | None) -> bool: ...
def is_proc_file(source: _Source | None) -> bool: ...
def _find_first_statement_type(content: str) -> str | None: ...
def _extract_statement_type(line: str) -> str | None: ...
