"""tolvane.program_profiles.base and the profile registry."""

import sys
import types

import pytest

import tolvane.program_profiles as registry
from tolvane.dataset_lifecycle import DatasetEvent
from tolvane.model import DDStatement, Step
from tolvane.program_profiles.base import ProgramAnalysis, ProgramProfile, _sysin_text


def test_program_analysis_defaults_are_fresh_and_it_is_a_record():
    first = ProgramAnalysis(program="IDCAMS")
    second = ProgramAnalysis(program="IDCAMS")
    first.notes = ["n"]
    assert second.notes == []
    assert first != second
    event = DatasetEvent(step_name="S", dd_name="D", action="DELETE")
    full = ProgramAnalysis(
        program="P",
        step_name="S",
        summary="P: 1 thing",
        dataset_events=[event],
        notes=["a"],
        raw_control="X",
        invoked_programs=["Q"],
    )
    assert full == ProgramAnalysis(
        program="P",
        step_name="S",
        summary="P: 1 thing",
        dataset_events=[DatasetEvent(step_name="S", dd_name="D", action="DELETE")],
        notes=["a"],
        raw_control="X",
        invoked_programs=["Q"],
    )
    assert repr(second) == (
        "ProgramAnalysis(program='IDCAMS', step_name='', summary='', dataset_events=[], notes=[], "
        "raw_control=None, invoked_programs=[])"
    )
    with pytest.raises(TypeError):
        hash(full)
    with pytest.raises(TypeError):
        ProgramAnalysis("P")


def test_profile_base_is_abstract():
    assert ProgramProfile.program_names == frozenset()
    with pytest.raises(TypeError):
        ProgramProfile()

    class WithoutAnalyze(ProgramProfile):
        program_names = frozenset({"X"})

    with pytest.raises(TypeError):
        WithoutAnalyze()

    class CallsBase(ProgramProfile):
        program_names = frozenset({"X"})

        def analyze(self, step):
            return super().analyze(step)

    with pytest.raises(NotImplementedError):
        CallsBase().analyze(Step())


def dd(name, data=None):
    return DDStatement(name=name, inline_data=data)


@pytest.mark.parametrize(
    ("dds", "text"),
    [
        ([], None),
        ([dd("SYSPRINT", "x")], None),
        ([dd("SYSIN")], None),
        ([dd("SYSIN", "A\nB")], "A\nB"),
        ([dd("sysin", "A")], "A"),  # names compared upper-cased
        ([dd("SYSIN", "A"), dd(None, "B"), dd("", "C"), dd("NEXT", "D")], "A\nB\nC"),
        ([dd("SYSIN"), dd(None, "B")], "B"),  # a concatenated DD alone holds data
        ([dd("SYSIN", "A"), dd(None), dd(None, "C")], "A\nC"),
        ([dd("SYSIN", "")], ""),
    ],
)
def test_sysin_text(dds, text):
    assert _sysin_text(Step(name="S", dd_statements=dds)) == text


@pytest.fixture
def fake_profiles(monkeypatch):
    """Registers profile modules made here and rebuilds the table from them."""

    def install(**modules):
        for name, classes in modules.items():
            module = types.ModuleType(f"tolvane.program_profiles.{name}")
            for cls in classes:
                cls.__module__ = module.__name__
                setattr(module, cls.__name__, cls)
            monkeypatch.setitem(sys.modules, module.__name__, module)
        monkeypatch.setattr(registry, "_PROFILE_MODULES", tuple(modules))
        monkeypatch.setattr(registry, "_table", None)

    return install


def make_profile(class_name, *programs):
    def analyze(self, step):
        return ProgramAnalysis(program=class_name, step_name=step.name or "")

    return type(class_name, (ProgramProfile,), {"program_names": frozenset(programs), "analyze": analyze})


def test_registry_finds_profiles_by_program_name(fake_profiles):
    fake_profiles(first=[make_profile("Copy", "IEBGENER", "ICEGENER")], second=[make_profile("Sort", "SORT")])
    assert type(registry.get_profile(" iebgener ")).__name__ == "Copy"
    assert registry.get_profile("ICEGENER") is not registry.get_profile("ICEGENER")  # a new instance each time
    assert registry.get_profile("UNKNOWN") is None
    assert registry.get_profile("") is None
    assert registry.get_profile(None) is None
    assert registry.analyze_step(Step(name="S1", program="sort")) == ProgramAnalysis(program="Sort", step_name="S1")
    assert registry.analyze_step(Step(name="S1", program="IEFBR99")) is None
    assert registry.analyze_step(Step(name="S1", procedure="P")) is None


