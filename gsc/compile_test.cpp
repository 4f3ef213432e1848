/*
 * Pins the script compiler's exact output by compiling small scripts held in strings and comparing
 * the printed instructions, or the error message and its line, with a literal. Most tests stop at
 * the compiled record. Where a listing can't show that the behaviour is right, a `ScriptWorld`
 * loads the script and a `Runner` executes it, and the last tests read the `fused` code that
 * loading adds. Scripts are compiled under the path `maps/mp/x`, which therefore appears in
 * expected calls and messages. The dialect is part of each case, since the same source may give
 * other instructions or another message.
 */
#include "gsc/compile.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "gsc/compile_testing.h"

namespace brov::gsc {
namespace {

using test::compile_text;
using test::Runner;
using test::ScriptWorld;

constexpr auto COD1 = ScriptDialect::Cod1;
constexpr auto COD2 = ScriptDialect::Cod2;
constexpr auto COD4 = ScriptDialect::Cod4;

// One source and the expected code of one function in it. Instructions are joined by "; " and
// counted from 0, and a jump's operand is the absolute index it goes to. The operand of `Const` is
// an index into the constant table, not the value, so `return 1` can print as `Const 0; Return`.
struct ListingCase {
    const char* source;
    const char* function;
    const char* listing;
};

// Names the function to compare because a source may define several. The trace prints the source
// with a mismatch, which is the only way to tell which case of the table failed.
void expect_listings(ScriptDialect dialect, const std::vector<ListingCase>& cases) {
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto r = compile_text(c.source, dialect);
        EXPECT_EQ(r.listing_of(c.function), c.listing);
    }
}

// A source that must fail, with the full message and the line it is reported at. Lines count from
// 1, so "\n" inside the source matters to the expected number.
struct ErrorCase {
    ScriptDialect dialect;
    std::string source;
    std::string msg;
    std::uint32_t line;
};

// `includes` maps an include path to the function names that script defines, and stands in for the
// loader.
void expect_errors(const std::vector<ErrorCase>& cases,
                   const std::map<std::string, std::vector<std::string>>& includes = {}) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto r = compile_text(c.source, c.dialect, includes);
        // A fatal check, because the error is read right after it. It leaves this helper at the
        // first source that compiles, so the cases after that one are not run.
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->msg, c.msg);
        EXPECT_EQ(r.error->line, c.line);
    }
}

// ---------------------------------------------------------------------------
// Functions and statements

TEST(CompileFunctions, ImplicitReturnOnlyWhenTheBodyDoesNotEndInReturn) {
    // In the last case both branches return, yet the body's last statement is the `if`, so the
    // closing `ReturnUndef` is still emitted. The `Jump 7` after the first `Return` needs it as a
    // target: without it the jump would point past the end of the code.
    expect_listings(COD1, {
                              {"f() {}", "f", "ReturnUndef"},
                              {"f(x) { return x; }", "f", "LoadLocal 0; Return"},
                              {"f(x) { return; }", "f", "ReturnUndef"},
                              {"f(a) { if (a) return 1; else return 2; }", "f",
                               "LoadLocal 0; JumpIfFalse 5; Const 0; Return; Jump 7; Const 1; Return; ReturnUndef"},
                          });
}

TEST(CompileFunctions, ParametersTakeTheFirstSlotsAndLocalsFollowInOrderOfMention) {
    auto r = compile_text("f(a, b) { c = b; d = c + a; }", COD1);
    ASSERT_TRUE(r.functions);
    // The right side is compiled before the target gets its slot: `b` is read from slot 1, then
    // `c` takes slot 2, and later `d` takes slot 3. `local_count` includes the two parameters,
    // hence 4.
    EXPECT_EQ(r.listing_of("f"), "LoadLocal 1; StoreLocal 2; LoadLocal 2; LoadLocal 0; Add; StoreLocal 3; ReturnUndef");
    EXPECT_EQ(r.fn(0).param_count, 2);
    EXPECT_EQ(r.fn(0).local_count, 4);
    EXPECT_EQ(r.fn(0).lines.size(), r.fn(0).code.size());
    EXPECT_EQ(r.fn(0).positions.size(), r.fn(0).code.size());
    // These two tables stay empty at this stage; the compiler leaves them to the install step.
    EXPECT_TRUE(r.fn(0).fused.empty());
    EXPECT_TRUE(r.fn(0).depths.empty());
}

