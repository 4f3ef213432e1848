/*
 * Runs the uninitialised-variable check over short script sources held as strings. check_text
 * parses a source, hands its functions to the check in order and folds the outcome into one
 * string, so a row needs just a source and the text it should give. The table runs in Cod2, the
 * default dialect; the tests after it cover the choice of dialect and the separation of functions.
 */
#include "gsc/uninit.h"

#include "gsc/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brov::gsc {
namespace {

// Parses `src` in `dialect` and checks its first function: "ok" or "msg @line".
std::string check_text(const std::string& src, ScriptDialect dialect = ScriptDialect::Cod2) {
    // A source that does not parse yields a text no expectation uses, so a typo in a row shows up
    // as a mismatch carrying the parser's message.
    auto r = parse_file(src, dialect);
    if (!r) return "parse error: " + r.error().msg;
    for (const auto& f : r->functions) {
        // The first function that fails ends the loop, so "ok" means that every function in the
        // source passed.
        if (auto e = check_uninitialised(f, dialect); !e) return e.error().msg + " @" + std::to_string(e.error().line);
    }
    return "ok";
}

struct UninitCase {
    std::string src;
    std::string expected;
};

TEST(Uninit, Table) {
    const std::vector<UninitCase> cases = {
        {"f(c) {\n if (c) x = 1;\n g(x);\n}", "uninitialised variable 'x' @3"},
        {"f(c) {\n if (c) x = 1; else x = 2;\n g(x);\n}", "ok"},
        {"f(c) {\n if (c) { x = 1; y = 1; } else x = 2;\n g(y);\n}", "uninitialised variable 'y' @3"},
        {"f() {\n while (1) { x = 1; break; }\n g(x);\n}", "ok"},
        {"f(c) {\n while (c) { x = 1; }\n g(x);\n}", "uninitialised variable 'x' @3"},
        {"f() {\n while (true) { x = 1; break; }\n g(x);\n}", "ok"},
        {"f() {\n while (0.5) { x = 1; break; }\n g(x);\n}", "ok"},
        {"f() {\n while (0) { x = 1; break; }\n g(x);\n}", "uninitialised variable 'x' @3"},
        {"f(k) {\n switch (k) { case 1: x = 1; break; default: x = 2; }\n g(x);\n}", "ok"},
        {"f(k) {\n switch (k) { case 1: x = 1; break; }\n g(x);\n}", "uninitialised variable 'x' @3"},
        {"f(k) {\n switch (k) { case 1: x = 1; case 2: break; default: x = 2; }\n g(x);\n}",
         "uninitialised variable 'x' @3"},
        {"f(k) {\n switch (k) { case 1: case 2: x = 1; break; default: x = 2; }\n g(x);\n}", "ok"},
        {"f(k) {\n switch (k) { }\n g(k);\n}", "ok"},
        {"f() {\n self waittill(\"e\", a);\n g(a);\n}", "ok"},
        {"f() {\n self WaitTill(\"e\", a, b);\n g(a, b);\n}", "ok"},
        {"f() {\n self waittillmatch(\"e\", a);\n g(a);\n}", "uninitialised variable 'a' @2"},
        {"f() {\n self waittill(a);\n}", "uninitialised variable 'a' @2"},
        {"f() {\n self waittill(\"e\", b.c);\n}", "uninitialised variable 'b' @2"},
        {"f() {\n return;\n g(x);\n}", "ok"},
        {"f() {\n return 1;\n x = y;\n}", "ok"},
        {"f(i) {\n a[i] = 0;\n g(a);\n}", "ok"},
        {"f(i) {\n a[i][i] = 0;\n g(a);\n}", "ok"},
        {"f() {\n a[i] = 0;\n}", "uninitialised variable 'i' @2"},
        {"f(X) {\n g(x);\n}", "ok"},
        {"f(x) {\n g(X);\n}", "ok"},
        {"f() {\n Y = 1;\n g(y);\n g(Z);\n}", "uninitialised variable 'Z' @4"},
        {"f() {\n x = x;\n}", "uninitialised variable 'x' @2"},
        {"f() {\n a.b = 1;\n}", "uninitialised variable 'a' @2"},
        {"f() {\n self.b = 1;\n level.x = game[\"a\"] + anim.y;\n}", "ok"},
        {"f() {\n x = ::g;\n y = [[x]]();\n z = y thread h((1, 2, y), -y, !y, (int) y);\n}", "ok"},
        {"f() {\n [[p]]();\n}", "uninitialised variable 'p' @2"},
        {"f() {\n q g();\n}", "uninitialised variable 'q' @2"},
        {"f() {\n wait t;\n}", "uninitialised variable 't' @2"},
        {"f(c) {\n for (i = 0; i < c; i++) x = 1;\n g(i);\n g(x);\n}", "uninitialised variable 'x' @4"},
        {"f() {\n for (;;) { x = 1; break; }\n g(x);\n}", "ok"},
        {"f(c) {\n for (; c; x++) { }\n}", "uninitialised variable 'x' @2"},
        {"f(c) {\n for (; c; x++) { x = 1; }\n}", "ok"},
        {"f(c) {\n for (; c; x++) { if (c) continue; x = 1; }\n}", "uninitialised variable 'x' @2"},
        {"f(c) {\n do { x = 1; } while (c);\n g(x);\n}", "ok"},
        {"f(c) {\n do {\n if (c) continue;\n x = 1;\n } while (x);\n}", "uninitialised variable 'x' @2"},
        {"f(c) {\n do { if (c) break; x = 1; } while (c);\n g(x);\n}", "uninitialised variable 'x' @3"},
        {"f(c) {\n while (c) { switch (c) { case 1: continue; } x = 1; }\n}", "ok"},
        {"f(c) {\n if (c) return; else x = 1;\n g(x);\n}", "ok"},
        {"f() {\n waittillframeend;\n}", "ok"},
    };
    for (const auto& c : cases) {
        // The source is attached to a failure, since the expected text alone would not identify
        // the row; EXPECT_EQ then lets the remaining rows run.
        SCOPED_TRACE(c.src);
        EXPECT_EQ(check_text(c.src), c.expected);
    }
}

TEST(Uninit, RunsInCod4TooButNotInCod1) {
    // The same source serves both dialects, so the dialect argument alone accounts for the
    // different results.
    const std::string src = "f() {\n g(x);\n}";
    EXPECT_EQ(check_text(src, ScriptDialect::Cod4), "uninitialised variable 'x' @2");
    EXPECT_EQ(check_text(src, ScriptDialect::Cod1), "ok");
}

TEST(Uninit, LaterFunctionsAreCheckedSeparately) {
    EXPECT_EQ(check_text("f() { x = 1; }\ng() {\n h(x);\n}"), "uninitialised variable 'x' @3");
}

}  // namespace
}  // namespace brov::gsc
