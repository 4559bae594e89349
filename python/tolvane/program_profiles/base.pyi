from typing import ClassVar

from tolvane.dataset_lifecycle import DatasetEvent
from tolvane.model import Step, _Pybind11Type

class ProgramAnalysis(metaclass=_Pybind11Type):
    __match_args__ = ("program", "step_name", "summary", "dataset_events", "notes", "raw_control", "invoked_programs")
    program: str
    step_name: str
    summary: str
    dataset_events: list[DatasetEvent]
    notes: list[str]
    raw_control: str | None
    invoked_programs: list[str]
    def __init__(
        self,
        *,
        program: str,
        step_name: str = "",
        summary: str = "",
        dataset_events: list[DatasetEvent] = ...,
        notes: list[str] = ...,
        raw_control: str | None = None,
        invoked_programs: list[str] = ...,
    ) -> None: ...

class ProgramProfile(metaclass=_Pybind11Type):
    program_names: ClassVar[frozenset[str]]
    def __init__(self) -> None: ...
    def analyze(self, step: Step) -> ProgramAnalysis: ...

def _sysin_text(step: Step) -> str | None: ...
