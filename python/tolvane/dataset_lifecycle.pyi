from tolvane.errors import ValidationError
from tolvane.model import Job, _Pybind11Type

class DatasetEvent(metaclass=_Pybind11Type):
    __match_args__ = ("step_name", "dd_name", "action", "disp_status", "disp_normal", "disp_abnormal", "line_number")
    step_name: str
    dd_name: str
    action: str
    disp_status: str | None
    disp_normal: str | None
    disp_abnormal: str | None
    line_number: int
    def __init__(
        self,
        *,
        step_name: str,
        dd_name: str,
        action: str,
        disp_status: str | None = None,
        disp_normal: str | None = None,
        disp_abnormal: str | None = None,
        line_number: int = 0,
    ) -> None: ...

def _parse_disp_tokens(disposition: str | list[str] | None) -> tuple[str | None, str | None, str | None]: ...
def _action_from_disp(status: str) -> str: ...
def validate_dataset_lifecycle(job: Job) -> list[ValidationError]: ...