TEST(CompileFunctions, LinesAndPositionsFollowStatementsAndCalls) {
    auto r = compile_text("f()\n{\n  x = 1;\n  y = g(x);\n}\n", COD1);
    ASSERT_TRUE(r.functions);
    const CompiledFunction& fn = r.fn(0);
    ASSERT_EQ(listing(fn, &r.atoms), "Const 0; StoreLocal 0; LoadLocal 0; CallBuiltin g 1; StoreLocal 1; ReturnUndef");
    EXPECT_EQ(fn.lines, (std::vector<std::uint32_t>{3, 3, 4, 4, 4, 4}));
    // A position is a pair of line and column, with the column counted from 0: two spaces of
    // indent give 2.
    EXPECT_EQ(fn.positions[0], (std::pair<std::uint32_t, std::uint32_t>{3, 2}));
    EXPECT_EQ(fn.positions[2].first, 4u);
    // The argument load and the call share the call's column, while the store after them goes back
    // to the column of the statement. The position must therefore be restored once the call has
    // been compiled.
    EXPECT_EQ(fn.positions[2].second, fn.positions[3].second);  // inside the call
    EXPECT_EQ(fn.positions[4], (std::pair<std::uint32_t, std::uint32_t>{4, 2}));
}

TEST(CompileStatements, Loops) {
    // `continue` goes to the step of a `for`, not to its test. In the last case it is `Jump 7`,
    // where `i++` begins; the `Jump 2` after the step returns to the test, and a false test leaves
    // through `JumpIfFalse 12`. A jump straight to 2 would skip the increment and loop forever.
    // With no condition, as in `for (;;)`, no test is emitted and `break` is the only way out.
    expect_listings(COD1, {
                              {"f(a) { while (a) { a = a - 1; } }", "f",
                               "LoadLocal 0; JumpIfFalse 7; LoadLocal 0; Const 0; Sub; StoreLocal 0; Jump 0; ReturnUndef"},
                              {"f(a) { do { a = 0; } while (a); }", "f",
                               "Const 0; StoreLocal 0; LoadLocal 0; JumpIfTrue 0; ReturnUndef"},
                              {"f() { for (;;) { break; } }", "f", "Jump 2; Jump 0; ReturnUndef"},
                              {"f() { for (i = 0; i < 3; i++) { continue; } }", "f",
                               "Const 0; StoreLocal 0; LoadLocal 0; Const 1; Lt; JumpIfFalse 12; Jump 7; LoadLocal 0; "
                               "Const 2; Add; StoreLocal 0; Jump 2; ReturnUndef"},
                          });
}

TEST(CompileStatements, AWaitAsTheStepRunsAfterEveryPassAndEveryContinue) {
    // The wait takes the place of the step, so `continue` must land on the code that loads its
    // time. In the first case `Jump 1` reaches `Const 0; Wait`, and `Jump 0` starts the next pass.
    // Landing on the back jump would give a loop that never waits.
    expect_listings(COD2, {
                              {"f() { for (;; wait 0.05) { continue; } }", "f",
                               "Jump 1; Const 0; Wait; Jump 0; ReturnUndef"},
                              {"f(a) { for (; a; wait a) g(); }", "f",
                               "LoadLocal 0; JumpIfFalse 7; CallBuiltin g 0; Pop; LoadLocal 0; Wait; Jump 0; "
                               "ReturnUndef"},
                          });
}

TEST(CompileStatements, PercentAssignStoresTheRemainderInItsTarget) {
    // A compound assignment reads the target, computes, then stores, and compiles the target once
    // for each access. In `a[1] %= 2` the index 1 is constant 0 for the read and constant 2 for
    // the write, with the divisor as constant 1 between them.
    expect_listings(COD2, {
                              {"f(x) { x %= 3; }", "f",
                               "LoadLocal 0; Const 0; Mod; StoreLocal 0; ReturnUndef"},
                              {"f() { self.n %= 2; }", "f",
                               "LoadSelf; LoadField n; Const 0; Mod; LoadSelf; StoreField n; ReturnUndef"},
                              {"f(a) { a[1] %= 2; }", "f",
                               "LoadLocal 0; Const 0; LoadIndex; Const 1; Mod; EnsureArrayLocal 0; Const 2; "
                               "StoreIndex; ReturnUndef"},
                          });
}

