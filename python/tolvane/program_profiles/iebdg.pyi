import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_RE_DSD: re.Pattern[str]
_RE_FD: re.Pattern[str]
_RE_CREATE: re.Pattern[str]

class IEBDGProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
