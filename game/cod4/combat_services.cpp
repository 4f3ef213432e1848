/*
 * Works out the geometry and random values that combat code needs, and queues the impact event of
 * a bullet. Nearly all state belongs to the caller: entities and missiles are read through the
 * host, script fields through the script context, and kick and random state are changed in place.
 * The flashbang step builds its points from the player's eye and leaves the damage itself to a
 * callback. Lookups that find no usable entity return an empty optional, so callers must test the
 * result.
 */
#include "game/cod4/combat_services.h"

#include <cmath>

#include "base/text.h"
#include "game/cod4/host_state.h"
#include "game/combat/dir_to_byte.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/temp_entity/temp_entity.h"
#include "game/traces/entity_traces.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

namespace {

math::Vec3 plus(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// A negative pad moves a minimum corner outward, a positive one a maximum corner.
math::Vec3 padded(const math::Vec3& a, float pad) { return {a[0] + pad, a[1] + pad, a[2] + pad}; }

}  // namespace

// The sources are tried in a fixed order and the first match wins, so a listed missile never
// reaches the trace body or model box.
std::optional<DamageBoundsCod4> entity_damage_bounds_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          std::uint32_t number, std::uint32_t generation) {
    const HostState& state = cod4_host_state(host);
    const entity::EntityHandle handle{number, generation};
    for (const MissileRecordCod4& m : state.missiles) {
        // A missile skipped here may still get bounds from the later sources.
        if (m.entity != handle || m.removed || m.state != 0) continue;
        // At rest with an origin coordinate of 100, the box runs from 97.5 to 102.5 on that axis;
        // in flight, from 98 to 102.
        const float h = m.in_flight ? 1.0f : 1.5f;
        const math::Vec3& o = m.origin;
        return DamageBoundsCod4{o, padded(padded(o, -h), -1.0f), padded(padded(o, h), 1.0f)};
    }
    // The one handle is passed as a span of length one. The body's box is relative to its origin
    // and, unlike the other two, gets no extra unit.
    const std::vector<host::TraceBody> bodies = host::collect_trace_bodies(host, ctx, std::span(&handle, 1));
    if (!bodies.empty()) {
        const host::TraceBody& b = bodies.front();
        return DamageBoundsCod4{b.origin, plus(b.mins, b.origin), plus(b.maxs, b.origin)};
    }
    const entity::GameEntity* e = host.table().get(number, generation);
    // The null test must stay first, since the other tests dereference the pointer.
    if (e == nullptr || e->is_client() || e->shape != entity::EntityShape::Model || e->deleted) {
        return std::nullopt;
    }
    const std::optional<gsc::Value> origin =
        fields::read_script_field(host, ctx, number, generation, ctx.intern_exact("origin"));
    if (!origin || origin->kind() != gsc::ValueKind::Vector) return std::nullopt;
    const math::Vec3 o = origin->as_vector();
    return DamageBoundsCod4{o, padded(plus(o, e->mins), -1.0f), padded(plus(o, e->maxs), 1.0f)};
}

std::array<math::Vec3, 5> flashbang_sample_points_cod4(const math::Vec3& origin, const math::Vec3& eye,
                                                       const math::Vec3& bang) {
    // With origin (0,0,0), eye (0,0,60) and bang (100,0,0), the middle is (0,0,30), h is 30 and
    // the side offset is (0,15), giving corners at y 15 and -15, z 60 and 0.
    const math::Vec3 c{(eye[0] + origin[0]) * 0.5f, (eye[1] + origin[1]) * 0.5f, (eye[2] + origin[2]) * 0.5f};
    const float h = (eye[2] - origin[2]) * 0.5f;
    const float dx = bang[0] - origin[0];
    const float dy = bang[1] - origin[1];
    const float n = 1.0f / std::sqrt(dx * dx + dy * dy);
    float px = 0.0f;
    float py = 0.0f;
    // A zero horizontal distance makes n infinite, and a NaN fails the comparison; either way the
    // offset stays zero and the corners collapse onto the vertical line through the middle.
    if (n > 0.0f && std::isfinite(n)) {
        // (-dy, dx) is perpendicular to (dx, dy), and n brings it to length one before the scaling
        // by 15.
        px = -15.0f * n * dy;
        py = 15.0f * n * dx;
    }
    return {{c,
             {c[0] + px, c[1] + py, c[2] + h},
             {c[0] + px, c[1] + py, c[2] - h},
             {c[0] - px, c[1] - py, c[2] + h},
             {c[0] - px, c[1] - py, c[2] - h}}};
}

float flashbang_radius_step_cod4(const FlashbangStepCod4& step, const RadiusDamagePointsCod4& radius_damage) {
    const math::Vec3 eye = player_eye_point_cod4(step.player, step.level_time);
    const std::array<math::Vec3, 5> points = flashbang_sample_points_cod4(step.player.origin, eye, step.position);
    // The callback sees a view of a local array, so it must not keep the span after returning. An
    // empty std::function would throw here.
    return radius_damage(points);
}

