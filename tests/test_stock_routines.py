import pytest

from tolvane import routine_library, stock_routines
from tolvane.model import Step

# key: (card images, characters, [(step, program)], first PARM word or None)
BUILTINS = {
    "IMSBATCH": (15, 702, [("G", "DFSRRC00")], "BMP"),
    "DLIBATCH": (15, 702, [("G", "DFSRRC00")], "DLI"),
    "DBBBATCH": (15, 695, [("G", "DFSRRC00")], "DBB"),
    "IMSMSG": (13, 609, [("REGION", "DFSRRC00")], "MSG"),
    "DFSMPR": (13, 609, [("REGION", "DFSRRC00")], "MSG"),
    "DSNUPROC": (8, 262, [("DSNUPROC", "DSNUTILB")], None),
    "DSNHICOB": (27, 1123, [("PC", "DSNHPC"), ("COB", "IGYCRCTL"), ("LKED", "IEWL")], None),
    "IGYWCL": (16, 653, [("COBOL", "IGYCRCTL"), ("LKED", "IEWBLINK")], None),
    "IGYWCLG": (20, 786, [("COBOL", "IGYCRCTL"), ("LKED", "IEWBLINK"), ("GO", "*.LKED.SYSLMOD")], None),
    "COBUCL": (13, 478, [("COB", "IGYCRCTL"), ("LKED", "IEWL")], None),
}


def test_table_order_and_private_texts():
    procs = stock_routines.BUILTIN_UTILITY_PROCS
    assert isinstance(procs, dict)
    assert list(procs) == list(BUILTINS)
    for key, text in procs.items():
        assert text is getattr(stock_routines, f"_{key}")


@pytest.mark.parametrize("key", list(BUILTINS))
def test_text_form(key):
    cards, characters, _, parm_word = BUILTINS[key]
    text = stock_routines.BUILTIN_UTILITY_PROCS[key]
    assert len(text) == characters
    assert text.endswith("\n") and "\r" not in text and "\t" not in text
    lines = text.split("\n")[:-1]
    assert len(lines) == cards
    assert lines[0].startswith(f"//{key} ") and lines[0][11:15] == "PROC"
    assert lines[-1] == "// PEND"
    assert max(map(len, lines)) <= 69
    assert not any(line.startswith("//*") for line in lines)
    if parm_word:
        assert f"PARM=({parm_word}," in text


def test_ims_batch_texts_and_altid():
    procs = stock_routines.BUILTIN_UTILITY_PROCS
    assert "ALTID=," in procs["IMSBATCH"] and "ALTID=," in procs["DLIBATCH"]
    assert "ALTID" not in procs["DBBBATCH"]

    def normalised(key, word):
        text = procs[key].replace(f"//{key} PROC", "//NAME PROC").replace(f"PARM=({word},", "PARM=(XXX,")
        return text.replace("SYS2=,ALTID=,", "SYS2=,")

    assert normalised("IMSBATCH", "BMP") == normalised("DLIBATCH", "DLI") == normalised("DBBBATCH", "DBB")


def test_message_region_template():
    body = stock_routines._MPR_BODY
    assert len(body) == 607 and body.count("{") == 1
    assert body.format(name="IMSMSG  ") == stock_routines._IMSMSG
    assert body.format(name="DFSMPR  ") == stock_routines._DFSMPR


def test_each_call_makes_a_new_loader():
    first = stock_routines.create_builtin_routine_library()
    second = stock_routines.create_builtin_routine_library()
    assert isinstance(first, routine_library.DictProcedureLoader)
    assert isinstance(first, routine_library.ProcedureLoader)
    assert first is not second
    assert first.load_procedure("IGYWCL") is not second.load_procedure("IGYWCL")


