"""System symbol providers and the shared default provider."""

import gc
from datetime import datetime

import pytest

from tolvane import host_symbols
from tolvane.host_symbols import (
    EnvironmentSystemSymbolProvider,
    MockSystemSymbolProvider,
    RuntimeSystemSymbolProvider,
    SystemSymbolProvider,
    get_default_provider,
    set_default_provider,
)

MOCK_TABLE = {
    "SYSUID": "TESTUSER",
    "SYSDATE": "25/12/09",
    "SYSTIME": "14:30",
    "SYSJOBID": "JOB12345",
    "SYSJOBNAME": "TESTJOB",
    "SYSNODE": "NODE01",
    "SYSPLEX": "PLEX01",
    "SYSCLONE": "A",
    "SYSSYMDEF": "STATIC",
}


def fixed_clock(*when):
    return lambda: datetime(*when)


class Echo(SystemSymbolProvider):
    """Answers every name with the name as it was passed in."""

    def __init__(self):
        super().__init__()
        self.asked = []

    def get_symbol(self, symbol_name):
        self.asked.append(symbol_name)
        return f"echo:{symbol_name}"


@pytest.fixture
def no_user(monkeypatch):
    monkeypatch.delenv("USER", raising=False)
    monkeypatch.delenv("USERNAME", raising=False)


@pytest.fixture
def fresh_default():
    set_default_provider(None)
    yield
    set_default_provider(None)


# ---- mock provider -------------------------------------------------------


@pytest.mark.parametrize(
    "name, value",
    [("SYSUID", "TESTUSER"), ("sysuid", "TESTUSER"), ("SysUid", "TESTUSER"), ("SYSCLONE", "A"),
     ("sysdate", "25/12/09"), ("NOSUCH", None), ("&SYSUID", None), ("", None)],
)
def test_mock_answers_in_any_case(name, value):
    mock = MockSystemSymbolProvider()
    assert mock.get_symbol(name) == value
    assert mock.has_symbol(symbol_name=name) is (value is not None)


def test_mock_table_and_order():
    assert list(MockSystemSymbolProvider()._symbols.items()) == list(MOCK_TABLE.items())


@pytest.mark.parametrize(
    "custom, lookups, keys",
    [
        ({"myvar": "x"}, {"MYVAR": "x", "MyVar": "x"}, list(MOCK_TABLE) + ["MYVAR"]),
        ({"SysUid": "ME"}, {"sysuid": "ME"}, list(MOCK_TABLE)),
        ({"abc": "1", "ABC": "2"}, {"abc": "2"}, list(MOCK_TABLE) + ["ABC"]),
        ({"ABC": "2", "abc": "1"}, {"abc": "1"}, list(MOCK_TABLE) + ["ABC"]),
        ({}, {"SYSUID": "TESTUSER"}, list(MOCK_TABLE)),
        (None, {"SYSUID": "TESTUSER"}, list(MOCK_TABLE)),
    ],
)
def test_mock_custom_symbols(custom, lookups, keys):
    mock = MockSystemSymbolProvider(custom_symbols=custom)
    for name, value in lookups.items():
        assert mock.get_symbol(name) == value
    assert list(mock._symbols) == keys


def test_mock_custom_mapping_is_copied():
    custom = {"X": "1"}
    mock = MockSystemSymbolProvider(custom)
    custom["X"] = "2"
    assert mock.get_symbol("x") == "1"


def test_mock_set_symbol():
    mock = MockSystemSymbolProvider()
    assert mock.set_symbol("newone", "v1") is None
    assert mock.get_symbol("NEWONE") == "v1"
    mock.set_symbol(symbol_name="NewOne", value="v2")
    assert mock.get_symbol("newone") == "v2"
    mock.set_symbol("sysuid", "OTHER")
    assert list(mock._symbols)[0] == "SYSUID" and mock.get_symbol("SYSUID") == "OTHER"
    assert len(mock._symbols) == 10