void client_side_bullet_event(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t shooter,
                              std::string_view weapon, const BulletTraceCod4& trace, const math::Vec3& normal,
                              std::int32_t event_value, std::span<const std::string> weapon_names) {
    const Cvar* cvar = cvar_find(host.cvars(), "sv_clientSideBullets");
    if (cvar && parse_int_lenient(cvar->value) != 0) return;
    // The negated comparison also rejects a NaN fraction.
    if (!(trace.fraction < 1.0f) || (trace.surface_flags & 0x4U) != 0) return;
    if (trace.entity_tag != 0 || trace.entity_number != 0) return;
    // Index 0 stands both for the first name and for no match, so the event cannot tell them
    // apart.
    std::int32_t weapon_index = 0;
    for (std::size_t i = 0; i < weapon_names.size(); ++i) {
        if (weapon_names[i] == weapon) {
            weapon_index = static_cast<std::int32_t>(i);
            break;
        }
    }
    temp_entity::TempEntityEvent event;
    event.event = EVENT_BULLET_IMPACT_COD4;
    event.eventParm = static_cast<std::int32_t>(combat::dir_to_byte(normal));
    // Five bits are kept, so flags of 0x00700000 give surface type 7.
    event.surfType = static_cast<std::int32_t>((trace.surface_flags >> 20U) & 0x1fU);
    event.otherEntityNum = static_cast<std::int32_t>(shooter);
    event.weapon = weapon_index;
    event.scale = event_value;
    event.origin = trace.point;
    temp_entity::queue_temp_entity(host, ctx, event);
}

void add_gun_kick_cod4(GunKickCod4& kick, float ads_fraction, std::int32_t reduced_kick_bullets,
                       const GunKickParamsCod4& w, math::LaggedState& random) {
    float b = 1.0f;
    if (reduced_kick_bullets > 0) {
        // The percent for ADS needs a fraction of exactly 1, while the ranges below switch above
        // 0: at 0.5 the ADS ranges are scaled by the hip percent. The bullet count is only read
        // here, not lowered.
        b = (ads_fraction == 1.0f ? w.adsGunKickReducedKickPercent : w.hipGunKickReducedKickPercent) * 0.01f;
    }
    (void)math::random_next_lagged(random);
    (void)math::random_next_lagged(random);
    const bool ads = ads_fraction > 0.0f;
    const float pitch_min = ads ? w.adsGunKickPitchMin : w.hipGunKickPitchMin;
    const float pitch_max = ads ? w.adsGunKickPitchMax : w.hipGunKickPitchMax;
    const float yaw_min = ads ? w.adsGunKickYawMin : w.hipGunKickYawMin;
    const float yaw_max = ads ? w.adsGunKickYawMax : w.hipGunKickYawMax;
    // The draw order is part of the result: two discarded, then pitch, then yaw. Dropping or
    // swapping a draw shifts every later value taken from the same random state.
    const double r3 = math::random_next_lagged(random);
    // The factor 2^-31 turns the draw into a fraction of the range: with limits -1 and 3, a draw
    // of 2^30 gives 1.
    const auto pitch = static_cast<float>(static_cast<double>(pitch_min) +
                                          static_cast<double>(pitch_max - pitch_min) * r3 * 0x1p-31);
    kick.pitch = kick.pitch + pitch * b;
    const double r4 = math::random_next_lagged(random);
    // Yaw is summed in double and rounded once, whereas pitch is rounded to float before scaling;
    // merging the two forms can change the low bits.
    kick.yaw = static_cast<float>(static_cast<double>(kick.yaw) +
                                  static_cast<double>(b) * (static_cast<double>(yaw_min) +
                                                            static_cast<double>(yaw_max - yaw_min) * r4 * 0x1p-31));
}

std::optional<math::Vec3> playing_client_origin(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                gsc::Atom sessionstate, gsc::Atom origin, std::uint32_t number) {
    if (number >= 1024) return std::nullopt;
    // The handle supplies the generation that the reads below use, so they all refer to the same
    // occupant of the slot.
    const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(number);
    if (!h) return std::nullopt;
    const entity::GameEntity* e = host.table().get(h->number, h->generation);
    if (!e || !e->client_cells) return std::nullopt;
    const std::optional<gsc::Value> state = fields::read_script_field(host, ctx, h->number, h->generation, sessionstate);
    // The kind is checked before the value is read as an atom, and the text comparison is
    // case-sensitive.
    if (!state || state->kind() != gsc::ValueKind::String || ctx.atoms().text(state->as_atom()) != "playing") {
        return std::nullopt;
    }
    const std::optional<gsc::Value> o = fields::read_script_field(host, ctx, h->number, h->generation, origin);
    if (!o || o->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return o->as_vector();
}

Cod2BlastVisibility Cod2BlastVisibility::for_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    std::uint32_t number) {
    // The result holds references to the host and context, so both must outlive it; the filter is
    // stored by value.
    return Cod2BlastVisibility(host, ctx, PassRecord{true, number, number});
}

bool Cod2BlastVisibility::operator()(const math::Vec3& start, const math::Vec3& end, bool world_only) const {
    return host::cod2_trace_world_and_entities(host_, ctx_, start, end, world_only, filter_);
}

}  // namespace brov::game::cod4
