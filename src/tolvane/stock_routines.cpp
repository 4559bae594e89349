/*
 * Serves ten JCL procedures from memory, with the card images held as string constants.
 * private_texts copies the constants into a table under underscored keys and fills one
 * message-region template for two procedure names; builtin_utility_procs picks its texts from that
 * table by key and leaves the raw template out. create_builtin_routine_library gives the second
 * table to a new loader. Both tables are function-local statics built on first use, so no set-up
 * call is needed.
 */
#include "tolvane/stock_routines.hpp"

#include <string_view>

#include "tolvane/text.hpp"

namespace tolvane::stock_routines {

namespace {

// Card images are kept to 69 columns with nothing in the sequence field;
// continuations start in column 12 (PROC, EXEC) or 15 (DD), as members of
// real procedure libraries do.

constexpr std::string_view kImsBatch =
    "//IMSBATCH PROC MBR=TEMPNAME,PSB=,BUF=7,SPIE=0,TEST=0,EXCPVR=0,\n"
    "//         RST=0,PRLD=,SRCH=0,CKPTID=,MON=N,LOGA=0,FMTO=T,\n"
    "//         IMSID=IMS1,SWAP=,DBRC=,IRLM=N,IRLMNM=IRLM,BKO=,\n"
    "//         IOB=,SOUT=A,RGN=512K,SYS2=,ALTID=,APARM=,LOCKMAX=\n"
    "//G       EXEC PGM=DFSRRC00,REGION=&RGN,\n"
    "//         PARM=(BMP,&MBR,&PSB,&BUF,&SPIE&TEST&EXCPVR&RST,&PRLD,\n"
    "//         &SRCH,&CKPTID,&MON,&LOGA,&FMTO,&IMSID,&SWAP,&DBRC,\n"
    "//         &IRLM,&IRLMNM,&BKO,&IOB,&APARM,&LOCKMAX)\n"
    "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR\n"
    "//         DD DSN=IMS.&SYS2.PGMLIB,DISP=SHR\n"
    "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR\n"
    "//SYSUDUMP DD SYSOUT=&SOUT\n"
    "//IEFRDER  DD DSN=IMS.&SYS2.SLDS,DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=&SOUT\n"
    "// PEND\n";

// Card for card the text above, apart from the procedure name and the DLI that opens PARM. PARM is
// positional: &SPIE&TEST&EXCPVR&RST join into one value, and the defaults give a list that begins
// (DLI,TEMPNAME,,7,0000,,0,,N. The period after &SYS2 only ends the symbol name: an empty SYS2
// gives IMS.SDFSRESL, and an override brings its own period, so SYS2='TEST.' gives
// IMS.TEST.SDFSRESL.
constexpr std::string_view kDliBatch =
    "//DLIBATCH PROC MBR=TEMPNAME,PSB=,BUF=7,SPIE=0,TEST=0,EXCPVR=0,\n"
    "//         RST=0,PRLD=,SRCH=0,CKPTID=,MON=N,LOGA=0,FMTO=T,\n"
    "//         IMSID=IMS1,SWAP=,DBRC=,IRLM=N,IRLMNM=IRLM,BKO=,\n"
    "//         IOB=,SOUT=A,RGN=512K,SYS2=,ALTID=,APARM=,LOCKMAX=\n"
    "//G       EXEC PGM=DFSRRC00,REGION=&RGN,\n"
    "//         PARM=(DLI,&MBR,&PSB,&BUF,&SPIE&TEST&EXCPVR&RST,&PRLD,\n"
    "//         &SRCH,&CKPTID,&MON,&LOGA,&FMTO,&IMSID,&SWAP,&DBRC,\n"
    "//         &IRLM,&IRLMNM,&BKO,&IOB,&APARM,&LOCKMAX)\n"
    "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR\n"
    "//         DD DSN=IMS.&SYS2.PGMLIB,DISP=SHR\n"
    "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR\n"
    "//SYSUDUMP DD SYSOUT=&SOUT\n"
    "//IEFRDER  DD DSN=IMS.&SYS2.SLDS,DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=&SOUT\n"
    "// PEND\n";

// The same card layout with DBB as the first PARM value. Its PROC statement defines no ALTID, so
// an ALTID override that fits the two texts above has no symbol here.
constexpr std::string_view kDbbBatch =
    "//DBBBATCH PROC MBR=TEMPNAME,PSB=,BUF=7,SPIE=0,TEST=0,EXCPVR=0,\n"
    "//         RST=0,PRLD=,SRCH=0,CKPTID=,MON=N,LOGA=0,FMTO=T,\n"
    "//         IMSID=IMS1,SWAP=,DBRC=,IRLM=N,IRLMNM=IRLM,BKO=,\n"
    "//         IOB=,SOUT=A,RGN=512K,SYS2=,APARM=,LOCKMAX=\n"
    "//G       EXEC PGM=DFSRRC00,REGION=&RGN,\n"
    "//         PARM=(DBB,&MBR,&PSB,&BUF,&SPIE&TEST&EXCPVR&RST,&PRLD,\n"
    "//         &SRCH,&CKPTID,&MON,&LOGA,&FMTO,&IMSID,&SWAP,&DBRC,\n"
    "//         &IRLM,&IRLMNM,&BKO,&IOB,&APARM,&LOCKMAX)\n"
    "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR\n"
    "//         DD DSN=IMS.&SYS2.PGMLIB,DISP=SHR\n"
    "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR\n"
    "//SYSUDUMP DD SYSOUT=&SOUT\n"
    "//IEFRDER  DD DSN=IMS.&SYS2.SLDS,DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=&SOUT\n"
    "// PEND\n";

// {name} has to be filled with exactly eight characters. &CL1&CL2&CL3&CL4 join into one value,
// 001000000000 by default, and &SPIE&VALCK&TLIM&PCB into 0000000, so an override has to keep the
// width of its default or the digits after it shift.
constexpr std::string_view kMprBody =
    "//{name} PROC RGN=512K,SOUT=A,CL1=001,CL2=000,CL3=000,CL4=000,\n"
    "//         SPIE=0,VALCK=0,TLIM=00,PCB=000,PRLD=,STIMER=,\n"
    "//         SOD=,DBLDL=,NBA=,OBA=,IMSID=IMS1,SWAP=,SYS2=,\n"
    "//         AGN=,VSFX=,VFREE=,SSM=,PREINIT=,ALTID=,PWFI=N\n"
    "//REGION   EXEC PGM=DFSRRC00,REGION=&RGN,\n"
    "//         PARM=(MSG,&CL1&CL2&CL3&CL4,&SPIE&VALCK&TLIM&PCB,\n"
    "//         &PRLD,&STIMER,&SOD,&DBLDL,&NBA,&OBA,&IMSID,&SWAP,\n"
    "//         &AGN,&VSFX,&VFREE,&SSM,&PREINIT,&ALTID,&PWFI)\n"
    "//STEPLIB  DD DSN=IMS.&SYS2.SDFSRESL,DISP=SHR\n"
    "//PROCLIB  DD DSN=IMS.&SYS2.PROCLIB,DISP=SHR\n"
    "//SYSUDUMP DD SYSOUT=&SOUT\n"
    "//SYSPRINT DD SYSOUT=&SOUT\n"
    "// PEND\n";

// The step has the same name as the procedure, so an override reads DSNUPROC.SYSREC. With the
// defaults PARM becomes 'DSN,,': the commas stay when UID and UTPROC are empty and keep the values
// in position.
constexpr std::string_view kDsnuProc =
    "//DSNUPROC PROC LIB='DSN000.SDSNLOAD',SYSTEM=DSN,UID='',UTPROC=''\n"
    "//DSNUPROC EXEC PGM=DSNUTILB,REGION=0M,PARM='&SYSTEM,&UID,&UTPROC'\n"
    "//STEPLIB  DD DSN=&LIB,DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//UTPRINT  DD SYSOUT=*\n"
    "//SYSUDUMP DD SYSOUT=*\n"
    "//SYSREC   DD DUMMY\n"
    "// PEND\n";

// Three steps pass work on through temporary data sets: PC writes &&DSNHOUT, COB reads it and
// writes &&LOADSET, LKED reads that and stores the member in &LIB. In &USER..DBRMLIB.DATA the
// first period ends the symbol, which gives USER.DBRMLIB.DATA by default. COND says when to skip:
// (4,LT,PC) bypasses COB if 4 is less than the return code of PC, so 4 still compiles and 8 does
// not.
constexpr std::string_view kDsnhiCob =
    "//DSNHICOB PROC WSPC=500,MEM=TEMPNAME,USER=USER,\n"
    "//         LIB='DSN000.RUNLIB.LOAD',\n"
    "//         SQLLIB='DSN000.SDSNLOAD',\n"
    "//         COBLIB='IGY.SIGYCOMP'\n"
    "//PC      EXEC PGM=DSNHPC,PARM='HOST(IBMCOB),SOURCE,XREF',REGION=0M\n"
    "//STEPLIB  DD DSN=&SQLLIB,DISP=SHR\n"
    "//DBRMLIB  DD DSN=&USER..DBRMLIB.DATA(&MEM),DISP=SHR\n"
    "//SYSCIN   DD DSN=&&DSNHOUT,DISP=(MOD,PASS),UNIT=SYSDA,\n"
    "//            SPACE=(800,(&WSPC,&WSPC))\n"
    "//SYSLIB   DD DSN=&USER..SRCLIB.DATA,DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSUDUMP DD SYSOUT=*\n"
    "//COB     EXEC PGM=IGYCRCTL,REGION=0M,\n"
    "//         PARM='APOST,LIB,RENT,RES,NODYNAM,LIST,XREF',COND=(4,LT,PC)\n"
    "//STEPLIB  DD DSN=&COBLIB,DISP=SHR\n"
    "//SYSIN    DD DSN=&&DSNHOUT,DISP=(OLD,DELETE)\n"
    "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSDA,\n"
    "//            SPACE=(800,(&WSPC,&WSPC))\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSUT1   DD SPACE=(800,(&WSPC,&WSPC)),UNIT=SYSDA\n"
    "//LKED    EXEC PGM=IEWL,PARM='LIST,XREF',REGION=0M,COND=(4,LT,COB)\n"
    "//SYSLIB   DD DSN=&SQLLIB,DISP=SHR\n"
    "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)\n"
    "//SYSLMOD  DD DSN=&LIB(&MEM),DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSUT1   DD SPACE=(1024,(50,50)),UNIT=SYSDA\n"
    "// PEND\n";

// The module goes to the temporary &&GOSET(GO) unless PGMLIB and GOPGM are overridden. A compile
// return code of 8 still links, 12 does not.
constexpr std::string_view kIgywcl =
    "//IGYWCL   PROC LNGPRFX='IGY.V6R3M0',LIBPRFX='CEE',\n"
    "//         PGMLIB='&&GOSET',GOPGM=GO\n"
    "//COBOL   EXEC PGM=IGYCRCTL,REGION=0M\n"
    "//STEPLIB  DD DSN=&LNGPRFX..SIGYCOMP,DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSDA,\n"
    "//            SPACE=(80,(10,10))\n"
    "//SYSUT1   DD UNIT=SYSDA,SPACE=(80,(10,10))\n"
    "//LKED    EXEC PGM=IEWBLINK,COND=(8,LT,COBOL),REGION=0M\n"
    "//SYSLIB   DD DSN=&LIBPRFX..SCEELKED,DISP=SHR\n"
    "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)\n"
    "//SYSLMOD  DD DSN=&PGMLIB(&GOPGM),DISP=(MOD,PASS),UNIT=SYSDA,\n"
    "//            SPACE=(1024,(50,20,1))\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSUT1   DD UNIT=SYSDA,SPACE=(1024,(50,20))\n"
    "// PEND\n";

// The compile and link cards match those of IGYWCL, so a change there belongs here too. GO runs
// what the link step stored: *.LKED.SYSLMOD refers back to that DD statement by step and DD name.
// Either COND test alone is enough to bypass GO.
constexpr std::string_view kIgywclg =
    "//IGYWCLG  PROC LNGPRFX='IGY.V6R3M0',LIBPRFX='CEE',\n"
    "//         PGMLIB='&&GOSET',GOPGM=GO\n"
    "//COBOL   EXEC PGM=IGYCRCTL,REGION=0M\n"
    "//STEPLIB  DD DSN=&LNGPRFX..SIGYCOMP,DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSDA,\n"
    "//            SPACE=(80,(10,10))\n"
    "//SYSUT1   DD UNIT=SYSDA,SPACE=(80,(10,10))\n"
    "//LKED    EXEC PGM=IEWBLINK,COND=(8,LT,COBOL),REGION=0M\n"
    "//SYSLIB   DD DSN=&LIBPRFX..SCEELKED,DISP=SHR\n"
    "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)\n"
    "//SYSLMOD  DD DSN=&PGMLIB(&GOPGM),DISP=(MOD,PASS),UNIT=SYSDA,\n"
    "//            SPACE=(1024,(50,20,1))\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//GO      EXEC PGM=*.LKED.SYSLMOD,COND=((8,LT,COBOL),(8,LT,LKED)),\n"
    "//         REGION=0M\n"
    "//STEPLIB  DD DSN=&LIBPRFX..SCEERUN,DISP=SHR\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSOUT   DD SYSOUT=*\n"
    "// PEND\n";

// PROC defines no symbols, so callers can adapt the cards only by overriding EXEC parameters or DD
// statements. With COND=(5,LT,COB) a compile return code of 4 links and 8 does not.
constexpr std::string_view kCobucl =
    "//COBUCL   PROC\n"
    "//COB     EXEC PGM=IGYCRCTL,REGION=0M\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSLIN   DD DSN=&&LOADSET,DISP=(MOD,PASS),UNIT=SYSDA,\n"
    "//            SPACE=(80,(10,10))\n"
    "//SYSUT1   DD UNIT=SYSDA,SPACE=(80,(10,10))\n"
    "//LKED    EXEC PGM=IEWL,REGION=0M,COND=(5,LT,COB)\n"
    "//SYSLIN   DD DSN=&&LOADSET,DISP=(OLD,DELETE)\n"
    "//SYSLMOD  DD DSN=&&GOSET(GO),DISP=(MOD,PASS),UNIT=SYSDA,\n"
    "//            SPACE=(1024,(50,20,1))\n"
    "//SYSUT1   DD UNIT=SYSDA,SPACE=(1024,(50,20))\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "// PEND\n";

// The message-region template with its name field filled; the six-letter
// names are padded to eight so that PROC stays in column 12.
std::string message_region(std::string_view padded_name) { return text::replace_all(kMprBody, "{name}", padded_name); }

}  // namespace

// The constants are copied once, on the first call, and the reference stays valid until the
// program ends. _MPR_BODY still holds its {name} placeholder.
const std::vector<std::pair<std::string, std::string>>& private_texts() {
  static const std::vector<std::pair<std::string, std::string>> texts = {
      {"_IMSBATCH", std::string(kImsBatch)},   {"_DLIBATCH", std::string(kDliBatch)},
      {"_DBBBATCH", std::string(kDbbBatch)},   {"_MPR_BODY", std::string(kMprBody)},
      {"_IMSMSG", message_region("IMSMSG  ")}, {"_DFSMPR", message_region("DFSMPR  ")},
      {"_DSNUPROC", std::string(kDsnuProc)},   {"_DSNHICOB", std::string(kDsnhiCob)},
      {"_IGYWCL", std::string(kIgywcl)},       {"_IGYWCLG", std::string(kIgywclg)},
      {"_COBUCL", std::string(kCobucl)},
  };
  return texts;
}

const std::vector<routine_library::ProcedureText>& builtin_utility_procs() {
  // The lambda runs once, and its call completes private_texts first. private_texts must not call
  // back into this function, or the initialisation would enter itself.
  static const std::vector<routine_library::ProcedureText> table = [] {
    const auto& texts = private_texts();
    const auto text_of = [&texts](std::string_view name) {
      for (const auto& [key, value] : texts)
        if (key == name) return value;
      // A key that private_texts lacks gives an empty text and no error, so a key renamed in one
      // table has to be renamed in the other.
      return std::string();
    };
    return std::vector<routine_library::ProcedureText>{
        {"IMSBATCH", text_of("_IMSBATCH")}, {"DLIBATCH", text_of("_DLIBATCH")}, {"DBBBATCH", text_of("_DBBBATCH")},
        {"IMSMSG", text_of("_IMSMSG")},     {"DFSMPR", text_of("_DFSMPR")},     {"DSNUPROC", text_of("_DSNUPROC")},
        {"DSNHICOB", text_of("_DSNHICOB")}, {"IGYWCL", text_of("_IGYWCL")},     {"IGYWCLG", text_of("_IGYWCLG")},
        {"COBUCL", text_of("_COBUCL")},
    };
  }();
  return table;
}

std::shared_ptr<routine_library::ProcedureLoader> create_builtin_routine_library() {
  return std::make_shared<routine_library::DictProcedureLoader>(builtin_utility_procs());
}

}  // namespace tolvane::stock_routines