@pytest.mark.parametrize("key", list(BUILTINS))
def test_each_text_parses_into_its_procedure(key):
    _, _, steps, _ = BUILTINS[key]
    loader = stock_routines.create_builtin_routine_library()
    proc = loader.load_procedure(key.lower())
    assert proc.name == key
    assert proc.is_external is True
    assert all(isinstance(step, Step) for step in proc.steps)
    assert [(step.name, step.program) for step in proc.steps] == steps
    assert loader.load_procedure(key, ["ANY.LIB"]) is proc
    assert loader.has_procedure(key) is True


def test_link_steps_of_the_cobol_procedures():
    loader = stock_routines.create_builtin_routine_library()
    lked = {key: loader.load_procedure(key).steps[1] for key in ("IGYWCL", "IGYWCLG")}
    assert lked["IGYWCL"].get_dd("SYSUT1") is not None
    assert lked["IGYWCLG"].get_dd("SYSUT1") is None


@pytest.mark.parametrize("name", ["IEFBR14", "", "IMSBATCHX"])
def test_other_names_give_nothing(name):
    loader = stock_routines.create_builtin_routine_library()
    assert loader.load_procedure(name) is None
    assert loader.has_procedure(name) is False


# Every built-in text, card image by card image, as the loader must serve it.
FULL_TEXTS = {
    "IMSBATCH": (
        "//IMSBATCH PROC MBR=TEMPNAME,PSB=,BUF=7,SPIE=0,TEST=0,EXCPVR=0,",
        "//         RST=0,PRLD=,SRCH=0,CKPTID=,MON=N,LOGA=0,FMTO=T,",
        "//         IMSID=IMS1,SWAP=,DBRC=,IRLM=N,IRLMNM=IRLM,BKO=,",
        "//         IOB=,SOUT=A,RGN=512K,SYS2=,ALTID=,APARM=,LOCKMAX=",
        "//G       EXEC PGM=DFSRRC00,REGION=&RGN,",
        "//         PARM=(BMP,&MBR,&PSB,&BUF,&SPIE&TEST&EXCPVR&RST,&PRLD,",
        "//         &SRCH,&CKPTID,&MON,&LOGA,&FMTO,&IMSID,&SWAP,&DBRC,",
        "//         &IRLM,&IRLMNM,&BKO,&IOB,&APARM,&LOCKMAX)",
        "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR",
        "//         DD DSN=IMS.&SYS2.PGMLIB,DISP=SHR",
        "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR",
        "//SYSUDUMP DD SYSOUT=&SOUT",
        "//IEFRDER  DD DSN=IMS.&SYS2.SLDS,DISP=SHR",
        "//SYSPRINT DD SYSOUT=&SOUT",
        "// PEND",
    ),
    "DLIBATCH": (
        "//DLIBATCH PROC MBR=TEMPNAME,PSB=,BUF=7,SPIE=0,TEST=0,EXCPVR=0,",
        "//         RST=0,PRLD=,SRCH=0,CKPTID=,MON=N,LOGA=0,FMTO=T,",
        "//         IMSID=IMS1,SWAP=,DBRC=,IRLM=N,IRLMNM=IRLM,BKO=,",
        "//         IOB=,SOUT=A,RGN=512K,SYS2=,ALTID=,APARM=,LOCKMAX=",
        "//G       EXEC PGM=DFSRRC00,REGION=&RGN,",
        "//         PARM=(DLI,&MBR,&PSB,&BUF,&SPIE&TEST&EXCPVR&RST,&PRLD,",
        "//         &SRCH,&CKPTID,&MON,&LOGA,&FMTO,&IMSID,&SWAP,&DBRC,",
        "//         &IRLM,&IRLMNM,&BKO,&IOB,&APARM,&LOCKMAX)",
        "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR",
        "//         DD DSN=IMS.&SYS2.PGMLIB,DISP=SHR",
        "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR",
        "//SYSUDUMP DD SYSOUT=&SOUT",
        "//IEFRDER  DD DSN=IMS.&SYS2.SLDS,DISP=SHR",
        "//SYSPRINT DD SYSOUT=&SOUT",
        "// PEND",
    ),
    "DBBBATCH": (
        "//DBBBATCH PROC MBR=TEMPNAME,PSB=,BUF=7,SPIE=0,TEST=0,EXCPVR=0,",
        "//         RST=0,PRLD=,SRCH=0,CKPTID=,MON=N,LOGA=0,FMTO=T,",
        "//         IMSID=IMS1,SWAP=,DBRC=,IRLM=N,IRLMNM=IRLM,BKO=,",
        "//         IOB=,SOUT=A,RGN=512K,SYS2=,APARM=,LOCKMAX=",
        "//G       EXEC PGM=DFSRRC00,REGION=&RGN,",
        "//         PARM=(DBB,&MBR,&PSB,&BUF,&SPIE&TEST&EXCPVR&RST,&PRLD,",
        "//         &SRCH,&CKPTID,&MON,&LOGA,&FMTO,&IMSID,&SWAP,&DBRC,",
        "//         &IRLM,&IRLMNM,&BKO,&IOB,&APARM,&LOCKMAX)",
        "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR",
        "//         DD DSN=IMS.&SYS2.PGMLIB,DISP=SHR",
        "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR",
        "//SYSUDUMP DD SYSOUT=&SOUT",
        "//IEFRDER  DD DSN=IMS.&SYS2.SLDS,DISP=SHR",
        "//SYSPRINT DD SYSOUT=&SOUT",
        "// PEND",
    ),
    "IMSMSG": (
        "//IMSMSG   PROC RGN=512K,SOUT=A,CL1=001,CL2=000,CL3=000,CL4=000,",
        "//         SPIE=0,VALCK=0,TLIM=00,PCB=000,PRLD=,STIMER=,",
        "//         SOD=,DBLDL=,NBA=,OBA=,IMSID=IMS1,SWAP=,SYS2=,",
        "//         AGN=,VSFX=,VFREE=,SSM=,PREINIT=,ALTID=,PWFI=N",
        "//REGION   EXEC PGM=DFSRRC00,REGION=&RGN,",
        "//         PARM=(MSG,&CL1&CL2&CL3&CL4,&SPIE&VALCK&TLIM&PCB,",
        "//         &PRLD,&STIMER,&SOD,&DBLDL,&NBA,&OBA,&IMSID,&SWAP,",
        "//         &AGN,&VSFX,&VFREE,&SSM,&PREINIT,&ALTID,&PWFI)",
        "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR",
        "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR",
        "//SYSUDUMP DD SYSOUT=&SOUT",
        "//SYSPRINT DD SYSOUT=&SOUT",
        "// PEND",
    ),
    "DFSMPR": (
        "//DFSMPR   PROC RGN=512K,SOUT=A,CL1=001,CL2=000,CL3=000,CL4=000,",
        "//         SPIE=0,VALCK=0,TLIM=00,PCB=000,PRLD=,STIMER=,",
        "//         SOD=,DBLDL=,NBA=,OBA=,IMSID=IMS1,SWAP=,SYS2=,",
        "//         AGN=,VSFX=,VFREE=,SSM=,PREINIT=,ALTID=,PWFI=N",
        "//REGION   EXEC PGM=DFSRRC00,REGION=&RGN,",
        "//         PARM=(MSG,&CL1&CL2&CL3&CL4,&SPIE&VALCK&TLIM&PCB,",
        "//         &PRLD,&STIMER,&SOD,&DBLDL,&NBA,&OBA,&IMSID,&SWAP,",
        "//         &AGN,&VSFX,&VFREE,&SSM,&PREINIT,&ALTID,&PWFI)",
        "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR",
        "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR",
        "//SYSUDUMP DD SYSOUT=&SOUT",
        "//SYSPRINT DD SYSOUT=&SOUT",
        "// PEND",
    ),
    "DSNUPROC": (
        "//DSNUPROC PROC LIB='DSN000.SDSNLOAD',SYSTEM=DSN,UID='',UTPROC=''",
        "//DSNUPROC EXEC PGM=DSNUTILB,REGION=0M,PARM='&SYSTEM,&UID,&UTPROC'",
        "//STEPLIB  DD DSN=&LIB,DISP=SHR",
        "//SYSPRINT DD SYSOUT=*",
        "//UTPRINT  DD SYSOUT=*",
        "//SYSUDUMP DD SYSOUT=*",
        "//SYSREC   DD DUMMY",
        "// PEND",
    ),
    "DSNHICOB": (
        "//DSNHICOB PROC WSPC=500,MEM=TEMPNAME,USER=USER,",
        "//         LIB='DSN000.RUNLIB.LOAD',",
        "//         SQLLIB='DSN000.SDSNLOAD',",
        "//         COBLIB='IGY.SIGYCOMP'",
        "//PC      EXEC PGM=DSNHPC,PARM='HOST(IBMCOB),SOURCE,XREF',REGION=0M",
        "//STEPLIB  DD DSN=&SQLLIB,DISP=SHR",
        "//DBRMLIB  DD DSN=&USER..DBRMLIB.DATA(&MEM),DISP=SHR",
        "//SYSCIN   DD DSN=&&DSNHOUT,DISP=(MOD,PASS),UNIT=SYSDA,",
        "//            SPACE=(800,(&WSPC,&WSPC))",
        "//SYSLIB   DD DSN=&USER..SRCLIB.DATA,DISP=SHR",
        "//SYSPRINT DD SYSOUT=*",
        "//SYSUDUMP DD SYSOUT=*",
        "//COB     EXEC PGM=IGYCRCTL,REGION=0M,",
        "//         PARM='APOST,LIB,RENT,RES,NODYNAM,LIST,XREF',COND=(4,LT,PC)",
        "//STEPLIB  DD DSN=&COBLIB,DISP=SHR",
        "//SYSIN    DD DSN=&&DSNHOUT,DISP=(OLD,DELETE)",
        "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSDA,",
        "//            SPACE=(800,(&WSPC,&WSPC))",
        "//SYSPRINT DD SYSOUT=*",
        "//SYSUT1   DD SPACE=(800,(&WSPC,&WSPC)),UNIT=SYSDA",
        "//LKED    EXEC PGM=IEWL,PARM='LIST,XREF',REGION=0M,COND=(4,LT,COB)",
        "//SYSLIB   DD DSN=&SQLLIB,DISP=SHR",
        "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)",
        "//SYSLMOD  DD DSN=&LIB(&MEM),DISP=SHR",
        "//SYSPRINT DD SYSOUT=*",
        "//SYSUT1   DD SPACE=(1024,(50,50)),UNIT=SYSDA",
        "// PEND",
    ),
    "IGYWCL": (
        "//IGYWCL   PROC LNGPRFX='IGY.V6R3M0',LIBPRFX='CEE',",
        "//         PGMLIB='&&GOSET',GOPGM=GO",
        "//COBOL   EXEC PGM=IGYCRCTL,REGION=0M",
        "//STEPLIB  DD DSN=&LNGPRFX..SIGYCOMP,DISP=SHR",
        "//SYSPRINT DD SYSOUT=*",
        "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSDA,",
        "//            SPACE=(80,(10,10))",
        "//SYSUT1   DD UNIT=SYSDA,SPACE=(80,(10,10))",
        "//LKED    EXEC PGM=IEWBLINK,COND=(8,LT,COBOL),REGION=0M",
        "//SYSLIB   DD DSN=&LIBPRFX..SCEELKED,DISP=SHR",
        "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)",
        "//SYSLMOD  DD DSN=&PGMLIB(&GOPGM),DISP=(MOD,PASS),UNIT=SYSDA,",
        "//            SPACE=(1024,(50,20,1))",
        "//SYSPRINT DD SYSOUT=*",
        "//SYSUT1   DD UNIT=SYSDA,SPACE=(1024,(50,20))",
        "// PEND",
    ),
    "IGYWCLG": (
        "//IGYWCLG  PROC LNGPRFX='IGY.V6R3M0',LIBPRFX='CEE',",
        "//         PGMLIB='&&GOSET',GOPGM=GO",
        "//COBOL   EXEC PGM=IGYCRCTL,REGION=0M",
        "//STEPLIB  DD DSN=&LNGPRFX..SIGYCOMP,DISP=SHR",
        "//SYSPRINT DD SYSOUT=*",
        "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSDA,",
        "//            SPACE=(80,(10,10))",
        "//SYSUT1   DD UNIT=SYSDA,SPACE=(80,(10,10))",
        "//LKED    EXEC PGM=IEWBLINK,COND=(8,LT,COBOL),REGION=0M",
        "//SYSLIB   DD DSN=&LIBPRFX..SCEELKED,DISP=SHR",
        "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)",
        "//SYSLMOD  DD DSN=&PGMLIB(&GOPGM),DISP=(MOD,PASS),UNIT=SYSDA,",
        "//            SPACE=(1024,(50,20,1))",
        "//SYSPRINT DD SYSOUT=*",
        "//GO      EXEC PGM=*.LKED.SYSLMOD,COND=((8,LT,COBOL),(8,LT,LKED)),",
        "//         REGION=0M",
        "//STEPLIB  DD DSN=&LIBPRFX..SCEERUN,DISP=SHR",
        "//SYSPRINT DD SYSOUT=*",
        "//SYSOUT   DD SYSOUT=*",
        "// PEND",
    ),
    "COBUCL": (
        "//COBUCL   PROC",
        "//COB     EXEC PGM=IGYCRCTL,REGION=0M",
        "//SYSPRINT DD SYSOUT=*",
        "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSDA,",
        "//            SPACE=(80,(10,10))",
        "//SYSUT1   DD UNIT=SYSDA,SPACE=(80,(10,10))",
        "//LKED    EXEC PGM=IEWL,REGION=0M,COND=(5,LT,COB)",
        "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)",
        "//SYSLMOD  DD DSN=&&GOSET(GO),DISP=(MOD,PASS),UNIT=SYSDA,",
        "//            SPACE=(1024,(50,20,1))",
        "//SYSUT1   DD UNIT=SYSDA,SPACE=(1024,(50,20))",
        "//SYSPRINT DD SYSOUT=*",
        "// PEND",
    ),
    "_MPR_BODY": (
        "//{name} PROC RGN=512K,SOUT=A,CL1=001,CL2=000,CL3=000,CL4=000,",
        "//         SPIE=0,VALCK=0,TLIM=00,PCB=000,PRLD=,STIMER=,",
        "//         SOD=,DBLDL=,NBA=,OBA=,IMSID=IMS1,SWAP=,SYS2=,",
        "//         AGN=,VSFX=,VFREE=,SSM=,PREINIT=,ALTID=,PWFI=N",
        "//REGION   EXEC PGM=DFSRRC00,REGION=&RGN,",
        "//         PARM=(MSG,&CL1&CL2&CL3&CL4,&SPIE&VALCK&TLIM&PCB,",
        "//         &PRLD,&STIMER,&SOD,&DBLDL,&NBA,&OBA,&IMSID,&SWAP,",
        "//         &AGN,&VSFX,&VFREE,&SSM,&PREINIT,&ALTID,&PWFI)",
        "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR",
        "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR",
        "//SYSUDUMP DD SYSOUT=&SOUT",
        "//SYSPRINT DD SYSOUT=&SOUT",
        "// PEND",
    ),
}


@pytest.mark.parametrize("name", list(FULL_TEXTS))
def test_full_text_byte_for_byte(name):
    expected = "\n".join(FULL_TEXTS[name]) + "\n"
    constant = getattr(stock_routines, name if name.startswith("_") else f"_{name}")
    assert constant == expected
    if name in stock_routines.BUILTIN_UTILITY_PROCS:
        assert stock_routines.BUILTIN_UTILITY_PROCS[name] == expected
