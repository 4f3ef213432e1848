/*
 * Applies one hit to an entity's health and builds the notifies for it, and separately gathers the
 * bodies a weapon trace tests. The hit reads the health field through the host, lowers and writes
 * it, then returns the events without sending them. For a trace, kept handles and those matching
 * the mask are merged into one sorted list before the bodies are collected from it.
 */
#include "game/cod4/entity_damage.h"

#include <algorithm>
#include <optional>

#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "gsc/vm/interp.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;

// A missing or non-numeric field reads as 0, so even the smallest damage then gives a "death".
std::int32_t health_of(const std::optional<Value>& v) {
    if (!v) return 0;
    if (v->is_int()) return v->as_int();
    if (v->is_float()) return gsc::vm::saturating_f32_to_i32(v->as_float());
    return 0;
}

Value existing_string(gsc::vm::ScriptCtx& ctx, std::string_view text) {
    const std::optional<gsc::Atom> atom = ctx.atoms().lookup_exact(text);
    return atom ? Value::string(*atom) : Value();
}

// The generation decides only between equal numbers: {3, 9} comes before {7, 1}.
bool handle_less(entity::EntityHandle a, entity::EntityHandle b) {
    return a.number != b.number ? a.number < b.number : a.generation < b.generation;
}

}  // namespace

std::vector<EntityNotification> notify_entity_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     entity::EntityHandle target, const Value& attacker,
                                                     std::int32_t damage, std::int32_t flags,
                                                     const EntityDamageTexts& texts, const math::Vec3& dir,
                                                     const math::Vec3& point) {
    const std::int32_t taken = std::max(damage, 1);
    const gsc::Atom health_atom = ctx.intern_exact("health");
    // Held in 64 bits because the lowest 32-bit health minus a positive damage would overflow.
    // After the floor is applied the result fits 32 bits again.
    const std::int64_t health = health_of(host.read_field(ctx, target.number, target.generation, health_atom));
    const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(health - taken, ENTITY_HEALTH_FLOOR_COD4));
    // A field that refuses the write keeps its value; the notifies still go.
    (void)fields::host_set_field_unchecked(host, ctx, target.number, target.generation, health_atom, Value::integer(left));

    std::vector<EntityNotification> out;
    out.push_back({"damage",
                   {Value::integer(taken), attacker, Value::vector(dir), Value::vector(point),
                    existing_string(ctx, texts.means_of_death), existing_string(ctx, texts.model_name),
                    existing_string(ctx, texts.tag_name), existing_string(ctx, texts.part_name),
                    Value::integer(flags)}});
    // The test looks at the new health alone, so an entity already at or below 0 gives "death"
    // again on each further hit.
    if (left <= 0) out.push_back({"death", {attacker}});
    return out;
}

std::vector<entity::EntityHandle> trace_body_handles(const entity::EntityTable& table,
                                                     std::span<const entity::EntityHandle> kept, std::uint32_t mask) {
    std::vector<entity::EntityHandle> out(kept.begin(), kept.end());
    for (const entity::EntityHandle h : host::collect_entity_numbers(table, mask)) out.push_back(h);
    // Sorting must come first, since std::unique drops only neighbouring repeats.
    std::sort(out.begin(), out.end(), handle_less);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<host::TraceBody> gather_trace_bodies(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 std::span<const entity::EntityHandle> kept, std::uint32_t mask) {
    const std::vector<entity::EntityHandle> handles = trace_body_handles(host.table(), kept, mask);
    return host::collect_trace_bodies(host, ctx, handles);
}

}  // namespace brov::game::cod4
