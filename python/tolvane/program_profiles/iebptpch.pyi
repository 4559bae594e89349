import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_RE_MODE: re.Pattern[str]
_RE_MEMBER: re.Pattern[str]
_RE_TITLE: re.Pattern[str]
_RE_RECORD: re.Pattern[str]

class IEBPTPCHProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