TEST(CompileStatements, ContinueInASwitchInsideAWhileJumpsToTheLoopTest) {
    // The `continue` at index 10 is `Jump 0`, the test of the `while`, and not index 11, where the
    // switch ends. A switch takes `break` for itself but passes `continue` on to the loop around
    // it.
    auto r = compile_text("w(a) { while (a) { switch (a) { case 1: continue; } a = 0; } }", COD1);
    EXPECT_EQ(r.listing_of("w"),
              "LoadLocal 0; JumpIfFalse 14; LoadLocal 0; SwitchKey 11; StoreLocal 1; LoadLocal 1; Const 0; CaseEq; "
              "JumpIfTrue 10; Jump 11; Jump 0; Const 1; StoreLocal 0; Jump 0; ReturnUndef");
}

TEST(CompileStatements, BreakAndContinueOutsideTheirConstructs) {
    // The first case is the counterpart of a switch inside a loop: with no loop around it, a
    // switch gives `continue` nowhere to go. The error carries the line of the `continue` itself,
    // 4, not that of the switch.
    expect_errors({
        {COD1, "f(a) {\n switch (a) {\n case 1:\n continue;\n }\n}", "continue outside a loop", 4},
        {COD1, "f() {\n break;\n}", "break outside a loop or switch", 2},
        {COD1, "f() { continue; }", "continue outside a loop", 1},
    });
}

TEST(CompileSwitch, TheSubjectSitsInAHiddenLocalPerSwitch) {
    auto r = compile_text("f(k) { switch (k) { case \"A\": case \"a\": break; } switch (k) { default: } }", COD1);
    ASSERT_TRUE(r.functions);
    // The subject is evaluated once and stored, then loaded again before each comparison. The
    // labels "A" and "a" are distinct, so both are tested, and both jump to the same body at 12.
    // When no label matches, the jump after the tests goes to the default body or, without one, to
    // the end.
    EXPECT_EQ(r.listing_of("f"),
              "LoadLocal 0; SwitchKey 13; StoreLocal 1; LoadLocal 1; Const 0; CaseEq; JumpIfTrue 12; LoadLocal 1; "
              "Const 1; CaseEq; JumpIfTrue 12; Jump 13; Jump 13; LoadLocal 0; SwitchKey 17; StoreLocal 2; Jump 17; "
              "ReturnUndef");
    // Slot 0 is `k`, and each of the two switches owns one more slot. The second switch doesn't
    // reuse the slot of the first.
    EXPECT_EQ(r.fn(0).local_count, 3);
}

TEST(CompileSwitch, GroupsFallThroughAndTheDefaultJoinsItsGroup) {
    ScriptWorld w(COD2);
    // In `s`, `default` shares a body with `case 3`, so 3 and 9 both reach `g`. In `t`, key 1
    // falls from its body into the empty group of `case 2`, and key 5 matches nothing and goes on
    // after the switch.
    w.files["maps/mp/x"] =
        "s(k) { switch (k) { case 1: case 2: f(k); break; default: case 3: g(k); } h(k); }\n"
        "t(k) { switch (k) { case 1: f(k); case 2: } h(k); }\n";
    ASSERT_TRUE(w.load("maps/mp/x").has_value());
    Runner run(w.vm);
    struct Case {
        const char* fn;
        std::int32_t key;
        std::vector<std::string> log;
    };
    for (const Case& c : std::vector<Case>{
             {"s", 1, {"f(1)", "h(1)"}},
             {"s", 2, {"f(2)", "h(2)"}},
             {"s", 3, {"g(3)", "h(3)"}},
             {"s", 9, {"g(9)", "h(9)"}},
             {"t", 1, {"f(1)", "h(1)"}},
             {"t", 2, {"h(2)"}},
             {"t", 5, {"h(5)"}},
         }) {
        SCOPED_TRACE(fmt::format("{}({})", c.fn, c.key));
        // One runner serves all the cases, so the log must be emptied or the calls of earlier keys
        // would show up in later ones.
        run.log.clear();
        const vm::FunctionRecord* fn = w.find("maps/mp/x", c.fn);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(run.run(*fn, {Value::integer(c.key)}), "undefined");
        EXPECT_EQ(run.log, c.log);
    }
}

TEST(CompileSwitch, LabelErrors) {
    expect_errors({
        {COD1, "f(k) {\n switch (k) {\n case 1:\n case 1:\n }\n}", "duplicate case expression", 2},
        {COD1, "f(k) { switch (k) { default: break; default: break; } }", "duplicate case expression", 1},
        {COD1, "f(k) { switch (k) { case \"a\": case \"a\": } }", "duplicate case expression", 1},
        {COD1, "f(k) { switch (k) { case 1.5: } }", "case expression must be an int or string", 1},
        {COD1, "f(k) { switch (k) { case -1: } }", "case expression must be an int or string", 1},
    });
}

