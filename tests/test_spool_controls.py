import pytest

from tolvane import spool_controls as sc
from tolvane.spool_controls import (
    JESControlStatement,
    Jes3RouteXeqStatement,
    JobParmStatement,
    MessageStatement,
    NetacctStatement,
    NotifyStatement,
    PriorityStatement,
    RouteStatement,
    SignonStatement,
    XmitStatement,
    parse_jes3_route_xeq,
    parse_jes_control,
)

RECORD_CLASSES = [
    JobParmStatement,
    RouteStatement,
    XmitStatement,
    SignonStatement,
    MessageStatement,
    NetacctStatement,
    NotifyStatement,
    PriorityStatement,
    Jes3RouteXeqStatement,
]


def test_exported_names_in_order():
    assert sc.__all__ == [
        "JESControlStatement",
        "JobParmStatement",
        "RouteStatement",
        "XmitStatement",
        "SignonStatement",
        "MessageStatement",
        "NetacctStatement",
        "NotifyStatement",
        "PriorityStatement",
        "Jes3RouteXeqStatement",
        "parse_jes_control",
        "parse_jes3_route_xeq",
    ]
    assert "_split_keyword_params" not in sc.__all__
    for name in sc.__all__:
        assert getattr(sc, name) is not None


@pytest.mark.parametrize(
    "params, expected",
    [
        ("CLASS=A, LINES=(5,WARNING) ,X", [("CLASS", "A"), ("LINES", "(5,WARNING)"), ("_pos0", "X")]),
        ("A,,B", [("_pos0", "A"), ("_pos1", "B")]),
        ("A=1,B,C=2,D", [("A", "1"), ("_pos0", "B"), ("C", "2"), ("_pos1", "D")]),
        ("a = 1,A=2", [("A", "2")]),
        ("B=1,A=2,b=3", [("B", "3"), ("A", "2")]),
        ("X(A=B)", [("X(A", "B)")]),
        ("A==B", [("A", "=B")]),
        ("A)B,C", [("_pos0", "A)B"), ("_pos1", "C")]),
        ("(A,B", [("_pos0", "(A,B")]),
        ("A)),(B,C),D", [("_pos0", "A))"), ("_pos1", "(B,C)"), ("_pos2", "D")]),
        ("MSG='A,B'", [("MSG", "'A"), ("_pos0", "B'")]),
        ("=X", [("", "X")]),
        (" , ", []),
        ("", []),
        ("   ", []),
        (",", []),
        ("k\u00df=v", [("K\u00df".upper(), "v")]),
    ],
)
def test_split_keyword_params(params, expected):
    result = sc._split_keyword_params(params)
    assert list(result.items()) == expected


def test_split_keyword_params_gives_a_new_mapping_each_time():
    first = sc._split_keyword_params("A=1")
    first["B"] = "2"
    assert dict(sc._split_keyword_params("A=1")) == {"A": "1"}


@pytest.mark.parametrize(
    "command, params, line, expected",
    [
        ("jobparm", " CLASS=A ", 7, JobParmStatement(name="jobparm", raw="CLASS=A", line_number=7, parameters={"CLASS": "A"})),
        ("JOBPARM", "", 1, JobParmStatement(name="JOBPARM", raw="", line_number=1, parameters={})),
        ("ROUTE", "print  rmt5  x", 2, RouteStatement(name="ROUTE", raw="print  rmt5  x", line_number=2, subcommand="PRINT", destination="rmt5  x")),
        ("Route", "XEQ", 3, RouteStatement(name="Route", raw="XEQ", line_number=3, subcommand="XEQ", destination=None)),
        ("ROUTE", "  ", 4, RouteStatement(name="ROUTE", raw="", line_number=4, subcommand=None, destination=None)),
        ("ROUTE", "bogus N1", 4, RouteStatement(name="ROUTE", raw="bogus N1", line_number=4, subcommand="BOGUS", destination="N1")),
        ("XMIT", "NODE1 dlm=ZZ", 5, XmitStatement(name="XMIT", raw="NODE1 dlm=ZZ", line_number=5, destination="NODE1", dlm="ZZ")),
        ("xmit", "NODE1", 5, XmitStatement(name="xmit", raw="NODE1", line_number=5, destination="NODE1", dlm=None)),
        ("XMIT", "NODE1 X=1,Y", 5, XmitStatement(name="XMIT", raw="NODE1 X=1,Y", line_number=5, destination="NODE1", dlm=None)),
        ("XMIT", "", 5, XmitStatement(name="XMIT", raw="", line_number=5, destination=None, dlm=None)),
        ("SIGNON", " REMOTE5 PW ", 6, SignonStatement(name="SIGNON", raw="REMOTE5 PW", line_number=6)),
        ("MESSAGE", "  hello,  world ", 8, MessageStatement(name="MESSAGE", raw="hello,  world", line_number=8, text="hello,  world")),
        ("MESSAGE", "", 8, MessageStatement(name="MESSAGE", raw="", line_number=8, text="")),
        ("NETACCT", "ACC123", 9, NetacctStatement(name="NETACCT", raw="ACC123", line_number=9, account="ACC123")),
        ("NETACCT", "", 9, NetacctStatement(name="NETACCT", raw="", line_number=9, account=None)),
        ("NOTIFY", "N1.U1", 10, NotifyStatement(name="NOTIFY", raw="N1.U1", line_number=10, destination="N1.U1")),
        ("NOTIFY", " ", 10, NotifyStatement(name="NOTIFY", raw="", line_number=10, destination=None)),
        ("PRIORITY", "7", 11, PriorityStatement(name="PRIORITY", raw="7", line_number=11, value=7)),
    ],
)
def test_parse_jes_control_records(command, params, line, expected):
    record = parse_jes_control(command, params, line)
    assert type(record) is type(expected)
    assert record == expected
    assert record.type == "JES"


