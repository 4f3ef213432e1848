/*
 * Runs the collector on hand-built VMs and checks which objects, atoms and entity references
 * survive. Threads are placed straight into the VM through `VmTesting`, so no script is compiled
 * or run. `CollectHost` stands in for the server and supplies the host's roots and the set of
 * living entities. A fresh VM already holds three objects, the level, game and anim roots, which
 * the expected live counts include.
 */
#include "gsc/vm/collect.h"
#include "gsc/vm/vm_testing.h"

#include <gtest/gtest.h>

#include <set>

namespace brov::gsc::vm {
namespace {

using test::VmTesting;

// Of these overrides, the collector calls just `entity_alive` and `gc_roots`, which read the two
// public members that tests fill in. The others are the least that satisfies the interface.
class CollectHost : public ScriptHost {
public:
    VmResult<Value> call_builtin(ScriptCtx&, Atom name, Receiver, std::span<const Value>) override {
        return VmError::missing_builtin(name);
    }
    Value get_field(ScriptCtx&, std::uint32_t, std::uint32_t, Atom) override { return Value(); }
    void set_field_unchecked(ScriptCtx&, std::uint32_t, std::uint32_t, Atom, const Value&) override {}
    Outcome<void, VmError> set_field(ScriptCtx&, std::uint32_t, std::uint32_t, Atom, const Value&) override {
        return {};
    }
    bool entity_alive(std::uint32_t number, std::uint32_t generation) override {
        return alive.count({number, generation}) != 0;
    }
    std::optional<Value> read_field(ScriptCtx&, std::uint32_t, std::uint32_t, Atom) override { return std::nullopt; }
    void run_host_op(ScriptCtx&, std::uint32_t) override {}
    bool is_print_builtin(ScriptCtx&, Atom) override { return false; }
    void gc_roots(std::vector<Value>& roots) override { roots.insert(roots.end(), held.begin(), held.end()); }

