"""The fuzz targets keep up with what they fuzz."""

import pathlib
import re

from tolvane.program_profiles import _profiles

ROOT = pathlib.Path(__file__).resolve().parents[1]


def test_profile_target_runs_every_registered_profile():
    # The native target cannot ask the registry: it names the classes itself.
    source = (ROOT / "fuzz" / "fuzz_profiles.cpp").read_text()
    fuzzed = set(re.findall(r"make_shared<profiles::\w+::(\w+)>", source))
    assert fuzzed == {cls.__name__ for cls in _profiles().values()}