@pytest.mark.parametrize(
    "raw, value",
    [
        ("7", 7),
        ("+3", 3),
        ("-2", -2),
        ("99", 99),
        ("1_0", 10),
        (" 15 ", 15),
        ("007", 7),
        ("-0", 0),
        ("\u0663", 3),
        ("9223372036854775807", 9223372036854775807),
        ("HIGH", None),
        ("1.5", None),
        ("1 5", None),
        ("", None),
        ("1__0", None),
        ("_1", None),
        ("1_", None),
        ("+-1", None),
        ("0x1F", None),
        ("\u00b2", None),
    ],
)
def test_priority_value_reads_like_int(raw, value):
    record = parse_jes_control("PRIORITY", raw)
    assert record.value == value
    if value is not None:
        assert record.value == int(raw)


@pytest.mark.parametrize("command", ["OUTPUT", "SETUP", " JOBPARM", "JOBPARM ", "", "ROUTEX", "JOB"])
def test_unknown_commands_give_none(command):
    assert parse_jes_control(command, "CLASS=A", 1) is None


def test_parse_jes_control_arguments_by_keyword_and_default_line():
    record = parse_jes_control(command="NOTIFY", params="U1")
    assert record == NotifyStatement("NOTIFY", "U1", 0, "U1")
    assert parse_jes_control("NOTIFY", "U1", line_number=4).line_number == 4


@pytest.mark.parametrize(
    "line, expected",
    [
        ("  //* route xeq node7 extra", Jes3RouteXeqStatement(name="ROUTE", raw="route xeq node7 extra", line_number=12, node="node7")),
        ("//*ROUTE XEQ", Jes3RouteXeqStatement(name="ROUTE", raw="ROUTE XEQ", line_number=12, node=None)),
        ("//*ROUTE   XEQ   N1  \n", Jes3RouteXeqStatement(name="ROUTE", raw="ROUTE   XEQ   N1", line_number=12, node="N1")),
        ("//*RoUtE\txeq N2", Jes3RouteXeqStatement(name="ROUTE", raw="RoUtE\txeq N2", line_number=12, node="N2")),
        ("//*ROUTE", None),
        ("//*ROUT XEQ N1", None),
        ("//*\u00e9ROUTE XEQ N1", None),
        ("//*ROUTEXEQ N1", None),
        ("//*ROUTE PRINT X", None),
        ("//*", None),
        ("/*ROUTE XEQ N1", None),
        ("// ROUTE XEQ N1", None),
        ("//* A ROUTE XEQ N1", None),
        ("", None),
    ],
)
def test_parse_jes3_route_xeq(line, expected):
    assert parse_jes3_route_xeq(line, 12) == expected
    if expected is not None:
        assert type(parse_jes3_route_xeq(line, 12)) is Jes3RouteXeqStatement


def test_parse_jes3_route_xeq_keyword_arguments():
    assert parse_jes3_route_xeq(comment_line="//*ROUTE XEQ N", line_number=3).line_number == 3
    assert parse_jes3_route_xeq("//*ROUTE XEQ N").line_number == 0


@pytest.mark.parametrize("cls", RECORD_CLASSES)
def test_records_derive_from_the_base(cls):
    assert issubclass(cls, JESControlStatement)
    record = cls("X")
    assert isinstance(record, JESControlStatement)
    assert (record.name, record.raw, record.line_number, record.type) == ("X", "", 0, "JES")
    assert "type=" not in repr(record)
    assert repr(record).startswith(cls.__name__ + "(name='X', raw='', line_number=0")
    with pytest.raises(TypeError):
        hash(record)