def test_empty_value_counts_as_present(monkeypatch):
    mock = MockSystemSymbolProvider({"blank": ""})
    assert mock.get_symbol("BLANK") == ""
    assert mock.has_symbol("blank") is True
    monkeypatch.setenv("JCL_SYS_BLANK", "")
    fallback = Echo()
    env = EnvironmentSystemSymbolProvider(fallback=fallback)
    assert env.get_symbol("blank") == ""
    assert env.has_symbol("Blank") is True
    assert fallback.asked == []


# ---- run-time provider -----------------------------------------------------


def test_runtime_defaults(no_user):
    provider = RuntimeSystemSymbolProvider(_clock=fixed_clock(2025, 12, 9, 14, 30))
    assert provider._symbol_map == {
        "SYSUID": "UNKNOWN",
        "SYSDATE": "25/12/09",
        "SYSTIME": "14:30",
        "SYSJOBID": "JOB00000",
        "SYSJOBNAME": "RUNTIME",
        "SYSNODE": "NODE01",
        "SYSSYMDEF": "DYNAMIC",
    }
    assert list(provider._symbol_map) == ["SYSUID", "SYSDATE", "SYSTIME", "SYSJOBID", "SYSJOBNAME", "SYSNODE",
                                          "SYSSYMDEF"]
    assert provider.get_symbol("SYSPLEX") is None and provider.get_symbol("sysclone") is None
    assert (provider.userid, provider.jobid, provider.jobname, provider.node) == ("UNKNOWN", "JOB00000", "RUNTIME",
                                                                                  "NODE01")
    assert provider.sysplex is None and provider.clone is None


@pytest.mark.parametrize(
    "user, username, argument, sysuid",
    [
        ("alice", "bob", None, "ALICE"),
        ("", "longusername", None, "LONGUSER"),
        (None, "bob", None, "BOB"),
        ("", "", None, "UNKNOWN"),
        ("alice", "bob", "", "ALICE"),
        ("alice", "bob", "carol", "CAROL"),
        ("stra\u00dfenbahn", None, None, "STRASSEN"),
    ],
)
def test_runtime_userid_sources(monkeypatch, user, username, argument, sysuid):
    for name, value in (("USER", user), ("USERNAME", username)):
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    assert RuntimeSystemSymbolProvider(userid=argument).get_symbol("sysuid") == sysuid


def test_runtime_cuts_and_keeps_arguments():
    provider = RuntimeSystemSymbolProvider(
        "abcdefghij", "job12345678xyz", "longjobname", "node-with-a-long-name", "plx", "c1"
    )
    assert provider.userid == "abcdefghij"
    assert provider.jobname == "longjobname"
    assert {name: provider.get_symbol(name) for name in ("sysuid", "SYSJOBNAME", "SYSJOBID", "SYSNODE", "SYSPLEX",
                                                         "SYSCLONE")} == {
        "sysuid": "ABCDEFGH",
        "SYSJOBNAME": "LONGJOBN",
        "SYSJOBID": "job12345678xyz",
        "SYSNODE": "node-with-a-long-name",
        "SYSPLEX": "plx",
        "SYSCLONE": "c1",
    }


def test_runtime_empty_arguments_take_defaults():
    provider = RuntimeSystemSymbolProvider(userid="u", jobid="", jobname="", node="", sysplex="", clone="")
    assert [provider.get_symbol(n) for n in ("SYSJOBID", "SYSJOBNAME", "SYSNODE")] == ["JOB00000", "RUNTIME", "NODE01"]
    assert not provider.has_symbol("SYSPLEX") and not provider.has_symbol("SYSCLONE")
    assert provider.sysplex == "" and provider.clone == ""


@pytest.mark.parametrize(
    "when, date, time",
    [
        ((2025, 12, 9, 14, 30), "25/12/09", "14:30"),
        ((2006, 1, 2, 3, 4, 59), "06/01/02", "03:04"),
        ((2100, 10, 31, 0, 0), "00/10/31", "00:00"),
        ((1999, 7, 5, 23, 59), "99/07/05", "23:59"),
    ],
)
def test_runtime_clock_formats(when, date, time):
    provider = RuntimeSystemSymbolProvider(_clock=fixed_clock(*when))
    assert (provider.get_symbol("SYSDATE"), provider.get_symbol("SYSTIME")) == (date, time)


