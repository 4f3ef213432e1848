/*
 * Checks the parser by giving source text to parse_file and comparing the printed tree, or the
 * error with its line, with an expected string. Three helpers take a whole file, a function body
 * or a single expression, so a table row holds just the text under test, and the table tests loop
 * over such rows in a chosen dialect. Other tests look at the parsed nodes directly for lines,
 * columns and the independence of copies. The last ones feed generated input to reach the nesting
 * limit.
 */
#include "gsc/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsc/dialect_testing.h"

namespace brov::gsc {
namespace {

// A whole file: its functions printed one after another, or "error: msg @line".
std::string file_text(const std::string& src, ScriptDialect dialect) {
    // Success and failure both become one string, so a row can expect a tree or an error without a
    // separate flag. A source without functions gives an empty string.
    auto r = parse_file(src, dialect);
    if (!r) return "error: " + r.error().msg + " @" + std::to_string(r.error().line);
    std::string out;
    for (const auto& f : r->functions) {
        if (!out.empty()) out += " ";
        out += tree_text(f);
    }
    return out;
}

// The body of `f() { <body> }` as the tree printer shows it.
std::string body_text(const std::string& body, ScriptDialect dialect = D1) {
    auto r = parse_file("f() {\n" + body + "\n}", dialect);
    if (!r) return "error: " + r.error().msg + " @" + std::to_string(r.error().line);
    return tree_text(r->functions.at(0).body);
}

// One expression, through `x = <expr>;`.
std::string expr_text(const std::string& expr, ScriptDialect dialect = D1) {
    // No newline is added, so errors in a one-line expression read @1. The appended semicolon is
    // part of what the parser sees: `(int)` fails on Semi because a cast still needs its operand.
    auto r = parse_file("f() { x = " + expr + "; }", dialect);
    if (!r) return "error: " + r.error().msg + " @" + std::to_string(r.error().line);
    // as gives null when the statement is of another kind, so such a fragment shows up as a text
    // mismatch instead of a null access.
    const auto* assign = r->functions.at(0).body.at(0).as<Stmt::Assign>();
    if (!assign) return "not an assignment";
    return tree_text(assign->value);
}

// A row that leaves out the dialect runs in D1; rows name D0 or D2 where the result should be
// shown for that dialect.
struct ParseCase {
    std::string src;
    std::string expected;
    ScriptDialect dialect = D1;
};

// The nesting of the expected text shows how operators bind: `a & b == c` gives BitAnd(a, Eq(b,
// c)), so equality binds tighter than bitwise and, while `a - b - c` gives Sub(Sub(a, b), c), so
// equal precedence groups to the left. Parentheses around one expression leave no node, but three
// values separated by commas make a Vec.
TEST(Parse, ExpressionTrees) {
    // A type name is a cast only when the parenthesis closes right after it, so `(int + 1)` reads
    // a variable called int. true and false arrive as the integers 1 and 0. A field keeps its
    // spelling, as in `x.Level`, unless it is a keyword, which comes out in lower case.
    const std::vector<ParseCase> cases = {
        {"1 + 2 * 3", "Add(1, Mul(2, 3))"},
        {"a < b == c", "Eq(Lt(a, b), c)"},
        {"a | b ^ c & d", "BitOr(a, BitXor(b, BitAnd(c, d)))"},
        {"a - b - c", "Sub(Sub(a, b), c)"},
        {"a || b && c", "Or(a, And(b, c))"},
        {"a & b == c", "BitAnd(a, Eq(b, c))"},
        {"a % b / c", "Div(Mod(a, b), c)"},
        {"a << 1 + 2", "Shl(a, Add(1, 2))", D2},
        {"-a.b[1]", "Neg(Index(Field(a, b), 1))"},
        {"!f()", "Not(f())"},
        {"-1", "Neg(1)"},
        {"(INT) x", "CastInt(x)"},
        {"(float)(vector) y", "CastFloat(CastVector(y))"},
        {"(int + 1)", "Add(int, 1)"},
        {"(int)", "error: expected an expression, found Semi @1"},
        {"(x)", "x"},
        {"(1, 2, 3)", "Vec(1, 2, 3)"},
        {"(1)", "1"},
        {"[]", "[]"},
        {"::foo", "::foo"},
        {"Maps\\MP\\util::Foo", "maps/mp/util::Foo"},
        {"a\\b\\c::Fn(1)", "a/b/c::Fn(1)"},
        {"x.wait", "Field(x, wait)"},
        {"x.Level", "Field(x, Level)"},
        {"a.thread", "Field(a, thread)"},
        {"x.WaitTillFrameEnd", "Field(x, waittillframeend)"},
        {"Level", "level"},
        {"SELF", "self"},
        {"Undefined", "undefined"},
        {"game[\"x\"]", "Index(game, \"x\")"},
        {"anim", "anim"},
        {"&\"KEY\"", "&\"KEY\""},
        {"%run", "%run"},
        {"#animtree", "#animtree"},
        {"0.5 + 2.0", "Add(0.5, 2.0)"},
        {"true + false", "Add(1, 0)"},
        {"self foo(1, 2)", "self foo(1, 2)"},
        {"level.player bar(1)", "Field(level, player) bar(1)"},
        {"(a) b()", "a b()"},
        {"self thread f()", "self thread f()"},
        {"thread f()", "thread f()"},
        {"ent [[ f ]]()", "ent [[f]]()"},
        {"ent thread [[ f ]]()", "ent thread [[f]]()"},
        {"[[ self.func ]](1)", "[[Field(self, func)]](1)"},
        {"[[ f ]]", "f"},
        {"a maps\\x::g()", "a maps/x::g()"},
        {"f()[0].y", "Field(Index(f(), 0), y)"},
        // Released mods keep scripts in folders named like keywords.
        {"rules\\default::cvars()", "rules/default::cvars()"},
        {"Rules\\DEFAULT::Cvars", "rules/default::Cvars"},
        {"a\\wait\\thread\\if\\for::f()", "a/wait/thread/if/for::f()"},
        {"a\\Else\\while\\do\\switch\\case\\break\\continue\\return::f",
         "a/else/while/do/switch/case/break/continue/return::f"},
        {"a\\waittillframeend::f()", "a/waittillframeend::f()", D2},
        {"a\\waittillframeend::f()", "a/waittillframeend::f()", D0},
        {"self rules\\default::cvars(1)", "self rules/default::cvars(1)"},
        {"self thread rules\\default::cvars()", "self thread rules/default::cvars()"},
    };
    // The trace names the source of a failing row, and EXPECT_EQ lets the rows after it still run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(expr_text(c.src, c.dialect), c.expected);
    }
}

// A bare block adds no node and an empty statement yields nothing, so `a(); { b(); } ;` becomes
// two sibling statements. `x += f()` and `i++` have no node of their own either: both turn into an
// assignment of a binary expression.
TEST(Parse, StatementTrees) {
    // A compound assignment holds its target twice, so `a[f()] += 1` contains the call f() once in
    // the target and once in the value. A label directly followed by another becomes a case with
    // an empty body, and fall-through is carried by the order of the cases. `1 = 2` parses, so
    // code that walks the tree must cope with a target that is no variable.
    const std::vector<ParseCase> cases = {
        {"a(); { b(); } ;", "{a(); b()}"},
        {"x += f();", "{Assign(x, Add(x, f()))}"},
        {"x -= 1; x *= 2; x /= 3; x |= 4;", "{Assign(x, Sub(x, 1)); Assign(x, Mul(x, 2)); Assign(x, Div(x, 3)); "
                                            "Assign(x, BitOr(x, 4))}"},
        {"i++; i--;", "{Assign(i, Add(i, 1)); Assign(i, Sub(i, 1))}"},
        {"a[f()] += 1;", "{Assign(Index(a, f()), Add(Index(a, f()), 1))}"},
        {"if (a) b(); else if (c) d(); else e();", "{If(a) {b()} Else {If(c) {d()} Else {e()}}}"},
        {"if (a) {}", "{If(a) {}}"},
        {"while (1) { wait 0.05; }", "{While(1) {Wait(0.05)}}"},
        {"do x(); while (y);", "{Do {x()} While(y)}"},
        {"for (;;) {}", "{For(; ; ) {}}"},
        {"for (i = 0; i < 3; i++) x();", "{For(Assign(i, 0); Lt(i, 3); Assign(i, Add(i, 1))) {x()}}"},
        {"switch (x) { case 1: case \"a\": f(); break; default: g(); }",
         "{Switch(x) {Case(1): {}; Case(\"a\"): {f(); Break}; Default: {g()}}}"},
        {"switch (x) { default: default: }", "{Switch(x) {Default: {}; Default: {}}}"},
        {"return; return 1;", "{Return; Return(1)}"},
        {"break; continue; waittillframeend;", "{Break; Continue; WaitTillFrameEnd}"},
        {"thread f(1);", "{thread f(1)}"},
        {"x = thread f();", "{Assign(x, thread f())}", D1},
        {"x = thread f();", "{Assign(x, thread f())}", D2},
        {"x = self thread f();", "{Assign(x, self thread f())}", D0},
        {"1 = 2;", "{Assign(1, 2)}"},
        {"self endon(\"death\");", "{self endon(\"death\")}"},
        {"[[ level.cb ]]();", "{[[Field(level, cb)]]()}"},
        {"x %= 3;", "{Assign(x, Mod(x, 3))}"},
        {"a[f()] %= 2;", "{Assign(Index(a, f()), Mod(Index(a, f()), 2))}"},
        {"self.n %= level.m + 1;", "{Assign(Field(self, n), Mod(Field(self, n), Add(Field(level, m), 1)))}",
         D0},
        {"for (;; wait 0.05) g();", "{For(; ; Wait(0.05)) {g()}}"},
        {"for (i = 0; i < 3; wait i * 2) { i++; }",
         "{For(Assign(i, 0); Lt(i, 3); Wait(Mul(i, 2))) {Assign(i, Add(i, 1))}}", D0},
        {"for (;; Wait(1)) {}", "{For(; ; Wait(1)) {}}", D2},
        {"rules\\default::cvars();", "{rules/default::cvars()}"},
        {"thread rules\\default::cvars();", "{thread rules/default::cvars()}"},
        {"f = rules\\default::cvars;", "{Assign(f, rules/default::cvars)}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(body_text(c.src, c.dialect), c.expected);
    }
}

TEST(Parse, ErrorsAtTheFoundTokensLine) {
    // D0 refuses `x = thread f()`, though the statement table accepts it in D1 and D2, and accepts
    // `x = self thread f()` in D0. `x &= 1` fails at Assign because `&` is taken as a binary
    // operator that then lacks its right operand, whereas `%=` is a single token, PercentAssign.
    const std::vector<ParseCase> cases = {
        {"f() { a() }", "error: expected Semi, found RBrace @1"},
        {";", "error: expected an identifier, found Semi @1"},
        {"#animtree", "error: expected an identifier, found AnimtreeRef @1"},
        {"#include a\\b.gsc;", "error: expected Semi, found Dot @1"},
        {"f() {\n a();\n", "error: expected an expression, found Eof @3"},
        {"f() {\nswitch (x) {\n foo();\n case 1:\n }\n}", "error: statement before any case label, found Case @4"},
        {"f() { b = a++; }", "error: expected Semi, found PlusPlus @1"},
        {"f() { ++a; }", "error: expected an expression, found PlusPlus @1"},
        {"f() { x = thread f(); }", "error: expected an expression, found Thread @1", D0},
        {"f() { x = (1, 2); }", "error: expected Comma, found RParen @1"},
        {"f() { x = (1, 2, 3, 4); }", "error: expected RParen, found Comma @1"},
        {"f() { x = [1]; }", "error: expected LBracket, found Int(1) @1"},
        {"f() { a\\b(1); }", "error: expected :: to close a namespaced path, found LParen @1"},
        {"f() { x = y a\\b(1); }", "error: expected :: to close a namespaced path, found LParen @1"},
        {"f() { x.true = 1; }", "error: expected an identifier, found Int(1) @1"},
        {"f() { f(a,); }", "error: expected an expression, found RParen @1"},
        {"f() { a b; }", "error: expected LParen, found Semi @1"},
        {"f() { self thread ::f(); }", "error: expected an identifier, found ColonColon @1"},
        {"f() { x = ::f(); }", "error: expected Semi, found LParen @1"},
        {"f(a b) {}", "error: expected RParen, found Ident(\"b\") @1"},
        {"f(a,) {}", "error: expected an identifier, found RParen @1"},
        {"f() x", "error: expected LBrace, found Ident(\"x\") @1"},
        {"3() {}", "error: expected an identifier, found Int(3) @1"},
        {"f() { do x(); (y); }", "error: expected While, found LParen @1"},
        {"f() { switch (x) { case 1 } }", "error: expected Colon, found RBrace @1"},
        {"f() { if x {} }", "error: expected LParen, found Ident(\"x\") @1"},
        {"#using_animtree(\"a\") f() {}", "error: expected Semi, found Ident(\"f\") @1"},
        {"f() {\n $ }", "error: unexpected byte 0x24 @2"},
        // Only the step of a for may be a wait, and it still needs its duration.
        {"f() { for (;; wait) g(); }", "error: expected an expression, found RParen @1"},
        {"f() { for (;; wait 1;) g(); }", "error: expected RParen, found Semi @1"},
        {"f() { for (wait 1;;) g(); }", "error: expected an expression, found Wait @1"},
        {"f() { for (; wait 1;) g(); }", "error: expected an expression, found Wait @1"},
        // A keyword may follow a backslash, not start the path or name the function.
        {"f() { default\\x::g(); }", "error: expected an expression, found Default @1"},
        {"f() { a\\b::wait(); }", "error: expected an identifier, found Wait @1"},
        {"f() { a\\true::g(); }", "error: expected an identifier, found Int(1) @1"},
        {"f() { rules\\default(); }", "error: expected :: to close a namespaced path, found LParen @1"},
        {"#include default\\x;", "error: expected an identifier, found Default @1"},
        // The compound forms no released script needs stay refused.
        {"f() { x &= 1; }", "error: expected an expression, found Assign @1"},
        {"f() { x ^= 1; }", "error: expected an expression, found Assign @1"},
        {"f() { x <<= 1; }", "error: expected an expression, found Assign @1", D2},
        {"f() { x >>= 1; }", "error: expected an expression, found Assign @1", D2},
        {"f() { x = ~y; }", "error: unexpected byte 0x7e @1"},
        {"f() { x = a ? b : c; }", "error: unexpected byte 0x3f @1"},
        {"f() { b = a %= 2; }", "error: expected Semi, found PercentAssign @1"},
    };
    // The sources go in unwrapped, so the expected line numbers are those of the row's own text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(file_text(c.src, c.dialect), c.expected);
    }
}

// An empty source is a valid script, not an error. The ASSERT must come first, because the result
// may be read only on success.
TEST(Parse, EmptyFileHasThreeEmptyLists) {
    auto r = parse_file("", D0);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->animtrees.empty());
    EXPECT_TRUE(r->includes.empty());
    EXPECT_TRUE(r->functions.empty());
}

