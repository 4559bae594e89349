"""Program profiles: what a step running a well-known program does.

``get_profile(program)`` gives a new profile for a program name and
``analyze_step(step)`` runs the profile of the step's program. The table of
profiles is built on first use by importing every profile module; a module
that fails to import raises, and two classes claiming one program name raise
``ValueError``.
"""

import importlib
import threading
from types import ModuleType
from typing import TYPE_CHECKING, Iterator, Optional

if TYPE_CHECKING:
    from tolvane.model import Step
    from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile

# The profile modules, each holding its profile classes.
_PROFILE_MODULES = (
    "adrdssu",
    "binder",
    "compilers",
    "dfsrrc00",
    "ftp",
    "icetool",
    "idcams",
    "iebdg",
    "iebgener",
    "iebptpch",
    "iebupdte",
    "iefbr14",
    "iehlist",
    "iehprogm",
    "ikjeft01",
    "irxjcl",
    "relational_runner",
    "sort",
)

_table: "Optional[dict[str, type[ProgramProfile]]]" = None
_table_lock = threading.Lock()


def _profile_classes(module: ModuleType) -> "Iterator[type[ProgramProfile]]":
    from tolvane.program_profiles.base import ProgramProfile

    for value in vars(module).values():
        if isinstance(value, type) and issubclass(value, ProgramProfile) and value is not ProgramProfile:
            if value.__module__ == module.__name__:
                yield value


def _build_table() -> "dict[str, type[ProgramProfile]]":
    table: "dict[str, type[ProgramProfile]]" = {}
    for name in _PROFILE_MODULES:
        module = importlib.import_module(f"{__name__}.{name}")
        for cls in _profile_classes(module):
            for program in cls.program_names:
                if program in table:
                    raise ValueError(
                        f"program {program!r} is claimed by both {table[program].__qualname__} and {cls.__qualname__}"
                    )
                table[program] = cls
    return table


def _profiles() -> "dict[str, type[ProgramProfile]]":
    global _table
    with _table_lock:
        if _table is None:
            _table = _build_table()
        return _table


def get_profile(program: Optional[str]) -> "Optional[ProgramProfile]":
    """A new instance of the profile claiming ``program``, or None."""
    if not program:
        return None
    cls = _profiles().get(program.strip().upper())
    return cls() if cls is not None else None


def analyze_step(step: "Step") -> "Optional[ProgramAnalysis]":
    """The analysis of the step by its program's profile, or None."""
    profile = get_profile(step.program)
    return profile.analyze(step) if profile is not None else None