TEST(CompileFiles, DuplicateFunctionsIncludesAndTargets) {
    std::map<std::string, std::vector<std::string>> includes = {
        {"maps/mp/a", {"f", "g"}},
        {"maps/mp/b", {"F"}},
        {"maps/mp/_utility", {"u"}},
    };
    expect_errors(
        {
            {COD1, "Foo() {}\nfoo() {}", "function foo is defined twice in maps/mp/x", 2},
            {COD2, "Foo() {}\n\nfoo() {}", "function 'foo' already defined in 'maps/mp/x'", 3},
            {COD4, "Foo() {}\nfoo() {}", "function 'foo' already defined in 'maps/mp/x'", 2},
            {COD2, "#include maps\\mp\\a;\n#include maps\\mp\\b;\nmain() {}",
             "function 'F' already defined in 'maps/mp/x.gsc'", 2},
            {COD2, "#include maps\\mp\\a;\nf() {}", "function 'f' already defined in 'maps/mp/x.gsc'", 1},
            {COD2, "#include maps\\mp\\_utility;\n#include maps\\mp\\_utility;\nmain() {}",
             "Duplicate #include maps/mp/_utility", 2},
            {COD2, "\n#include maps\\mp\\nope;\nmain() {}", "could not find script 'maps/mp/nope'", 2},
            {COD1, "f() {\n 1 = 2;\n}", "assignment target must be a variable, field or index", 2},
            {COD2, "f() {\n x = y;\n}", "uninitialised variable 'y'", 2},
        },
        includes);
}

TEST(CompileFiles, IncludedFunctionsAreCalledInTheirFile) {
    std::map<std::string, std::vector<std::string>> includes = {{"maps/mp/a", {"Helper"}}};
    auto r = compile_text("#include maps\\mp\\a;\nmain() { helper(); ::helper; own(); other(); }\nown() {}", COD2,
                          includes);
    // `helper()` finds the `Helper` of the include because names match without regard to case.
    // `own` resolves although it is defined after `main`, since the file's names are gathered
    // before any body is compiled.
    EXPECT_EQ(r.listing_of("main"),
              "Call maps/mp/a::helper 0; Pop; Const 0; Pop; Call maps/mp/x::own 0; Pop; CallBuiltin other 0; Pop; "
              "ReturnUndef");
    // A bare `::helper` is a function value, so its constant must hold the file that defines the
    // function, not the file that mentions it.
    EXPECT_EQ(r.atoms.folded_text(r.fn(0).constants.at(0).as_function().file), "maps/mp/a");
}

TEST(CompileFiles, AnimTreeIsTheLastUsingAnimtree) {
    // The second directive replaces the first, and the name is compared in folded form, so "Two"
    // reads as "two".
    auto with = compile_text("#using_animtree(\"one\");\n#using_animtree(\"Two\");\nf() { return #animtree; }", COD2);
    ASSERT_TRUE(with.functions);
    EXPECT_EQ(with.fn(0).constants.at(0).kind(), ValueKind::Anim);
    EXPECT_EQ(with.atoms.folded_text(with.fn(0).constants.at(0).as_atom()), "two");
    // Without a tree the expression still compiles and gives an undefined constant; it is not an
    // error.
    auto without = compile_text("f() { return #animtree; }", COD2);
    ASSERT_TRUE(without.functions);
    EXPECT_EQ(without.fn(0).constants.at(0).kind(), ValueKind::Undefined);
}

// ---------------------------------------------------------------------------
// Expressions and calls

TEST(CompileExpressions, ShortCircuitKeepsTheDecidingOperand) {
    // `Dup` leaves a copy of the left operand under the one the jump consumes. If the jump is
    // taken, that copy is the result; otherwise `Pop` drops it and the right operand takes its
    // place. Either way exactly one value remains.
    expect_listings(COD1, {
                              {"f(a, b) { return a || b; }", "f",
                               "LoadLocal 0; Dup; JumpIfTrue 5; Pop; LoadLocal 1; Return"},
                              {"f(a, b) { return a && b; }", "f",
                               "LoadLocal 0; Dup; JumpIfFalse 5; Pop; LoadLocal 1; Return"},
                          });
    ScriptWorld w(COD1);
    w.files["maps/mp/x"] = "f(a, b) { return a || b; }";
    ASSERT_TRUE(w.load("maps/mp/x").has_value());
    Runner run(w.vm);
    const vm::FunctionRecord* fn = w.find("maps/mp/x", "f");
    ASSERT_NE(fn, nullptr);
    // The result is the operand itself, not 1 or 0: with 5 and 7 the left value 5 comes back, and
    // with 0 and 7 the right value 7.
    EXPECT_EQ(run.run(*fn, {Value::integer(5), Value::integer(7)}), "5");
    EXPECT_EQ(run.run(*fn, {Value::integer(0), Value::integer(7)}), "7");
}

