from tolvane.routine_library import DictProcedureLoader as DictProcedureLoader
from tolvane.routine_library import ProcedureLoader as ProcedureLoader

BUILTIN_UTILITY_PROCS: dict[str, str]

_IMSBATCH: str
_DLIBATCH: str
_DBBBATCH: str
_MPR_BODY: str
_IMSMSG: str
_DFSMPR: str
_DSNUPROC: str
_DSNHICOB: str
_IGYWCL: str
_IGYWCLG: str
_COBUCL: str

def create_builtin_routine_library() -> ProcedureLoader: ...
