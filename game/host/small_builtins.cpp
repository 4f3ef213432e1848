/*
 * Answers script questions from the kind of the first argument and, for entity references, from a
 * table lookup by number and generation; structs come from the context's heap. The generation
 * keeps an old reference from matching a newer entity under the same number.
 */
#include "game/host/small_builtins.h"

#include "game/host/game_host.h"

namespace brov::game::host {

using gsc::Value;

gsc::VmResult<Value> builtin_isdefined(GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const Value> args) {
    if (args.empty() || args[0].is_undefined()) return Value::integer(0);
    if (args[0].kind() != gsc::ValueKind::Entity) return Value::integer(1);
    const gsc::EntId e = args[0].as_entity();
    return Value::integer(host.table().alive(e.number, e.generation) ? 1 : 0);
}

gsc::VmResult<Value> builtin_isplayer(GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                      std::span<const Value> args) {
    // The kind is tested before `as_entity`, so other values never reach the table.
    if (args.empty() || args[0].kind() != gsc::ValueKind::Entity) return Value::integer(0);
    const gsc::EntId e = args[0].as_entity();
    const entity::GameEntity* record = host.table().get(e.number, e.generation);
    // A stale reference yields a null record, hence 0.
    return Value::integer(record && record->is_client() ? 1 : 0);
}

gsc::VmResult<Value> builtin_spawnstruct(GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                         std::span<const Value>) {
    return Value::structure(ctx.heap().alloc_struct());
}

}  // namespace brov::game::host
