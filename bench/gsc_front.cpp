// Lines per second of the GSC front end on a synthetic 50,000-line script of
// loops, switches, calls, strings and comments: lexing alone, and lexing plus
// parsing.
#include "gsc/lex.h"
#include "gsc/parse.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// An upper limit on the script's length, and also the per-iteration line count from which both
// benchmarks compute their rate.
constexpr int LINES = 50000;

// Each function is 25 lines; the file is as many functions as fit.
std::string synthetic_script() {
    std::string out;
    out += "#include maps\\mp\\_utility;\n";
    int lines = 1;
    int n = 0;
    while (lines + 25 <= LINES) {
        out += "// function " + std::to_string(n) + " of the synthetic script\n";
        out += "func_" + std::to_string(n) + "(a, b, c)\n{\n";
        out += "\tself endon(\"disconnect\");\n";
        out += "\tcount = 0;\n";
        out += "\t/* a block comment\n\t   over two lines */\n";
        out += "\tfor (i = 0; i < a.size; i++)\n\t{\n";
        out += "\t\tcount += a[i] * 2 + b;\n";
        out += "\t\tif (count > 100 && !isdefined(c))\n\t\t\tbreak;\n";
        out += "\t}\n";
        out += "\twhile (count > 0)\n\t{\n\t\twait 0.05;\n\t\tcount--;\n\t}\n";
        out += "\tswitch (b)\n\t{\n";
        out += "\t\tcase \"allies\": level thread maps\\mp\\util::notify_team(\"go\", (1, 2, 3)); break;\n";
        out += "\t\tdefault: self iprintln(&\"MP_TEXT\");\n";
        out += "\t}\n";
        out += "\treturn count;\n}\n";
        // Has to match the newlines appended above, because nothing counts them in the text. A
        // line added to the template changes this number and the 25 in the loop test.
        lines += 25;
        ++n;
    }
    return out;
}

const std::string& script() {
    // Built once, on the first call, and shared by both benchmarks. They call this before their
    // timed loops, so building the text is not measured.
    static const std::string s = synthetic_script();
    return s;
}

void BM_Lex(benchmark::State& state) {
    const std::string& src = script();
    for (auto _ : state) {
        auto tokens = brov::gsc::tokenize(src, brov::gsc::ScriptDialect::Cod2);
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["lines/s"] = benchmark::Counter(LINES, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_LexAndParse(benchmark::State& state) {
    const std::string& src = script();
    for (auto _ : state) {
        // Starts from the text again, not from ready tokens, so the time beyond BM_Lex's is
        // roughly the parser's share.
        auto file = brov::gsc::parse_file(src, brov::gsc::ScriptDialect::Cod2);
        if (!file) state.SkipWithError(file.error().msg.c_str());
        benchmark::DoNotOptimize(file);
    }
    state.counters["lines/s"] = benchmark::Counter(LINES, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LexAndParse)->Unit(benchmark::kMillisecond);

}  // namespace
