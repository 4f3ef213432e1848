/*
 * Loads small inline scripts and compares the VM's tables, the loader's public fields and the
 * returned errors with exact values. Most tests fill the `files` of a `ScriptWorld`, load one or
 * more roots in turn, and then look at what was installed, undone or kept in the cache. Expected
 * file numbers and function bases follow from the visiting order and the instruction counts, so a
 * change to code generation or to the walk alters them. The remaining tests call the loader or
 * `install_functions` directly, or run a script against a fake host.
 */
#include "gsc/load.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "gsc/compile_testing.h"

namespace brov::gsc {
namespace {

using gsc::vm::test::VmTesting;

using test::Runner;
using test::ScriptWorld;

// Works for any atom, not just files: `bases` passes function names through it as well.
std::string file_of(const vm::Vm& vm, Atom a) { return vm.atoms().folded_text(a); }

// File numbers by path text.
std::map<std::string, std::uint32_t> numbers(const vm::Vm& vm) {
    // Keyed by text rather than by atom, so the tables of two separate VMs can be compared.
    std::map<std::string, std::uint32_t> out;
    for (const auto& [file, n] : VmTesting::file_numbers(vm)) out[file_of(vm, file)] = n;
    return out;
}

// Function bases by "path::name".
std::map<std::string, std::uint32_t> bases(const vm::Vm& vm) {
    std::map<std::string, std::uint32_t> out;
    for (const auto& [f, n] : VmTesting::function_bases(vm)) out[file_of(vm, f.file) + "::" + file_of(vm, f.name)] = n;
    return out;
}

// The root differs from the stored key in case, separators and suffix, and the reader is still
// asked for `maps/mp/foo`, exactly once.
TEST(LoadScriptSet, RootPathIsNormalised) {
    ScriptWorld w;
    w.files["maps/mp/foo"] = "main() { return 3; }";
    ASSERT_TRUE(w.load("Maps\\MP\\Foo.GSC").has_value());
    EXPECT_EQ(w.reads, (std::vector<std::string>{"maps/mp/foo"}));
    const vm::FunctionRecord* fn = w.find("maps/mp/foo", "main");
    ASSERT_NE(fn, nullptr);
    Runner run(w.vm);
    EXPECT_EQ(run.run(*fn), "3");
    EXPECT_EQ(w.loader.compiled_paths, (std::set<std::string>{"maps/mp/foo"}));
}

TEST(LoadScriptSet, MissingScriptsAndFailuresPassThrough) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        LoadError expected;
    };
    for (const Case& c : std::vector<Case>{
             {"missing root", {}, {"maps/mp/root", 0, "script not found"}},
             {"missing reference",
              {{"maps/mp/root", "main() { maps\\mp\\x::f(); }"}},
              {"maps/mp/x", 0, "script not found (referenced from maps/mp/root)"}},
             {"missing function-reference file",
              {{"maps/mp/root", "main() { a = maps\\mp\\y::f; }"}},
              {"maps/mp/y", 0, "script not found (referenced from maps/mp/root)"}},
             {"missing include",
              {{"maps/mp/root", "\n#include maps\\mp\\gone;\nmain() {}"}},
              {"maps/mp/root", 2, "could not find script 'maps/mp/gone'"}},
             {"parse error", {{"maps/mp/root", "main() {\n x = ;\n}"}}, {"maps/mp/root", 2, ""}},
             {"compile error in a reference",
              {{"maps/mp/root", "main() { maps\\mp\\x::f(); }"}, {"maps/mp/x", "f() {\n\n break;\n}"}},
              {"maps/mp/x", 3, "break outside a loop or switch"}},
         }) {
        SCOPED_TRACE(c.name);
        ScriptWorld w;
        w.files = c.files;
        auto e = w.load("maps/mp/root");
        ASSERT_FALSE(e.has_value());
        EXPECT_EQ(e.error().path, c.expected.path);
        EXPECT_EQ(e.error().line, c.expected.line);
        // The parse error case leaves its message empty, so just its path and line are checked.
        if (!c.expected.msg.empty()) {
            EXPECT_EQ(e.error().msg, c.expected.msg);
        }
        // In the cases with a missing or broken reference the root was already compiled and
        // installed, so these checks cover the undo and not merely an early return.
        EXPECT_TRUE(w.vm.functions().empty());
        EXPECT_TRUE(w.loader.compiled_paths.empty());
        EXPECT_TRUE(w.loader.parse_cache.empty());
    }
}

