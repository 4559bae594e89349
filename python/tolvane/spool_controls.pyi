from typing import ClassVar, MutableMapping

from tolvane.model import _Pybind11Type

__all__ = [
    "JESControlStatement",
    "JobParmStatement",
    "RouteStatement",
    "XmitStatement",
    "SignonStatement",
    "MessageStatement",
    "NetacctStatement",
    "NotifyStatement",
    "PriorityStatement",
    "Jes3RouteXeqStatement",
    "parse_jes_control",
    "parse_jes3_route_xeq",
]

class JESControlStatement(metaclass=_Pybind11Type):
    __match_args__ = ("name", "raw", "line_number")
    name: str
    raw: str
    line_number: int
    type: str
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __init__(self, name: str, raw: str = "", line_number: int = 0) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class JobParmStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number", "parameters")
    parameters: MutableMapping[str, str]
    def __init__(
        self, name: str, raw: str = "", line_number: int = 0, parameters: MutableMapping[str, str] | None = None
    ) -> None: ...

class RouteStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number", "subcommand", "destination")
    subcommand: str | None
    destination: str | None
    def __init__(
        self,
        name: str,
        raw: str = "",
        line_number: int = 0,
        subcommand: str | None = None,
        destination: str | None = None,
    ) -> None: ...

class XmitStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number", "destination", "dlm", "inline_data")
    destination: str | None
    dlm: str | None
    inline_data: str | None
    def __init__(
        self,
        name: str,
        raw: str = "",
        line_number: int = 0,
        destination: str | None = None,
        dlm: str | None = None,
        inline_data: str | None = None,
    ) -> None: ...

class SignonStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number")

class MessageStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number", "text")
    text: str
    def __init__(self, name: str, raw: str = "", line_number: int = 0, text: str = "") -> None: ...

class NetacctStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number", "account")
    account: str | None
    def __init__(self, name: str, raw: str = "", line_number: int = 0, account: str | None = None) -> None: ...

class NotifyStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number", "destination")
    destination: str | None
    def __init__(self, name: str, raw: str = "", line_number: int = 0, destination: str | None = None) -> None: ...

class PriorityStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number", "value")
    value: int | None
    def __init__(self, name: str, raw: str = "", line_number: int = 0, value: int | None = None) -> None: ...

class Jes3RouteXeqStatement(JESControlStatement):
    __match_args__ = ("name", "raw", "line_number", "node")
    node: str | None
    def __init__(self, name: str, raw: str = "", line_number: int = 0, node: str | None = None) -> None: ...

def parse_jes_control(command: str, params: str, line_number: int = 0) -> JESControlStatement | None: ...
def parse_jes3_route_xeq(comment_line: str, line_number: int = 0) -> Jes3RouteXeqStatement | None: ...
def _split_keyword_params(params: str) -> dict[str, str]: ...