TEST(CompileExpressions, MultiplicationAndDivisionFollowTheDialect) {
    struct Case {
        ScriptDialect d;
        const char* listing;
    };
    // The instruction is chosen by the dialect alone. Parameters have no static type, so what the
    // operands are is left to the running instruction.
    for (const Case& c : std::vector<Case>{
             {COD1, "LoadLocal 0; LoadLocal 1; Mul; LoadLocal 1; Div; Return"},
             {COD2, "LoadLocal 0; LoadLocal 1; MulNumber; LoadLocal 1; DivFloat; Return"},
             {COD4, "LoadLocal 0; LoadLocal 1; MulVector; LoadLocal 1; DivVector; Return"},
         }) {
        SCOPED_TRACE(static_cast<int>(c.d));
        EXPECT_EQ(compile_text("f(a, b) { return a * b / b; }", c.d).listing_of("f"), c.listing);
    }
}

TEST(CompileExpressions, LiteralsTakeFreshConstants) {
    auto r = compile_text("f() { a = \"Text\"; b = \"Text\"; c = &\"KEY\"; d = 1.5; e = (1, 2, 3); g = %run; }", COD1);
    ASSERT_TRUE(r.functions);
    const auto& k = r.fn(0).constants;
    // Two for the equal strings, one each for the localized string and the float, three for the
    // vector parts and one for the animation: 2 + 1 + 1 + 3 + 1 = 8.
    ASSERT_EQ(k.size(), 8u);  // the vector takes three
    EXPECT_EQ(k[0].kind(), ValueKind::String);
    // The two entries are equal but still separate. Code that counts constants must not assume
    // that equal literals share an entry.
    EXPECT_EQ(k[0], k[1]);
    // The text keeps its capital letter: string literals are case-sensitive data, unlike function
    // names.
    EXPECT_EQ(r.atoms.text(k[0].as_atom()), "Text");
    EXPECT_EQ(k[2].kind(), ValueKind::Localized);
    EXPECT_EQ(k[3], Value::number(1.5f));
    EXPECT_EQ(k[7].kind(), ValueKind::Anim);
    EXPECT_NE(r.listing_of("f").find("MakeVector"), std::string::npos);
}

TEST(CompileExpressions, GameLevelAndIndexedTargets) {
    // The stored value is compiled first, then the container, then the last index. For `a[1][2] =
    // 3` constant 0 is 3, and the `EnsureArray` instructions walk to `a[1]` before index 2 is
    // pushed. Assigning the literal `undefined` is a separate form: it pushes no value and ends in
    // `ClearIndex`.
    expect_listings(COD2, {
                              {"f() { return game.size + level.size + game[\"k\"]; }", "f",
                               "LoadGame; LoadField size; LoadLevel; LoadField size; Add; LoadGame; Const 0; "
                               "LoadIndex; Add; Return"},
                              {"f() { game[\"k\"] = 1; }", "f", "Const 0; LoadGame; Const 1; StoreIndex; ReturnUndef"},
                              {"f() { a[1][2] = 3; }", "f",
                               "Const 0; EnsureArrayLocal 0; Const 1; EnsureArrayIndex; Const 2; StoreIndex; "
                               "ReturnUndef"},
                              {"f() { self.x[1] = 3; }", "f",
                               "Const 0; LoadSelf; EnsureArrayField x; Const 1; StoreIndex; ReturnUndef"},
                              {"f(a) { a[1] = undefined; }", "f", "OwnLocal 0; Const 0; ClearIndex; ReturnUndef"},
                              {"f() { level.x = 1; }", "f", "Const 0; LoadLevel; StoreField x; ReturnUndef"},
                          });
    // `game` can be indexed, and its `size` can be read, but it has no other fields. `level` and
    // `self` are the reverse: they have fields but can't be indexed, at any depth of the target,
    // and the wording of that error differs between Cod1 and the later dialects.
    expect_errors({
        {COD1, "f() {\n x = game.foo;\n}", "not an object", 2},
        {COD1, "f() { game.foo = 1; }", "not an object", 1},
        {COD1, "f() { game.foo[0] = 1; }", "not an object", 1},
        {COD1, "f() { level[0] = 1; }", "not an array, string, or vector", 1},
        {COD2, "f() { level[0] = 1; }", "not an lvalue", 1},
        {COD4, "f() { self[0] = undefined; }", "not an lvalue", 1},
        {COD4, "f() { level[0][1] = 1; }", "not an lvalue", 1},
    });
}

