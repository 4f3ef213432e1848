#pragma once
// The game's side of the script engine, as the VM sees it.
//
// A `ScriptHost` is handed beside the VM to every call that may run script
// code or collect. The game's script host implements it; tests use fakes. The
// slots keep the order the host interface has always had: call_builtin,
// get_field, set_field_unchecked, set_field, entity_alive, read_field,
// run_host_op, is_print_builtin, gc_roots. The interpreter uses the first
// eight; the collector uses `gc_roots` and `entity_alive`.
//
// Entity numbers 0 to 1023 are entity slots (the world is 1022); numbers from
// 1024 on are HUD elements. Host caches keyed by atoms compare the VM atom
// table's `table_number` with the one they were built from and rebuild when it
// differs.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gsc/atom.h"
#include "gsc/value.h"

namespace brov::gsc::vm {

// The builtin context handed to builtins and field access (defined with the
// interpreter). Game code may use it to intern names and read the heap.
class ScriptCtx;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // Runs the builtin `name` on `self` with `args` (the argument count is
    // `args.size()`). MissingBuiltin(name) when the game's builtin set lists
    // the name but serves no handler. The builtin may queue script calls, host
    // operations and notifies through `ctx`.
    virtual VmResult<Value> call_builtin(ScriptCtx& ctx, Atom name, Receiver self, std::span<const Value> args) = 0;

    // The value of the entity's field `field`; Undefined when the entity is
    // gone or the field has no value.
    virtual Value get_field(ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation, Atom field) = 0;

    // Stores `v` into the entity's field without the read-only guard of
    // `set_field`; for the game's own writes. A value the field refuses, or a
    // gone entity, changes nothing (the host logs the refusal).
    virtual void set_field_unchecked(ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation, Atom field,
                                     const Value& v) = 0;

    // Stores `v` into the entity's field. Refuses the read-only fields (model,
    // classname, spawnflags and, where the game has vehicles, vehicletype) with
    // Custom "Tried to set a read only entity field", and values of the wrong
    // kind with the messages of the game's field tables.
    virtual Outcome<void, VmError> set_field(ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                                             Atom field, const Value& v) = 0;

    // Whether (entity, generation) names a used entity slot or HUD element of
    // that generation; false for a free slot or a stale generation. Never fails.
    virtual bool entity_alive(std::uint32_t entity, std::uint32_t generation) = 0;

    // As `get_field`, but none when the entity is gone.
    virtual std::optional<Value> read_field(ScriptCtx& ctx, std::uint32_t entity, std::uint32_t generation,
                                            Atom field) = 0;

    // Runs a deferred host operation queued with a script call. Read as i32,
    // -3, -2 and -1 select three fixed routines; any other number goes to the
    // game's general handler. It may queue further script calls in `ctx`.
    virtual void run_host_op(ScriptCtx& ctx, std::uint32_t operation) = 0;

    // True exactly for the builtins that do not keep their string arguments:
    // print, println, iprintln, iprintlnbold, logprint, logstring, assert,
    // assertex, assertmsg and isdefined.
    virtual bool is_print_builtin(ScriptCtx& ctx, Atom name) = 0;

    // Appends every value the game holds for scripts (entity and client script
    // field cells, HUD element fields, queued work) to `roots`. Called once per
    // collection before the heap is marked; cannot fail.
    virtual void gc_roots(std::vector<Value>& roots) = 0;
};

}  // namespace brov::gsc::vm
