from typing import ClassVar, Iterator, Mapping

from tolvane.model import _Pybind11Type

class StepResults(Mapping[str, tuple[int, bool]]):
    """Native mapping of upper-case step name to (rc, abended), read by evaluate without conversion."""

    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __init__(self, mapping: Mapping[str, tuple[int, bool]] | None = None) -> None: ...
    def __getitem__(self, key: str) -> tuple[int, bool]: ...
    def __setitem__(self, key: str, outcome: tuple[int, bool]) -> None: ...
    def __delitem__(self, key: str) -> None: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[str]: ...

class ConditionNode(metaclass=_Pybind11Type):
    kind: str
    step_name: str | None
    operator: str | None
    value: int | bool | str | None
    operand: ConditionNode | None
    left: ConditionNode | None
    right: ConditionNode | None
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __init__(
        self,
        *,
        kind: str = "",
        step_name: str | None = None,
        operator: str | None = None,
        value: int | bool | str | None = None,
        operand: ConditionNode | None = None,
        left: ConditionNode | None = None,
        right: ConditionNode | None = None,
    ) -> None: ...
    def evaluate(self, step_results: Mapping[str, tuple[int, bool]]) -> bool | None: ...
    def __eq__(self, other: object) -> bool: ...

def parse_condition(text: str) -> ConditionNode | None: ...