    std::set<std::pair<std::uint32_t, std::uint32_t>> alive;
    std::vector<Value> held;
};

// A time wait carries no event, receiver or match values, so the locals are what such a thread
// adds to the roots.
ScriptThread thread_with_locals(std::uint32_t id, std::vector<Value> locals) {
    ScriptThread t;
    t.id = id;
    t.state.v = ThreadState::WaitingTime{100};
    Frame f;
    f.locals = std::move(locals);
    t.frames.push_back(std::move(f));
    return t;
}

TEST(Collect, StructHeldByAWaitingThreadSurvivesUntilTheThreadEnds) {
    Vm vm = create_vm();
    CollectHost host;
    StructId s = vm.heap().alloc_struct();
    vm.heap().struct_set(s, vm.atoms().intern_atom("x"), Value::integer(1));
    VmTesting::threads(vm).push_back(thread_with_locals(0, {Value::structure(s)}));
    vm.collect(host);
    EXPECT_EQ(vm.heap().struct_get(s, vm.atoms().intern_atom("x")), Value::integer(1));
    EXPECT_TRUE(vm.heap().free_structs.empty());
    // The three root objects plus `s`.
    EXPECT_EQ(vm.heap().live_objects, 4u);

    VmTesting::threads(vm).clear();
    vm.collect(host);
    // Reading a field of a freed struct gives Undefined, so the old id can still be used to look.
    EXPECT_EQ(vm.heap().struct_get(s, vm.atoms().intern_atom("x")), Value());
    EXPECT_EQ(vm.heap().live_objects, 3u);
    // The freed slot is handed out again before a new one is made.
    EXPECT_EQ(vm.heap().alloc_struct(), s);
}

// The collection works the shared flag out anew from the references it meets. Two locals hold
// `twice`, so it gains the flag, while `once` has a single holder and loses the flag set by hand.
TEST(Collect, ArraysHeldTwiceAreFlaggedShared) {
    Vm vm = create_vm();
    CollectHost host;
    ArrayId twice = heap_alloc_object(vm.heap(), {});
    ArrayId once = heap_alloc_object(vm.heap(), {});
    vm.heap().mark_shared(once);
    VmTesting::threads(vm).push_back(thread_with_locals(0, {Value::array(twice), Value::array(twice), Value::array(once)}));
    vm.collect(host);
    EXPECT_TRUE(vm.heap().is_shared(twice));
    EXPECT_FALSE(vm.heap().is_shared(once));
    // `array_unshare` returns a new id when it had to copy and the same id when the array has one
    // holder, so the ids show which happened.
    EXPECT_NE(vm.heap().array_unshare(twice), twice);
    EXPECT_EQ(vm.heap().array_unshare(once), once);
}

// An array key keeps its atom alive only while the array itself is reachable. `dead` is held by
// nothing, so its key goes with it, while a string stored in a struct field counts as a use of its
// own.
TEST(Collect, TemporaryAtomsLiveThroughKeysOfLiveArraysOnly) {
    Vm vm = create_vm();
    CollectHost host;
    Atom kept = vm.atoms().intern_temporary("kept key");
    Atom lost = vm.atoms().intern_temporary("lost key");
    Atom in_struct = vm.atoms().intern_temporary("struct value");
    ArrayId live = heap_alloc_object(vm.heap(), {});
    ArrayId dead = heap_alloc_object(vm.heap(), {});
    vm.heap().array_set(live, ArrayKey::str_key(kept), Value::integer(1));
    vm.heap().array_set(dead, ArrayKey::str_key(lost), Value::integer(1));
    vm.heap().struct_set(vm.level(), vm.atoms().intern_atom("a"), Value::array(live));
    vm.heap().struct_set(vm.level(), vm.atoms().intern_atom("b"), Value::string(in_struct));
    vm.collect(host);
    EXPECT_EQ(vm.atoms().life(kept), AtomLife::Temporary);
    EXPECT_EQ(vm.atoms().life(in_struct), AtomLife::Temporary);
    EXPECT_EQ(vm.atoms().life(lost), AtomLife::Free);
    EXPECT_EQ(vm.heap().array_len(dead), 0u);
    EXPECT_EQ(vm.atoms().temp_bytes_since_sweep(), 0u);
    // "kept key" has 8 bytes and "struct value" 12; the 8 bytes of "lost key" are no longer
    // counted.
    EXPECT_EQ(vm.atoms().live_temp_bytes(), 8u + 12u);
}

// Covers the places besides locals where a thread holds objects or atoms: the wait's event,
// receiver and match values, the endons, and a frame's receiver and stack.
TEST(Collect, ThreadWaitsAndEndonsAreRoots) {
    Vm vm = create_vm();
    CollectHost host;
    Atom event = vm.atoms().intern_temporary("done");
    Atom endon_event = vm.atoms().intern_temporary("death");
    Atom matched = vm.atoms().intern_temporary("match me");
    StructId waited_on = vm.heap().alloc_struct();
    StructId ended_on = vm.heap().alloc_struct();
    StructId self = vm.heap().alloc_struct();
    ScriptThread t;
    t.id = 3;
    ThreadState::WaitingNotify w;
    w.event = event;
    w.receiver = Receiver::structure(waited_on);
    w.match_values.push_back(Value::string(matched));
    t.state.v = w;
    t.endons.push_back(EndOnEntry{Receiver::structure(ended_on), endon_event, 1});
    Frame f;
    f.receiver = Receiver::structure(self);
    // Only the stack below sp is live.
    ArrayId stale = heap_alloc_object(vm.heap(), {});
    f.stack = {Value::integer(1), Value::array(stale)};
    // With `sp` at 1, slot 0 is live and slot 1, which holds `stale`, is not.
    f.sp = 1;
    t.frames.push_back(std::move(f));
    VmTesting::threads(vm).push_back(std::move(t));
    vm.collect(host);
    for (Atom a : {event, endon_event, matched}) {
        SCOPED_TRACE(a.id);
        EXPECT_EQ(vm.atoms().life(a), AtomLife::Temporary);
    }
    // Three root objects plus `waited_on`, `ended_on` and `self`.
    EXPECT_EQ(vm.heap().live_objects, 6u);
    EXPECT_EQ(vm.heap().free_arrays, (std::vector<std::uint32_t>{stale.id}));
}

// The host's struct is referenced from nowhere else, so it survives through `gc_roots` alone. Of
// the two entity references, the host calls only (6, 1) alive, so (5, 1) is dropped from the
// register.
TEST(Collect, HostRootsAndDeadEntityReferences) {
    Vm vm = create_vm();
    CollectHost host;
    StructId s = vm.heap().alloc_struct();
    host.held.push_back(Value::structure(s));
    vm.heap().register_entity_ref(5, 1);
    vm.heap().register_entity_ref(6, 1);
    host.alive.insert({6, 1});
    vm.collect(host);
    EXPECT_TRUE(vm.heap().free_structs.empty());
    EXPECT_FALSE(vm.heap().entity_ref_registered(5, 1));
    EXPECT_TRUE(vm.heap().entity_ref_registered(6, 1));
}

TEST(Collect, NestedResultIsARoot) {
    Vm vm = create_vm();
    CollectHost host;
    StructId s = vm.heap().alloc_struct();
    VmTesting::nested_result(vm) = Value::structure(s);
    vm.collect(host);
    EXPECT_TRUE(vm.heap().free_structs.empty());
}

// Repeated runs show that the roots survive each time and that the counters settle instead of
// drifting.
TEST(Collect, RootObjectsAreNeverFreed) {
    Vm vm = create_vm();
    CollectHost host;
    for (int i = 0; i < 3; ++i) vm.collect(host);
    EXPECT_TRUE(vm.heap().free_structs.empty());
    EXPECT_TRUE(vm.heap().free_arrays.empty());
    EXPECT_EQ(vm.heap().live_objects, 3u);
    EXPECT_EQ(vm.heap().slot_count, 3u);
    EXPECT_EQ(vm.heap().allocs_since_collect, 0u);
}

// Checks both triggers on either side of their limits, first the object count and then the
// temporary text.
TEST(Collect, ThresholdsGrowWithTheLiveSet) {
    Vm vm = create_vm();
    CollectHost host;
    EXPECT_FALSE(vm.collection_due());
    // 99,997 objects held from `game` plus the three roots: 100,000 live,
    // half structs and half arrays (the roots count one array, two structs).
    for (int i = 0; i < 99997; ++i) {
        // Even `i` makes 49999 arrays and odd `i` 49998 structs; with the roots that is 50000 of
        // each.
        Value v = i % 2 == 0 ? Value::array(heap_alloc_object(vm.heap(), {})) : Value::structure(vm.heap().alloc_struct());
        vm.heap().array_set(vm.game(), ArrayKey::int_key(i), v);
    }
    EXPECT_TRUE(vm.collection_due());
    vm.collect(host);
    EXPECT_EQ(vm.heap().live_objects, 100000u);
    EXPECT_FALSE(vm.collection_due());
    // After the collection the limit is max(16384, 100000), so 99999 allocations stay one short
    // and the next reaches it. This requires `live_objects` to hold the count from the last
    // collection: one that rose with every allocation would stay out of reach.
    for (int i = 0; i < 99999; ++i) vm.heap().alloc_struct();
    EXPECT_FALSE(vm.collection_due());
    vm.heap().alloc_struct();
    EXPECT_TRUE(vm.collection_due());

    // Run-time text: 1 MiB while few temporary bytes survive.
    vm.collect(host);
    EXPECT_FALSE(vm.collection_due());
    // The limit is 1048576 bytes, so this text stops one byte short and the single "y" completes
    // it.
    vm.atoms().intern_temporary(std::string(1048575, 'x'));
    EXPECT_FALSE(vm.collection_due());
    vm.atoms().intern_temporary("y");
    EXPECT_TRUE(vm.collection_due());
}

// Each array holds the next one, a million levels deep, so marking by recursion would risk
// exhausting the call stack.
TEST(Collect, DeepArrayChainIsMarkedIteratively) {
    Vm vm = create_vm();
    CollectHost host;
    constexpr int N = 1000000;
    ArrayId prev = vm.game();
    for (int i = 0; i < N; ++i) {
        ArrayId a = heap_alloc_object(vm.heap(), {});
        vm.heap().array_set(prev, ArrayKey::int_key(0), Value::array(a));
        prev = a;
    }
    vm.collect(host);
    // `game` heads the chain and is already among the three root objects.
    EXPECT_EQ(vm.heap().live_objects, static_cast<std::uint64_t>(N) + 3);
    EXPECT_TRUE(vm.heap().free_arrays.empty());
}

}  // namespace
}  // namespace brov::gsc::vm