// The root calls b before a, yet a is visited first because the references are sorted. Then a
// leads to c before the walk returns to b, whose own reference to a is already done. The order is
// root, a, c, b.
TEST(LoadScriptSet, ReferencesAreVisitedDepthFirstInByteOrder) {
    ScriptWorld w;
    w.files["maps/mp/root"] = "main() { maps\\mp\\b::f(); maps\\mp\\a::f(); }";
    w.files["maps/mp/a"] = "f() { maps\\mp\\c::f(); }";
    w.files["maps/mp/b"] = "f() { maps\\mp\\a::f(); }";
    w.files["maps/mp/c"] = "f() {}";
    ASSERT_TRUE(w.load("maps/mp/root").has_value());
    EXPECT_EQ(numbers(w.vm), (std::map<std::string, std::uint32_t>{
                                 {"maps/mp/root", 0}, {"maps/mp/a", 1}, {"maps/mp/c", 2}, {"maps/mp/b", 3}}));
    // The root has two calls, each followed by a Pop, and a final return, which makes 5. Scripts a
    // and b have one call, one Pop and a return, 3 each, and c is a lone return, 1. The total is
    // 12.
    EXPECT_EQ(w.vm.installed_instructions(), 5u + 3u + 1u + 3u);
    // The base is the number of instructions installed earlier: root 5, a 3 and c 1 give 9.
    EXPECT_EQ(bases(w.vm)["maps/mp/b::f"], 9u);
}

TEST(LoadScriptSet, RootsShareIncludesAndAFailedRootLeavesTheFirstInstalled) {
    ScriptWorld w;
    w.files["maps/mp/u"] = "helper() { return 7; }";
    w.files["maps/mp/one"] = "#include maps\\mp\\u;\nmain() { return helper(); }";
    w.files["maps/mp/two"] = "#include maps\\mp\\u;\nmain() { return helper() + 1; }";
    // In sorted order the references are two, u and z. The first two were compiled by earlier
    // roots and are passed over, so the failure comes at z, after bad itself was installed.
    w.files["maps/mp/bad"] = "#include maps\\mp\\u;\nmain() { maps\\mp\\two::main(); maps\\mp\\z::f(); }";
    ASSERT_TRUE(w.load("maps/mp/one").has_value());
    ASSERT_TRUE(w.load("maps/mp/two").has_value());
    // One `helper` and two `main`: the second root links to the include that the first one
    // compiled.
    EXPECT_EQ(w.vm.functions().size(), 3u);
    EXPECT_EQ(numbers(w.vm).size(), 3u);

    auto e = w.load("maps/mp/bad");
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().msg, "script not found (referenced from maps/mp/bad)");
    Runner run(w.vm);
    const vm::FunctionRecord* one = w.find("maps/mp/one", "main");
    const vm::FunctionRecord* two = w.find("maps/mp/two", "main");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Running both shows that their calls still reach `helper`, although the failed root included
    // the same script.
    EXPECT_EQ(run.run(*one), "7");
    EXPECT_EQ(run.run(*two), "8");
    EXPECT_EQ(w.find("maps/mp/bad", "main"), nullptr);
}

