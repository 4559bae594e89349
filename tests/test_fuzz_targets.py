"""The fuzz targets keep up with what they fuzz."""

import pathlib
import re
import runpy

from tolvane.errors import JCLSyntaxError
from tolvane.member_splice import DictMemberLoader, resolve_includes
from tolvane.parser import parse_jcl
from tolvane.program_profiles import _profiles

ROOT = pathlib.Path(__file__).resolve().parents[1]


def test_profile_target_runs_every_registered_profile():
    # The native target cannot ask the registry: it names the classes itself.
    source = (ROOT / "fuzz" / "every_profile.hpp").read_text()
    fuzzed = set(re.findall(r"make_shared<profiles::\w+::(\w+)>", source))
    assert fuzzed == {cls.__name__ for cls in _profiles().values()}


def budget_seeds():
    """The seeds fuzz/make_seeds.py writes to reach the expansion and
    substitution bounds (the script's main is not run)."""
    return runpy.run_path(str(ROOT / "fuzz" / "make_seeds.py"), run_name="make_seeds")["budget_seeds"]()


def cost_seeds():
    return runpy.run_path(str(ROOT / "fuzz" / "make_seeds.py"), run_name="make_seeds")["cost_seeds"]()


def expand_and_parse(source):
    """What the include_expansion target does with a source: the outcome of
    INCLUDE expansion, or else the warnings of the parse."""
    job, members, into = [], {}, None
    for line in source.splitlines(keepends=True):
        if line.startswith("@@"):
            into = members[line[2:].strip()] = []  # a later member of a name wins
        else:
            (job if into is None else into).append(line)
    loader = DictMemberLoader({name: "".join(lines) for name, lines in members.items()})
    try:
        expanded = resolve_includes("".join(job), loader)
    except JCLSyntaxError as error:
        return [error.args[0]]
    assert len(expanded) <= 1 << 20  # the target parses no larger expansion
    return parse_jcl(expanded, enable_external_procs=False).warnings


def test_budget_seeds_reach_the_bounds_of_expansion_and_substitution():
    job_stop = "symbols add more than 1048576 characters to the job; substitution stopped at &A13"
    outcomes = {name: expand_and_parse(text) for name, text in budget_seeds().items()}
    assert outcomes["value_bound"] == ["Line 17: SET symbol A14 grows past 65536 characters; substitution stopped at &A13"]
    [job_bound] = outcomes["job_bound"]
    assert job_bound.startswith("Line ") and job_bound.endswith(job_stop)
    assert outcomes["include_bound"] == ["INCLUDE expansion grows past 131072 bytes beyond the source at member F8"]
    [through_members] = outcomes["job_bound_through_members"]
    assert through_members.endswith(job_stop) and ": DD D: " in through_members
    assert all(len(text) <= 64 * 1024 for text in budget_seeds().values())  # within -max_len


def test_cost_seeds_fit_the_input_limit_and_name_members_only_for_expansion():
    seeds = cost_seeds()
    assert {name for name, text in seeds.items() if len(text.encode()) > 64 * 1024} == set()
    assert {name for name, text in seeds.items() if "\n@@" in text} == {"include_same_member", "include_many_members"}
