from typing import Any, Iterable, Iterator, List, MutableMapping, MutableSequence, Optional, Tuple, Union

ParamValue = Union[str, List[str]]

class Statement:
    type: str
    name: Optional[str]
    parameters: MutableMapping[str, ParamValue]
    line_number: int
    warnings: MutableSequence[str]
    def __init__(self, *, type: str = "", name: Optional[str] = None, parameters: Any = None,
                 line_number: int = 0, warnings: Any = None) -> None: ...

class OutputStatement:
    name: Optional[str]
    parameters: MutableMapping[str, ParamValue]
    line_number: int
    def __init__(self, *, name: Optional[str] = None, parameters: Any = None, line_number: int = 0) -> None: ...
    @classmethod
    def from_statement(cls, stmt: Statement) -> "OutputStatement": ...

class DDStatement:
    name: Optional[str]
    dataset_name: Optional[str]
    disposition: Optional[ParamValue]
    parameters: MutableMapping[str, ParamValue]
    line_number: int
    inline_data: Optional[str]
    output_refs: MutableSequence[OutputStatement]
    @property
    def has_inline_data(self) -> bool: ...
    def __init__(self, *, name: Optional[str] = None, dataset_name: Optional[str] = None,
                 disposition: Optional[ParamValue] = None, parameters: Any = None, line_number: int = 0,
                 inline_data: Optional[str] = None, output_refs: Any = None) -> None: ...
    def is_input(self) -> bool: ...
    def is_output(self) -> bool: ...

class Step:
    name: Optional[str]
    program: Optional[str]
    procedure: Optional[str]
    parameters: MutableMapping[str, ParamValue]
    line_number: int
    dd_statements: MutableSequence[DDStatement]
    dd_overrides: MutableMapping[str, DDStatement]
    def __init__(self, *, name: Optional[str] = None, program: Optional[str] = None,
                 procedure: Optional[str] = None, parameters: Any = None, line_number: int = 0,
                 dd_statements: Any = None, dd_overrides: Any = None) -> None: ...
    def add_dd(self, dd: DDStatement) -> None: ...
    def get_dd(self, name: Optional[str]) -> Optional[DDStatement]: ...

class ConditionalBlock:
    condition: str
    condition_ast: Any
    line_number: int
    then_steps: MutableSequence[Union[Step, "ConditionalBlock"]]
    else_steps: MutableSequence[Union[Step, "ConditionalBlock"]]
    def __init__(self, *, condition: str = "", condition_ast: Any = None, line_number: int = 0,
                 then_steps: Any = None, else_steps: Any = None) -> None: ...
    def add_then_step(self, item: Union[Step, "ConditionalBlock"]) -> None: ...
    def add_else_step(self, item: Union[Step, "ConditionalBlock"]) -> None: ...

class Procedure:
    name: Optional[str]
    parameters: MutableMapping[str, ParamValue]
    steps: MutableSequence[Union[Step, ConditionalBlock]]
    line_number: int
    is_external: bool
    def __init__(self, *, name: Optional[str] = None, parameters: Any = None, steps: Any = None,
                 line_number: int = 0, is_external: bool = False) -> None: ...

class Job:
    name: Optional[str]
    parameters: MutableMapping[str, ParamValue]
    accounting_info: Optional[str]
    line_number: int
    steps: MutableSequence[Union[Step, ConditionalBlock]]
    procedures: MutableSequence[Procedure]
    set_statements: MutableMapping[str, str]
    jcllib_order: MutableSequence[str]
    includes: MutableSequence[str]
    exported_symbols: Any
    joblib_dds: MutableSequence[DDStatement]
    output_statements: MutableSequence[OutputStatement]
    spool_controls: MutableSequence[str]
    jes_typed_statements: MutableSequence[Any]
    warnings: MutableSequence[str]
    unresolved_output_refs: MutableSequence[Tuple[str, str, int]]
    conditionals: MutableSequence[ConditionalBlock]
    _routine_library: Any
    def __init__(self, *, name: Optional[str] = None, parameters: Any = None,
                 accounting_info: Optional[str] = None, line_number: int = 0, steps: Any = None,
                 procedures: Any = None, set_statements: Any = None, jcllib_order: Any = None,
                 includes: Any = None, exported_symbols: Any = None, joblib_dds: Any = None,
                 output_statements: Any = None, spool_controls: Any = None, jes_typed_statements: Any = None,
                 warnings: Any = None, unresolved_output_refs: Any = None, conditionals: Any = None) -> None: ...
    def add_step(self, item: Union[Step, ConditionalBlock]) -> None: ...
    def add_procedure(self, proc: Procedure) -> None: ...
    def get_procedure(self, name: Optional[str]) -> Optional[Procedure]: ...
    def add_set(self, name: str, value: str) -> None: ...
    def add_conditional(self, block: ConditionalBlock) -> None: ...
    def get_dd_statements(self) -> List[DDStatement]: ...

def iter_execution_steps(items: Iterable[Any]) -> Iterator[Step]: ...
