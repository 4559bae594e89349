from typing import ClassVar

from tolvane.model import Step
from tolvane.dataset_lifecycle import DatasetEvent as DatasetEvent
from tolvane.dataset_lifecycle import _action_from_disp as _action_from_disp
from tolvane.dataset_lifecycle import _parse_disp_tokens as _parse_disp_tokens
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile

class IEFBR14Profile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