TEST(CompileCalls, EventForms) {
    // The names after the event in `waittill` are bind targets, so they appear as slots in the
    // instruction and are never loaded. The extra argument of `endon` produces no code. `Notify 2`
    // counts only the values after the event name. Each form ends by pushing one constant, because
    // a call is an expression and the statement's `Pop` needs a value to remove.
    expect_listings(COD1, {
                              {"f() { self waittill(\"e\", a, b); }", "f",
                               "LoadSelf; Const 0; WaitTill 0 1; Const 1; Pop; ReturnUndef"},
                              {"f() { self endon(\"e\", x); }", "f", "LoadSelf; Const 0; EndOn; Const 1; Pop; ReturnUndef"},
                              {"f() { level notify(\"e\", 1, 2); }", "f",
                               "LoadLevel; Const 0; Const 1; Const 2; Notify 2; Const 3; Pop; ReturnUndef"},
                              {"f() { self waittillmatch(\"e\", 1); }", "f",
                               "LoadSelf; Const 0; Const 1; CallBuiltin waittillmatch 2 method; Pop; ReturnUndef"},
                          });
    // Only here is `waittillmatch` an instruction of its own; under Cod1 the same source is an
    // ordinary builtin method call whose count of 2 includes the event name.
    expect_listings(COD4, {{"f() { self waittillmatch(\"e\", 1); }", "f",
                            "LoadSelf; Const 0; Const 1; WaitTillMatch 1; Const 2; Pop; ReturnUndef"}});
    // The receiver is checked for each event form that has its own instruction. The two
    // `waittillmatch` errors are tested under Cod4, since Cod1 leaves that name to the builtin.
    expect_errors({
        {COD1, "f() { self waittill(\"e\", 5); }", "waittill bind target must be a local variable", 1},
        {COD1, "f() { waittill(\"e\"); }", "waittill needs a receiver", 1},
        {COD1, "f() { self waittill(); }", "waittill needs an event name", 1},
        {COD1, "f() { endon(\"e\"); }", "endon needs a receiver", 1},
        {COD1, "f() { self endon(); }", "endon needs an event name", 1},
        {COD1, "f() { notify(\"e\"); }", "notify needs a receiver", 1},
        {COD1, "f() { self notify(); }", "notify needs an event name", 1},
        {COD4, "f() { waittillmatch(\"e\"); }", "waittillmatch needs a receiver", 1},
        {COD4, "f() { self waittillmatch(); }", "waittillmatch needs an event name", 1},
    });
}

TEST(CompileCalls, ThreadsProfilingAndTheBuiltinNameTest) {
    // `thread` marks only the script call: `thread b()` on a builtin prints as a plain call. For a
    // call through a pointer the order on the stack is receiver, arguments, then the pointer. A
    // call with a written path needs no `#include`, and its backslashes become slashes.
    expect_listings(COD1, {
                              {"f() { thread b(); thread g(); }\ng() {}", "f",
                               "CallBuiltin b 0; Pop; Call maps/mp/x::g 0 thread; Pop; ReturnUndef"},
                              {"f(p) { self [[p]](1); }", "f", "LoadSelf; Const 0; LoadLocal 0; CallPtr 1 method; Pop; ReturnUndef"},
                              {"f() { maps\\mp\\y::h(); }", "f", "Call maps/mp/y::h 0; Pop; ReturnUndef"},
                          });
    // Cod4 drops the profiling call together with its argument: `x` is never loaded, and a
    // constant stands in as the value of the expression.
    EXPECT_EQ(compile_text("f(x) { prof_begin(x); }", COD4).listing_of("f"), "Const 0; Pop; ReturnUndef");
    EXPECT_EQ(compile_text("f(x) { prof_begin(x); }", COD2).listing_of("f"),
              "LoadLocal 0; CallBuiltin prof_begin 1; Pop; ReturnUndef");
    EXPECT_EQ(compile_text("f(x) { prof_end(x); }", COD1).listing_of("f"),
              "LoadLocal 0; CallBuiltin prof_end 1; Pop; ReturnUndef");

    // Both sides of the name test are covered: `spawn` is an included function and a builtin,
    // `own` is a function of the file and a builtin.
    std::map<std::string, std::vector<std::string>> includes = {{"maps/mp/u", {"spawn", "helper"}}};
    BuiltinNameTest builtins = [](std::string_view n) { return n == "spawn" || n == "own"; };
    auto r = test::compile_text("#include maps\\mp\\u;\nf() { Spawn(); helper(); own(); }\nown() {}", COD4, includes,
                                &builtins);
    // The order of lookup is the file's own functions, then the builtins, then the includes. So
    // `Spawn()` becomes a builtin call despite the include, while `own()` stays a script call.
    EXPECT_EQ(r.listing_of("f"),
              "CallBuiltin spawn 0; Pop; Call maps/mp/u::helper 0; Pop; Call maps/mp/x::own 0; Pop; ReturnUndef");
}

