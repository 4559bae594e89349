// Scaling: one synthetic job made by repeating real steps to 1, 10 and
// 100 MB; MB/s must stay flat.   bench_scaling [google-benchmark flags]
#include <benchmark/benchmark.h>

#include <string>

#include "tolvane/parser.hpp"

namespace {

const char* const kSteps =
    "//STEP%06d EXEC PGM=IEBGENER,REGION=0M,\n"
    "//             PARM='COPY,LIST'\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSUT1   DD DSN=&HLQ..INPUT.DATA,DISP=SHR\n"
    "//SYSUT2   DD DSN=&HLQ..OUTPUT.DATA(+1),DISP=(NEW,CATLG,DELETE),\n"
    "//            SPACE=(CYL,(5,1),RLSE),UNIT=SYSDA\n"
    "//SYSIN    DD *\n"
    "  GENERATE MAXFLDS=1\n"
    "/*\n"
    "// IF (STEP%06d.RC < 4) THEN\n"
    "//CHECK%04d EXEC PGM=IEFBR14\n"
    "// ENDIF\n";

std::string synthetic_job(std::size_t target_bytes) {
  std::string text = "//SYNTH JOB (ACCT),'SCALING',CLASS=A\n// SET HLQ=PROD\n";
  char buffer[1024];
  for (int i = 0; text.size() < target_bytes; ++i) {
    std::snprintf(buffer, sizeof buffer, kSteps, i, i, i % 10000);
    text += buffer;
  }
  return text;
}

void BM_ParseSynthetic(benchmark::State& state) {
  const std::string text = synthetic_job(static_cast<std::size_t>(state.range(0)) << 20);
  tolvane::parser::ParseOptions options;
  options.enable_external_procs = false;
  for (auto _ : state) benchmark::DoNotOptimize(tolvane::parser::parse_jcl_text(text, false, options));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseSynthetic)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