// The failed load undoes the function table, the file numbers, the function
// bases and the instruction total, so later loads number as if it never ran.
TEST(LoadScriptSet, AFailedLoadRestoresAllFourInstalledCodeTables) {
    // Shared by both worlds below, so that they differ in nothing but the failed load.
    auto fill = [](ScriptWorld& w) {
        w.files["maps/mp/a"] = "main() { return 1; }";
        w.files["maps/mp/b"] = "main() { maps\\mp\\b2::f(); }";
        // A second function in the same file makes the undo remove more than one function per
        // script.
        w.files["maps/mp/b2"] = "f() { maps\\mp\\missing::g(); }\nh() { x = 1; }";
        w.files["maps/mp/c"] = "main() { maps\\mp\\c2::f(); }";
        w.files["maps/mp/c2"] = "f() {}";
    };
    ScriptWorld w;
    fill(w);
    ASSERT_TRUE(w.load("maps/mp/a").has_value());
    gsc::vm::Program before = w.vm.snapshot_program();

    // Three functions go in before the missing script stops the load: `main` from b, then `f` and
    // `h` from b2.
    auto e = w.load("maps/mp/b");
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().path, "maps/mp/missing");
    EXPECT_EQ(w.vm.functions(), before.function_table);
    EXPECT_EQ(VmTesting::file_numbers(w.vm), before.file_numbers);
    EXPECT_EQ(VmTesting::function_bases(w.vm), before.function_bases);
    EXPECT_EQ(w.vm.installed_instructions(), before.installed_instructions);
    EXPECT_EQ(w.loader.compiled_paths, (std::set<std::string>{"maps/mp/a"}));
    // What remains is the entry of a. Those of b and b2 are gone, and so is the null entry cached
    // for the missing script.
    EXPECT_EQ(w.loader.parse_cache.size(), 1u);

    ASSERT_TRUE(w.load("maps/mp/c").has_value());
    // A world that never tried b gives the reference figures. The file numbers should be a 0, c 1
    // and c2 2, with no gap left by the failed load.
    ScriptWorld fresh;
    fill(fresh);
    ASSERT_TRUE(fresh.load("maps/mp/a").has_value());
    ASSERT_TRUE(fresh.load("maps/mp/c").has_value());
    EXPECT_EQ(numbers(w.vm), numbers(fresh.vm));
    EXPECT_EQ(bases(w.vm), bases(fresh.vm));
    EXPECT_EQ(w.vm.installed_instructions(), fresh.vm.installed_instructions());
}

TEST(LoadScriptSet, DuplicateFunctionsAcrossLoadersOfOneVm) {
    ScriptWorld w;
    w.files["maps/mp/x"] = "f() {}";
    w.files["maps/mp/y"] = "f() {}";
    ASSERT_TRUE(w.load("maps/mp/x").has_value());
    ASSERT_TRUE(w.load("maps/mp/y").has_value());  // same name, other file: no conflict
    // A new loader has no compiled paths, so it compiles x again instead of skipping it, and the
    // clash shows up in the VM's function table. The same load through `w` would succeed and do
    // nothing.
    ScriptLoader second([&](std::string_view p) -> std::optional<std::string> { return w.files.at(std::string(p)); },
                        ScriptDialect::Cod2);
    auto e = load_script_set(w.vm, second, "maps/mp/x");
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), (LoadError{"maps/mp/x", 0, "duplicate function maps/mp/x::f"}));
}

TEST(LoadScriptSet, SuccessDropsTheParsesButKeepsSourcesAndNames) {
    ScriptWorld w;
    w.files["maps/mp/u"] = "#using_animtree(\"Mp_Player\");\nHelper() {}\nother() {}";
    w.files["maps/mp/root"] = "#include maps\\mp\\u;\nmain() { helper(); }";
    ASSERT_TRUE(w.load("maps/mp/root").has_value());
    for (const char* p : {"maps/mp/u", "maps/mp/root"}) {
        SCOPED_TRACE(p);
        const ParsedScriptPtr& entry = w.loader.parse_cache.at(p);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->dropped(), nullptr);
        // The source outlives the parse unchanged.
        EXPECT_EQ(entry->source, w.files[p]);
    }
    // The kept names have their written case, so `Helper` stays capitalised although the root
    // calls it as `helper`.
    EXPECT_EQ(w.loader.resolve_include("maps/mp/u"), (std::vector<std::string>{"Helper", "other"}));
    EXPECT_EQ(w.loader.anim_trees, (std::set<std::string>{"mp_player"}));

    // A second root includes the dropped script and links to it.
    w.files["maps/mp/two"] = "#include maps\\mp\\u;\nmain() { other(); }";
    ASSERT_TRUE(w.load("maps/mp/two").has_value());
    // The include was resolved from the kept name list alone, since the parse of u is already
    // gone.
    EXPECT_EQ(listing(**w.find("maps/mp/two", "main"), &w.vm.atoms()), "Call maps/mp/u::other 0; Pop; ReturnUndef");

    // Compiling a dropped entry again is refused.
    w.loader.compiled_paths.erase("maps/mp/u");
    std::vector<std::string> compiled;
    std::vector<FuncRef> installed;
    // Called directly, so nothing undoes the failure: the path of u is back in `compiled_paths`
    // afterwards, although the call returned an error.
    auto again = w.loader.compile_script(w.vm, "maps/mp/u", nullptr, compiled, installed);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), (LoadError{"maps/mp/u", 0, "compiled once already, its parse dropped"}));

    ScriptLoadResult result = finish_script_load(w.loader);
    EXPECT_EQ(result.compiled_paths, w.loader.compiled_paths);
    // The entries are u, root and two.
    EXPECT_EQ(result.parse_cache.size(), 3u);
    EXPECT_EQ(result.anim_trees, w.loader.anim_trees);
}

