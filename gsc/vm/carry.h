#pragma once
// Carrying script data across levels.
//
// Every level load builds a new VM, so the `game` array and each client's
// `pers` array are lifted out of the old VM into a `LiftedTree` before the
// teardown and planted into the new VM afterwards. A tree holds texts
// instead of atoms and node numbers instead of object ids; every struct and
// array reachable from the lifted array gets exactly one node, so shared
// objects stay shared and cycles through structs stay cycles. Entity
// references do not survive a level change: they arrive as Undefined.
//
// Lifting never changes the old VM. Planting interns field and function names
// case-insensitively and string values and string keys exactly, as the
// compiler does, so planted data compares equal to what the new VM's scripts
// make; planted arrays are flagged shared, so their first write copies.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/value.h"

namespace brov::gsc::vm {

class Vm;

struct LiftedValue {
    enum class Kind : std::uint8_t { Plain, String, Localized, Anim, Function, ArrayNode, StructNode };
    Kind kind = Kind::Plain;
    Value plain;        // Plain: Undefined, Int, Float or Vector
    std::string text;   // String, Localized, Anim; the file text of a Function
    std::string name;   // the function name text of a Function
    std::uint32_t node = 0;  // ArrayNode, StructNode
};

// An array key: an index or an exact text.
using LiftedKey = std::variant<std::int32_t, std::string>;

struct LiftedNode {
    bool is_struct = false;
    // Struct node: (field name, value), sorted by name in byte order.
    std::vector<std::pair<std::string, LiftedValue>> fields;
    // Array node: (key, value) in the array's key order.
    std::vector<std::pair<LiftedKey, LiftedValue>> elements;
};

// Node 0 is the array that was lifted.
struct LiftedTree {
    std::vector<LiftedNode> nodes;
};

// A self-contained copy of array `a` and everything reachable from it. An
// out-of-range id gives a tree of one empty array node.
LiftedTree lift_array(const Heap& heap, const AtomTable& atoms, ArrayId a);
// Fills `target` from the tree, on top of what it holds; every other node
// becomes a new array or struct. A tree whose node numbers point outside it
// is an internal error (trees only come from `lift_array`).
void plant_array(Heap& heap, AtomTable& atoms, ArrayId target, const LiftedTree& tree);

// The VM's `game` array, and any array (each client's `pers`).
LiftedTree lift_game(const Vm& vm);
LiftedTree lift_array(const Vm& vm, ArrayId a);
// Plants into the VM's `game` array.
void plant_game(Vm& vm, const LiftedTree& tree);

}  // namespace brov::gsc::vm