// Builds a function with a single call of `n` arguments, each the literal 1. For `n` = 2 and the
// prefix "g" it is `f() { g(1, 1); }`.
std::string call_with_args(const char* prefix, std::size_t n) {
    std::string s = std::string("f() { ") + prefix + "(";
    for (std::size_t i = 0; i < n; ++i) s += i == 0 ? "1" : ", 1";
    return s + "); }";
}

TEST(CompileLimits, ArgumentsNotifyArgumentsAndParameters) {
    EXPECT_TRUE(compile_text(call_with_args("g", 255), COD1).functions);
    auto over = compile_text(call_with_args("g", 256), COD1);
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->msg, "too many arguments");

    // The event name isn't counted, so 256 written arguments are one name and 255 values, which is
    // the limit. 257 would give 256 values and must fail; `waittillmatch` counts the same way.
    auto notify = compile_text(call_with_args("self notify", 256), COD1);
    ASSERT_TRUE(notify.functions);
    // Guards the loop: without it the test would pass even if no `Notify` had been emitted.
    bool found = false;
    for (const Op& op : notify.fn(0).code) {
        if (op.kind == OpKind::Notify) {
            EXPECT_EQ(op.argc, 255);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    auto notify_over = compile_text(call_with_args("self notify", 257), COD1);
    ASSERT_TRUE(notify_over.error);
    EXPECT_EQ(notify_over.error->msg, "too many notify arguments");
    auto match_over = compile_text(call_with_args("self waittillmatch", 257), COD4);
    ASSERT_TRUE(match_over.error);
    EXPECT_EQ(match_over.error->msg, "too many match values");

    auto params = [](std::size_t n) {
        std::string s = "\n\nf(";
        for (std::size_t i = 0; i < n; ++i) s += fmt::format("{}p{}", i == 0 ? "" : ", ", i);
        return s + ")\n{\n}";
    };
    EXPECT_TRUE(compile_text(params(255), COD1).functions);
    auto many = compile_text(params(256), COD1);
    ASSERT_TRUE(many.error);
    EXPECT_EQ(many.error->msg, "too many parameters");
    EXPECT_EQ(many.error->line, 3u);
}

TEST(CompileLimits, Constants) {
    // Each statement adds one constant, as equal literals are not shared, and stands on its own
    // line. Statement k, counted from 1, is on line k + 2.
    auto body = [](std::size_t n) {
        std::string s = "f()\n{\n";
        for (std::size_t i = 0; i < n; ++i) s += "x = 1;\n";
        return s + "}\n";
    };
    auto fits = compile_text(body(65536), COD1);
    ASSERT_TRUE(fits.functions);
    EXPECT_EQ(fits.fn(0).constants.size(), 65536u);
    auto over = compile_text(body(65537), COD1);
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->msg, "too many constants");
    EXPECT_EQ(over.error->line, 65539u);
}

// ---------------------------------------------------------------------------
// Emit and patch

