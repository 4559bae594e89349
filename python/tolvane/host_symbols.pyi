import datetime
from typing import Callable, Dict, Mapping, Optional

from tolvane.model import _Pybind11Type

class SystemSymbolProvider(metaclass=_Pybind11Type):
    """Base of the system symbol providers; subclasses override get_symbol."""

    def __init__(self) -> None: ...
    def get_symbol(self, symbol_name: str) -> Optional[str]: ...
    def has_symbol(self, symbol_name: str) -> bool: ...

class MockSystemSymbolProvider(SystemSymbolProvider):
    def __init__(self, custom_symbols: Optional[Mapping[str, str]] = None) -> None: ...
    def get_symbol(self, symbol_name: str) -> Optional[str]: ...
    def set_symbol(self, symbol_name: str, value: str) -> None: ...
    @property
    def _symbols(self) -> Dict[str, str]: ...

class RuntimeSystemSymbolProvider(SystemSymbolProvider):
    userid: Optional[str]
    jobid: Optional[str]
    jobname: Optional[str]
    node: Optional[str]
    sysplex: Optional[str]
    clone: Optional[str]
    def __init__(
        self,
        userid: Optional[str] = None,
        jobid: Optional[str] = None,
        jobname: Optional[str] = None,
        node: Optional[str] = None,
        sysplex: Optional[str] = None,
        clone: Optional[str] = None,
        *,
        _clock: Optional[Callable[[], datetime.datetime]] = None,
    ) -> None: ...
    def get_symbol(self, symbol_name: str) -> Optional[str]: ...
    @property
    def _symbol_map(self) -> Dict[str, str]: ...

class EnvironmentSystemSymbolProvider(SystemSymbolProvider):
    prefix: str
    fallback: Optional[SystemSymbolProvider]
    def __init__(self, prefix: str = "JCL_SYS_", fallback: Optional[SystemSymbolProvider] = None) -> None: ...
    def get_symbol(self, symbol_name: str) -> Optional[str]: ...

def get_default_provider() -> SystemSymbolProvider: ...
def set_default_provider(provider: Optional[SystemSymbolProvider]) -> None: ...

# The default provider as set, None before first use.
_default_provider: Optional[SystemSymbolProvider]
