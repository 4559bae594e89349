import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_COMMANDS: tuple[str, ...]
_RE_COMMAND: re.Pattern[str]
_RE_DATASET_INCLUDE: re.Pattern[str]

class ADRDSSUProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
