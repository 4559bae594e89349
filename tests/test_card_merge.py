"""Continuation context, the continuation test and continuation merging."""

import logging
import re
from types import SimpleNamespace

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from tolvane import card_merge
from tolvane._statement_parser import _STATEMENT_TYPES
from tolvane.card_merge import ContinuationContext, ContinuationLineHandler

Ctx = ContinuationContext


@pytest.fixture
def handler():
    return ContinuationLineHandler()


# ---- module surface and records ---------------------------------------------


def test_module_names():
    assert card_merge.logger is logging.getLogger("tolvane.card_merge")
    assert not hasattr(card_merge, "__all__")
    assert ContinuationLineHandler.JCL_KEYWORDS == _STATEMENT_TYPES | {"GOTO", "SCHED"}
    assert "EXEC" in ContinuationLineHandler.JCL_KEYWORDS


@pytest.mark.parametrize(
    "name, text",
    [
        ("CONTINUATION_PATTERN", r"^//\s{2,14}(\S|$)"),
        ("ALT_CONTINUATION_PATTERN", r"^//\s+,"),
    ],
)
def test_patterns_are_python_patterns(name, text):
    pattern = getattr(ContinuationLineHandler, name)
    assert isinstance(pattern, re.Pattern)
    assert pattern.pattern == text
    assert pattern.flags == re.compile(text).flags
    # Class constants: every handler sees the very same object.
    assert getattr(ContinuationLineHandler(), name) is pattern


def test_context_record_construction_and_equality():
    assert Ctx() == Ctx(False, 0, 0, "", False)
    assert Ctx(True, 2, -1, "(", True) == Ctx(
        in_quotes=True, paren_depth=2, bracket_depth=-1, last_char="(", is_complete=True
    )
    record = Ctx()
    record.paren_depth = 3
    record.last_char = "X"
    assert record == Ctx(paren_depth=3, last_char="X")
    assert repr(Ctx(paren_depth=1, last_char="'")) == (
        "ContinuationContext(in_quotes=False, paren_depth=1, bracket_depth=0, last_char=\"'\", is_complete=False)"
    )
    with pytest.raises(TypeError):
        hash(Ctx())
    for field, value in [
        ("in_quotes", True),
        ("paren_depth", 1),
        ("bracket_depth", 1),
        ("last_char", "'"),
        ("is_complete", True),
    ]:
        assert Ctx(**{field: value}) != Ctx(), field


def test_handler_context_is_fresh_per_handler():
    first, second = ContinuationLineHandler(), ContinuationLineHandler()
    assert first.context == Ctx()
    first.context.paren_depth = 5
    assert first.context.paren_depth == 5
    assert second.context == Ctx()


# ---- the card patterns --------------------------------------------------------


@pytest.mark.parametrize(
    "line, continuation, alternative",
    [
        ("//  X", True, False),
        ("//" + " " * 14 + "X", True, False),
        ("//" + " " * 15 + "X", False, False),
        ("// X", False, False),
        ("//  ", True, False),
        ("//  \n", True, False),  # "$" before a final line feed
        ("//\t\u3000X", True, False),  # any Unicode blank
        ("//   ,DISP=SHR", True, True),
        ("// ,X", False, True),
        ("//,X", False, False),
        ("  //  X", False, False),  # a match, not a search
    ],
)
def test_card_patterns(line, continuation, alternative):
    assert bool(ContinuationLineHandler.CONTINUATION_PATTERN.match(line)) is continuation
    assert bool(ContinuationLineHandler.ALT_CONTINUATION_PATTERN.match(line)) is alternative


# ---- the continuation test ----------------------------------------------------

COMPLETE = "//DD1 DD UNIT=SYSDA"
COMMA = "//A DD DSN=X,"

# Cards over the characters that decide the patterns: ASCII, Unicode and
# information-separator blanks, a final line feed, commas and name letters.
CARD_TAILS = st.text(alphabet=" \t\u3000\u2028\x1c\x85\n,=XD*'(", max_size=20)


