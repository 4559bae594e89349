from typing import Mapping

from tolvane.model import DDStatement, ParamMap, StringList, StringMap, _Pybind11Type

class SymbolScope(metaclass=_Pybind11Type):
    """SET symbols by name; keeps a copy of the mapping it is given."""

    def __init__(self, *, set_symbols: Mapping[str, str] | None = None) -> None: ...
    @property
    def set_symbols(self) -> StringMap:
        """A copy of the symbols."""

def substitute_symbols(
    text: str, scope: SymbolScope, *, allow_undefined: bool = True, collapse_double_amp: bool = False
) -> str: ...
def substitute_dd_statement(
    dd: DDStatement,
    scope: SymbolScope,
    *,
    strict: bool = False,
    warnings: StringList | list[str] | None = None,
    collapse_double_amp: bool = False,
) -> None: ...
def substitute_parameters_dict(
    params: Mapping[str, str | list[str]],
    scope: SymbolScope,
    *,
    strict: bool = False,
    warnings: StringList | list[str] | None = None,
    collapse_double_amp: bool = False,
) -> ParamMap: ...