// Includes are accepted before and after functions and are collected in source order, separately
// from the tree names and the functions.
TEST(Parse, FileItems) {
    auto r = parse_file(
        "#include Maps\\MP\\_utility;\n#using_animtree(\"Multiplayer\");\n\n#include common_scripts\\utility;\n"
        "Main(a, B) { }\nmain() {}\n#include Rules\\Default\\wait;\n",
        D1);
    ASSERT_TRUE(r) << r.error().msg;
    ASSERT_EQ(r->includes.size(), 3u);
    // This include stands after both functions. Its keyword segments `Default` and `wait` are
    // taken as path parts and lower-cased like the rest.
    EXPECT_EQ(r->includes[2].path, "rules/default/wait");
    EXPECT_EQ(r->includes[2].line, 7u);
    EXPECT_EQ(r->includes[0].path, "maps/mp/_utility");
    EXPECT_EQ(r->includes[0].line, 1u);
    EXPECT_EQ(r->includes[1].path, "common_scripts/utility");
    EXPECT_EQ(r->includes[1].line, 4u);
    ASSERT_EQ(r->animtrees.size(), 1u);
    // Unlike an include path, the tree name keeps its case.
    EXPECT_EQ(r->animtrees[0], "Multiplayer");
    ASSERT_EQ(r->functions.size(), 2u);
    EXPECT_EQ(tree_text(r->functions[0]), "Main(a, B) {}");
    EXPECT_EQ(r->functions[0].line, 5u);
    // Main and main differ only in case, and the parser keeps both as written; it does not reject
    // a repeated name.
    EXPECT_EQ(r->functions[1].name, "main");
}