def test_registry_refuses_two_claims_of_one_name(fake_profiles):
    fake_profiles(first=[make_profile("A", "X")], second=[make_profile("B", "X")])
    with pytest.raises(ValueError, match="'X'"):
        registry.get_profile("X")


def test_registry_does_not_skip_a_module_that_fails_to_import(monkeypatch):
    monkeypatch.setattr(registry, "_PROFILE_MODULES", ("no_such_profile_module",))
    monkeypatch.setattr(registry, "_table", None)
    with pytest.raises(ImportError):
        registry.get_profile("X")


def test_every_profile_module_imports_and_claims_distinct_programs(monkeypatch):
    monkeypatch.setattr(registry, "_table", None)
    for program in ["IDCAMS", "IEFBR14", "IEBGENER", "IEBCOPY", "SORT", "ICETOOL", "IEWL", "IRXJCL", "FTP", "IKJEFT01", "DSNTEP2"]:
        profile = registry.get_profile(program)
        assert isinstance(profile, ProgramProfile), program
        assert program in type(profile).program_names


@pytest.mark.parametrize(
    ("field", "item"),
    [
        ("notes", "n"),
        ("invoked_programs", "PGM"),
        ("dataset_events", DatasetEvent(step_name="S", dd_name="D", action="DELETE")),
    ],
)
def test_list_fields_are_live(field, item):
    record = ProgramAnalysis(program="X")
    getattr(record, field).append(item)
    assert getattr(record, field) == [item]
    assert getattr(record, field) is getattr(record, field)
    given = [item]
    assert getattr(ProgramAnalysis(program="X", **{field: given}), field) is given
    from tolvane.program_profiles.irxjcl import IRXJCLProfile

    made = IRXJCLProfile().analyze(Step(name="S", parameters={"PARM": "A"}))
    getattr(made, field).append(item)
    assert getattr(made, field)[-1] == item


BASE = ("tolvane.program_profiles.base", ("ProgramAnalysis", "ProgramProfile"))
SYSIN = ("tolvane.program_profiles.base", ("ProgramAnalysis", "ProgramProfile", "_sysin_text"))


@pytest.mark.parametrize(
    ("module_name", "uses_re", "imports"),
    [
        ("binder", False, [BASE]),
        ("compilers", False, [BASE]),
        ("irxjcl", False, [BASE]),
        ("dfsrrc00", False, [BASE]),
        ("ftp", True, [SYSIN]),
        ("idcams", True, [SYSIN, ("tolvane.dataset_lifecycle", ("DatasetEvent",))]),
        ("iehprogm", True, [SYSIN, ("tolvane.dataset_lifecycle", ("DatasetEvent",))]),
        ("iefbr14", False, [BASE, ("tolvane.dataset_lifecycle", ("DatasetEvent", "_action_from_disp", "_parse_disp_tokens"))]),
        ("iebgener", False, [BASE, ("tolvane.dataset_lifecycle", ("DatasetEvent", "_parse_disp_tokens"))]),
        ("iebupdte", True, [SYSIN, ("tolvane.dataset_lifecycle", ("DatasetEvent", "_parse_disp_tokens"))]),
        ("sort", True, [SYSIN]),
        ("icetool", True, [SYSIN]),
        ("adrdssu", True, [SYSIN]),
        ("iebptpch", True, [SYSIN]),
        ("iebdg", True, [SYSIN]),
        ("iehlist", True, [SYSIN]),
    ],
)
def test_imported_names_are_module_attributes(module_name, uses_re, imports):
    import importlib
    import re

    module = importlib.import_module(f"tolvane.program_profiles.{module_name}")
    assert (getattr(module, "re", None) is re) == uses_re
    for source_name, names in imports:
        source = importlib.import_module(source_name)
        for name in names:
            assert getattr(module, name) is getattr(source, name), name