def test_runtime_clock_read_once():
    reads = []

    def clock():
        reads.append(1)
        return datetime(2020 + len(reads), 1, 1, len(reads), 0)

    provider = RuntimeSystemSymbolProvider(_clock=clock)
    first = provider.get_symbol("SYSTIME")
    assert [provider.get_symbol("SYSTIME") for _ in range(3)] == [first] * 3 == ["01:00"] * 3
    assert len(reads) == 1


def test_runtime_reads_the_real_clock():
    before = datetime.now()
    provider = RuntimeSystemSymbolProvider()
    after = datetime.now()
    assert provider.get_symbol("SYSDATE") in {before.strftime("%y/%m/%d"), after.strftime("%y/%m/%d")}
    assert provider.get_symbol("SYSTIME") in {before.strftime("%H:%M"), after.strftime("%H:%M")}


def test_runtime_is_fixed_at_construction(monkeypatch):
    monkeypatch.setenv("USER", "first")
    provider = RuntimeSystemSymbolProvider()
    monkeypatch.setenv("USER", "second")
    provider.userid = "third"
    provider.sysplex = "late"
    assert provider.get_symbol("SYSUID") == "FIRST"
    assert provider.get_symbol("SYSPLEX") is None
    assert provider.userid == "third"


# ---- environment provider --------------------------------------------------


@pytest.mark.parametrize("asked", ["SYSUID", "sysuid", "SysUid"])
def test_environment_reads_prefixed_upper_name(monkeypatch, asked):
    monkeypatch.setenv("JCL_SYS_SYSUID", "envuser")
    fallback = Echo()
    assert EnvironmentSystemSymbolProvider(fallback=fallback).get_symbol(asked) == "envuser"
    assert fallback.asked == []


@pytest.mark.parametrize("asked", ["Missing", "missing", "MISSING"])
def test_environment_falls_back_with_name_as_asked(monkeypatch, asked):
    monkeypatch.delenv("JCL_SYS_MISSING", raising=False)
    fallback = Echo()
    provider = EnvironmentSystemSymbolProvider("JCL_SYS_", fallback)
    assert provider.get_symbol(asked) == f"echo:{asked}"
    assert fallback.asked == [asked]


def test_environment_prefixes(monkeypatch):
    monkeypatch.setenv("MYSYM", "bare")
    monkeypatch.setenv("X_MYSYM", "prefixed")
    assert EnvironmentSystemSymbolProvider(prefix="", fallback=Echo()).get_symbol("mysym") == "bare"
    assert EnvironmentSystemSymbolProvider(prefix="X_", fallback=Echo()).get_symbol("mysym") == "prefixed"
    # A name that cannot be a variable name reaches the fallback.
    monkeypatch.setenv("JCL_SYS_A", "B=wrong")
    assert EnvironmentSystemSymbolProvider(fallback=Echo()).get_symbol("A=B") == "echo:A=B"


def test_environment_is_read_at_every_lookup(monkeypatch):
    monkeypatch.delenv("JCL_SYS_SYSJOBID", raising=False)
    provider = EnvironmentSystemSymbolProvider()
    assert provider.prefix == "JCL_SYS_"
    assert isinstance(provider.fallback, RuntimeSystemSymbolProvider)
    assert provider.get_symbol("SYSJOBID") == "JOB00000"
    monkeypatch.setenv("JCL_SYS_SYSJOBID", "J1")
    assert provider.get_symbol("sysjobid") == "J1"
    monkeypatch.delenv("JCL_SYS_SYSJOBID")
    assert provider.get_symbol("SYSJOBID") == "JOB00000"


