import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_OPERATORS: tuple[str, ...]
_RE_OPERATOR_LINE: re.Pattern[str]
_RE_FROM: re.Pattern[str]
_RE_TO: re.Pattern[str]

class ICETOOLProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...

def _toolin_text(step: Step) -> str: ...
