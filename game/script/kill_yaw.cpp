/*
 * Works out the whole-degree yaw from a dying player to its killer, by choosing a party, reading
 * both "origin" fields, taking the angle between them and truncating it. The steps are separate
 * functions so that other kill code can use them singly.
 */
#include "game/script/kill_yaw.h"

#include <cmath>
#include <limits>

#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "math/math.h"

namespace brov::game::script {

namespace {

constexpr double PI = 3.141592653589793;

}  // namespace

std::int32_t kill_yaw_int(double v) {
    // NaN would pass both range checks below and reach a cast that is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

math::Vec3 kill_vector_field(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                             std::string_view name) {
    const std::optional<gsc::Value> v = fields::read_script_field(state, ctx, h.number, h.generation, intern(ctx, name));
    if (!v || v->kind() != gsc::ValueKind::Vector) return math::Vec3{};
    return v->as_vector();
}

std::optional<float> kill_yaw_between(const math::Vec3& p, const math::Vec3& q) {
    // No horizontal offset means no direction, even when the heights differ.
    if (p[0] == q[0] && p[1] == q[1]) return std::nullopt;
    const float dy = p[1] - q[1];
    const float dx = p[0] - q[0];
    // From -180 to 180: a party 10 units along negative y gives -90, which yaw_towards_entity
    // turns into 270.
    return static_cast<float>(math::atan2(dy, dx) * 180.0 / PI);
}

std::int32_t yaw_towards_entity(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t victim,
                                KillParty inflictor, KillParty attacker) {
    const std::optional<entity::EntityHandle> live = state.table().entity_handle_at(victim);
    auto usable = [&](const KillParty& p) {
        if (p.tag == KillParty::Tag::Absent) return false;
        return !(p.tag == KillParty::Tag::Entity && live && p.handle == *live);
    };
    const KillParty* other = usable(attacker) ? &attacker : usable(inflictor) ? &inflictor : nullptr;
    // The live victim's own yaw is the fallback; it is truncated but not wrapped, so it can be
    // negative.
    if (!other) return live ? kill_yaw_int(kill_vector_field(state, ctx, *live, "angles")[1]) : 0;
    const math::Vec3 p =
        other->tag == KillParty::Tag::Entity ? kill_vector_field(state, ctx, other->handle, "origin") : math::Vec3{};
    const math::Vec3 q = live ? kill_vector_field(state, ctx, *live, "origin") : math::Vec3{};
    const std::optional<float> yaw = kill_yaw_between(p, q);
    if (!yaw) return 0;
    double w = static_cast<double>(*yaw);
    // Widened to double first, so a tiny negative yaw such as -0.00001 ends up at 359 and is not
    // rounded up to 360.
    if (*yaw < 0.0f) w += 360.0;
    return kill_yaw_int(w);
}

}  // namespace brov::game::script