@settings(max_examples=400, deadline=None)
@given(tail=CARD_TAILS, prefix=st.sampled_from(["//", "  //", "/", ""]))
@example(tail=" " * 14 + "\n", prefix="//")
@example(tail=" " * 15 + "\n", prefix="//")
@example(tail="\x1c\x1dX", prefix="//")
def test_continuation_test_agrees_with_the_card_patterns(prefix, tail):
    # The continuation test decides on the two patterns without running
    # them; Python's own re over the same patterns is the reference.
    handler = ContinuationLineHandler()
    line = prefix + tail
    pattern = ContinuationLineHandler.CONTINUATION_PATTERN
    alternative = ContinuationLineHandler.ALT_CONTINUATION_PATTERN
    stripped = line.strip()
    if not stripped or stripped.startswith("//*"):
        closed = opened = False
    else:
        keyword = handler._get_first_keyword(line)
        by_keyword = bool(keyword) and keyword not in ContinuationLineHandler.JCL_KEYWORDS
        closed = bool(alternative.match(line)) or (bool(pattern.match(line)) and by_keyword)
        opened = (
            bool(alternative.match(line))
            or bool(pattern.match(line))
            or (stripped.startswith("//") and not handler._looks_like_new_statement(line))
        )
    assert handler.is_continuation_line(line, COMPLETE, Ctx()) is closed
    assert handler.is_continuation_line(line, COMMA, Ctx()) is opened




@pytest.mark.parametrize(
    "line, previous, ctx, expected",
    [
        # Blank and comment lines never continue.
        ("", COMMA, None, False),
        ("   ", COMMA, Ctx(paren_depth=1), False),
        ("//*", COMMA, None, False),
        ("   //* NOTE", COMMA, Ctx(in_quotes=True), False),
        # A leading comma after blanks continues whatever came before.
        ("//   ,DISP=SHR", "", None, True),
        ("// ,X", "", None, True),
        ("//,X", COMMA, None, False),
        # The keyword rule.
        ("//  DSN=A.B", COMPLETE, None, True),
        ("//   GOTO X", COMPLETE, None, False),
        ("//   exec PGM=X", COMPLETE, None, False),
        ("//   GOTO X", "//A IF X,", None, True),
        ("//  (A,B)", COMPLETE, None, False),
        ("//  ", COMPLETE, None, False),
        ("//  ", COMMA, None, True),
        ("//  ", "//A DD X", Ctx(paren_depth=1), True),
        # A filled name field starts a new statement.
        ("//STEP2 EXEC PGM=Y", COMMA, None, False),
        ("//S2 UNKNOWNOP FOO=BAR", COMMA, None, False),
        # One blank, or fifteen, after "//".
        ("// X=1", COMMA, None, True),
        ("// X=1", COMPLETE, None, False),
        ("//" + " " * 15 + "X=1", COMMA, None, True),
        ("//" + " " * 15 + "X=1", COMPLETE, None, False),
        # Blanks before "//": neither pattern; only the comma or an open context.
        ("   //   X", COMMA, None, True),
        ("   //   X", COMPLETE, None, False),
        ("   //   X", "//S1 EXEC PARM='A", None, True),
        ("//A", COMMA + "   ", None, False),
        ("PLAIN TEXT", COMMA, None, False),
        # Trailing blanks after the comma.
        ("// X=1", "//A DD DSN=X,   ", None, True),
        # A given context decides; previous_line is not scanned then.
        ("//   GOTO X", "", Ctx(paren_depth=1), True),
        ("//   GOTO X", "", Ctx(paren_depth=-1), False),
        ("//   GOTO X", "", Ctx(in_quotes=True), True),
        ("//   GOTO X", "//A DD (X", Ctx(), False),
        ("//   GOTO X", "//A DD (X", None, True),
        ("//   GOTO X", "//A DD 'X", None, True),
        ("//   GOTO X", "//A DD [X", None, False),
        # The comma rule still holds with a closed context.
        ("//   GOTO X", COMMA, Ctx(), True),
    ],
)
def test_is_continuation_line(handler, line, previous, ctx, expected):
    assert handler.is_continuation_line(line, previous, ctx) is expected


def test_is_continuation_line_defaults_and_keywords(handler):
    assert handler.is_continuation_line("//   ,X") is True
    assert handler.is_continuation_line("//  DSN=A") is True
    assert handler.is_continuation_line("//  DD A") is False
    assert handler.is_continuation_line(line="//  GOTO", previous_line=COMMA, ctx=None) is True


def test_continuation_test_has_no_side_effects(handler):
    ctx = Ctx(paren_depth=1, last_char="(")
    handler.is_continuation_line("//  X", "//A DD (B", ctx=ctx)
    assert ctx == Ctx(paren_depth=1, last_char="(")
    assert handler.context == Ctx()


@pytest.mark.parametrize(
    "previous, expected",
    [
        ("", False),
        ("//A DD X,", True),
        ("//A DD DSN=X,   ", True),
        ("//A DD DSN=X,\u3000\t", True),
        ("//A DD X, COMMENT", False),
        (",", True),
    ],
)
def test_has_implicit_continuation(handler, previous, expected):
    assert handler._has_implicit_continuation(previous) is expected


