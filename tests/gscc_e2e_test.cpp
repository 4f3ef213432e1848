// gscc, seen from outside: its report of every root must be the report a
// load of that root alone into a fresh VM and loader gives, however the tool
// shares its work between roots. The oracle here is that fresh load, run in
// this process over the same files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gsc/atom.h"
#include "gsc/load.h"
#include "gsc/script_path.h"
#include "tests/server_process.h"

namespace brov::test {
namespace {

using gsc::ScriptDialect;

struct Tool {
    int exit_status = -1;
    std::string out;
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Tool run_gscc(const std::vector<std::string>& args) {
    std::string command = quoted(std::string(BROV_TOOLS_DIR) + "/gscc");
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>/dev/null";
    Tool t;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return t;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) t.out.append(buf, n);
    int status = ::pclose(pipe);
    if (WIFEXITED(status)) t.exit_status = WEXITSTATUS(status);
    return t;
}

const char* dialect_word(ScriptDialect d) {
    switch (d) {
        case ScriptDialect::Cod1:
            return "cod1";
        case ScriptDialect::Cod2:
            return "cod2";
        case ScriptDialect::Cod4:
            return "cod4";
    }
    return "?";
}

// A mod: files by their path below the scripts folder (any case, with the
// extension).
struct Mod {
    ScriptDialect dialect = ScriptDialect::Cod2;
    std::map<std::string, std::string> files;
    std::optional<std::set<std::string>> builtins;  // folded names
};

// What gscc reported before it shared work between roots: each root loaded
// alone into a fresh VM and loader.
Tool oracle(const Mod& mod, std::vector<std::string> roots) {
    std::map<std::string, std::string> by_path;
    for (const auto& [file, text] : mod.files) by_path.emplace(gsc::normalise_script_path(file), text);
    if (roots.empty()) {
        for (const auto& [path, text] : by_path) roots.push_back(path);
    }
    Tool t;
    t.exit_status = 0;
    for (const std::string& root : roots) {
        auto checked = gsc::check_script_root(root);
        if (!checked) {
            t.out += root + ": " + checked.error().message() + "\n";
            t.exit_status = 1;
            continue;
        }
        gsc::vm::Vm vm = gsc::vm::create_vm();
        gsc::ScriptLoader loader(
            [&by_path](std::string_view p) -> std::optional<std::string> {
                auto it = by_path.find(std::string(p));
                if (it == by_path.end()) return std::nullopt;
                return it->second;
            },
            mod.dialect);
        if (mod.builtins) {
            loader.set_builtin_name_test(
                [&mod](std::string_view n) { return mod.builtins->count(std::string(n)) != 0; });
        }
        if (auto e = gsc::load_script_set(vm, loader, *checked); !e) {
            t.out += root + ": " + e.error().path + ":" + std::to_string(e.error().line) + ": " + e.error().msg + "\n";
            t.exit_status = 1;
        } else {
            t.out += root + ": ok\n";
        }
    }
    return t;
}

// Writes the mod and compares gscc's report with the oracle's.
void expect_same_report(const Mod& mod, const std::vector<std::string>& roots = {}) {
    brov::testing::TempDir dir;
    for (const auto& [file, text] : mod.files) dir.file("scripts/" + file, text);
    std::vector<std::string> args = {"--dialect", dialect_word(mod.dialect)};
    if (mod.builtins) {
        std::string list;
        for (const std::string& n : *mod.builtins) list += n + "\n";
        dir.file("builtins.txt", list);
        args.push_back("--builtins");
        args.push_back((dir / "builtins.txt").string());
    }
    args.push_back((dir / "scripts").string());
    args.insert(args.end(), roots.begin(), roots.end());
    Tool want = oracle(mod, roots);
    Tool got = run_gscc(args);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.exit_status, want.exit_status);
}

// A tree of `count` scripts that include and call each other at random, some
// of them broken on purpose, some referring to scripts that do not exist.
Mod random_mod(std::uint32_t seed, ScriptDialect dialect, int count) {
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
    const char* folders[] = {"mod", "maps/mp", "rules/default", "Maps/MP/gametypes"};
    std::vector<std::string> paths;  // as written in scripts, backslashes
    Mod mod;
    mod.dialect = dialect;
    std::vector<std::string> disk;
    for (int i = 0; i < count; ++i) {
        std::string folder = folders[pick(4)];
        disk.push_back(folder + "/s" + std::to_string(i) + (chance(20) ? ".GSC" : ".gsc"));
        std::string written = folder + "\\s" + std::to_string(i);
        for (char& c : written) c = c == '/' ? '\\' : c;
        paths.push_back(written);
    }
    const bool includes = dialect != ScriptDialect::Cod1;
    for (int i = 0; i < count; ++i) {
        std::string text;
        std::vector<int> included;
        if (includes) {
            for (int k = pick(3); k > 0; --k) {
                int j = pick(count);
                if (j == i) continue;
                if (chance(5)) {
                    text += "#include mod\\absent" + std::to_string(i) + ";\n";
                    continue;
                }
                if (std::find(included.begin(), included.end(), j) != included.end() && !chance(20)) continue;
                included.push_back(j);
                text += "#include " + paths[j] + ";\n";
            }
        }
        std::string body = "\tx = 1;\n";
        for (int k = pick(4); k > 0; --k) {
            int j = pick(count);
            if (chance(4)) {
                body += "\tmod\\gone" + std::to_string(i) + "::f();\n";
            } else if (chance(25)) {
                body += "\ty = " + paths[j] + "::f" + std::to_string(j) + "_0;\n";
            } else {
                body += "\tx = " + paths[j] + "::f" + std::to_string(j) + "_" + std::to_string(pick(3)) +
                        "(x);\n";
            }
        }
        for (int j : included) body += "\tx = f" + std::to_string(j) + "_1(x);\n";
        if (chance(15)) body += "\tg(x);\n";
        if (chance(4)) body += "\tx = ;\n";
        if (chance(5)) body += "\tbreak;\n";
        if (chance(5) && dialect != ScriptDialect::Cod1)
            body += "\tx = never_set" + std::to_string(i) + ";\n";
        if (chance(5)) body += "\tx = \"caf\xe9\";\n";
        for (int k = 0; k < 3; ++k) {
            text += "f" + std::to_string(i) + "_" + std::to_string(k) + "(x)\n{\n" + (k == 0 ? body : "") +
                    "\treturn x;\n}\n";
        }
        if (chance(5)) text += "F" + std::to_string(i) + "_2() {}\n";
        mod.files.emplace(disk[i], text);
    }
    return mod;
}

TEST(Gscc, RandomTreesReportAsFreshLoadsOfEachRoot) {
    struct Case {
        std::uint32_t seed;
        ScriptDialect dialect;
    };
    const Case cases[] = {
        {1, ScriptDialect::Cod2}, {2, ScriptDialect::Cod4}, {3, ScriptDialect::Cod1},
        {4, ScriptDialect::Cod2}, {5, ScriptDialect::Cod2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed << " " << dialect_word(c.dialect));
        Mod mod = random_mod(c.seed, c.dialect, 40);
        if (c.seed == 5) mod.builtins = std::set<std::string>{"g", "f5_1", "f7_1", "f9_1"};
        expect_same_report(mod);
    }
}

TEST(Gscc, NamedRootsReportAsFreshLoads) {
    Mod mod;
    mod.dialect = ScriptDialect::Cod2;
    mod.files = {
        {"maps/mp/_utility.gsc", "util() { return 1; }\n"},
        {"Maps/MP/gametypes/DM.gsc",
         "#include maps\\mp\\_utility;\nmain() { util(); rules\\default::cvars(); }\n"},
        {"rules/default.gsc", "cvars() { x = ; }\n"},
        {"maps/mp/gametypes/tdm.gsc",
         "#include maps\\mp\\_utility;\nmain() { util(); maps\\mp\\gone::f(); }\n"},
        {"maps/mp/gametypes/sd.gsc", "#include maps\\mp\\_utility;\nmain() { util(); }\n"},
    };
    // A root named twice, in another case and with backslashes and the
    // extension, a root that is missing, one that is not a plain path, and
    // scripts that the reports of earlier roots already reached.
    expect_same_report(
        mod, {"maps/mp/gametypes/sd", "MAPS\\MP\\GAMETYPES\\DM.GSC", "maps/mp/gametypes/dm", "rules/default",
              "maps/mp/gametypes/tdm", "maps/mp/gone", "../x", "maps/mp/gametypes/sd", "maps/mp/_utility"});
}

TEST(Gscc, ReportsExactLines) {
    // Pins the lines themselves, so both sides cannot drift together.
    brov::testing::TempDir dir;
    dir.file("s/a.gsc", "#include b;\nmain() { c::f(); }\n");
    dir.file("s/b.gsc", "g() { }\n");
    dir.file("s/c.gsc", "f()\n{\n\tx = ;\n}\n");
    Tool t = run_gscc({"--dialect", "cod2", (dir / "s").string()});
    EXPECT_EQ(
        t.out,
        "a: c:3: expected an expression, found Semi\nb: ok\nc: c:3: expected an expression, found Semi\n");
    EXPECT_EQ(t.exit_status, 1);
    Tool one = run_gscc({"--dialect", "cod2", (dir / "s").string(), "b", "d"});
    EXPECT_EQ(one.out, "b: ok\nd: d:0: script not found\n");
    EXPECT_EQ(one.exit_status, 1);
    Tool ok = run_gscc({"--dialect", "cod2", (dir / "s").string(), "B.gsc"});
    EXPECT_EQ(ok.out, "B.gsc: ok\n");
    EXPECT_EQ(ok.exit_status, 0);
}

TEST(Gscc, ALevelsScriptsReportCleanAndEachBrokenCopyItsFirstError) {
    Mod level;
    level.dialect = ScriptDialect::Cod1;
    level.files = {
        {"maps/mp/gametypes/_callbacksetup.gsc",
         "SetupCallbacks() {}\nCodeCallback_StartGameType() {}\nCodeCallback_PlayerConnect() {}\n"},
        {"maps/mp/gametypes/dm.gsc", "main()\n{\n    maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n}\n"},
        {"maps/mp/t1.gsc", "main()\n{\n    level.x = 1;\n}\n"},
    };
    {
        brov::testing::TempDir dir;
        for (const auto& [file, text] : level.files) dir.file("scripts/" + file, text);
        Tool clean = run_gscc({"--dialect", "cod1", (dir / "scripts").string()});
        EXPECT_EQ(clean.out,
                  "maps/mp/gametypes/_callbacksetup: ok\nmaps/mp/gametypes/dm: ok\nmaps/mp/t1: ok\n");
        EXPECT_EQ(clean.exit_status, 0);
    }
    const struct {
        const char* what;
        const char* file;
        const char* text;
    } broken[] = {
        {"a syntax error in the map script", "maps/mp/t1.gsc", "main()\n{\n    level.x = ;\n}\n"},
        {"a call into a missing script", "maps/mp/gametypes/dm.gsc", "main() { maps\\mp\\gametypes\\_gone::f(); }\n"},
        {"a function defined twice", "maps/mp/gametypes/_callbacksetup.gsc", "SetupCallbacks() {}\nSetupCallbacks() {}\n"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        Mod copy = level;
        copy.files[b.file] = b.text;
        expect_same_report(copy);
    }
}

}  // namespace
}  // namespace brov::test
