from typing import ClassVar, Iterable, Sequence

from tolvane.condition_parser import ConditionNode as ConditionNode
from tolvane.model import ConditionalBlock as ConditionalBlock
from tolvane.model import _Pybind11Type
from tolvane.model import Job
from tolvane.model import Step as Step
from tolvane.model import iter_execution_steps as iter_execution_steps

__all__ = ["DEFAULT_RC_DOMAIN", "FeasibilityReport", "compute_feasible_paths"]

DEFAULT_RC_DOMAIN: tuple[int, ...]

class FeasibilityReport(metaclass=_Pybind11Type):
    unreachable_steps: list[str]
    always_skipped: list[str]
    contradictory_conditions: list[tuple[str, str]]
    duplicate_if_branches: list[tuple[int, str]]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    __match_args__: ClassVar[tuple[str, ...]]
    def __init__(
        self,
        unreachable_steps: list[str] | None = None,
        always_skipped: list[str] | None = None,
        contradictory_conditions: list[tuple[str, str]] | None = None,
        duplicate_if_branches: list[tuple[int, str]] | None = None,
    ) -> None: ...
    def is_empty(self) -> bool: ...
    def __eq__(self, other: object) -> bool: ...

def compute_feasible_paths(
    job: Job, rc_domain: Iterable[int] = ..., include_abends: bool = True
) -> FeasibilityReport: ...
def _collect_predecessors(job: Job) -> list[str]: ...
def _collect_referenced_steps(ast: ConditionNode | None) -> set[str]: ...
def _evaluate_over_domain(
    ast: ConditionNode,
    predecessors: Sequence[str],
    rc_domain: Iterable[int],
    abend_values: Iterable[bool] = (False,),
) -> tuple[bool, bool, bool]: ...
