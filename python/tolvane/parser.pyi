import os
from typing import Protocol, Union

from tolvane.model import Job

class _Readable(Protocol):
    def read(self) -> Union[str, bytes, bytearray]: ...

def parse_jcl(
    source: str | os.PathLike[str] | _Readable,
    strict_mode: bool = False,
    *,
    proc_base_path: str | os.PathLike[str] | None = None,
    enable_external_procs: bool = True,
    include_builtin_procs: bool = True,
) -> Job: ...
