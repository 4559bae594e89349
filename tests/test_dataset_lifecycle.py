"""tolvane.dataset_lifecycle: DISP tokens, data set events, use after deletion."""

import pytest

from tolvane.dataset_lifecycle import (
    DatasetEvent,
    _action_from_disp,
    _parse_disp_tokens,
    validate_dataset_lifecycle,
)
from tolvane.errors import ErrorSeverity, ErrorType
from tolvane.parser import parse_jcl


@pytest.mark.parametrize(
    ("disposition", "tokens"),
    [
        (None, (None, None, None)),
        ("", (None, None, None)),
        ([], (None, None, None)),
        ("SHR", ("SHR", None, None)),
        (" shr ", ("SHR", None, None)),
        ("(OLD,DELETE)", ("OLD", "DELETE", None)),
        (["NEW", "CATLG", "DELETE"], ("NEW", "CATLG", "DELETE")),
        (["", "CATLG"], ("NEW", "CATLG", None)),
        (["", "", "delete"], ("NEW", None, "DELETE")),
        (["MOD", "KEEP", "KEEP", "EXTRA"], ("MOD", "KEEP", "KEEP")),
        (["OLD", "CATALOG"], ("OLD", "CATALOG", None)),
    ],
)
def test_parse_disp_tokens(disposition, tokens):
    assert _parse_disp_tokens(disposition) == tokens


@pytest.mark.parametrize(
    ("status", "action"),
    [("NEW", "ALLOCATE"), ("shr", "OPEN_SHARED"), ("OLD", "OPEN_EXCLUSIVE"), ("MOD", "EXTEND"), ("KEEP", "UNKNOWN")],
)
def test_action_from_disp(status, action):
    assert _action_from_disp(status) == action


def test_dataset_event_is_a_keyword_record():
    event = DatasetEvent(step_name="S1", dd_name="DD1", action="DELETE", disp_normal="DELETE", line_number=4)
    assert event == DatasetEvent(step_name="S1", dd_name="DD1", action="DELETE", disp_normal="DELETE", line_number=4)
    assert event != DatasetEvent(step_name="S1", dd_name="DD1", action="DELETE", line_number=4)
    assert repr(event) == (
        "DatasetEvent(step_name='S1', dd_name='DD1', action='DELETE', disp_status=None, "
        "disp_normal='DELETE', disp_abnormal=None, line_number=4)"
    )
    with pytest.raises(TypeError):
        hash(event)
    with pytest.raises(TypeError):
        DatasetEvent("S1", "DD1", "DELETE")


def lifecycle(body):
    return validate_dataset_lifecycle(parse_jcl("//J JOB\n" + body, enable_external_procs=False))


def test_use_after_deletion_is_one_warning_per_deletion():
    findings = lifecycle(
        "//S1 EXEC PGM=A\n"
        "//D1 DD DSN=A.B(MEM),DISP=(OLD,DELETE)\n"
        "//S2 EXEC PGM=B\n"
        "//D2 DD DSN=a.b,DISP=SHR\n"
        "//S3 EXEC PGM=C\n"
        "//D3 DD DSN=A.B,DISP=SHR\n"
    )
    assert [(f.message, f.error_type, f.severity, f.line_number) for f in findings] == [
        (
            "Dataset a.b referenced in step S2 after deletion in step S1",
            ErrorType.SEMANTIC_ERROR,
            ErrorSeverity.WARNING,
            5,
        )
    ]


@pytest.mark.parametrize(
    ("later", "count"),
    [
        ("//D2 DD DSN=A.B,DISP=(NEW,CATLG)\n", 0),  # allocated afresh
        ("//D2 DD DSN=A.B\n", 0),  # no DISP: NEW, the JCL default
        ("//D2 DD DSN=A.B,UNIT=SYSDA,SPACE=(TRK,1),DISP=()\n", 0),  # no status
        ("//D2 DD DSN=*.S1.D1,DISP=SHR\n", 0),  # referback
        ("//D2 DD DSN=A.B(+1),DISP=SHR\n", 0),  # generation
        ("//D2 DD DSN=A.B(0),DISP=SHR\n", 0),
        ("//D2 DD DSN=A.B(-1),DISP=SHR\n", 0),
        ("//D2 DD DSN=A.C,DISP=SHR\n", 0),
        ("//D2 DD DSN=A.B,DISP=SHR\n", 1),
        # A deletion takes effect when its step ends: the step's own later DD is no use after it.
        ("//D2 DD DSN=A.C,DISP=(OLD,DELETE)\n//D3 DD DSN=A.C,DISP=SHR\n", 0),
        ("//D2 DD DSN=A.C,DISP=(OLD,DELETE)\n//D3 DD DSN=A.C,DISP=SHR\n//S3 EXEC PGM=C\n//D4 DD DSN=A.C,DISP=SHR\n", 1),
    ],
)
def test_what_counts_as_a_later_use(later, count):
    findings = lifecycle("//S1 EXEC PGM=A\n//D1 DD DSN=A.B,DISP=(OLD,DELETE)\n//S2 EXEC PGM=B\n" + later)
    assert len(findings) == count


