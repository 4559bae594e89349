"""Read z/OS JCL into a job model and analyse it."""

__all__ = ["parse_jcl"]


def __getattr__(name):
    # Lazy, so that importing tolvane.errors alone loads nothing else.
    if name == "parse_jcl":
        from tolvane.parser import parse_jcl

        return parse_jcl
    raise AttributeError(f"module 'tolvane' has no attribute {name!r}")
