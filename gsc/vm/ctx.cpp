/*
 * The operations native code uses on script data, along with a few helpers for fields, commands
 * and tables. Calls and notifies are only appended to queues here, not run. Reads that hand a
 * value out pin its atom, because a copy held by native code is not among the collector's roots.
 * Writes register entity references, so that the collector can ask the host about them later.
 */
#include "gsc/vm/ctx.h"

#include "gsc/vm/host.h"

namespace brov::gsc::vm {

void ScriptCtx::queue_script_call(Atom file, Atom name, Receiver receiver, std::vector<Value> args) {
    // The first 0 says that no host operation follows. As it is separate from the number,
    // operation 0 can still be queued by the function below.
    calls_.push_back(CallRow{std::move(args), 0, 0, FuncRef{file, name}, receiver});
}

void ScriptCtx::queue_script_call_then_host_op(Atom file, Atom name, Receiver receiver, std::vector<Value> args,
                                               std::uint32_t host_op) {
    calls_.push_back(CallRow{std::move(args), 1, host_op, FuncRef{file, name}, receiver});
}

void ScriptCtx::queue_notify(Receiver receiver, Atom event, std::vector<Value> args) {
    notifies_.push_back(NotifyRow{receiver, event, std::move(args)});
}

FuncRef ScriptCtx::intern_func_ref(std::string_view file, std::string_view name) {
    Atom f = atoms_.intern_atom(file);
    Atom n = atoms_.intern_atom(name);
    return FuncRef{f, n};
}

Atom ScriptCtx::intern_exact(std::string_view text) { return atoms_.intern_exact(text); }

std::optional<std::string> ScriptCtx::value_to_string(const Value& v) const { return render_value_text(v, atoms_); }

// Covers the atom only; a struct or array in `v` gets no protection from this.
void ScriptCtx::keep_alive(const Value& v) {
    if (v.has_atom()) atoms_.pin(v.as_atom());
}

Value ScriptCtx::struct_get(StructId s, Atom field) {
    Value v = heap_.struct_get(s, field);
    keep_alive(v);
    return v;
}

void ScriptCtx::struct_set(StructId s, Atom field, const Value& v) {
    // Registered before it is stored, so the reference is known to the collector from the start.
    if (v.kind() == ValueKind::Entity) heap_.register_entity_ref(v.word(0), v.word(1));
    heap_.struct_set(s, field, v);
}

void ScriptCtx::struct_remove_field(StructId s, Atom field) {
    // The heap's slot total has to follow, but only when the field was really there.
    if (heap_.struct_take_field(s, field)) heap_.slot_count -= 1;
}

void ScriptCtx::struct_ensure_field(StructId s, Atom field) { heap_.struct_ensure_field(s, field); }

ArrayId ScriptCtx::new_array() { return heap_alloc_object(heap_, ArrayRecord{}); }

Value ScriptCtx::array_get(ArrayId a, ArrayKey key) {
    Value v = heap_.array_get(a, key);
    keep_alive(v);
    return v;
}

void ScriptCtx::array_set(ArrayId a, ArrayKey key, const Value& v) {
    if (v.kind() == ValueKind::Entity) heap_.register_entity_ref(v.word(0), v.word(1));
    heap_.array_set(a, key, v);
}

std::size_t ScriptCtx::array_size(ArrayId a) const { return heap_.array_len(a); }

// Returns the keys from last to first, or none for an unknown id. An array without `key_order` has
// the keys 0 to size - 1, so a dense size of 3 gives 2, 1, 0.
std::vector<ArrayKey> ScriptCtx::array_keys(ArrayId a) {
    std::vector<ArrayKey> keys;
    if (a.id >= heap_.arrays.size()) return keys;
    const ArrayRecord& rec = heap_.arrays[a.id];
    if (!rec.key_order) {
        keys.reserve(rec.dense.size());
        for (std::size_t i = rec.dense.size(); i > 0; --i) keys.push_back(ArrayKey::int_key(static_cast<std::int32_t>(i - 1)));
        return keys;
    }
    keys.assign(rec.key_order->rbegin(), rec.key_order->rend());
    for (ArrayKey k : keys) {
        // The returned list may outlive the array, so its text keys are pinned as well.
        if (k.is_str()) atoms_.pin(k.atom());
    }
    return keys;
}

// A missing field and one that holds another kind of value both read as the zero vector, so
// callers cannot tell them from a real zero.
math::Vec3 read_vector_field(ScriptHost& host, ScriptCtx& ctx, EntId entity, std::string_view field_name) {
    Atom field = ctx.atoms().intern_atom(field_name);
    std::optional<Value> v = host.read_field(ctx, entity.number, entity.generation, field);
    if (v && v->kind() == ValueKind::Vector) return v->as_vector();
    return math::Vec3{0.0f, 0.0f, 0.0f};
}

void push_game_command(ServerCommandQueue& queue, bool to_one_client, std::uint8_t client, std::string text) {
    std::uint64_t seq = next_game_command_sequence();
    queue.push_back(QueuedServerCommand{seq, to_one_client, client, std::move(text)});
}

// Cells lie row by row: with 3 columns, row 2 and column 1 give index 2 * 3 + 1 = 7. Anything
// outside the table gives an empty string, just like an absent cell.
std::string string_table_cell(std::span<const std::optional<std::string>> table, std::int32_t columns,
                              std::int32_t column, std::int32_t row) {
    if (column < 0 || column >= columns || row < 0) return std::string();
    // Computed in 64 bits, since the product of two large 32-bit values would overflow.
    std::uint64_t index = static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(columns) +
                          static_cast<std::uint64_t>(column);
    if (index >= table.size()) return std::string();
    const auto& cell = table[static_cast<std::size_t>(index)];
    return cell ? *cell : std::string();
}

}  // namespace brov::gsc::vm
