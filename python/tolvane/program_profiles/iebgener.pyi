from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile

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
