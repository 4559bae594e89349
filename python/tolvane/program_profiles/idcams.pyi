import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.dataset_lifecycle import DatasetEvent as DatasetEvent
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_RE_DELETE: re.Pattern[str]
_RE_DEFINE: re.Pattern[str]
_RE_NAME_PARAM: re.Pattern[str]
_RE_REPRO: re.Pattern[str]
_RE_ALTER: re.Pattern[str]
_RE_LISTCAT: re.Pattern[str]

def _strip_quotes(s: str) -> str: ...

class IDCAMSProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
