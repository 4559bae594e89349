import logging
import os

from tolvane._record_makers import _has_unresolved_symbol_ref as _has_unresolved_symbol_ref
from tolvane.errors import JCLStructureError as JCLStructureError
from tolvane.errors import JCLSyntaxError as JCLSyntaxError
from tolvane.model import Job as Job
from tolvane.model import Step as Step

logger: logging.Logger

def _extract_output_ref_names(value: object) -> list[str]: ...
def _resolve_output_refs(job: Job | None) -> None: ...
def load_external_procedures(
    job: Job,
    strict_mode: bool,
    proc_base_path: str | bytes | os.PathLike[str] | None,
    enable_external_procs: bool,
) -> None: ...
def resolve_set_symbols(job: Job) -> None: ...
def enforce_strict_dd_structure(content: str) -> None: ...