TEST(LoadScriptSet, AFailedLoadKeepsItsAnimTreeNames) {
    ScriptWorld w;
    w.files["maps/mp/root"] = "#using_animtree(\"Tree\");\nmain() { maps\\mp\\none::f(); }";
    ASSERT_FALSE(w.load("maps/mp/root").has_value());
    // The name was collected before the missing reference was reached, and the undo does not touch
    // `anim_trees`.
    EXPECT_EQ(w.loader.anim_trees, (std::set<std::string>{"tree"}));
    EXPECT_TRUE(w.loader.parse_cache.empty());
}

TEST(LoadScriptSet, BuiltinNameTestDecidesForIncludedNames) {
    ScriptWorld w(ScriptDialect::Cod4);
    w.files["maps/mp/u"] = "spawn() {}\nhelper() {}";
    // Both called names are defined in the included script. The test set below claims `spawn`, so
    // that call becomes a builtin call, while `helper` links to the include.
    w.files["maps/mp/root"] = "#include maps\\mp\\u;\nmain() { spawn(); helper(); }";
    // Has to be set before the load, because the choice between builtin and script function is
    // made at compile time.
    set_builtin_name_test(w.loader, [](std::string_view n) { return n == "spawn"; });
    ASSERT_TRUE(w.load("maps/mp/root").has_value());
    EXPECT_EQ(listing(**w.find("maps/mp/root", "main"), &w.vm.atoms()),
              "CallBuiltin spawn 0; Pop; Call maps/mp/u::helper 0; Pop; ReturnUndef");
}

TEST(LoadScriptSet, TheParseCacheRefusesNestedUseWhileItChanges) {
    // Lets the reader reach the loader that is still being constructed around it; assigned before
    // the first read.
    ScriptLoader* self = nullptr;
    ScriptLoader loader(
        [&](std::string_view) -> std::optional<std::string> {
            // Asks for a different path than the one being read, which shows that the guard covers
            // the whole cache and not a single entry.
            self->get_parsed_script("maps/mp/other");
            return std::string("f() {}");
        },
        ScriptDialect::Cod2);
    self = &loader;
    EXPECT_THROW(loader.get_parsed_script("maps/mp/x"), InternalError);
    // The guard is released with the failed change.
    loader.reader = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    // A flag left set would make this call throw; null just means that the new reader has no text.
    EXPECT_EQ(loader.get_parsed_script("maps/mp/y"), nullptr);
}