def test_both_branches_of_an_if_are_walked_and_unnamed_steps_are_labelled():
    findings = lifecycle(
        "// IF (RC = 0) THEN\n"
        "//  EXEC PGM=A\n"
        "//D1 DD DSN=X.Y,DISP=(SHR,DELETE)\n"
        "// ELSE\n"
        "//S2 EXEC PGM=B\n"
        "//D2 DD DSN=X.Y,DISP=OLD\n"
        "// ENDIF\n"
    )
    assert [f.message for f in findings] == ["Dataset X.Y referenced in step S2 after deletion in step (unnamed)"]


@pytest.mark.parametrize(
    "body",
    [
        # An omitted status allocates anew.
        "//S1 EXEC PGM=A\n//D DD DSN=A.B,DISP=(OLD,DELETE)\n//S2 EXEC PGM=B\n//D DD DSN=A.B,DISP=(,CATLG,DELETE)\n",
        # A member is its library: a new allocation of the library starts afresh.
        "//S1 EXEC PGM=A\n//D DD DSN=A.LIB(M1),DISP=(OLD,DELETE)\n//S2 EXEC PGM=B\n//D DD DSN=A.LIB(M2),DISP=(NEW,CATLG)\n",
        "//S1 EXEC PGM=A\n//D DD DSN=&&T,DISP=(OLD,DELETE)\n//S2 EXEC PGM=B\n//D DD DSN=&&T(M),DISP=(NEW,PASS)\n",
        # A referback names no data set of its own.
        "//S1 EXEC PGM=A\n//D DD DSN=&HLQ..A,DISP=(OLD,DELETE)\n//S2 EXEC PGM=B\n//D DD DSN=*.S1.D,DISP=SHR\n",
        # The deleting step's own DD statements come before the deletion, a member of the data set too.
        "//S1 EXEC PGM=A\n//D1 DD DSN=&&OBJ,DISP=(NEW,PASS)\n"
        "//S2 EXEC PGM=B\n//D1 DD DSN=&&OBJ,DISP=(OLD,DELETE)\n//D2 DD DSN=&&OBJ,DISP=SHR\n",
        "//S1 EXEC PGM=A\n//D1 DD DSN=A.LIB,DISP=(OLD,DELETE)\n//D2 DD DSN=a.lib(M),DISP=(OLD,DELETE)\n",
    ],
)
def test_valid_reuse_gives_nothing(body):
    assert lifecycle(body) == []


# A DD statement without DISP makes its data set, as DISP=(NEW) does: a use
# after it is no use after deletion. A use with no new one between still is.
@pytest.mark.parametrize(
    ("body", "expected"),
    [
        (
            "//A EXEC PGM=A\n//D DD DSN=X.Y,DISP=(OLD,DELETE)\n"
            "//B EXEC PGM=B\n//D DD DSN=X.Y,UNIT=SYSDA,SPACE=(TRK,1)\n"
            "//C EXEC PGM=C\n//D DD DSN=X.Y,DISP=SHR\n",
            [],
        ),
        # assemble and link twice, the object deck made again without DISP
        (
            "//ASM EXEC PGM=IFOX00\n//SYSGO DD DSN=&&OBJSET,UNIT=SYSSQ,SPACE=(80,(200,50)),DISP=(MOD,PASS)\n"
            "//LKED EXEC PGM=IEWL\n//SYSLIN DD DSN=&&OBJSET,DISP=(OLD,DELETE)\n"
            "//ASM2 EXEC PGM=IFOX00\n//SYSGO DD DSN=&&OBJSET,UNIT=SYSSQ,SPACE=(80,(200,50))\n"
            "//LKED2 EXEC PGM=IEWL\n//SYSLIN DD DSN=&&OBJSET,DISP=(OLD,DELETE)\n",
            [],
        ),
        (
            "//A EXEC PGM=A\n//D DD DSN=X.Y,DISP=(OLD,DELETE)\n"
            "//B EXEC PGM=B\n//D DD DSN=X.Y,UNIT=SYSDA,SPACE=(TRK,1)\n"
            "//C EXEC PGM=C\n//D DD DSN=X.Y,DISP=(OLD,DELETE)\n//E EXEC PGM=E\n//D DD DSN=X.Y,DISP=SHR\n",
            [("Dataset X.Y referenced in step E after deletion in step C", 9)],
        ),
        (
            "//A EXEC PGM=A\n//D DD DSN=X.Y,DISP=(OLD,DELETE)\n//B EXEC PGM=B\n//D DD DSN=X.Y,DISP=(SHR,KEEP)\n"
            "//C EXEC PGM=C\n//D DD DSN=X.Y\n",
            [("Dataset X.Y referenced in step B after deletion in step A", 5)],
        ),
    ],
)
def test_a_data_set_made_without_disp_after_its_deletion(body, expected):
    assert [(f.message, f.line_number) for f in lifecycle(body)] == expected
