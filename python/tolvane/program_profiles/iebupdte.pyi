import re as re
from typing import ClassVar

from tolvane.model import Step
from tolvane.dataset_lifecycle import DatasetEvent as DatasetEvent
from tolvane.dataset_lifecycle import _parse_disp_tokens as _parse_disp_tokens
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile
from tolvane.program_profiles.base import _sysin_text as _sysin_text

_RE_CTL: re.Pattern[str]

class IEBUPDTEProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def analyze(self, step: Step) -> ProgramAnalysis: ...
