// Script compile throughput: a synthetic set of scripts (a root including
// eight helpers of sixty functions each) parsed, compiled, verified and
// installed into a fresh VM per iteration; reported as source lines per
// second.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <string>

#include "gsc/load.h"

namespace {

using namespace brov::gsc;

// Returns script path to source text, and sets `lines` to the newlines over all nine files. Each
// helper function spans 19 lines, so the helpers give 8 * 60 * 19 = 9120 and the root adds 19, for
// 9139 in all.
std::map<std::string, std::string> synthetic_set(std::size_t& lines) {
    std::map<std::string, std::string> files;
    std::string root;
    for (int h = 0; h < 8; ++h) {
        std::string path = fmt::format("maps/mp/helper{}", h);
        root += fmt::format("#include maps\\mp\\helper{};\n", h);
        std::string src;
        for (int f = 0; f < 60; ++f) {
            // Both numbers go into the name because the root includes all eight helpers, and so no
            // two functions share one. Doubled braces are fmt's escape for a single brace.
            src += fmt::format(
                "h{}_f{}(a, b)\n{{\n\tsum = 0;\n\tfor (i = 0; i < a.size; i++)\n\t{{\n\t\tif (a[i] > b)\n"
                "\t\t\tsum += a[i] * 2;\n\t\telse if (isdefined(level.x))\n\t\t\tcontinue;\n\t}}\n"
                "\tswitch (b)\n\t{{\n\tcase 1: sum++; break;\n\tcase \"two\": self notify(\"two\", sum);\n"
                "\tdefault: break;\n\t}}\n\tself.total = sum;\n\treturn sum || b;\n}}\n",
                h, f);
        }
        files[path] = src;
    }
    root += "main()\n{\n";
    for (int h = 0; h < 8; ++h) root += fmt::format("\tthread h{}_f0(level.list, {});\n", h, h);
    root += "}\n";
    files["maps/mp/root"] = root;
    lines = 0;
    for (const auto& [p, s] : files) {
        for (char c : s) lines += c == '\n' ? 1 : 0;
    }
    return files;
}

void BM_LoadScriptSet(benchmark::State& state) {
    std::size_t lines = 0;
    auto files = synthetic_set(lines);
    for (auto _ : state) {
        brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
        ScriptLoader loader(
            [&](std::string_view p) -> std::optional<std::string> {
                // Exact match on forward-slash keys, although the root's include lines are written
                // with backslashes. A path in any other spelling counts as not found.
                auto it = files.find(std::string(p));
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            ScriptDialect::Cod2);
        auto e = load_script_set(vm, loader, "maps/mp/root");
        // SkipWithError does not leave the loop body, so the line below still runs before the loop
        // ends.
        if (!e) state.SkipWithError(e.error().msg.c_str());
        benchmark::DoNotOptimize(vm.installed_instructions());
    }
    // kIsRate divides the total by the measured time, so the total must cover all iterations.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadScriptSet)->Unit(benchmark::kMillisecond);

}  // namespace
