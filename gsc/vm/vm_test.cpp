/*
 * Checks a virtual machine's starting state and the lookups, orderings and error texts around it.
 * Each test builds its own Vm, Program or plain container, so no state passes between tests and
 * they can run in any order. Where the public interface does not reach, VmTesting opens the Vm's
 * internals, such as its thread list. Expected values are written out in full, so changing a
 * default, a sort order or a message format means changing the matching test too.
 */
#include "gsc/vm/vm.h"
#include "gsc/vm/vm_testing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace brov::gsc::vm {
namespace {

using test::VmTesting;

TEST(Vm, NewVmHoldsLevelGameAndAnim) {
    Vm vm = create_vm();
    // Ids count separately for each kind of heap object: level and anim take structs 0 and 1,
    // while game takes array 0 without clashing with level.
    EXPECT_EQ(vm.level(), StructId{0});
    EXPECT_EQ(vm.game(), ArrayId{0});
    EXPECT_EQ(vm.anim(), StructId{1});
    EXPECT_EQ(vm.heap().structs.size(), 2u);
    EXPECT_EQ(vm.heap().arrays.size(), 1u);
    // The two structs and one array made at startup count as allocations, giving 3 here and in
    // slot_count.
    EXPECT_EQ(vm.heap().allocs_since_collect, 3u);
    EXPECT_EQ(vm.heap().slot_count, 3u);
    EXPECT_EQ(vm.heap().live_objects, 0u);
    EXPECT_EQ(vm.atoms().text(vm.size_atom()), "size");
    EXPECT_EQ(vm.settings().default_budget, 1000000u);
    EXPECT_EQ(vm.settings().frame_msec, 50u);
    EXPECT_TRUE(vm.settings().switch_range_check);
    EXPECT_EQ(vm.settings().switch_key_min, -8257536);
    EXPECT_EQ(vm.settings().max_variables, 64000000u);
    EXPECT_EQ(vm.settings().max_atom_bytes, 268435456u);
    EXPECT_EQ(VmTesting::switch_key(vm), Value());
    EXPECT_FALSE(VmTesting::nested_result(vm).has_value());
    EXPECT_FALSE(VmTesting::carried_budget(vm).has_value());
    EXPECT_FALSE(vm.settings().options.single_precision_compare);
    EXPECT_EQ(vm.settings().options.switch_key_mode, gsc::vm::SwitchKeyMode::SkipSwitch);
    EXPECT_TRUE(VmTesting::threads(vm).empty());
}

TEST(Vm, VmsFromOneProgramHaveTheirOwnTableNumbers) {
    Program p;
    // Interned before either Vm exists, so the same atom must still be found through a Vm built
    // from this program.
    Atom main = p.atoms.intern_atom("main");
    Vm a(p);
    Vm b(p);
    EXPECT_NE(a.atoms().table_number(), b.atoms().table_number());
    EXPECT_NE(a.atoms().table_number(), p.atoms.table_number());
    EXPECT_NE(b.atoms().table_number(), p.atoms.table_number());
    EXPECT_EQ(a.atoms().lookup_exact("main"), main);
    Program snap = a.snapshot_program();
    // A snapshot also gets a fresh table number, yet atoms keep their values across it, including
    // "size", which the test never interned in p.
    EXPECT_NE(snap.atoms.table_number(), a.atoms().table_number());
    EXPECT_EQ(snap.atoms.lookup_exact("size"), a.size_atom());
}

TEST(Vm, FunctionLookupIsByCaseInsensitiveAtoms) {
    Program p;
    FuncRef f{p.atoms.intern_atom("maps/mp/gametypes/_callbacksetup"), p.atoms.intern_atom("codecallback_startgametype")};
    p.function_table.emplace(f, FunctionRecord{});
    p.function_bases.emplace(f, 0);
    p.file_numbers.emplace(f.file, 0);
    Vm vm(p);
    // The mixed-case spelling must give the same atoms as the lower-case names stored above,
    // otherwise the lookup would miss.
    FuncRef mixed = vm.intern_func_ref("maps/mp/gametypes/_CallbackSetup", "CodeCallback_StartGameType");
    EXPECT_EQ(mixed, f);
    EXPECT_NE(vm.find_function(mixed.file, mixed.name), nullptr);
    // File and name are not interchangeable: swapping the two atoms finds nothing.
    EXPECT_EQ(vm.find_function(mixed.name, mixed.file), nullptr);
    Program snap = vm.snapshot_program();
    EXPECT_EQ(snap.function_table.size(), 1u);
    EXPECT_EQ(snap.function_bases.at(f), 0u);
}

TEST(Vm, FindThreadSearchesById) {
    Vm vm = create_vm();
    // Ids are pushed in ascending order, and the indexes expected below rely on that.
    for (std::uint32_t id : {2u, 5u, 9u}) {
        ScriptThread t;
        t.id = id;
        VmTesting::threads(vm).push_back(std::move(t));
    }
    struct Case {
        std::uint32_t id;
        bool found;
        std::size_t index;
    };
    // On a miss, index is the position that would keep the ids sorted: 0 goes before 2 at index 0,
    // 6 falls between 5 and 9 at index 2, and 10 goes past the end at index 3.
    const Case cases[] = {{2, true, 0}, {5, true, 1}, {9, true, 2}, {0, false, 0}, {6, false, 2}, {10, false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ThreadLookup l = VmTesting::find_thread(vm, c.id);
        EXPECT_EQ(l.found, c.found);
        EXPECT_EQ(l.index, c.index);
    }
}

TEST(Vm, SchedulerSetOrders) {
    std::set<ReadyKey> ready{{1, 4}, {3, 2}, {3, 1}};
    std::vector<ReadyKey> r(ready.begin(), ready.end());
    // The first field sorts descending and the second ascending, so both 3s come before the 1, and
    // {3, 1} before {3, 2}.
    EXPECT_EQ(r, (std::vector<ReadyKey>{{3, 1}, {3, 2}, {1, 4}}));
    std::set<WakeKey> wake{{100, WakeKind::FrameEnd, 2, 0}, {100, WakeKind::FrameEnd, 1, 0},
                           {100, WakeKind::Timer, 1, 0},    {100, WakeKind::Timer, 2, 0},
                           {-5, WakeKind::FrameEnd, 0, 0}};
    std::vector<WakeKey> w(wake.begin(), wake.end());
    // Earlier times come first, including negative ones. At equal times Timer precedes FrameEnd,
    // and the third field then runs descending for Timer (2, 1) but ascending for FrameEnd (1, 2).
    EXPECT_EQ(w, (std::vector<WakeKey>{{-5, WakeKind::FrameEnd, 0, 0},
                                       {100, WakeKind::Timer, 2, 0},
                                       {100, WakeKind::Timer, 1, 0},
                                       {100, WakeKind::FrameEnd, 1, 0},
                                       {100, WakeKind::FrameEnd, 2, 0}}));
}

TEST(ScriptErrorLocation, Texts) {
    Vm vm = create_vm();
    Atom sd = vm.atoms().intern_atom("maps/mp/gametypes/sd");
    Atom tdm = vm.atoms().intern_atom("maps/mp/gametypes/tdm");
    Atom main = vm.atoms().intern_atom("main");
    Atom fog = vm.atoms().intern_atom("setexpfog");
    // The three cases cover each payload form: an atom prints bare in parentheses, a string is
    // quoted, and an error without a payload has no parentheses.
    EXPECT_EQ(script_error_location(vm, LocatedError{VmError::missing_builtin(fog), sd, main, 12}),
              "maps/mp/gametypes/sd::main:12: MissingBuiltin(setexpfog)");
    EXPECT_EQ(script_error_location(vm, LocatedError{VmError::bad_type("pair has unmatching types"), tdm, main, 12}),
              "maps/mp/gametypes/tdm::main:12: BadType(\"pair has unmatching types\")");
    EXPECT_EQ(script_error_location(vm, LocatedError{VmError::budget(), tdm, main, 0}),
              "maps/mp/gametypes/tdm::main:0: Budget");
}

TEST(LoaderErrorRecord, DuplicateAndReadyMessages) {
    AtomTable t;
    FuncRef f{t.intern_atom("maps/mp/x"), t.intern_atom("init")};
    LoaderError e = loader_error_record(t, "maps/mp/x.gsc", f);
    EXPECT_EQ(e.path, "maps/mp/x.gsc");
    EXPECT_EQ(e.message, "duplicate function maps/mp/x::init");
    EXPECT_EQ(e.line, 0u);
    LoaderError m = loader_error_record("a.gsc", "bad token");
    EXPECT_EQ(m.message, "bad token");
}

TEST(ScriptSourcesUnchanged, ComparesEveryCachedPath) {
    std::map<std::string, std::string> files{{"a.gsc", "main(){}"}, {"b.gsc", "x(){}"}};
    std::vector<std::string> reads;
    // Captures files by reference, so later edits to the map are seen by the next comparison, and
    // logs each path it is asked for.
    ScriptFileReader read = [&](std::string_view path) -> std::optional<std::string> {
        reads.emplace_back(path);
        auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_TRUE(script_sources_unchanged(ScriptSourceCache{}, read));

    ScriptSourceCache cache;
    cache.emplace("b.gsc", "x(){}");
    cache.emplace("a.gsc", "main(){}");
    // An empty optional records that the file was absent, which counts as unchanged while the
    // reader still returns nullopt.
    cache.emplace("c.gsc", std::nullopt);
    EXPECT_TRUE(script_sources_unchanged(cache, read));
    // Paths are read in sorted order although b.gsc was inserted first. The earlier call with an
    // empty cache added no reads.
    EXPECT_EQ(reads, (std::vector<std::string>{"a.gsc", "b.gsc", "c.gsc"}));

    files["a.gsc"] += " ";
    EXPECT_FALSE(script_sources_unchanged(cache, read));
    files["a.gsc"] = "main(){}";
    // With a.gsc restored, the only difference is that c.gsc now exists. Empty content must not
    // compare equal to an absent file.
    files["c.gsc"] = "";
    EXPECT_FALSE(script_sources_unchanged(cache, read));
    // Removing c.gsc matches the cache again, leaving the missing b.gsc as the sole change.
    files.erase("c.gsc");
    files.erase("b.gsc");
    EXPECT_FALSE(script_sources_unchanged(cache, read));
}

TEST(ErrorReportHash, FoldsEqualKeys) {
    ErrorRepeatMap m;
    ErrorReportKey k{1, Atom{2}, Atom{3}, 12, true};
    m[k].count += 1;
    m[k].count += 1;
    ErrorReportKey other = k;
    // Differs from k in this flag alone, so equality must include it for the map to end with two
    // entries.
    other.runs_on = false;
    m[other].count += 1;
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m[k].count, 2u);
}

}  // namespace
}  // namespace brov::gsc::vm