@pytest.mark.parametrize(
    "previous, expected",
    [
        ("", False),
        ("//A DD (X", True),
        ("//A DD (X)", False),
        ("//A DD X)", False),
        ("//A DD 'X", True),
        ("//A DD 'X''", True),
        ("//A DD [X", False),  # brackets are counted but decide nothing
        ("//A DD '('", False),
    ],
)
def test_has_unclosed_context(handler, previous, expected):
    assert handler._has_unclosed_context(previous) is expected


@pytest.mark.parametrize(
    "line, expected",
    [
        ("//  dsn=A.B", "DSN"),
        ("//   EXEC PGM=X", "EXEC"),
        ("//  (A,B)", ""),
        ("//  DCB(A)=X", "DCB"),
        ("//", ""),
        ("//    ", ""),
        ("XYgoto X", "GOTO"),  # the first two characters go, whatever they are
        ("é\u00e9  straße=1", "STRASSE"),  # full upper case, code points
        ("//\u3000\u3000word", "WORD"),
    ],
)
def test_get_first_keyword(handler, line, expected):
    assert handler._get_first_keyword(line) == expected


@pytest.mark.parametrize(
    "line, expected",
    [
        ("//S2 EXEC PGM=Y", True),
        ("//S2 UNKNOWNOP FOO=BAR", True),
        ("//,X", True),
        ("//", False),
        ("//  X", False),
        ("//\u3000X", False),
        ("  //S2 EXEC", False),
        ("/*S2", False),
    ],
)
def test_looks_like_new_statement(handler, line, expected):
    assert handler._looks_like_new_statement(line) is expected


# ---- the context scan ---------------------------------------------------------


@pytest.mark.parametrize(
    "line, start, expected",
    [
        ("", None, Ctx(is_complete=True)),
        ("'A''B'", None, Ctx(last_char="'", is_complete=True)),
        ("X=''", None, Ctx(last_char="=", is_complete=True)),
        ("\\'A", None, Ctx(last_char="A", is_complete=True)),
        ("(A,B", None, Ctx(paren_depth=1, last_char="B")),
        ("(A))", None, Ctx(paren_depth=-1, last_char=")")),
        ("[X", None, Ctx(bracket_depth=1, last_char="X")),
        ("X]]", None, Ctx(bracket_depth=-2, last_char="]")),
        ("'(['", None, Ctx(last_char="'", is_complete=True)),
        ("'A", None, Ctx(in_quotes=True, last_char="A")),
        ("A=\u00e9", None, Ctx(last_char="\u00e9", is_complete=True)),
        ("//* (COMMENT 'X", None, Ctx(in_quotes=True, paren_depth=1, last_char="X")),
        # Carried over from a starting context.
        ("ABC'", Ctx(in_quotes=True, last_char="A"), Ctx(last_char="'", is_complete=True)),
        ("'X", Ctx(last_char="\\"), Ctx(last_char="X", is_complete=True)),
        ("''", Ctx(last_char="Q"), Ctx(last_char="Q", is_complete=True)),
        (")", Ctx(paren_depth=2, bracket_depth=1, last_char="x"), Ctx(paren_depth=1, bracket_depth=1, last_char=")")),
        ("X", Ctx(is_complete=True, paren_depth=1), Ctx(paren_depth=1, last_char="X")),
        ("", Ctx(in_quotes=True, last_char="Z", is_complete=True), Ctx(in_quotes=True, last_char="Z")),
    ],
)
def test_analyze_line_context(handler, line, start, expected):
    assert handler._analyze_line_context(line, start) == expected


def test_scan_returns_a_new_record_and_keeps_the_start(handler):
    start = Ctx(in_quotes=True, paren_depth=1, last_char="(", is_complete=True)
    result = handler._analyze_line_context(line="A')", starting_ctx=start)
    assert result is not start
    assert start == Ctx(in_quotes=True, paren_depth=1, last_char="(", is_complete=True)
    assert result == Ctx(paren_depth=0, last_char=")", is_complete=True)


# ---- merging ------------------------------------------------------------------