TEST(InstallFunctions, VerifierMessagesAndDuplicatesInstallNothing) {
    gsc::vm::Vm vm = gsc::vm::create_vm();
    // Builds functions that belong to one file, so two of them clash when their names give the
    // same atom.
    auto fn = [&](std::string_view name, std::vector<Op> code) {
        CompiledFunction f;
        f.file = vm.atoms().intern_atom("maps/mp/x");
        f.name = vm.atoms().intern_atom(name);
        for (Op& op : code) emit_op(f, std::move(op), 1, {1, 0});
        return f;
    };
    // `good` passes the verifier but is kept out along with `bad`, whose first instruction pops
    // from an empty stack.
    auto bad = install_functions(vm, "maps/mp/x",
                                 {fn("good", {Op::plain(OpKind::ReturnUndef)}), fn("bad", {Op::plain(OpKind::Pop)})});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), (LoadError{"maps/mp/x", 0, "stack underflow at instruction 0 (Pop): depth 0, needs 1"}));
    EXPECT_TRUE(vm.functions().empty());

    // The names differ only in case and count as the same function. The VM is still empty at this
    // point, so the repeat is found within the batch.
    auto twice = install_functions(
        vm, "maps/mp/x", {fn("f", {Op::plain(OpKind::ReturnUndef)}), fn("F", {Op::plain(OpKind::ReturnUndef)})});
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().msg, "duplicate function maps/mp/x::f");
    EXPECT_TRUE(vm.functions().empty());
    EXPECT_EQ(vm.installed_instructions(), 0u);

    // The same name installs now, which shows that the refused batches left nothing behind to
    // clash with.
    std::vector<FuncRef> installed;
    ASSERT_TRUE(install_functions(vm, "maps/mp/x", {fn("f", {Op::plain(OpKind::ReturnUndef)})}, &installed));
    ASSERT_EQ(installed.size(), 1u);
    const vm::FunctionRecord* rec = vm.find_function(installed[0].file, installed[0].name);
    ASSERT_NE(rec, nullptr);
    // One instruction gives one entry in `fused` and one in `depths`, where it is 0 because the
    // stack is empty at a lone return.
    EXPECT_EQ((*rec)->fused.size(), 1u);
    EXPECT_EQ((*rec)->depths, (std::vector<std::uint32_t>{0}));
}

// A string built in a loop, long enough to be kept in a join buffer, reaches a
// builtin and an entity field as the very atom of its text: pinned there,
// found by exact interning, and still that text once a collection has swept
// the texts it was built from.
TEST(BuiltStrings, ReachBuiltinsAndEntityFieldsAsTheAtomOfTheirText) {
    ScriptWorld w;
    // Each pass appends an underscore and the counter, so `s` takes the values ending in _0, _0_1
    // and _0_1_2 on the way to the final text.
    w.files["maps/mp/built"] =
        "key() { s = \"a_rather_long_event_name\"; for (i = 0; i < 4; i++) s = s + \"_\" + i; return s; }\n"
        "main(e) { k = key(); f(k); e.name = k; return k; }\n";
    ASSERT_TRUE(w.load("maps/mp/built").has_value());
    const vm::FunctionRecord* fn = w.find("maps/mp/built", "main");
    ASSERT_NE(fn, nullptr);
    vm::test::FakeHost host(w.vm);
    std::optional<Value> seen;
    // Keeps the first argument as the builtin received it, for comparison after the run.
    host.define("f", [&](vm::ScriptCtx&, Receiver, std::span<const Value> args) -> VmResult<Value> {
        if (!args.empty()) seen = args[0];
        return Value();
    });
    // The entity passed to `main` below, {3, 1}, written as one number: 3 * 65536 + 1 = 196609.
    host.alive.insert(3 * 65536ull + 1);
    const vm::test::Run r = vm::test::run_function(w.vm, host, *fn, {Value::entity(EntId{3, 1})});
    ASSERT_TRUE(r.outcome && std::holds_alternative<vm::RunFinished>(*r.outcome));
    const std::string text = "a_rather_long_event_name_0_1_2_3";
    // Looked up before the test itself interns this text, so finding it means that the run
    // produced the atom.
    const std::optional<Atom> atom = w.vm.atoms().lookup_exact(text);
    ASSERT_TRUE(atom.has_value());
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, Value::string(*atom));
    EXPECT_EQ(std::get<vm::RunFinished>(*r.outcome).value, Value::string(*atom));
    EXPECT_EQ((host.fields[{3, w.vm.atoms().intern_atom("name").id}]), Value::string(*atom));
    EXPECT_FALSE(w.vm.atoms().is_temporary(*atom));
    w.vm.collect(host);
    // Interning the text again gives the same atom, so the collection did not release it.
    EXPECT_EQ(w.vm.atoms().intern_exact(text), *atom);
    EXPECT_EQ(w.vm.atoms().text(*atom), text);
    // The value of `s` before the last pass is no longer referenced, and its text is gone after
    // the collection.
    EXPECT_EQ(w.vm.atoms().lookup_exact("a_rather_long_event_name_0_1_2"), std::nullopt);
}

}  // namespace
}  // namespace brov::gsc
