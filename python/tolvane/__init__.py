"""Read z/OS JCL into a job model and analyse it."""

from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from tolvane.parser import parse_jcl as parse_jcl

__all__ = ["parse_jcl"]


def __getattr__(name: str) -> Any:
    # Lazy, so that importing tolvane.errors alone loads nothing else.
    if name == "parse_jcl":
        from tolvane.parser import parse_jcl

        return parse_jcl
    raise AttributeError(f"module 'tolvane' has no attribute {name!r}")
