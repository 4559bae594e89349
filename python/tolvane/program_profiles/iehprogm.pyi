import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.dataset_lifecycle import DatasetEvent as DatasetEvent
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_RE_SCRATCH: re.Pattern[str]
_RE_RENAME: re.Pattern[str]
_RE_CATLG: re.Pattern[str]
_RE_UNCATLG: re.Pattern[str]
_RE_BLDG: re.Pattern[str]
_RE_CONNECT: re.Pattern[str]

class IEHPROGMProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
