import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_RE_SORT_FIELDS: re.Pattern[str]
_RE_INCLUDE: re.Pattern[str]
_RE_OMIT: re.Pattern[str]
_RE_INREC: re.Pattern[str]
_RE_OUTREC: re.Pattern[str]
_RE_MERGE: re.Pattern[str]

class SortProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