@pytest.mark.parametrize(
    "lines, expected",
    [
        pytest.param([], [], id="empty"),
        pytest.param(["//A DD DSN=X,", "//   DISP=SHR"], [("//A DD DSN=X,DISP=SHR", 1)], id="comma"),
        pytest.param(["//A DD DSN=X", "//   ,DISP=SHR"], [("//A DD DSN=X,DISP=SHR", 1)], id="leading_comma"),
        pytest.param(["//A DD DSN=X,", "//   ,DISP=SHR"], [("//A DD DSN=X,DISP=SHR", 1)], id="both_commas"),
        pytest.param(
            ["//S1 EXEC PGM=P,PARM='A", "//             B'"], [("//S1 EXEC PGM=P,PARM='AB'", 1)], id="open_quote"
        ),
        pytest.param(
            ["//A DD X,", "//* NOTE", "//   Y"], [("//A DD X,Y", 1), ("//* NOTE", 2)], id="held_comment"
        ),
        pytest.param(
            ["//A DD X", "//* NOTE", "//B DD Y"],
            [("//A DD X", 1), ("//* NOTE", 2), ("//B DD Y", 3)],
            id="comment_ends_complete_statement",
        ),
        pytest.param(
            ["//A DD X,", "//* NOTE", "//B DD Y"],
            [("//A DD X,", 1), ("//* NOTE", 2), ("//B DD Y", 3)],
            id="held_comment_then_new_statement",
        ),
        pytest.param(
            ["//A DD X,", "", "//   Y"], [("//A DD X,", 1), ("", 2), ("//   Y", 3)], id="blank_line_ends_pending"
        ),
        pytest.param(
            ["//IN DD *", "DATA,", "/*"], [("//IN DD *", 1), ("DATA,", 2), ("/*", 3)], id="instream_data"
        ),
        pytest.param(["//A DD X   ", "TEXT   "], [("//A DD X", 1), ("TEXT   ", 2)], id="trailing_blanks"),
        pytest.param(["//A DD X,", "//   Y   "], [("//A DD X,Y   ", 1)], id="last_card_keeps_blanks"),
        pytest.param(["//A DD X,", "   //  Y"], [("//A DD X,//  Y", 1)], id="indented_card_whole"),
        pytest.param(["//A DD X,", "//  ,"], [("//A DD X,", 1)], id="comma_only_card"),
        # After a complete statement a comma alone opens nothing: the card is passed over.
        pytest.param(["//A DD X", "//  ,"], [("//A DD X", 1)], id="comma_only_card_after_complete_statement"),
        # A blank after the leading comma ends the card's operand field.
        pytest.param(["//A DD X,", "//  ,  ,Y"], [("//A DD X,", 1)], id="blank_after_leading_comma"),
        pytest.param(
            ["//A DD (X,", "//* ONE", "//  Y)", "//* TWO"],
            [("//A DD (X,Y)", 1), ("//* ONE", 2), ("//* TWO", 4)],
            id="comment_after_closed_statement_passes",
        ),
        pytest.param(
            ["//A DD X,", "//* ONE", "  //* TWO", "//   Y"],
            [("//A DD X,Y", 1), ("//* ONE", 2), ("  //* TWO", 3)],
            id="held_comments_in_order",
        ),
        pytest.param(["//A DD X,", "//* NOTE"], [("//A DD X,", 1), ("//* NOTE", 2)], id="ends_inside_pending"),
        pytest.param(
            ["//A DD 'X", "//B DD Y"], [("//A DD 'X", 1), ("//B DD Y", 2)], id="name_field_ends_open_quote"
        ),
        pytest.param(["//A DD 'X", "//  B C'"], [("//A DD 'XB C'", 1)], id="open_quote_takes_card"),
        pytest.param(
            ["//A DD X", "//  DSN=A.B", "//  GOTO Z"],
            [("//A DD X,DSN=A.B", 1), ("//  GOTO Z", 3)],
            id="keyword_rule_then_keyword",
        ),
        # A card taken by the keyword rule never fuses two operands.
        pytest.param(["//DD1 DD UNIT=SYSDA", "//  DSN=A.B"], [("//DD1 DD UNIT=SYSDA,DSN=A.B", 1)], id="keyword_rule_comma"),
        pytest.param(
            ["//CHK IF RC = 0", "//   & STEP2.RC = 4 THEN"],
            [("//CHK IF RC = 0 & STEP2.RC = 4 THEN", 1)],
            id="keyword_rule_blank_in_if",
        ),
        pytest.param(
            ["  //A DD X,", "//  Y", "/*JOBPARM X", "//*"],
            [("  //A DD X,", 1), ("//  Y", 2), ("/*JOBPARM X", 3), ("//*", 4)],
            id="pass_through_lines",
        ),
        pytest.param(
            ["//A DD X,", "//   Y,", "//B DD Z"], [("//A DD X,Y,", 1), ("//B DD Z", 3)], id="name_field_stops"
        ),
        # An IF condition goes on while THEN has not come, whatever the blanks.
        pytest.param(
            ["//X IF RC EQ 4 |", "//   (ABENDCC = U04089) THEN"],
            [("//X IF RC EQ 4 | (ABENDCC = U04089) THEN", 1)],
            id="if_condition_card_opens_with_parenthesis",
        ),
        pytest.param(
            ["// IF RC = 4", "// & RC = 8", "//   | RUN THEN"],
            [("// IF RC = 4 & RC = 8 | RUN THEN", 1)],
            id="if_condition_cards_open_with_operators",
        ),
        pytest.param(
            ["// IF RC = 4 THEN", "//   (X)"], [("// IF RC = 4 THEN", 1), ("//   (X)", 2)], id="if_complete_at_then"
        ),
        pytest.param(
            ["// IF A\u00e9\u00e9 &", "//   (RC = 8) THEN"],
            [("// IF A\u00e9\u00e9 & (RC = 8) THEN", 1)],
            id="if_condition_with_accents",
        ),
        pytest.param(
            ["// IF (RC = 4", "//    | RC = 8) THEN", "// ENDIF"],
            [("// IF (RC = 4| RC = 8) THEN", 1), ("// ENDIF", 3)],
            id="if_keyword_card_ends_it",
        ),
        # A comment after an operand field that ends with a comma: the next
        # card continues the operands, and the comment is dropped.
        pytest.param(
            ["//S1 EXEC PGM=X,  COMMENT", "//   PARM='A'"], [("//S1 EXEC PGM=X,PARM='A'", 1)], id="comment_after_comma"
        ),
        pytest.param(
            ["//D1 DD DSN=A.B,  FIRST FILE", "//   DISP=SHR,   SECOND, WITH COMMA", "//   UNIT=SYSDA"],
            [("//D1 DD DSN=A.B,DISP=SHR,UNIT=SYSDA", 1)],
            id="comments_after_commas_on_two_cards",
        ),
        pytest.param(
            ["//D1 DD DSN='A B',  NOTE", "//   DISP=SHR"], [("//D1 DD DSN='A B',DISP=SHR", 1)], id="blank_in_quotes"
        ),
        pytest.param(
            ["//S1 EXEC PGM=X,  COMMENT", "//S2 EXEC PGM=Y"],
            [("//S1 EXEC PGM=X,  COMMENT", 1), ("//S2 EXEC PGM=Y", 2)],
            id="comment_after_comma_then_new_statement",
        ),
    ],
)
def test_merge_continuation_lines(handler, lines, expected):
    assert handler.merge_continuation_lines(lines) == expected


