from typing import ClassVar, MutableMapping

__all__: list[str]

class JESControlStatement:
    name: str
    raw: str
    line_number: int
    type: str
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __init__(self, name: str, raw: str = "", line_number: int = 0) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class JobParmStatement(JESControlStatement):
    parameters: MutableMapping[str, str]
    def __init__(
        self, name: str, raw: str = "", line_number: int = 0, parameters: MutableMapping[str, str] | None = None
    ) -> None: ...

class RouteStatement(JESControlStatement):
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

class SignonStatement(JESControlStatement): ...

class MessageStatement(JESControlStatement):
    text: str
    def __init__(self, name: str, raw: str = "", line_number: int = 0, text: str = "") -> None: ...

class NetacctStatement(JESControlStatement):
    account: str | None
    def __init__(self, name: str, raw: str = "", line_number: int = 0, account: str | None = None) -> None: ...

class NotifyStatement(JESControlStatement):
    destination: str | None
    def __init__(self, name: str, raw: str = "", line_number: int = 0, destination: str | None = None) -> None: ...

class PriorityStatement(JESControlStatement):
    value: int | None
    def __init__(self, name: str, raw: str = "", line_number: int = 0, value: int | None = None) -> None: ...

class Jes3RouteXeqStatement(JESControlStatement):
    node: str | None
    def __init__(self, name: str, raw: str = "", line_number: int = 0, node: str | None = None) -> None: ...

def parse_jes_control(command: str, params: str, line_number: int = 0) -> JESControlStatement | None: ...
def parse_jes3_route_xeq(comment_line: str, line_number: int = 0) -> Jes3RouteXeqStatement | None: ...
def _split_keyword_params(params: str) -> dict[str, str]: ...
