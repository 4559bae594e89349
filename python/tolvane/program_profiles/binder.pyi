import re
from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile

_RE_INCLUDE: re.Pattern[str]
_RE_ENTRY: re.Pattern[str]
_RE_NAME: re.Pattern[str]
_RE_LIBRARY: re.Pattern[str]
_RE_ALIAS: re.Pattern[str]

def _control_text(step: Step) -> str: ...

class BinderProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
