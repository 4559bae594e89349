import os
from typing import IO, Union

from tolvane.model import Job

def parse_jcl(
    source: Union[str, os.PathLike[str], IO[str], IO[bytes]],
    strict_mode: bool = False,
    *,
    proc_base_path: Union[str, os.PathLike[str], None] = None,
    enable_external_procs: bool = True,
    include_builtin_procs: bool = True,
) -> Job: ...