# A card whose operand field is a comma alone, after a complete statement,
# is passed over: the card after it is judged as after the statement itself,
# so a concatenated DD statement stays a statement of its own. Inside a
# pending statement such a card adds nothing and the statement goes on.
@pytest.mark.parametrize(
    "lines, expected",
    [
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//     , C", "//     DD DSN=C.D,DISP=SHR",
                      "//D3 DD DSN=E.F,DISP=SHR"],
                     [("//D1 DD DSN=A.B,DISP=SHR", 1), ("//     DD DSN=C.D,DISP=SHR", 3),
                      ("//D3 DD DSN=E.F,DISP=SHR", 4)], id="comment_after_comma_then_concatenation"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//     ,", "//     DD DSN=C.D,DISP=SHR"],
                     [("//D1 DD DSN=A.B,DISP=SHR", 1), ("//     DD DSN=C.D,DISP=SHR", 3)], id="comma_alone"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//     , C", "//   ,", "//     DD DSN=C.D"],
                     [("//D1 DD DSN=A.B,DISP=SHR", 1), ("//     DD DSN=C.D", 4)], id="two_cards"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR   FIRST", "//     , C", "//     DD DSN=C.D"],
                     [("//D1 DD DSN=A.B,DISP=SHR   FIRST", 1), ("//     DD DSN=C.D", 3)],
                     id="after_a_comment"),
        pytest.param(["//S1 EXEC PGM=A", "//     , C", "//     EXEC PGM=B"],
                     [("//S1 EXEC PGM=A", 1), ("//     EXEC PGM=B", 3)], id="before_a_nameless_exec"),
        # The card after it is read on its own, a card the keyword rule would join too.
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//     ,", "//     DISP=OLD"],
                     [("//D1 DD DSN=A.B,DISP=SHR", 1), ("//     DISP=OLD", 3)], id="before_a_keyword_card"),
        pytest.param(["//J JOB 1", "//  ,", "//  MSGCLASS=X"],
                     [("//J JOB 1", 1), ("//  MSGCLASS=X", 3)], id="after_a_job_card"),
        # Where a statement would begin, after in-stream data, a comment or a JES2 statement.
        pytest.param(["//SYSIN DD *", " DATA1", "//     ,", "//     DD DSN=A.B,DISP=SHR"],
                     [("//SYSIN DD *", 1), (" DATA1", 2), ("//     DD DSN=A.B,DISP=SHR", 4)], id="after_instream_data"),
        pytest.param(["//D1 DD DSN=A.B,DISP=SHR", "//* NOTE", "//     , C", "//     DD DSN=C.D"],
                     [("//D1 DD DSN=A.B,DISP=SHR", 1), ("//* NOTE", 2), ("//     DD DSN=C.D", 4)],
                     id="after_a_comment_card"),
        pytest.param(["/*JOBPARM LINES=10", "//     ,", "//     DD DSN=C.D"],
                     [("/*JOBPARM LINES=10", 1), ("//     DD DSN=C.D", 3)], id="after_a_jes2_statement"),
    ],
)
def test_merge_passes_over_a_lone_comma_after_a_complete_statement(handler, lines, expected):
    assert handler.merge_continuation_lines(lines) == expected


