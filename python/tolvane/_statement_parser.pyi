from tolvane.model import Statement

_STATEMENT_TYPES: frozenset[str]

def parse_statement(text: str, line_number: int = 0) -> Statement: ...
