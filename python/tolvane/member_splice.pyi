import logging
import os
import pathlib
from typing import Any, Dict, Iterable, List, Mapping, Optional, Protocol, Union

class _MemberSource(Protocol):
    def load_member(self, member_name: str, libraries: Any, /) -> Optional[str]: ...

class IncludeMemberLoader(metaclass=_Pybind11Type):
    """Base of the INCLUDE member loaders; subclasses override load_member."""

    def __init__(self) -> None: ...
    def load_member(self, member_name: str, libraries: Optional[Iterable[str]] = None) -> Optional[str]: ...

class DictMemberLoader(IncludeMemberLoader):
    def __init__(self, members: Mapping[str, Optional[str]]) -> None: ...
    def load_member(self, member_name: str, libraries: Optional[Iterable[str]] = None) -> Optional[str]: ...
    @property
    def _members(self) -> Dict[str, Optional[str]]: ...

class JCLLIBMemberLoader(IncludeMemberLoader):
    def __init__(self, base_path: Union[str, os.PathLike[str], None] = None) -> None: ...
    def load_member(self, member_name: str, libraries: Optional[Iterable[str]] = None) -> Optional[str]: ...
    def _candidate_paths(self, member_name: str, libraries: Optional[Iterable[str]]) -> List[pathlib.Path]: ...
    @property
    def _base(self) -> pathlib.Path: ...

def resolve_includes(
    content: str,
    loader: _MemberSource,
    libraries: Any = None,
    max_depth: int = 8,
    _depth: int = 0,
    _collected: Optional[List[str]] = None,
) -> str: ...

from tolvane.model import _Pybind11Type
def _extract_include_member(line: str) -> Optional[str]: ...

logger: logging.Logger