# Continuations that stay as they are: operands after a leading comma, and a
# comma alone inside a statement still waiting for its next card.
@pytest.mark.parametrize(
    "lines, expected",
    [
        pytest.param(["//D1 DD DSN=A.B", "//     ,DISP=SHR", "//     DD DSN=C.D"],
                     [("//D1 DD DSN=A.B,DISP=SHR", 1), ("//     DD DSN=C.D", 3)], id="leading_comma_with_operands"),
        pytest.param(["//D1 DD DSN=A.B,", "//     , C", "//     DISP=SHR", "//     DD DSN=C.D"],
                     [("//D1 DD DSN=A.B,DISP=SHR", 1), ("//     DD DSN=C.D", 4)], id="after_trailing_comma"),
        pytest.param(["//D1 DD DCB=(RECFM=FB", "//     ,", "//     LRECL=80)", "//     DD DSN=C.D"],
                     [("//D1 DD DCB=(RECFM=FB,LRECL=80)", 1), ("//     DD DSN=C.D", 4)], id="in_parentheses"),
        pytest.param(["//DD000002 DD  DISP=OLD,UNIT=AFF=DD000001,",
                      "//             DSN='ARTICHOKE ROOTS',VOL=(PRIVATE,", "//             ,1,,REF=*.DD000001)",
                      "//DD000003 DD  PATH='/temp/goulash'"],
                     [("//DD000002 DD  DISP=OLD,UNIT=AFF=DD000001,DSN='ARTICHOKE ROOTS',"
                       "VOL=(PRIVATE,1,,REF=*.DD000001)", 1), ("//DD000003 DD  PATH='/temp/goulash'", 4)],
                     id="leading_comma_in_parentheses"),
        pytest.param(["//D1 DD DSN=A.B,", "//     ,", "//     DISP=OLD", "//     DD DSN=C.D"],
                     [("//D1 DD DSN=A.B,DISP=OLD", 1), ("//     DD DSN=C.D", 4)], id="after_trailing_comma_then_keyword"),
        pytest.param(["//J JOB 1,", "//  ,", "//  MSGCLASS=X"], [("//J JOB 1,MSGCLASS=X", 1)],
                     id="job_after_trailing_comma"),
    ],
)
def test_merge_keeps_valid_comma_continuations(handler, lines, expected):
    assert handler.merge_continuation_lines(lines) == expected


def mark_72(card, mark="X"):
    """The card padded with blanks to column 71, with `mark` in column 72."""
    return card.ljust(71) + mark