// Lines count from 1 and columns from 0. A tab is one column wide, so the `if` behind a single tab
// is at column 1.
TEST(Parse, PositionsOfStatementsAndCalls) {
    auto r = parse_file("f()\n{\n  x = 1;\n\tif (a)\n    self   foo();\n  [[ level.cb ]]();\n  [[ 1 ]]();\n}", D1);
    ASSERT_TRUE(r) << r.error().msg;
    const auto& body = r->functions[0].body;
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0].line, 3u);
    EXPECT_EQ(body[0].column, 2u);
    EXPECT_EQ(body[1].line, 4u);
    EXPECT_EQ(body[1].column, 1u);
    const auto& inner = body[1].as<Stmt::If>()->then_body.at(0);
    EXPECT_EQ(inner.line, 5u);
    EXPECT_EQ(inner.column, 4u);
    const auto* call = inner.as<Stmt::ExprStmt>()->expr.as<Expr::Call>();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->line, 5u);
    // A call is placed at its function name, not at its receiver: four spaces, `self` and three
    // more spaces put foo at column 11, while the statement around it starts at column 4.
    EXPECT_EQ(call->column, 11u);
    EXPECT_FALSE(call->threaded);
    ASSERT_NE(call->receiver, nullptr);
    // A pointer call is reported at the last token of its expression when
    // that is a name, else at its first token.
    const auto* ptr = body[2].as<Stmt::ExprStmt>()->expr.as<Expr::Call>();
    // The brackets open at column 2, level starts at 5, the dot is at 10, and the last name, cb,
    // is at 11.
    EXPECT_EQ(ptr->column, 11u);
    EXPECT_EQ(ptr->receiver, nullptr);
    const auto* ptr2 = body[3].as<Stmt::ExprStmt>()->expr.as<Expr::Call>();
    // The pointer expression is the number 1, which is not a name, so its first token at column 5
    // is used.
    EXPECT_EQ(ptr2->column, 5u);
}

