from typing import ClassVar

from tolvane.model import Step
from tolvane.program_profiles._invoked import collect_control_text as collect_control_text
from tolvane.program_profiles._invoked import invoked_and_sql_notes as invoked_and_sql_notes
from tolvane.program_profiles.base import ProgramAnalysis as ProgramAnalysis
from tolvane.program_profiles.base import ProgramProfile as ProgramProfile

class RelationalRunnerProfile(ProgramProfile):
    program_names: ClassVar[frozenset[str]]
    def __init__(self) -> None: ...
    def analyze(self, step: Step) -> ProgramAnalysis: ...