TEST(CompileEmit, PatchingANonJumpIsAnInternalError) {
    CompiledFunction fn;
    // `emit_op` returns the index of the new instruction, which a caller keeps so that it can
    // patch the jump once the target is known.
    std::uint32_t pop = emit_op(fn, Op::plain(OpKind::Pop), 3, {3, 1});
    std::uint32_t jump = emit_op(fn, Op::jump(OpKind::JumpIfTrue, 0), 4, {4, 2});
    EXPECT_EQ(pop, 0u);
    EXPECT_EQ(jump, 1u);
    EXPECT_EQ(fn.lines, (std::vector<std::uint32_t>{3, 4}));
    patch_jump(fn, jump, 9);
    EXPECT_EQ(fn.code[1].t, 9u);
    try {
        patch_jump(fn, pop, 1);
        // Reached only if the call did not throw; without it a missing error would go unnoticed.
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "patch target Pop is not a jump");
    }
    CompiledFunction local;
    emit_op(local, Op::slot(OpKind::LoadLocal, 3), 1, {1, 0});
    try {
        patch_jump(local, 0, 1);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        // The message prints the instruction with its operand, here slot 3.
        EXPECT_EQ(e.message(), "patch target LoadLocal(3) is not a jump");
    }
}

// ---------------------------------------------------------------------------
// Through the install step

TEST(CompileInstall, FusionOfCompiledLoopsAndBranches) {
    ScriptWorld w(COD1);
    w.files["maps/mp/x"] =
        "b(x, a) { if (a) { x = x + 1; } else { x = 2; } return x; }\n"
        "l(a) { for (i = 0; i < a.size; i++) { g(i); } }\n";
    ASSERT_TRUE(w.load("maps/mp/x").has_value());

    const vm::FunctionRecord* b = w.find("maps/mp/x", "b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(listing(**b, &w.vm.atoms()),
              "LoadLocal 1; JumpIfFalse 7; LoadLocal 0; Const 0; Add; StoreLocal 0; Jump 9; Const 1; StoreLocal 0; "
              "LoadLocal 0; Return");
    // `fused` is read with the index of the plain code: the entry at 2 stands for the sequence
    // that starts at `LoadLocal 0`. It also takes in the `Jump 9` that ends the branch, so it
    // carries that target itself.
    const Op& add = (*b)->fused.at(2);
    EXPECT_EQ(add.kind, OpKind::AddConst);
    EXPECT_EQ(add.a, 0);
    EXPECT_EQ(add.b, 0);
    EXPECT_TRUE(add.has_to);
    EXPECT_EQ(add.t, 9u);

    const vm::FunctionRecord* l = w.find("maps/mp/x", "l");
    ASSERT_NE(l, nullptr);
    const CompiledFunction& fn = **l;
    // 0 can serve as "not found" because the loop's initialisation, `i = 0`, comes first, so
    // neither fused instruction can start there.
    std::size_t step = 0, test_at = 0;
    for (std::size_t i = 0; i < fn.fused.size(); ++i) {
        if (fn.fused[i].kind == OpKind::StepLtSize) step = i;
        if (fn.fused[i].kind == OpKind::LtSizeJumpIfFalse) test_at = i;
    }
    ASSERT_NE(step, 0u) << disassemble(fn);
    EXPECT_EQ(fn.fused[step].extra, 9);
    // The initialisation takes indices 0 and 1, so the test starts at 2. Its five plain
    // instructions end at 6, and the body begins at 7. The fused step does the comparison as well
    // and goes straight to 7 instead of back to 2.
    EXPECT_EQ(test_at, 2u) << disassemble(fn);
    EXPECT_EQ(fn.fused[step].t, 7u);  // the body after the test
}

TEST(CompileInstall, FusionOfOperatorsWithAConstant) {
    ScriptWorld w(COD1);
    w.files["maps/mp/x"] = "m(s, i) { return (s + i * 3) % 1000003; }\n";
    ASSERT_TRUE(w.load("maps/mp/x").has_value());
    const vm::FunctionRecord* m = w.find("maps/mp/x", "m");
    ASSERT_NE(m, nullptr);
    const CompiledFunction& fn = **m;
    ASSERT_EQ(listing(fn, &w.vm.atoms()), "LoadLocal 0; LoadLocal 1; Const 0; Mul; Add; Const 1; Mod; Return");
    // The fused entries start at 0, 2 and 5, the plain indices of the pairs they replace: two
    // loads, `Const 0; Mul` and `Const 1; Mod`. For the last two, `a` is the index of the
    // constant, so 1 refers to 1000003.
    EXPECT_EQ(fn.fused.at(0).kind, OpKind::LoadLocal2);
    EXPECT_EQ(fn.fused.at(2).kind, OpKind::ConstMul);
    EXPECT_EQ(fn.fused.at(2).a, 0);
    EXPECT_EQ(fn.fused.at(5).kind, OpKind::ConstMod);
    EXPECT_EQ(fn.fused.at(5).a, 1);
}

}  // namespace
}  // namespace brov::gsc
