import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_RE_OPEN: re.Pattern[str]
_RE_USER: re.Pattern[str]
_RE_TRANSFER: re.Pattern[str]
_RE_MODE: re.Pattern[str]

class FTPProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
