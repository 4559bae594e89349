"""The batch FTP profile."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tolvane.program_profiles as registry
from tolvane.model import DDStatement, Step
from tolvane.parser import parse_jcl
from tolvane.program_profiles import ftp
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile
from tolvane.program_profiles.ftp import FTPProfile

MASK = "********"


def analyze(text=None, name="XFER", program="FTP"):
    dds = [] if text is None else [DDStatement(name="SYSIN", inline_data=text)]
    return FTPProfile().analyze(Step(name=name, program=program, dd_statements=dds))


def test_profile_class_and_registry(monkeypatch):
    assert issubclass(FTPProfile, ProgramProfile)
    assert FTPProfile.program_names == frozenset({"FTP"})
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("ftp",))
    monkeypatch.setattr(registry, "_table", None)
    assert isinstance(registry.get_profile("ftp"), FTPProfile)


@pytest.mark.parametrize("text", [None, ""])
def test_no_sysin_text(text):
    assert analyze(text) == ProgramAnalysis(
        program="FTP",
        step_name="XFER",
        summary="FTP with no recognised SYSIN subcommands",
        dataset_events=[],
        notes=[],
        raw_control=None,
    )


def test_full_session():
    text = "open ftp.example.com 21\nUSER batch secret\nPUT 'PROD.DAILY.EXTRACT' extract.txt\nput a.b c\nBINARY\nQUIT"
    result = analyze(text)
    assert result.notes == [
        "OPEN ftp.example.com",
        "USER batch",
        "PUT 'PROD.DAILY.EXTRACT'",
        "PUT a.b",
        "BINARY",
    ]
    assert result.summary == "FTP: 5 subcommand(s)"
    assert result.raw_control == (
        "open ftp.example.com 21\nUSER batch ********\nPUT 'PROD.DAILY.EXTRACT' extract.txt\nput a.b c\nBINARY\nQUIT"
    )
    assert result.invoked_programs == []


@pytest.mark.parametrize(
    ("text", "notes"),
    [
        ("mget *.csv", ["MGET *.csv"]),
        ("Get remote local\nmPut x*", ["GET remote", "MPUT x*"]),
        ("binary", ["BINARY"]),
        ("ASCII2", []),  # no boundary after the mode word
        ("ascii_x\nAscii", ["ASCII"]),
        ("QUIT\nCD /tmp\nLCD 'A.B'", []),
        ("  CD x OPEN host", []),  # not the first word of its line
        ("BINARY\nOPEN h\nuser u p", ["OPEN h", "USER u", "BINARY"]),  # grouped, not in text order
        ("OPEN h1\nOPEN h2\nUSER u1\nUSER u2\nASCII\nBINARY", ["OPEN h1", "USER u1", "ASCII"]),  # first only
        ("PUT a\nPUT a\nGET b", ["PUT a", "PUT a", "GET b"]),  # every transfer, repeats included
        ("\t open\thost.x", ["OPEN host.x"]),
        # an operand on the next line, whose own subcommand is then consumed
        ("PUT\nGET x y", ["PUT GET"]),
        ("OPEN\n\n  remote.host", ["OPEN remote.host"]),
        ("PUTX a\nGETS b", []),
    ],
)
def test_subcommand_notes(text, notes):
    result = analyze(text)
    assert result.notes == notes
    assert result.summary == (
        f"FTP: {len(notes)} subcommand(s)" if notes else "FTP with no recognised SYSIN subcommands"
    )


@pytest.mark.parametrize(
    ("text", "masked"),
    [
        ("ASCII\nPUT a b", "ASCII\nPUT a b"),  # no login: as read
        ("OPEN h\nPUT a b", f"OPEN h\nPUT {MASK}"),  # the line after OPEN is read as the login
        ("USER u pw", f"USER u {MASK}"),
        ("USER u   pw  more  ", f"USER u {MASK}"),
        ("USER u\npassword\nPUT a", f"USER u\n{MASK}\nPUT a"),
        ("USER u  \n\n   \nPUT a b\nQUIT", f"USER u  \n\n   \n{MASK}\nQUIT"),
        ("USER u\n\n  ", "USER u\n\n  "),  # no later line holds anything
        ("USER a p1\nUSER b p2", f"USER a {MASK}\nUSER b {MASK}"),  # every USER line is masked
        ("USER a\nUSER b p2", f"USER a\n{MASK}"),  # whole replacement wins over the cut
        ("USER a\nUSER b\nsecret", f"USER a\n{MASK}\n{MASK}"),
        ("USER\nbob pw", f"USER\nbob {MASK}"),  # the user id's own line is cut
        ("  user\tMe\tpw\n", f"  user\tMe {MASK}\n"),
        ("X USER u pw", f"X {MASK}"),  # a first line that is no host may be a login
    ],
)
def test_password_masking(text, masked):
    assert analyze(text).raw_control == masked


@pytest.mark.parametrize(
    ("text", "parm", "masked"),
    [
        ("open h\nuser1\npw\nput a b", None, f"open h\nuser1\n{MASK}\nput a b"),
        ("h\nuser1\npw\nascii", None, f"h\nuser1\n{MASK}\nascii"),
        (" h 21\n\n user1\n\n pw\n", "'(EXIT'", f" h 21\n\n user1\n\n{MASK}\n"),
        ("user1\npw\nput a b", "'h (EXIT'", f"user1\n{MASK}\nput a b"),
        ("user1 pw\nquit", "H", f"user1 {MASK}\nquit"),
        ("open h 21\nuser1 pw\nquit", None, f"open h 21\nuser1 {MASK}\nquit"),
        ("open\n h\n u\n pw", None, f"open\n h\n u\n{MASK}"),  # the host on the line after OPEN
        ("h\nu1\np1\nopen h2\nu2 p2", None, f"h\nu1\n{MASK}\nopen h2\nu2 {MASK}"),
        ("open h\nUSER u\npw", None, f"open h\nUSER u\n{MASK}"),  # the USER form keeps its own rule
        ("user1 pw\nquit", "'(EXIT'", f"user1 {MASK}\nquit"),  # host or login unclear: masked
    ],
)
def test_login_without_user_subcommand_is_masked(text, parm, masked):
    params = {} if parm is None else {"PARM": parm}
    step = Step(name="S", program="FTP", parameters=params, dd_statements=[DDStatement(name="SYSIN", inline_data=text)])
    result = FTPProfile().analyze(step)
    assert result.raw_control == masked
    assert result.notes == analyze(text).notes


@pytest.mark.parametrize(
    ("text", "masked"),
    [
        ("open h\nuser1 pw\nquote PASS pw2", f"open h\nuser1 {MASK}\nquote PASS {MASK}"),  # after a login
        ("open h\nquote USER id\nquote PASS pw", f"open h\nquote {MASK}\nquote PASS {MASK}"),
        ("open h\nu p\nPASS pw\nPASSIVE x", f"open h\nu {MASK}\nPASS {MASK}\nPASSIVE x"),  # raw
        ("open h\nu p\n  Quote\tpass  pw  x ", f"open h\nu {MASK}\n  Quote\tpass {MASK}"),
        ("open h\nu p\nACCT 1234\naccount 99", f"open h\nu {MASK}\nACCT {MASK}\naccount {MASK}"),
        ("open h\nu p\nquote acct a1", f"open h\nu {MASK}\nquote acct {MASK}"),
        ("open h\nu p\nquote PASS\n\npw\nquit", f"open h\nu {MASK}\nquote PASS\n\n{MASK}\nquit"),  # next line
    ],
)
def test_password_and_account_commands_are_masked(text, masked):
    assert analyze(text).raw_control == masked


def test_masking_does_not_touch_notes():
    result = analyze("USER u\nPUT secret.file x")
    assert result.raw_control == f"USER u\n{MASK}"
    assert result.notes == ["USER u", "PUT secret.file"]


SECRET_COMMAND = re.compile(r"^\s*(?:QUOTE\s+)?(PASS|ACCT|ACCOUNT)(?=\s|$)", re.IGNORECASE | re.MULTILINE)


def reference_mask(text):
    """The masking rules, written plainly over the lines of the text (no PARM)."""
    lines = text.split("\n")
    starts = [0]
    for line in lines[:-1]:
        starts.append(starts[-1] + len(line) + 1)
    whole, cut = set(), {}

    def line_of(offset):
        return max(i for i, s in enumerate(starts) if s <= offset)

    def filled_from(index):
        return [i for i in range(index, len(lines)) if lines[i].strip()]

    def first_word_end(line):
        return len(line) - len(line.lstrip()) + len(line.split()[0])

    for m in (*ftp._RE_USER.finditer(text), *SECRET_COMMAND.finditer(text)):
        index = line_of(m.start(1))
        rest_at = m.end(1) - starts[index]
        if lines[index][rest_at:].strip():
            cut.setdefault(index, rest_at)
            continue
        later = filled_from(index + 1)
        if later:
            whole.add(later[0])

    def login(index):
        filled = filled_from(index)
        if not filled or ftp._RE_USER.match(text, starts[filled[0]]):
            return
        user = filled[0]
        end = first_word_end(lines[user])
        if lines[user][end:].strip():
            cut.setdefault(user, end)
        elif len(filled) > 1:
            whole.add(filled[1])

    for m in ftp._RE_OPEN.finditer(text):
        login(line_of(m.start(1)) + 1)
    filled = filled_from(0)
    patterns = (ftp._RE_OPEN, ftp._RE_USER, ftp._RE_TRANSFER, ftp._RE_MODE)
    if filled and not any(p.match(text, starts[filled[0]]) for p in patterns):
        first = filled[0]
        words = lines[first].split()
        if not (len(words) == 1 or (len(words) == 2 and words[1].isascii() and words[1].isdigit())):
            cut.setdefault(first, first_word_end(lines[first]))
        login(first + 1)
    out = []
    for i, line in enumerate(lines):
        if i in whole:
            out.append(MASK)
        elif i in cut:
            out.append(line[: cut[i]] + " " + MASK)
        else:
            out.append(line)
    return "\n".join(out)


WORDS = st.sampled_from(
    ["USER", "user", "u1", "pw", "PUT", "x", "", " ", "\t", "OPEN", "open", "21", "ascii", "é", "quote", "PASS", "acct"]
)
LINES = st.lists(WORDS, max_size=4).map(" ".join)


@settings(max_examples=300, deadline=None)
@given(st.lists(LINES, min_size=1, max_size=8).map("\n".join))
def test_masking_follows_the_rules(text):
    result = analyze(text)
    assert result.raw_control == (reference_mask(text) if text else None)


@pytest.mark.parametrize(
    ("constant", "text", "groups"),
    [
        ("_RE_OPEN", "x\n open host 21", ("host",)),
        ("_RE_USER", "User me", ("me",)),
        ("_RE_TRANSFER", "mget *.txt", ("mget", "*.txt")),
        ("_RE_MODE", "Binary\n", ("Binary",)),
    ],
)
def test_module_patterns(constant, text, groups):
    pattern = getattr(ftp, constant)
    assert pattern.flags & re.IGNORECASE and pattern.flags & re.MULTILINE
    assert pattern.search(text).groups() == groups


@pytest.mark.parametrize(("name", "program"), [(None, "FTP"), ("", "OTHER")])
def test_program_is_literal_and_unnamed_step(name, program):
    result = analyze("BINARY", name=name, program=program)
    assert (result.program, result.step_name) == ("FTP", "")


def test_parsed_step_with_concatenated_sysin():
    job = parse_jcl(
        "//J JOB\n"
        "//XFER EXEC PGM=FTP,PARM='(EXIT'\n"
        "//SYSPRINT DD SYSOUT=*\n"
        "//SYSIN DD *\n"
        "remote.example.com\n"
        "user1\n"
        "pass1\n"
        "/*\n"
        "//       DD *\n"
        "ascii\n"
        "get 'a.b' c\n"
        "/*\n",
        enable_external_procs=False,
    )
    result = FTPProfile().analyze(step=job.steps[0])
    assert result.notes == ["GET 'a.b'", "ASCII"]
    assert result.raw_control == f"remote.example.com\nuser1\n{MASK}\nascii\nget 'a.b' c"


def test_many_user_lines():
    text = "USER u\n\n" * 5000 + "pw"
    masked = analyze(text).raw_control
    assert masked == "USER u\n\n" + f"{MASK}\n\n" * 4999 + MASK