# The operand field of each card ends at its first blank outside apostrophes,
# inside parentheses too: a comment or a column-72 mark after it is no
# operand text, and a comment decides nothing about continuation.
@pytest.mark.parametrize(
    "lines, expected",
    [
        pytest.param(["//S1 EXEC PGM=A,COND=((0,NE,S0),   FIRST TEST", "//             (4,LT,S0))"],
                     [("//S1 EXEC PGM=A,COND=((0,NE,S0),(4,LT,S0))", 1)], id="comment_in_parentheses"),
        pytest.param([mark_72("//S1 EXEC PGM=A,COND=((0,NE,S0),"), "//             (4,LT,S0))"],
                     [("//S1 EXEC PGM=A,COND=((0,NE,S0),(4,LT,S0))", 1)], id="mark_72_in_parentheses"),
        pytest.param(["//S12 EXEC PGM=IEFBR14,PARM=(A,              PARM 1", "//  B,          PARM 2",
                      "//        G)           PARM 7"],
                     [("//S12 EXEC PGM=IEFBR14,PARM=(A,B,G)           PARM 7", 1)], id="comment_on_every_card"),
        pytest.param(["//D1 DD DCB=(RECFM=FB,  IT'S (FB", "//   LRECL=80)", "//D2 DD X"],
                     [("//D1 DD DCB=(RECFM=FB,LRECL=80)", 1), ("//D2 DD X", 3)], id="comment_quote_and_parenthesis"),
        pytest.param(["//DD14 DD AMP=('AMORG', AMORG", "// 'ACCBIAS=SYSTEM', ACCBIAS", "// 'RECFM=VB') RECFM"],
                     [("//DD14 DD AMP=('AMORG','ACCBIAS=SYSTEM','RECFM=VB') RECFM", 1)], id="quoted_items"),
        pytest.param(["//DD1 DD  VOL=(, VOL=REF", "//             , VOL=REF", "//             1, VOL=REF",
                      "//             REF=*.DD) VOL=REF"],
                     [("//DD1 DD  VOL=(,1,REF=*.DD) VOL=REF", 1)], id="comment_after_leading_comma"),
        pytest.param(["//S1 EXEC PGM=P,PARM=('A B,  C',  NOTE (1", "//   X)"],
                     [("//S1 EXEC PGM=P,PARM=('A B,  C',X)", 1)], id="blanks_in_apostrophes_stay"),
        pytest.param(["//LIB DD DSN=A.B,DISP=SHR     FIRST LIBRARY,", "//    DD DSN=C.D,DISP=SHR"],
                     [("//LIB DD DSN=A.B,DISP=SHR     FIRST LIBRARY,", 1), ("//    DD DSN=C.D,DISP=SHR", 2)],
                     id="comment_ends_with_comma"),
        pytest.param(["//STEPLIB DD DSN=B.RDMGMT,DISP=SHR      DND,FCD,ISAM,", "//*           OCD,OCE,OCI,PBD",
                      "//         DD DSN=B.RFUNCT,DISP=SHR      IMB,LED"],
                     [("//STEPLIB DD DSN=B.RDMGMT,DISP=SHR      DND,FCD,ISAM,", 1), ("//*           OCD,OCE,OCI,PBD", 2),
                      ("//         DD DSN=B.RFUNCT,DISP=SHR      IMB,LED", 3)],
                     id="comment_with_comma_then_comment_card"),
        pytest.param(["//A DD X,  IT'S", "//   Y", "//   DD Z"], [("//A DD X,Y", 1), ("//   DD Z", 3)],
                     id="comment_apostrophe_after_comma"),
        pytest.param(["//D1 DD DSN=A.B   DON'T CHANGE", "//   DD DSN=C.D"],
                     [("//D1 DD DSN=A.B   DON'T CHANGE", 1), ("//   DD DSN=C.D", 2)], id="comment_opens_apostrophe"),
        pytest.param(["//D1 DD DSN=A.B   (SEE NOTE", "//   DD DSN=C.D"],
                     [("//D1 DD DSN=A.B   (SEE NOTE", 1), ("//   DD DSN=C.D", 2)], id="comment_opens_parenthesis"),
        # A statement of no known type keeps blanks in its parentheses.
        pytest.param(["// AFTER NAME=J1,WHEN=(RC EQ 4)   NOTE,", "//    DD DSN=C.D"],
                     [("// AFTER NAME=J1,WHEN=(RC EQ 4)   NOTE,", 1), ("//    DD DSN=C.D", 2)],
                     id="unknown_statement_with_blank_in_parentheses"),
    ],
)
def test_merge_ends_operands_at_first_blank(handler, lines, expected):
    assert handler.merge_continuation_lines(lines) == expected


# A card whose operand field is complete and that has a non-blank in column
# 72 goes on with its comment: the next card, "//", a blank and text, is
# comment, joined to the statement without adding to its text.
@pytest.mark.parametrize(
    "lines, expected",
    [
        pytest.param([mark_72("//S1 EXEC PGM=A      COMMENT THAT RUNS"), "// AND ENDS HERE", "//S2 EXEC PGM=B"],
                     [(mark_72("//S1 EXEC PGM=A      COMMENT THAT RUNS"), 1), ("//S2 EXEC PGM=B", 3)],
                     id="one_card"),
        pytest.param([mark_72("//MYDD DD SYSOUT=* This is a multi-line comment", "*"),
                      mark_72("// indicated with an asterisk in column 72 and then adding", "*"),
                      "// another line with another asterisk", "//* Standard comment", "// IF RC = 0 THEN"],
                     [(mark_72("//MYDD DD SYSOUT=* This is a multi-line comment", "*"), 1),
                      ("//* Standard comment", 4), ("// IF RC = 0 THEN", 5)],
                     id="chain_of_marks"),
        pytest.param([mark_72("//DD01     DD  DISP=SHR,DSN=&DSN WITH A CONTINUED COMMENT EXTENDING OUT", "1"),
                      "// FAR BEYOND WHERE SANITY WOULD ALLOW.  BUT THERE IT IS", "//DD02 DD DUMMY"],
                     [(mark_72("//DD01     DD  DISP=SHR,DSN=&DSN WITH A CONTINUED COMMENT EXTENDING OUT", "1"), 1),
                      ("//DD02 DD DUMMY", 3)],
                     id="digit_mark"),
        pytest.param([mark_72("//S1 EXEC PGM=A,PARM='X'   ONE"), "// TWO, SET X=1"],
                     [(mark_72("//S1 EXEC PGM=A,PARM='X'   ONE"), 1)], id="comment_card_with_keyword_and_comma"),
        pytest.param([mark_72("//S1 EXEC PGM=A   NOTE"), "//   DSN=A.B", "//S2 EXEC PGM=B"],
                     [(mark_72("//S1 EXEC PGM=A   NOTE"), 1), ("//S2 EXEC PGM=B", 3)], id="comment_card_not_operands"),
    ],
)
def test_merge_comment_continued_through_column_72(handler, lines, expected):
    assert handler.merge_continuation_lines(lines) == expected


