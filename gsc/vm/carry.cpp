/*
 * Copies an array and what it reaches into a tree free of heap ids and atoms, and rebuilds such a
 * tree in another heap. `Lifter` walks the object graph with a work list: converting a value
 * numbers the struct or array it names, and a new number queues that object for its own turn.
 * `plant_array` reverses this in two passes, first an object per node, then the contents, so a
 * node may refer to a later one or to itself. Both sides rely on node 0 being the root array.
 */
#include "gsc/vm/carry.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/internal_error.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm {

namespace {

// Good for one lift, as its tables are not cleared between runs. Pending objects wait in `work_`
// rather than on the call stack, so a very long chain of nested arrays cannot overflow it.
class Lifter {
public:
    Lifter(const Heap& heap, const AtomTable& atoms) : heap_(heap), atoms_(atoms) {}

    LiftedTree run(ArrayId root) {
        // The root must be numbered before anything else, which is what makes it node 0.
        number(Value::array(root));
        while (!work_.empty()) {
            auto [n, object] = work_.back();
            work_.pop_back();
            // Built in a local because `convert` can append to `nodes_`, which would invalidate a
            // reference into it.
            LiftedNode node;
            if (object.kind() == ValueKind::Struct) {
                node.is_struct = true;
                for (const auto& [field, v] : heap_.struct_entries(object.as_struct()))
                    node.fields.emplace_back(atoms_.text(field), convert(v));
                // Atom numbers differ between VMs, so sorting by text gives an order that depends
                // on neither them nor the heap's listing.
                std::sort(node.fields.begin(), node.fields.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
            } else {
                for (const auto& [key, v] : heap_.array_entries(object.as_array())) {
                    LiftedKey k = key.is_int() ? LiftedKey(key.index()) : LiftedKey(atoms_.text(key.atom()));
                    node.elements.emplace_back(std::move(k), convert(v));
                }
            }
            nodes_.at(n) = std::move(node);
        }
        LiftedTree tree;
        tree.nodes.reserve(nodes_.size());
        for (auto& n : nodes_) {
            // `number` adds a slot and a work entry together, so an empty slot here means that
            // pairing was broken.
            if (!n) internal_error("every node queued is lifted");
            tree.nodes.push_back(std::move(*n));
        }
        return tree;
    }

private:
    // Returns the node number of an object, creating and queueing the node on first sight. If the
    // root holds struct S under two keys, the root is 0, the first key gives S number 1, and the
    // second finds 1 in the map and queues nothing. This keeps sharing intact and makes cycles
    // end.
    std::uint32_t number(const Value& object) {
        // A struct and an array can have the same id, so each kind needs its own map.
        auto& map = object.kind() == ValueKind::Struct ? structs_ : arrays_;
        const std::uint32_t id = object.word(0);
        auto it = map.find(id);
        if (it != map.end()) return it->second;
        const auto n = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
        map.emplace(id, n);
        work_.emplace_back(n, object);
        return n;
    }

    LiftedValue convert(const Value& v) {
        LiftedValue out;
        switch (v.kind()) {
            case ValueKind::String:
                out.kind = LiftedValue::Kind::String;
                out.text = atoms_.text(v.as_atom());
                break;
            case ValueKind::Localized:
                out.kind = LiftedValue::Kind::Localized;
                out.text = atoms_.text(v.as_atom());
                break;
            case ValueKind::Anim:
                out.kind = LiftedValue::Kind::Anim;
                out.text = atoms_.text(v.as_atom());
                break;
            case ValueKind::Function:
                out.kind = LiftedValue::Kind::Function;
                out.text = atoms_.text(v.as_function().file);
                out.name = atoms_.text(v.as_function().name);
                break;
            case ValueKind::Struct:
                out.kind = LiftedValue::Kind::StructNode;
                out.node = number(v);
                break;
            case ValueKind::Array:
                out.kind = LiftedValue::Kind::ArrayNode;
                out.node = number(v);
                break;
            // `out` stays Plain with a default value, so the key or field itself is kept and holds
            // Undefined.
            case ValueKind::Entity: break;  // entity references end with the level
            default: out.plain = v; break;
        }
        return out;
    }

    const Heap& heap_;
    const AtomTable& atoms_;
    std::unordered_map<std::uint32_t, std::uint32_t> structs_;
    std::unordered_map<std::uint32_t, std::uint32_t> arrays_;
    std::vector<std::pair<std::uint32_t, Value>> work_;
    std::vector<std::optional<LiftedNode>> nodes_;
};

}  // namespace

LiftedTree lift_array(const Heap& heap, const AtomTable& atoms, ArrayId a) { return Lifter(heap, atoms).run(a); }

// The new objects are known only to the local `objects` until they are linked below, and that
// vector is no collector root, so no collection may run during planting.
void plant_array(Heap& heap, AtomTable& atoms, ArrayId target, const LiftedTree& tree) {
    std::vector<Value> objects;
    objects.reserve(tree.nodes.size());
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        // Node 0 is the existing `target` whatever its `is_struct` says; a struct there is caught
        // by the kind check in the second pass.
        if (i == 0) {
            objects.push_back(Value::array(target));
        } else if (tree.nodes[i].is_struct) {
            objects.push_back(Value::structure(heap.alloc_struct()));
        } else {
            objects.push_back(Value::array(heap_alloc_object(heap, ArrayRecord{})));
        }
    }
    auto convert = [&](const LiftedValue& v) -> Value {
        Value out;
        switch (v.kind) {
            case LiftedValue::Kind::Plain: out = v.plain; break;
            case LiftedValue::Kind::String: out = Value::string(atoms.intern_exact(v.text)); break;
            case LiftedValue::Kind::Localized: out = Value::localized(atoms.intern_exact(v.text)); break;
            case LiftedValue::Kind::Anim: out = Value::anim(atoms.intern_atom(v.text)); break;
            case LiftedValue::Kind::Function:
                out = Value::function(FuncRef{atoms.intern_atom(v.text), atoms.intern_atom(v.name)});
                break;
            case LiftedValue::Kind::ArrayNode:
            case LiftedValue::Kind::StructNode: out = brov::at(objects, v.node); break;
        }
        // A nested array is often flagged before its own elements are filled, because its parent
        // has the lower number. The fill below still goes to the same id, so the parent's
        // reference sees it.
        if (out.kind() == ValueKind::Array) heap.mark_shared(out.as_array());
        return out;
    };
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const LiftedNode& node = tree.nodes[i];
        const Value object = objects[i];
        if (node.is_struct != (object.kind() == ValueKind::Struct)) internal_error("each node planted as its own kind");
        if (node.is_struct) {
            for (const auto& [name, v] : node.fields) heap.struct_set(object.as_struct(), atoms.intern_atom(name), convert(v));
        } else {
            for (const auto& [key, v] : node.elements) {
                ArrayKey k = std::holds_alternative<std::int32_t>(key)
                                 ? ArrayKey::int_key(std::get<std::int32_t>(key))
                                 : ArrayKey::str_key(atoms.intern_exact(std::get<std::string>(key)));
                heap.array_set(object.as_array(), k, convert(v));
            }
        }
    }
}

LiftedTree lift_game(const Vm& vm) { return lift_array(vm.heap(), vm.atoms(), vm.game()); }
LiftedTree lift_array(const Vm& vm, ArrayId a) { return lift_array(vm.heap(), vm.atoms(), a); }
void plant_game(Vm& vm, const LiftedTree& tree) { plant_array(vm.heap(), vm.atoms(), vm.game(), tree); }

}  // namespace brov::gsc::vm
