import os

from tolvane.model import Job

def parse_jcl(
    source: str | os.PathLike[str],
    strict_mode: bool = False,
    *,
    proc_base_path: str | os.PathLike[str] | None = None,
    enable_external_procs: bool = True,
    include_builtin_procs: bool = True,
) -> Job: ...