TEST(Parse, ForStepWaitIsPositionedAtItsKeyword) {
    // A wait's run-time errors report its line, so the step keeps its own.
    auto r = parse_file("f()\n{\n  for (;;\n     wait 0.05)\n    g();\n}", D1);
    ASSERT_TRUE(r) << r.error().msg;
    const auto* loop = r->functions[0].body.at(0).as<Stmt::For>();
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->step, nullptr);
    EXPECT_EQ(loop->step->kind(), StmtKind::Wait);
    EXPECT_EQ(loop->step->line, 4u);
    EXPECT_EQ(loop->step->column, 5u);
}

// `x += f()` becomes x = x + f(). The target and the left operand must be separate nodes, or a
// change to one would reach the other.
TEST(Parse, CompoundAssignmentCopiesTheTargetIndependently) {
    auto r = parse_file("f() { x += f(); }", D1);
    ASSERT_TRUE(r);
    const auto* assign = r->functions[0].body.at(0).as<Stmt::Assign>();
    ASSERT_NE(assign, nullptr);
    const auto* bin = assign->value.as<Expr::Binary>();
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->op, BinaryOp::Add);
    const auto* target = assign->target.as<Expr::LocalVar>();
    const auto* copy = bin->lhs->as<Expr::LocalVar>();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(copy, nullptr);
    // Addresses are compared here, since the two nodes are meant to have equal content.
    EXPECT_NE(static_cast<const void*>(target), static_cast<const void*>(copy));
    EXPECT_EQ(copy->name, "x");
}