def test_merge_result_types(handler):
    result = handler.merge_continuation_lines(("//A DD X,", "//  Y", "TEXT"))
    assert isinstance(result, list)
    assert all(type(pair) is tuple and type(pair[0]) is str and type(pair[1]) is int for pair in result)


@pytest.mark.parametrize(
    "lines, messages",
    [
        (["//A DD X,", "//* NOTE", "//   Y"], ["merged 1 continuation line(s) into statement at line 1"]),
        (["//A DD X,", "//* NOTE", "//B DD Y"], []),
        # A comma alone after a complete statement is no continuation line.
        (["//A DD X,", "//  Y", "//  ,", "//  Z=1"], ["merged 1 continuation line(s) into statement at line 1"]),
        (["//J JOB 1", "//  ,", "//  MSGCLASS=X"], []),
        (
            ["//J JOB", "//A DD X,", "//  Y,", "//  Z", "//B DD Q,", "//  R"],
            [
                "merged 2 continuation line(s) into statement at line 2",
                "merged 1 continuation line(s) into statement at line 5",
            ],
        ),
    ],
)
def test_merge_debug_line(handler, caplog, lines, messages):
    with caplog.at_level(logging.DEBUG, logger="tolvane.card_merge"):
        handler.merge_continuation_lines(lines)
    records = [r for r in caplog.records if r.name == "tolvane.card_merge"]
    assert [r.getMessage() for r in records] == messages
    assert all(r.levelno == logging.DEBUG for r in records)


def test_merge_logs_nothing_above_debug(handler, caplog):
    with caplog.at_level(logging.INFO, logger="tolvane.card_merge"):
        handler.merge_continuation_lines(["//A DD X,", "//  Y"])
    assert not [r for r in caplog.records if r.name == "tolvane.card_merge"]


def test_merge_leaves_input_and_handler_alone(handler):
    lines = ["//A DD X,   ", "//* NOTE", "//  ,Y  ", "DATA"]
    snapshot = list(lines)
    first = handler.merge_continuation_lines(lines)
    assert lines == snapshot
    assert handler.merge_continuation_lines(lines) == first
    assert handler.context == Ctx()


@pytest.mark.parametrize(
    "line, expected",
    [
        ("//   ,DISP=SHR", "DISP=SHR"),
        ("//  ,  ,X", ",X"),
        ("X=1", "X=1"),
        ("//  ,", ""),
        ("//   Y   ", "Y   "),
        ("   //  Y", "//  Y"),
        ("\u3000, X", "X"),
    ],
)
def test_extract_continuation_content(handler, line, expected):
    assert handler._extract_continuation_content(line) == expected


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda h: h.merge_continuation_lines(["//A DD X,", 5]), TypeError),
        (lambda h: h.is_continuation_line(None), TypeError),
        (lambda h: h._analyze_line_context(None), TypeError),
        (lambda h: h._get_first_keyword(12), TypeError),
        (lambda h: h.is_continuation_line("//  X", "//A", ctx="not a context"), AttributeError),
        (lambda h: h._analyze_line_context("X", starting_ctx=object()), AttributeError),
    ],
)
def test_wrong_arguments_raise(handler, call, error):
    with pytest.raises(error):
        call(handler)


def test_any_record_with_the_fields_serves_as_context(handler):
    ctx = SimpleNamespace(paren_depth=1, in_quotes=False)
    assert handler.is_continuation_line("//   GOTO X", "", ctx) is True
    start = SimpleNamespace(in_quotes=True, paren_depth=0, bracket_depth=2, last_char="\\")
    assert handler._analyze_line_context("'", start) == Ctx(in_quotes=True, bracket_depth=2, last_char="'")
