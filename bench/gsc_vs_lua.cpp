// The script VM against Lua 5.4 on the same loops: integer arithmetic,
// script calls, string building, and array and struct access. Each GSC
// program is compiled through the loader and run to its end with
// `call_immediate`; the Lua program runs the same loop in `lua5.4` (one
// process per benchmark, started before the timed runs), which times its own
// loop with `os.clock` and prints the seconds of one run. The GSC run is
// timed the same way, in processor time of the process, so a loaded machine
// slows neither side's figure. The counter "gsc/lua" is the GSC run's time
// over Lua's (1 is parity; lower is faster).
// Without `lua5.4` (scripts/install-deps.sh installs it) the benchmarks say
// so and skip.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "gsc/load.h"
#include "gsc/vm/vm_testing.h"

namespace {

using namespace brov::gsc;

struct Workload {
    const char* name;
    const char* gsc;
    const char* lua;
};

// Each loop stays well inside one immediate call's instruction budget.
constexpr Workload WORKLOADS[] = {
    {"arithmetic",
     "run() { s = 0; for (i = 0; i < 20000; i++) s = (s + i * 3) % 1000003; return s; }\n",
     "local s = 0 for i = 0, 19999 do s = (s + i * 3) % 1000003 end return s"},
    {"calls",
     "id(x) { return x + 1; }\nrun() { s = 0; for (i = 0; i < 10000; i++) s = id(s); return s; }\n",
     "local function id(x) return x + 1 end local s = 0 for i = 0, 9999 do s = id(s) end return s"},
    {"strings",
     "run() { s = \"\"; for (i = 0; i < 500; i++) s = s + \"ab\" + i; return s; }\n",
     "local s = '' for i = 0, 499 do s = s .. 'ab' .. i end return s"},
    {"arrays_and_structs",
     "run() { a = []; for (i = 0; i < 2000; i++) a[i] = i; level.total = 0; "
     "for (i = 0; i < 2000; i++) level.total = level.total + a[i]; return level.total; }\n",
     "local a = {} for i = 0, 1999 do a[i] = i end local level = {total = 0} "
     "for i = 0, 1999 do level.total = level.total + a[i] end return level.total"},
    // Ten times the string program's turns, one digit a turn (the texts stay
    // below the length cap): a loop that builds a string costs the same per
    // turn however long it runs.
    {"strings_5000",
     "run() { s = \"\"; for (i = 0; i < 5000; i++) s = s + i % 10; return s; }\n",
     "local s = '' for i = 0, 4999 do s = s .. i % 10 end return s"},
};

// The seconds of one run of `body` in lua5.4, the mean of `runs` runs timed
// by the script itself; none when lua5.4 cannot be run.
std::optional<double> lua_seconds(const char* body, int runs) {
    std::string program = "local function run() " + std::string(body) +
                          " end local t = os.clock() for _ = 1, " + std::to_string(runs) +
                          " do run() end io.write(string.format('%.9f', (os.clock() - t) / " + std::to_string(runs) +
                          "))";
    std::string command = "lua5.4 -e \"";
    for (char c : program) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') command += '\\';
        command += c;
    }
    command += "\" 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buf[128];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (::pclose(pipe) != 0 || out.empty()) return std::nullopt;
    return std::stod(out);
}

// Processor time of the process, the clock `os.clock` reads.
double gsc_vs_lua_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_GscVsLua(benchmark::State& state) {
    const Workload& w = WORKLOADS[state.range(0)];
    state.SetLabel(w.name);
    const std::optional<double> lua = lua_seconds(w.lua, 50);
    if (!lua) {
        state.SkipWithError("lua5.4 is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    vm::Vm machine = vm::create_vm();
    ScriptLoader loader(
        [&](std::string_view path) -> std::optional<std::string> {
            if (path == "bench/vs_lua") return std::string(w.gsc);
            return std::nullopt;
        },
        ScriptDialect::Cod1);
    if (!load_script_set(machine, loader, "bench/vs_lua")) {
        state.SkipWithError("the GSC program does not load");
        return;
    }
    vm::test::FakeHost host(machine);
    const FuncRef run = machine.intern_func_ref("bench/vs_lua", "run");
    double gsc_total = 0.0;
    for (auto _ : state) {
        const double start = gsc_vs_lua_cpu_seconds();
        auto r = machine.call_immediate(host, run.file, run.name, Receiver::structure(machine.level()), {});
        gsc_total += gsc_vs_lua_cpu_seconds() - start;
        if (!r) {
            state.SkipWithError("the GSC program failed");
            return;
        }
        benchmark::DoNotOptimize(r);
        // The string loop makes new texts every run; sweep them untimed.
        machine.collect(host);
    }
    const double gsc = gsc_total / static_cast<double>(state.iterations());
    state.counters["gsc/lua"] = *lua > 0.0 ? gsc / *lua : 0.0;
    state.counters["lua_s"] = *lua;
}
BENCHMARK(BM_GscVsLua)->DenseRange(0, static_cast<int>(std::size(WORKLOADS)) - 1);

}  // namespace
