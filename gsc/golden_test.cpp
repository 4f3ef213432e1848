// Golden scripts: every .gsc under gsc/testdata states what it expects in its
// comments, and this one driver loads each through the real loader and runs
// it on the interpreter.
//
//   // dialect: cod1 | cod2 | cod4
//   // expect: <function>: <listing>       the compiled code, one line
//   // expect error: <line>: <message>     the load fails so
//   // expect result: <value text>         main() returns this
//   // frames: <n>                         main() starts as a thread, then frames
//                                          1 to n run, frame i up to i * 50 ms
//   // expect log: <calls> | <calls> ...   what the builtins f, g and h saw: the
//                                          calls of the start, then of each frame
//                                          ("-" for none)
//
// A file loads as the root "testdata/<path>", its path below gsc/testdata
// without the extension; every other file there can be reached by its path.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gsc/compile_testing.h"

namespace brov::gsc {
namespace {

namespace stdfs = std::filesystem;

struct Golden {
    std::string name;
    std::string source;
    std::optional<ScriptDialect> dialect;
    std::vector<std::pair<std::string, std::string>> listings;
    std::optional<std::string> error;
    std::optional<std::string> result;
    std::optional<int> frames;
    std::optional<std::string> log;
};

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    std::size_t i = s.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : s.substr(i);
}

stdfs::path testdata_dir() { return stdfs::path(BROV_SOURCE_DIR) / "gsc" / "testdata"; }

// "testdata/<path below the folder, without .gsc>".
std::string root_of(const stdfs::path& p) {
    return "testdata/" + stdfs::relative(p, testdata_dir()).replace_extension().generic_string();
}

Golden read_golden(const stdfs::path& p) {
    Golden g;
    g.name = root_of(p);
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    g.source = all.str();
    std::istringstream lines(g.source);
    for (std::string line; std::getline(lines, line);) {
        line = trim(line);
        auto after = [&](std::string_view prefix) -> std::optional<std::string> {
            if (line.rfind(prefix, 0) != 0) return std::nullopt;
            return trim(line.substr(prefix.size()));
        };
        if (auto d = after("// dialect:")) {
            if (*d == "cod1") g.dialect = ScriptDialect::Cod1;
            if (*d == "cod2") g.dialect = ScriptDialect::Cod2;
            if (*d == "cod4") g.dialect = ScriptDialect::Cod4;
        } else if (auto e = after("// expect error:")) {
            g.error = *e;
        } else if (auto r = after("// expect result:")) {
            g.result = *r;
        } else if (auto f = after("// frames:")) {
            g.frames = std::stoi(*f);
        } else if (auto l = after("// expect log:")) {
            g.log = *l;
        } else if (auto l = after("// expect:")) {
            std::size_t colon = l->find(':');
            if (colon != std::string::npos) g.listings.emplace_back(trim(l->substr(0, colon)), trim(l->substr(colon + 1)));
        }
    }
    return g;
}

std::vector<stdfs::path> golden_files() {
    std::vector<stdfs::path> out;
    for (const auto& e : stdfs::recursive_directory_iterator(testdata_dir())) {
        if (e.is_regular_file() && e.path().extension() == ".gsc") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The builtins' calls of a run as the log line shows them: the calls of each
// step joined by spaces ("-" for none), the steps by " | ".
std::string log_text(const std::vector<std::vector<std::string>>& steps) {
    std::string out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i) out += " | ";
        if (steps[i].empty()) out += "-";
        for (std::size_t k = 0; k < steps[i].size(); ++k) out += (k ? " " : "") + steps[i][k];
    }
    return out;
}

// Starts main() as a script thread, then runs `frames` frames of 50 ms.
std::string run_frames(test::ScriptWorld& w, const std::string& root, int frames) {
    test::Runner run(w.vm);
    std::vector<std::vector<std::string>> steps;
    auto take = [&] {
        steps.push_back(run.log);
        run.log.clear();
    };
    FuncRef main = w.vm.intern_func_ref(root, "main");
    w.vm.start_thread(run.host, main.file, main.name, Receiver::none(), {});
    take();
    for (int i = 1; i <= frames; ++i) {
        gsc::vm::ErrorList errors = w.vm.run_frame(run.host, static_cast<std::uint32_t>(i) * w.vm.settings().frame_msec);
        if (!errors.empty()) {
            run.log.push_back("<error: " + script_error_location(w.vm, errors.front()) + ">");
        }
        take();
    }
    return log_text(steps);
}

TEST(GoldenScripts, EveryFileMeetsItsExpectations) {
    auto files = golden_files();
    ASSERT_GE(files.size(), 6u);
    std::map<std::string, std::string> sources;
    for (const stdfs::path& p : files) sources[root_of(p)] = read_golden(p).source;
    for (const stdfs::path& p : files) {
        Golden g = read_golden(p);
        SCOPED_TRACE(g.name);
        ASSERT_TRUE(g.dialect.has_value()) << "no dialect line";
        ASSERT_TRUE(g.error || g.result || g.log || !g.listings.empty()) << "no expectation";
        ASSERT_EQ(g.frames.has_value(), g.log.has_value()) << "frames and an expected log go together";
        test::ScriptWorld w(*g.dialect);
        const std::string& root = g.name;
        w.files = sources;
        auto e = w.load(root);
        if (g.error) {
            ASSERT_FALSE(e.has_value()) << "the load succeeded";
            EXPECT_EQ(std::to_string(e.error().line) + ": " + e.error().msg, *g.error);
            continue;
        }
        ASSERT_TRUE(e.has_value()) << e.error().path << ":" << e.error().line << ": " << e.error().msg;
        for (const auto& [fn, expected] : g.listings) {
            SCOPED_TRACE(fn);
            const vm::FunctionRecord* rec = w.find(root, fn);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(listing(**rec, &w.vm.atoms()), expected);
        }
        if (g.result) {
            const vm::FunctionRecord* main = w.find(root, "main");
            ASSERT_NE(main, nullptr);
            test::Runner run(w.vm);
            EXPECT_EQ(run.run(*main), *g.result);
        }
        if (g.log) {
            ASSERT_NE(w.find(root, "main"), nullptr);
            EXPECT_EQ(run_frames(w, root, *g.frames), *g.log);
        }
    }
}

}  // namespace
}  // namespace brov::gsc