@pytest.mark.parametrize(
    "record, text",
    [
        (JESControlStatement("A", "b", 3), "JESControlStatement(name='A', raw='b', line_number=3)"),
        (PriorityStatement("PRIORITY", "7", 1, 7), "PriorityStatement(name='PRIORITY', raw='7', line_number=1, value=7)"),
        (
            JobParmStatement(name="JOBPARM", parameters={"L": "(5,W)", "C": "it's"}),
            "JobParmStatement(name='JOBPARM', raw='', line_number=0, parameters={'L': '(5,W)', 'C': \"it's\"})",
        ),
        (
            RouteStatement("ROUTE", "PRINT", 2, "PRINT"),
            "RouteStatement(name='ROUTE', raw='PRINT', line_number=2, subcommand='PRINT', destination=None)",
        ),
        (
            XmitStatement("XMIT", destination="N"),
            "XmitStatement(name='XMIT', raw='', line_number=0, destination='N', dlm=None, inline_data=None)",
        ),
        (MessageStatement("M"), "MessageStatement(name='M', raw='', line_number=0, text='')"),
        (NetacctStatement("N", account="A"), "NetacctStatement(name='N', raw='', line_number=0, account='A')"),
        (NotifyStatement("N"), "NotifyStatement(name='N', raw='', line_number=0, destination=None)"),
        (SignonStatement("S", "x"), "SignonStatement(name='S', raw='x', line_number=0)"),
        (Jes3RouteXeqStatement("ROUTE", node="N"), "Jes3RouteXeqStatement(name='ROUTE', raw='', line_number=0, node='N')"),
    ],
)
def test_repr_shows_fields_in_order_without_type(record, text):
    assert repr(record) == text


def test_construction_by_position_and_keyword_agree():
    assert PriorityStatement("PRIORITY", "7", 3, 7) == PriorityStatement(value=7, line_number=3, raw="7", name="PRIORITY")
    assert RouteStatement("R", "x", 1, "S", "D") == RouteStatement(name="R", raw="x", line_number=1, subcommand="S", destination="D")
    with pytest.raises(TypeError):
        JESControlStatement()
    with pytest.raises(TypeError):
        JESControlStatement("A", type="X")
    with pytest.raises(TypeError):
        SignonStatement("A", "", 0, "extra")


def test_equality_needs_same_class_and_all_fields():
    a = NotifyStatement("NOTIFY", "U", 1, "U")
    b = NotifyStatement("NOTIFY", "U", 1, "U")
    assert a == b and not (a != b)
    assert a != NetacctStatement("NOTIFY", "U", 1, "U")
    assert JESControlStatement("NOTIFY", "U", 1) != NotifyStatement("NOTIFY", "U", 1)
    assert NotifyStatement("NOTIFY", "U", 1) != JESControlStatement("NOTIFY", "U", 1)
    assert a != NotifyStatement("NOTIFY", "U", 2, "U")
    b.type = "OTHER"
    assert a != b
    assert a != "NOTIFY"


def test_records_are_mutable():
    record = PriorityStatement("PRIORITY")
    record.value = 5
    record.raw = "5"
    record.line_number = 9
    record.name = "P"
    assert record == PriorityStatement("P", "5", 9, 5)
    record.value = None
    assert record.value is None


def test_each_jobparm_record_owns_its_parameters():
    first = JobParmStatement("JOBPARM")
    second = JobParmStatement("JOBPARM")
    first.parameters["CLASS"] = "A"
    assert first.parameters == {"CLASS": "A"}
    assert second.parameters == {}
    parsed = parse_jes_control("JOBPARM", "L=1")
    again = parse_jes_control("JOBPARM", "L=1")
    parsed.parameters["X"] = "2"
    assert again.parameters == {"L": "1"}
    assert first != second
    second.parameters["CLASS"] = "A"
    assert first == second


def test_job_keeps_records_as_their_own_classes():
    from tolvane.model import Job

    job = Job(name="J")
    records = [
        parse_jes_control("JOBPARM", "CLASS=A", 2),
        parse_jes_control("ROUTE", "PRINT R1", 3),
        parse_jes3_route_xeq("//*ROUTE XEQ N1", 4),
        JESControlStatement("X", "y", 5),
    ]
    job.jes_typed_statements.extend(records)
    assert [type(r) for r in job.jes_typed_statements] == [type(r) for r in records]
    assert job.jes_typed_statements[0] is records[0]
    assert job.jes_typed_statements[1].destination == "R1"
    del records
    import gc

    gc.collect()
    assert job.jes_typed_statements[0].parameters == {"CLASS": "A"}
    with pytest.raises(TypeError):
        job.jes_typed_statements.append("ROUTE PRINT R1")


def test_jobparm_parameters_are_live():
    record = parse_jes_control("JOBPARM", "CLASS=A")
    params = record.parameters
    params["LINES"] = "5"
    assert record.parameters is params
    assert record == JobParmStatement("JOBPARM", "CLASS=A", 0, {"CLASS": "A", "LINES": "5"})
    record.parameters = {"X": "1"}
    assert params == {"CLASS": "A", "LINES": "5"}
    assert repr(record).endswith("parameters={'X': '1'})")
