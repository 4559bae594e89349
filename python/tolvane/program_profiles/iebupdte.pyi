import re
from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile

_RE_CTL: re.Pattern[str]

class IEBUPDTEProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
