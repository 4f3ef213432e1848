#pragma once
// The builtin context: what a builtin (and every host operation or game-side
// handler that touches script state) receives besides its arguments.
//
// A builtin runs in the middle of a script thread, so it may neither start
// threads nor deliver notifies itself: it queues them here, and the VM drains
// the queues after the builtin returns (script calls at once, in queue order;
// notifies after the resume). Through the context it also interns names,
// reads and writes heap structs and arrays, and renders values as text.
//
// A context borrows the atom table, the heap and the two queues for one call;
// nothing else touches them meanwhile. Struct and array ids that do not exist
// never fail: reads give Undefined (or 0, or no keys), writes are dropped (a
// struct write with the heap's warning). Whenever a value of an atom-bearing
// kind (String, Localized, Anim) or a string key leaves the heap through the
// context, its atom is pinned, so the next atom sweep keeps the text.
//
// Beside the context: the vector field reader, the string-table cell reader
// and the game's server-command queue.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_commands.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/value.h"

namespace brov::gsc::vm {

class ScriptHost;

// A notify to deliver after the builtin returns.
struct NotifyRow {
    Receiver receiver;
    Atom event;
    std::vector<Value> args;
};
using NotifyQueue = std::vector<NotifyRow>;

// A script call to start as a thread after the builtin returns; with the
// follow-up flag (bit 0 of `follow_up`) the host operation `host_op` runs right
// after the thread has started.
struct CallRow {
    std::vector<Value> args;
    std::uint32_t follow_up = 0;
    std::uint32_t host_op = 0;
    FuncRef func;
    Receiver receiver;
};
using CallQueue = std::vector<CallRow>;

class ScriptCtx {
public:
    ScriptCtx(AtomTable& atoms, Heap& heap, NotifyQueue& notifies, CallQueue& calls, StructId level, ArrayId game)
        : atoms_(atoms), heap_(heap), notifies_(notifies), calls_(calls), level_(level), game_(game) {}

    AtomTable& atoms() { return atoms_; }
    Heap& heap() { return heap_; }
    StructId level() const { return level_; }
    ArrayId game() const { return game_; }
    NotifyQueue& notify_queue() { return notifies_; }
    CallQueue& call_queue() { return calls_; }

    // Queues: each appends one row and takes the argument list.
    void queue_script_call(Atom file, Atom name, Receiver receiver, std::vector<Value> args);
    void queue_script_call_then_host_op(Atom file, Atom name, Receiver receiver, std::vector<Value> args,
                                        std::uint32_t host_op);
    void queue_notify(Receiver receiver, Atom event, std::vector<Value> args);

    // Both texts interned case-insensitively: "Main" and "main" name the same
    // function.
    FuncRef intern_func_ref(std::string_view file, std::string_view name);
    // The atom of the exact text, created permanent when missing; pinned.
    Atom intern_exact(std::string_view text);
    // The plain text of a value (`render_value_text`); none for the kinds
    // without one.
    std::optional<std::string> value_to_string(const Value& v) const;

    // Structs.
    Value struct_get(StructId s, Atom field);
    // An Entity value is entered into the referenced-entity set first.
    void struct_set(StructId s, Atom field, const Value& v);
    void struct_remove_field(StructId s, Atom field);
    void struct_ensure_field(StructId s, Atom field);

    // Arrays.
    ArrayId new_array();
    Value array_get(ArrayId a, ArrayKey key);
    // An Entity value is entered into the referenced-entity set first; the
    // write is the heap's (the caller unshares when it must).
    void array_set(ArrayId a, ArrayKey key, const Value& v);
    std::size_t array_size(ArrayId a) const;
    // Newest first: for a purely dense array the indices from the last down
    // to 0; otherwise the key order list read backwards.
    std::vector<ArrayKey> array_keys(ArrayId a);

private:
    void keep_alive(const Value& v);

    AtomTable& atoms_;
    Heap& heap_;
    NotifyQueue& notifies_;
    CallQueue& calls_;
    StructId level_;
    ArrayId game_;
};

// The vector in the entity's script field `field_name` (interned
// case-insensitively), read through the host; the zero vector for any other
// value or when the entity is gone.
math::Vec3 read_vector_field(ScriptHost& host, ScriptCtx& ctx, EntId entity, std::string_view field_name);

// Appends a server command with the next `game_command_sequence` value: for
// the one client `client` when `to_one_client`, else for every connected
// client.
void push_game_command(ServerCommandQueue& queue, bool to_one_client, std::uint8_t client, std::string text);

// A copy of the text at row * columns + column of a string table; the empty
// text for a negative column, a column not below `columns`, a cell past the
// end or an empty cell.
std::string string_table_cell(std::span<const std::optional<std::string>> table, std::int32_t columns,
                              std::int32_t column, std::int32_t row);

}  // namespace brov::gsc::vm
