from typing import ClassVar

from tolvane.model import Step
from tolvane.dataset_lifecycle import DatasetEvent as DatasetEvent
from tolvane.dataset_lifecycle import _parse_disp_tokens as _parse_disp_tokens
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile

class IEBGENERProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...

class IEBCOPYProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...

class ICEGENERProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...

def _copy_utility_analysis(step: Step, program: str) -> ProgramAnalysis: ...
