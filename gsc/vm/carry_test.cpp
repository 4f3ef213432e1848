/*
 * Lifts data out of one VM and checks either the tree or what a second VM holds after planting.
 * The expectations go through texts and freshly interned atoms, since atom numbers and object ids
 * from the first VM mean nothing in the second.
 */
#include "gsc/vm/carry.h"

#include <gtest/gtest.h>

#include "gsc/vm/vm.h"

namespace brov::gsc::vm {
namespace {

TEST(Carry, GameTreeArrivesInTheNextVm) {
    Vm old_vm = create_vm();
    Heap& h = old_vm.heap();
    AtomTable& a = old_vm.atoms();
    const StructId s = h.alloc_struct();
    h.struct_set(s, a.intern_atom("Score"), Value::string(a.intern_exact("MiXeD Case")));
    // A struct that refers to itself covers cycles, and storing it under keys 0 and 5 below covers
    // sharing.
    h.struct_set(s, a.intern_atom("me"), Value::structure(s));
    h.struct_set(s, a.intern_atom("fn"), Value::function(old_vm.intern_func_ref("maps/mp/X", "Go")));
    const ArrayId nested = heap_alloc_object(h, ArrayRecord{});
    h.array_set(nested, ArrayKey::int_key(0), Value::integer(1));
    h.array_set(nested, ArrayKey::int_key(1), Value::number(2.5f));
    h.array_set(old_vm.game(), ArrayKey::int_key(0), Value::structure(s));
    h.array_set(old_vm.game(), ArrayKey::int_key(1), Value::entity(EntId{3, 1}));
    h.array_set(old_vm.game(), ArrayKey::int_key(5), Value::structure(s));
    h.array_set(old_vm.game(), ArrayKey::int_key(-1), Value::integer(7));
    h.array_set(old_vm.game(), ArrayKey::str_key(a.intern_exact("name")), Value::array(nested));

    const LiftedTree tree = lift_game(old_vm);
    // The root array, the struct and the nested array; the two keys and the self-reference to the
    // struct add no further nodes.
    ASSERT_EQ(tree.nodes.size(), 3u);
    EXPECT_FALSE(tree.nodes[0].is_struct);

    Vm vm = create_vm();
    // Without this, both VMs could hand out equal atom numbers, and an atom carried over by
    // mistake would go unnoticed.
    vm.atoms().intern_exact("a text first, so the atom numbers differ");
    plant_game(vm, tree);
    const Heap& g = vm.heap();
    std::vector<ArrayKey> keys;
    for (const auto& [k, v] : g.array_entries(vm.game())) keys.push_back(k);
    const Atom name = *vm.atoms().lookup_exact("name");
    // Integer keys come first in ascending order, negative ones included, then the text key.
    EXPECT_EQ(keys, (std::vector<ArrayKey>{ArrayKey::int_key(-1), ArrayKey::int_key(0), ArrayKey::int_key(1),
                                           ArrayKey::int_key(5), ArrayKey::str_key(name)}));
    EXPECT_EQ(g.array_get(vm.game(), ArrayKey::int_key(-1)), Value::integer(7));
    // The keys compared above still include 1, so the entity's element remains and only its value
    // is lost.
    EXPECT_TRUE(g.array_get(vm.game(), ArrayKey::int_key(1)).is_undefined());

    const Value first = g.array_get(vm.game(), ArrayKey::int_key(0));
    ASSERT_EQ(first.kind(), ValueKind::Struct);
    // Equal values here mean the same struct id, not two structs with equal contents.
    EXPECT_EQ(g.array_get(vm.game(), ArrayKey::int_key(5)), first);
    // Looking up "ME" finds the field set as "me", because field names ignore case, while the
    // string value below keeps its exact case.
    EXPECT_EQ(g.struct_get(first.as_struct(), vm.atoms().intern_atom("ME")), first);
    const Value score = g.struct_get(first.as_struct(), vm.atoms().intern_atom("score"));
    ASSERT_EQ(score.kind(), ValueKind::String);
    EXPECT_EQ(vm.atoms().text(score.as_atom()), "MiXeD Case");
    EXPECT_EQ(g.struct_get(first.as_struct(), vm.atoms().intern_atom("fn")),
              Value::function(vm.intern_func_ref("maps/mp/x", "go")));

    const Value arr = g.array_get(vm.game(), ArrayKey::str_key(name));
    ASSERT_EQ(arr.kind(), ValueKind::Array);
    EXPECT_TRUE(g.is_shared(arr.as_array()));
    EXPECT_EQ(g.array_get(arr.as_array(), ArrayKey::int_key(1)), Value::number(2.5f));
    // Keys 0 and 1 were planted in order, so the array keeps its dense form with two elements.
    EXPECT_EQ(g.arrays.at(arr.as_array().id).dense.size(), 2u);

    // Lifting left the old VM as it was.
    EXPECT_EQ(old_vm.heap().array_get(old_vm.game(), ArrayKey::int_key(1)), Value::entity(EntId{3, 1}));
}

TEST(Carry, StructFieldsAreSortedByTextAndAnEmptyArrayLiftsAsOneNode) {
    Vm vm = create_vm();
    const StructId s = vm.heap().alloc_struct();
    vm.heap().struct_set(s, vm.atoms().intern_atom("b"), Value::integer(2));
    vm.heap().struct_set(s, vm.atoms().intern_atom("a"), Value::integer(1));
    vm.heap().array_set(vm.game(), ArrayKey::int_key(0), Value::structure(s));
    const LiftedTree tree = lift_game(vm);
    ASSERT_EQ(tree.nodes.size(), 2u);
    ASSERT_TRUE(tree.nodes[1].is_struct);
    ASSERT_EQ(tree.nodes[1].fields.size(), 2u);
    EXPECT_EQ(tree.nodes[1].fields[0].first, "a");
    EXPECT_EQ(tree.nodes[1].fields[1].first, "b");

    // No array has id 99 in this VM, and the lift still yields its root node, with no elements.
    const LiftedTree none = lift_array(vm, ArrayId{99});
    ASSERT_EQ(none.nodes.size(), 1u);
    EXPECT_TRUE(none.nodes[0].elements.empty());
}

}  // namespace
}  // namespace brov::gsc::vm