// The source packs an index, a field, a threaded call with a receiver, a vector, a pointer call
// and a negation into one expression, so clone has to descend through all of them.
TEST(Parse, DeepCopyIsEqualAndIndependent) {
    auto r = parse_file("f() { x = a[g(1)].b thread h(\"s\", (1, 2, 3)) + [[p]](-q); }", D1);
    ASSERT_TRUE(r);
    const Expr& original = r->functions[0].body.at(0).as<Stmt::Assign>()->value;
    Expr copy = clone(original);
    EXPECT_EQ(tree_text(copy), tree_text(original));
    // The top node is the addition, so this replaces the whole threaded call on its left with 7,
    // in the copy only.
    copy.as<Expr::Binary>()->lhs = boxed(Expr{Expr::Int{7}});
    // If the two shared that node, the change would show in both and the texts would still be
    // equal.
    EXPECT_NE(tree_text(copy), tree_text(original));
    FunctionDef fcopy = clone(r->functions[0]);
    EXPECT_EQ(tree_text(fcopy), tree_text(r->functions[0]));
}

// Gives n copies of s in a row, or an empty string when n is zero or less.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Parse, NestingLimit) {
    // The 257th level is entered by the condition of the innermost if that
    // still fits, so the token shown is its `x`.
    EXPECT_EQ(file_text("f() {" + repeat("if (x) ", 300) + "y(); }", D1),
              "error: nested past 256 levels, found Ident(\"x\") @1");
    // A hundred nested ifs stay under the limit and must parse. The streamed message is evaluated
    // only when the check fails, so error() is not called on a success.
    auto ok = parse_file("f() {" + repeat("if (x) ", 100) + "y(); }", D1);
    EXPECT_TRUE(ok) << ok.error().msg;
    // A flat chain counts as well: each `+` wraps the tree so far as its left operand, so 300
    // additions give a tree about 300 levels deep, and recursive code walking it would go just as
    // deep.
    EXPECT_EQ(file_text("f() { x = 1" + repeat(" + 1", 300) + "; }", D1),
              "error: nested past 256 levels, found Int(1) @1");
    // The same chain with 200 additions fits.
    auto flat = parse_file("f() { x = 1" + repeat(" + 1", 200) + "; }", D1);
    EXPECT_TRUE(flat) << flat.error().msg;
}