def test_environment_fallback_is_kept_alive_and_replaceable():
    provider = EnvironmentSystemSymbolProvider(fallback=Echo())
    gc.collect()
    assert isinstance(provider.fallback, Echo)
    assert provider.get_symbol("UNSET_ANYWHERE_1") == "echo:UNSET_ANYWHERE_1"
    provider.fallback = MockSystemSymbolProvider({"UNSET_ANYWHERE_1": "mock"})
    assert provider.get_symbol("unset_anywhere_1") == "mock"
    provider.prefix = "UNSET_"
    assert provider.get_symbol("anywhere_1") is None


def test_environment_fallback_cycle_raises(monkeypatch):
    monkeypatch.delenv("JCL_SYS_X", raising=False)
    first = EnvironmentSystemSymbolProvider(fallback=Echo())
    second = EnvironmentSystemSymbolProvider(fallback=first)
    first.fallback = second
    with pytest.raises(RuntimeError):
        first.get_symbol("x")
    first.fallback = Echo()
    assert second.get_symbol("x") == "echo:x"


@pytest.mark.parametrize("fallback", [object(), "JCL_SYS_", 42])
def test_environment_fallback_must_be_a_provider(fallback):
    with pytest.raises(TypeError):
        EnvironmentSystemSymbolProvider(fallback=fallback)
    provider = EnvironmentSystemSymbolProvider(fallback=Echo())
    with pytest.raises(TypeError):
        provider.fallback = fallback
    assert isinstance(provider.fallback, Echo)


# ---- the interface ----------------------------------------------------------


def test_interface_is_abstract():
    with pytest.raises(TypeError):
        SystemSymbolProvider()

    class Incomplete(SystemSymbolProvider):
        def other(self):
            return 1

    with pytest.raises(TypeError):
        Incomplete()

    class Delegating(SystemSymbolProvider):
        def get_symbol(self, symbol_name):
            return super().get_symbol(symbol_name)

    assert Delegating().get_symbol("X") is None
    assert Delegating().has_symbol("X") is False


@pytest.mark.parametrize("value, present", [("v", True), ("", True), (None, False)])
def test_has_symbol_uses_the_subclass_lookup(value, present):
    class Fixed(SystemSymbolProvider):
        def get_symbol(self, symbol_name):
            return value

    assert Fixed().has_symbol("ANY") is present


def test_subclasses_of_concrete_providers():
    class Louder(MockSystemSymbolProvider):
        def get_symbol(self, symbol_name):
            value = super().get_symbol(symbol_name)
            return None if value is None else value + "!"

    louder = Louder({"X": "x"})
    assert louder.get_symbol("x") == "x!"
    assert louder.has_symbol("nosuch") is False
    assert EnvironmentSystemSymbolProvider(prefix="UNSET_", fallback=louder).get_symbol("sysuid") == "TESTUSER!"


# ---- the shared default -------------------------------------------------------


def test_default_made_once(fresh_default):
    assert host_symbols._default_provider is None
    first = get_default_provider()
    assert type(first) is MockSystemSymbolProvider
    assert get_default_provider() is first
    assert host_symbols._default_provider is first


def test_default_replaced_and_cleared(fresh_default):
    first = get_default_provider()
    first.set_symbol("MARK", "first")
    chosen = RuntimeSystemSymbolProvider(jobname="chosen")
    assert set_default_provider(chosen) is None
    assert get_default_provider() is chosen
    set_default_provider(provider=None)
    assert host_symbols._default_provider is None
    fresh = get_default_provider()
    assert isinstance(fresh, MockSystemSymbolProvider)
    assert fresh is not first and fresh.get_symbol("MARK") is None


def test_default_python_provider_survives_its_last_reference(fresh_default):
    set_default_provider(Echo())
    gc.collect()
    provider = get_default_provider()
    assert isinstance(provider, Echo)
    assert provider.get_symbol("x") == "echo:x"
    assert provider.has_symbol("x") is True


def test_default_takes_providers_only(fresh_default):
    # Like every native interface, the default holds real providers; a
    # duck-typed object is refused and the default stays as it was.
    first = get_default_provider()
    with pytest.raises(TypeError):
        set_default_provider(object())
    assert get_default_provider() is first
