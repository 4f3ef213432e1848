// Golden scripts: every gsc/testdata/*.gsc states what it expects in its
// comments, and this one driver loads each through the real loader and runs
// it on the interpreter.
//
//   // dialect: cod1 | cod2 | cod4
//   // expect: <function>: <listing>       the compiled code, one line
//   // expect error: <line>: <message>     the load fails so
//   // expect result: <value text>         main() returns this
//
// A file loads as the root "testdata/<name>".

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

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
};

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    std::size_t i = s.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : s.substr(i);
}

Golden read_golden(const stdfs::path& p) {
    Golden g;
    g.name = p.stem().string();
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
        } else if (auto l = after("// expect:")) {
            std::size_t colon = l->find(':');
            if (colon != std::string::npos) g.listings.emplace_back(trim(l->substr(0, colon)), trim(l->substr(colon + 1)));
        }
    }
    return g;
}

std::vector<stdfs::path> golden_files() {
    std::vector<stdfs::path> out;
    for (const auto& e : stdfs::directory_iterator(stdfs::path(BROV_SOURCE_DIR) / "gsc" / "testdata")) {
        if (e.path().extension() == ".gsc") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(GoldenScripts, EveryFileMeetsItsExpectations) {
    auto files = golden_files();
    ASSERT_GE(files.size(), 6u);
    for (const stdfs::path& p : files) {
        Golden g = read_golden(p);
        SCOPED_TRACE(g.name);
        ASSERT_TRUE(g.dialect.has_value()) << "no dialect line";
        ASSERT_TRUE(g.error || g.result || !g.listings.empty()) << "no expectation";
        test::ScriptWorld w(*g.dialect);
        std::string root = "testdata/" + g.name;
        w.files[root] = g.source;
        auto e = w.load(root);
        if (g.error) {
            ASSERT_TRUE(e.has_value()) << "the load succeeded";
            EXPECT_EQ(std::to_string(e->line) + ": " + e->msg, *g.error);
            continue;
        }
        ASSERT_FALSE(e.has_value()) << e->path << ":" << e->line << ": " << e->msg;
        for (const auto& [fn, expected] : g.listings) {
            SCOPED_TRACE(fn);
            const vm::FunctionRecord* rec = w.find(root, fn);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(listing(**rec, &w.vm.atoms), expected);
        }
        if (g.result) {
            const vm::FunctionRecord* main = w.find(root, "main");
            ASSERT_NE(main, nullptr);
            test::Runner run(w.vm);
            EXPECT_EQ(run.run(*main), *g.result);
        }
    }
}

}  // namespace
}  // namespace brov::gsc