// Each input goes far past the limit in its own way, and most never close what they open. The
// parse has to stop at the limit; reading on to the end would give another error or exhaust the
// stack.
TEST(Parse, HostileNestingNeverOverflowsTheStack) {
    const int n = 20000;
    // The `.b` chain repeats a postfix instead of opening brackets, yet it is held to the same
    // limit because it too builds an ever deeper tree.
    const std::string inputs[] = {
        "f() {" + repeat("{", n),
        "f() { x = " + repeat("(", n),
        "f() { x = " + repeat("- ", n),
        "f() { x = " + repeat("!", n),
        "f() { x = " + repeat("[[", n),
        "f() { x = a" + repeat("[a", n),
        "f() { x = " + repeat("f(", n),
        "f() { " + repeat("do ", n),
        "f() { " + repeat("while(1) ", n),
        "f() { x = a" + repeat(".b", n) + "; }",
        "f() { switch (x) { case 1: " + repeat("switch(x){case 1:", n),
    };
    for (const auto& src : inputs) {
        // The inputs are at least 20000 characters long, so the trace shows just the start.
        SCOPED_TRACE(src.substr(0, 20));
        auto r = parse_file(src, D1);
        ASSERT_FALSE(r);
        // rfind from position 0 can match only at the start, which makes this a prefix test; the
        // token named after it differs between inputs.
        EXPECT_EQ(r.error().msg.rfind("nested past 256 levels, found ", 0), 0u) << r.error().msg;
    }
}

}  // namespace
}  // namespace brov::gsc
