/*
 * Advances the missiles of a level by one think at a time and decides whether each flies on,
 * bounces, impacts, explodes, lingers or disappears. missile_think is the entry: it finds the
 * record, lets missile_fly move it along its trajectory and trace the way, and turns the result
 * into an impact, a fuse explosion, a linger or a removal. All lasting state is in the
 * MissileRecord, whose trajectory and position have to agree whenever one of them is changed. An
 * impact or explosion returns a MissileOutcome for the caller to apply, while the record stays in
 * the list, marked as exploded, until its stay has passed.
 */
#include "game/cod1/missile_flight.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "game/cod1/combat.h"
#include "game/cod1/pmove.h"
#include "game/combat/dir_to_byte.h"
#include "math/game_random.h"
#include "world/collision/clip.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"
#include "world/collision/statics.h"

namespace brov::game::cod1 {

namespace {

using math::Vec3;

// The single precision value of 0.001 written out as a double, so that comparing in double uses
// exactly that number.
constexpr double MOVE_EPSILON = 0.0010000000474974513;
constexpr float SUPPORT_DROP = 1.5f;
constexpr float SETTLE_DROP = 1.5f;
// A normal with z above 0.7 belongs to a surface less than about 45.6 degrees from level.
constexpr float FLOOR_NORMAL_Z = 0.7f;
constexpr float WATER_ENTRY_SPEED = 30.0f;
constexpr float GRAVITY = 800.0f;
constexpr std::uint32_t SURFACE_SKY = 0x4;
constexpr std::uint32_t SURFACE_NO_IMPACT = 0x10;
constexpr std::uint32_t LINE_MASK = 0x11;
constexpr float EXPLODE_DOWN = 16.0f;
constexpr float WATER_PROBE_HEIGHT = 500.0f;
constexpr float EXPLOSION_RAISE = 10.0f;
constexpr float VARIANT_A_OFFSET = 4.0f;
constexpr std::int32_t SHELL_FALL_FUSE = 15000;
// The fall's start time is set this many milliseconds back, so the shell already has some fall
// behind it when it is next evaluated.
constexpr std::int32_t SHELL_FALL_LEAD = 50;
// Lower corners of the box round a client's origin that missile_fuse_hold tests; the upper corner
// comes from the client's own maxs.
constexpr Vec3 HOLD_MINS{-15.0f, -15.0f, 0.0f};
constexpr Vec3 HOLD_SMALL_MINS{-8.0f, -8.0f, -8.0f};

// Chooses between float and double arithmetic for the flight. The two round differently, so the
// trajectory and the moved distance in missile_fly must both follow this choice.
bool single_precision_record(const combat::MissileRecord& m) { return m.variant_a != 0 || m.variant_b != 0; }

Vec3 evaluate_pos(const combat::MissileRecord& m, std::int32_t now) {
    return single_precision_record(m) ? net::evaluate_trajectory_f32(m.pos, now)
                                      : net::evaluate_trajectory_f64(m.pos, now);
}

bool flight_is_zero(const std::array<float, 3>& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// A trace that starts inside something counts as a hit even if its fraction is still 1.
bool trace_hit(const world::TraceResult& t) { return t.fraction < 1.0f || t.startsolid != 0; }

// The entity the move passes: the attacker override of a rocket or shell,
// else the owner while it must not be hit.
std::optional<entity::EntityHandle> passed_entity(const combat::MissileRecord& m) {
    // The override comes first and is not considered for a grenade. With no entity to pass, the
    // move can hit anything, the owner included.
    if (m.type != combat::MissileKind::Grenade && m.attacker_override) return m.attacker_override;
    if (m.owner_entity && (combat::owner_pass(m) == 2 || combat::hold_active(m))) return m.owner_entity;
    return std::nullopt;
}

host::MissileStepResult entity_trace(const combat::MissileRecord& m, const MissileFlightInputs& in,
                                     const Vec3& start, const Vec3& end) {
    host::MissileTraceOptions options;
    // The number, the shape skipping and the body pass are set together, so the passed entity is
    // ignored in whichever form it would be met.
    if (const std::optional<entity::EntityHandle> pass = passed_entity(m)) {
        options.pass_number = pass->number;
        options.skip_shapes = true;
        options.body_pass = pass;
    }
    options.ignore_start_in_0x800 = m.variant_a != 0;
    host::MissileStepResult out =
        host::trace_missile_step(options, *in.world, in.bodies, in.shapes, start, end, in.pose);
    // A model nearer than the world, the shapes and the bodies replaces them.
    for (const combat::BulletModelShape& model : in.models) {
        // The missile's own model would otherwise stop it where it starts.
        if (model.handle == m.entity) continue;
        // A model is passed over if it is the passed entity or is driven by it. The number counts
        // only while skip_shapes is set; without a passed entity it has no meaning.
        if (options.skip_shapes && (model.handle.number == options.pass_number ||
                                    (model.driver && *model.driver == options.pass_number))) {
            continue;
        }
        // The best fraction so far is handed in as the limit and lowered after each hit, so the
        // nearest model wins whatever the order of the list.
        const std::optional<host::ShapeHit> hit =
            combat::trace_model_shape(model, start, end, host::MISSILE_MASK, out.trace.fraction);
        if (!hit) continue;
        out.trace.fraction = hit->fraction;
        out.trace.endpos = world::interpolated_endpos(start, end, hit->fraction);
        out.trace.normal = hit->normal;
        out.trace.entity_known = 1;
        out.trace.entity_num = model.handle.number;
        out.trace.surface_flags = hit->surface_flags;
        out.surface = model.shape.surface;
        out.shape_hit = true;
        // The replaced hit may have been a body. Leaving its kind at 1 would make missile_fly
        // treat the model as a body and muffle the bounce.
        out.kind = 0;
        out.location = {};
    }
    return out;
}

// Prefers the number the trace already knows, then asks the world which entity the hit belongs to.
// Without a world the answer is the world's own number.
std::uint32_t hit_entity_number(const world::CollisionWorld* world, const world::TraceResult& t) {
    if (t.entity_known != 0) return t.entity_num;
    if (world == nullptr) return world::ENTITY_NUM_WORLD;
    return world::trace_hit_entity_num(*world, t);
}

bool in_water(const world::CollisionWorld* world, const Vec3& p) {
    return world != nullptr && (world::point_contents(*world, p) & CONTENTS_WATER) != 0;
}

// A zero, infinite or NaN length gives the zero vector instead of a division that would spread NaN
// into the direction.
Vec3 normalized_or_zero(const Vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!std::isfinite(length) || length == 0.0f) return {};
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Copies into the bounce code's own state what it needs. take_bounce_state is the way back and
// returns just the trajectories, the position and the ground entity; the two bounce flags are
// input only.
combat::MissileState bounce_state(const combat::MissileRecord& m) {
    combat::MissileState s;
    s.pos = m.pos;
    s.apos = m.apos;
    s.current_origin = m.position;
    s.ground_entity_num = static_cast<std::int32_t>(m.ground_entity);
    s.bounce_damped = m.variant_a != 0;
    s.bounce_half = m.variant_b != 0;
    return s;
}

void take_bounce_state(combat::MissileRecord& m, const combat::MissileState& s) {
    m.pos = s.pos;
    m.apos = s.apos;
    m.position = s.current_origin;
    m.ground_entity = static_cast<std::uint32_t>(s.ground_entity_num);
}

// Looks through the shapes first and then the models. The pointer leads into the caller's inputs
// and is null for a number in neither list.
const host::EntityTraceShape* shape_of(const MissileFlightInputs& in, std::uint32_t number) {
    for (const host::EntityTraceShape& s : in.shapes) {
        if (s.number == number) return &s;
    }
    for (const combat::BulletModelShape& model : in.models) {
        if (model.handle.number == number) return &model.shape;
    }
    return nullptr;
}

const MissileClient* client_of(const MissileFlightInputs& in, std::uint32_t number) {
    for (const MissileClient& c : in.clients) {
        if (c.entity_number == number) return &c;
    }
    return nullptr;
}

// Erasing shifts the later records, so pointers and references into the vector must not be used
// afterwards. A handle that is not in the list changes nothing.
void remove_record(std::vector<combat::MissileRecord>& records, entity::EntityHandle entity) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const combat::MissileRecord& m) { return m.entity == entity; });
    if (it != records.end()) records.erase(it);
}

// Clearing the event after the copy keeps the next think from sending it a second time.
void take_pending_event(combat::MissileRecord& m, combat::MissileListState& list) {
    if (!m.pending_event) return;
    list.pending_events.push_back(*m.pending_event);
    m.pending_event.reset();
}

// The names and accounts both outcomes share.
void fill_names(MissileOutcome& out, const combat::MissileRecord& m, bool fuse) {
    // The projectile flag outranks the rest. Grenade names need both a grenade and a burnt fuse; a
    // rocket without the flag gets the artillery names on impact and on its fuse alike.
    const bool grenade = m.type == combat::MissileKind::Grenade;
    if (m.projectile) {
        out.splash_means_of_death = "MOD_PROJECTILE_SPLASH";
        out.direct_means_of_death = "MOD_PROJECTILE";
    } else if (fuse && grenade) {
        out.splash_means_of_death = "MOD_GRENADE_SPLASH";
        out.direct_means_of_death = "MOD_GRENADE";
    } else {
        out.splash_means_of_death = "MOD_ARTILLERY_SPLASH";
        out.direct_means_of_death = "MOD_ARTILLERY";
    }
    out.weapon = m.weapon;
}

MissileAttacker entity_attacker(const std::optional<entity::EntityHandle>& e) {
    if (!e) return {};
    return MissileAttacker{MissileAttacker::Kind::Entity, *e};
}

}  // namespace

math::Vec3 snap_towards(const math::Vec3& point, const math::Vec3& reference,
                        std::span<const std::uint32_t> axes) {
    Vec3 out = point;
    for (const std::uint32_t axis : axes) {
        // Checked before the axis is used as an index into the vector.
        if (axis > 2) internal_error("snap axis out of range");
        const float v = out[axis];
        if (!std::isfinite(v)) continue;
        out[axis] = v < reference[axis] ? std::ceil(v) : std::floor(v);
    }
    return out;
}

// Clips a line against the water volumes alone, so walls and floors in the way do not count. The
// result always has an end point that fits its fraction.
world::TraceResult trace_water_volumes(const world::CollisionWorld& world, const math::Vec3& start,
                                       const math::Vec3& end) {
    world::grow_traced_bounds(start, end, {}, {});
    world::TraceResult result = world::fresh_trace_result(end);
    result.hit_kind = world::TraceHit::Nothing;
    world::clip_bit5_volumes(world, start, end, {}, {}, result);
    // A start inside a volume is reported as fraction 0 at the start point, which callers see as a
    // hit.
    if (result.startsolid != 0) {
        result.fraction = 0.0f;
        result.endpos = start;
        return result;
    }
    if (result.fraction >= 1.0f) {
        result.hit_kind = world::TraceHit::Nothing;
        result.endpos = end;
        return result;
    }
    for (int i = 0; i < 3; ++i) result.endpos[i] = start[i] + result.fraction * (end[i] - start[i]);
    return result;
}

// A start already in water gives a hit with fraction 0, as the trace below reports it; a clear
// line gives no hit and fraction 1.
WaterSurface water_surface_fraction(const world::CollisionWorld& world, const math::Vec3& start,
                                    const math::Vec3& end) {
    const world::TraceResult t = trace_water_volumes(world, start, end);
    return WaterSurface{t.fraction < 1.0f, t.fraction};
}

FlyResult missile_fly(combat::MissileRecord& m, const MissileFlightInputs& in, std::int32_t now) {
    // The previous think time is kept before it is overwritten, because the bounce further down
    // needs both ends of the step.
    const std::int32_t prev = m.last_think;
    m.last_think = now;
    FlyResult out;
    if (m.type == combat::MissileKind::WaitingShell) {
        // A waiting shell does not move. At its drop time it turns into a falling rocket, and this
        // call still returns without moving it; the flight begins with the next one.
        if (now >= m.drop_time) {
            m.type = combat::MissileKind::Rocket;
            // The new fuse is counted from now because missile_think compares explode_time right
            // after this step.
            m.explode_time = now + SHELL_FALL_FUSE;
            m.pos.trType = net::TrajectoryType::Gravity;
            m.pos.trTime = now - SHELL_FALL_LEAD;
            m.pos.trDuration = 0;
            m.pos.trDelta = {0.0f, 0.0f, -m.fall_speed};
        }
        return out;
    }
    // A missile resting on an entity can lose its support when that entity moves or goes. If
    // nothing lies within 1.5 units below, it starts to fall from where it is with no speed. The
    // new trajectory starts now, so the distance below is 0 and the movement shows from the next
    // think on.
    if (in.world != nullptr && m.variant_b != 0 && m.pos.trType == net::TrajectoryType::Stationary &&
        m.ground_entity != world::ENTITY_NUM_WORLD) {
        const Vec3 below{m.position[0], m.position[1], m.position[2] - SUPPORT_DROP};
        if (!trace_hit(entity_trace(m, in, m.position, below).trace)) {
            m.pos = net::Trajectory{net::TrajectoryType::Gravity, now, 0, m.position, {}};
        }
    }
    const Vec3 next = evaluate_pos(m, now);
    double squared = 0.0;
    for (int i = 0; i < 3; ++i) {
        const float d = next[i] - m.position[i];
        squared += static_cast<double>(d) * static_cast<double>(d);
    }
    // The sum is built in double for both kinds, but a single precision record has it narrowed
    // before the root is taken.
    const double distance = single_precision_record(m)
                                ? static_cast<double>(std::sqrt(static_cast<float>(squared)))
                                : std::sqrt(squared);
    // A NaN distance is no move either.
    if (!(distance >= MOVE_EPSILON)) return out;
    // Without a world there is nothing to trace against, so the missile simply follows its
    // trajectory.
    if (in.world == nullptr) {
        m.position = next;
        return out;
    }
    const world::CollisionWorld& world = *in.world;
    std::optional<world::TraceResult> water;
    // The vertical speed is the one at the trajectory's start; what gravity has added since is not
    // counted. A missile already in water makes no entry.
    if (std::fabs(m.pos.trDelta[2]) > WATER_ENTRY_SPEED && !in_water(in.world, m.position)) {
        water = trace_water_volumes(world, m.position, next);
    }
    host::MissileStepResult step = entity_trace(m, in, m.position, next);
    // The surface counts only if it is reached before the solid hit of the same step; water behind
    // a wall must not splash.
    if (water && water->fraction < 1.0f && combat::surface_type(water->surface_flags) == SURFACE_WATER &&
        water->fraction < step.trace.fraction) {
        temp_entity::TempEntityEvent e;
        e.event = static_cast<std::int32_t>(EVENT_WATER_ENTRY);
        e.eventParm = static_cast<std::int32_t>(combat::dir_to_byte(water->normal));
        e.surfType = static_cast<std::int32_t>(SURFACE_WATER);
        e.otherEntityNum = static_cast<std::int32_t>(m.entity.number);
        e.weapon = m.variant_a != 0 ? m.weapon : 0;
        // The vertical part is turned upwards, so a missile going down at (300, 0, -400) gives the
        // direction (0.6, 0, 0.8).
        const Vec3 v{m.pos.trDelta[0], m.pos.trDelta[1], std::fabs(m.pos.trDelta[2])};
        e.scale = static_cast<std::int32_t>(combat::dir_to_byte(normalized_or_zero(v)));
        // The position is still the one from before this step, as it is advanced further down.
        e.origin = m.position;
        m.pending_event = e;
        // Removal does not lose the splash: missile_think collects the pending event before it
        // looks at the result.
        if (m.variant_a != 0 && m.explosion_kind == EXPLOSION_SMOKE) {
            out.kind = FlyResult::Kind::Remove;
            return out;
        }
    }
    // A move that starts inside something is a hit at the very start of the step, and the bounce
    // must get it as fraction 0.
    if (step.trace.startsolid != 0) step.trace.fraction = 0.0f;
    if (m.variant_a != 0 && trace_hit(step.trace) && (step.trace.surface_flags & SURFACE_SKY) != 0) {
        // Pushes the end point 2 units through the sky surface, so the next step starts behind it.
        // On a sky ceiling with normal (0, 0, -1) the missile ends 2 units higher.
        for (int i = 0; i < 3; ++i) step.trace.endpos[i] -= 2.0f * step.trace.normal[i];
    }
    m.position = step.trace.endpos;
    // Keeps a grenade 1.5 units above the floor when it flies free or has hit something level
    // enough; a hit on a steep wall skips this.
    if (m.type == combat::MissileKind::Grenade &&
        (!trace_hit(step.trace) || step.trace.normal[2] > FLOOR_NORMAL_Z)) {
        const Vec3 below{m.position[0], m.position[1], m.position[2] - SETTLE_DROP};
        const host::MissileStepResult down = entity_trace(m, in, m.position, below);
        // With variant_b set, only the world counts as a floor here, not a body, shape or model.
        const bool counts = trace_hit(down.trace) &&
                            (m.variant_b == 0 || (down.kind == 0 && hit_entity_number(in.world, down.trace) ==
                                                                        world::ENTITY_NUM_WORLD));
        if (counts) {
            // With a floor at z 0 and the grenade at z 1, the rest height is 1.5. The trajectory's
            // base is lifted by the same 0.5 as the position, since the next evaluation would
            // otherwise drop the grenade back. The downward trace then replaces the step, so the
            // floor is what gets bounced on.
            const float rest = down.trace.endpos[2] + SETTLE_DROP;
            m.pos.trBase[2] += rest - m.position[2];
            m.position[2] = rest;
            step = down;
        }
    }
    out.trace = step;
    if (!trace_hit(step.trace)) {
        // A trajectory without starting speed keeps its ground entity, even when nothing was hit.
        if (!flight_is_zero(m.pos.trDelta)) m.ground_entity = world::ENTITY_NUM_NONE;
        return out;
    }
    const std::uint32_t flags = step.trace.surface_flags;
    // Such a surface swallows the missile without an impact. This applies only while variant_a is
    // 0.
    if (m.variant_a == 0 && (flags & SURFACE_NO_IMPACT) != 0) {
        out.kind = FlyResult::Kind::Remove;
        return out;
    }
    // The missile flies on through the sky: no impact, no bounce, and its surface type is left
    // alone.
    if (m.variant_a != 0 && (flags & SURFACE_SKY) != 0) return out;
    m.surf_type = combat::surface_type(flags);
    // From here on only grenades are left; other kinds end their flight at the first hit.
    if (m.type != combat::MissileKind::Grenade) {
        out.kind = FlyResult::Kind::Impact;
        return out;
    }
    const std::uint32_t hit = hit_entity_number(in.world, step.trace);
    const bool body = step.kind == 1;
    const host::EntityTraceShape* shape = step.shape_hit ? shape_of(in, hit) : nullptr;
    // Tested at the new position, after the move and the settling. Muffled implies soft, while a
    // shape's own surface flag makes a bounce soft without muffling it.
    const bool muffled = in_water(in.world, m.position) || body;
    const bool soft = muffled || (shape != nullptr && shape->surface[1] != 0);
    // Stands in when the caller gives no draws. It lives for this call only, so no shared random
    // sequence moves on.
    math::GameRandom fallback;
    combat::BounceDraws local{fallback, std::uint32_t{0}};
    combat::BounceDraws& draws = in.draws != nullptr ? *in.draws : local;
    combat::MissileState state = bounce_state(m);
    // Both ends of the step go in with the fraction, so the hit can be placed between them in
    // time. The call changes the copied state, which reaches the record only through
    // take_bounce_state.
    const bool hard = combat::missile_bounce_cod1(
        state, prev, now, combat::BounceImpact{step.trace.fraction, step.trace.normal},
        static_cast<std::int32_t>(hit), soft, muffled, draws);
    take_bounce_state(m, state);
    const MissileClient* client = client_of(in, hit);
    // Only a record with variant_a can be silent: against a body, a shape whose first surface flag
    // is set, or a client marked for it. A silent bounce still changes the flight; it just adds no
    // event and reports BouncedQuiet.
    const bool silent = m.variant_a != 0 && (body || (shape != nullptr && shape->surface[0] != 0) ||
                                             (client != nullptr && client->silent_bounce));
    if (!silent && hard) {
        combat::add_missile_event(m, EVENT_GRENADE_BOUNCE, m.surf_type);
        out.kind = FlyResult::Kind::Bounced;
    } else {
        out.kind = FlyResult::Kind::BouncedQuiet;
    }
    return out;
}

// Ends the flight at the hit. The speed and the snapped stop are taken from the old trajectory, so
// both have to be worked out before it is replaced by a stationary one.
MissileOutcome missile_impact(combat::MissileRecord& m, const world::CollisionWorld* world,
                              const host::MissileStepResult& trace, std::int32_t now) {
    MissileOutcome out;
    out.is_impact = true;
    Vec3 velocity{};
    if (m.pos.trType == net::TrajectoryType::Linear) {
        velocity = m.pos.trDelta;
    } else if (m.pos.trType == net::TrajectoryType::Gravity) {
        // The subtraction is done in 64 bits so it cannot overflow. Times are in milliseconds:
        // after 500 ms without starting speed the vertical velocity is -800 * 500 / 1000 = -400.
        const float dt = static_cast<float>(static_cast<std::int64_t>(now) - m.pos.trTime);
        velocity = {m.pos.trDelta[0], m.pos.trDelta[1], m.pos.trDelta[2] - GRAVITY * dt / 1000.0f};
    }
    // A zero velocity has no direction, so straight up takes its place.
    out.velocity = flight_is_zero(velocity) ? Vec3{0.0f, 0.0f, 1.0f} : velocity;
    static constexpr std::array<std::uint32_t, 3> ALL_AXES{0, 1, 2};
    // Rounding towards the start of the flight keeps the whole-number stop on the side the missile
    // came from rather than behind the surface.
    const Vec3 stop = snap_towards(trace.trace.endpos, m.pos.trBase, ALL_AXES);
    m.pos = net::Trajectory{net::TrajectoryType::Stationary, now, 0, stop, {}};
    m.position = stop;
    m.surf_type = combat::surface_type(trace.trace.surface_flags);
    const Vec3& end = trace.trace.endpos;
    const Vec3& normal = trace.trace.normal;
    std::uint32_t event = EVENT_MISSILE_IMPACT;
    out.explosion_point = end;
    if (m.variant_a != 0) {
        event = EVENT_MISSILE_EXPLODE;
        // The blast starts 4 units off the surface, so that its reach does not begin in the wall
        // that was hit.
        const Vec3 raised{end[0] + VARIANT_A_OFFSET * normal[0], end[1] + VARIANT_A_OFFSET * normal[1],
                          end[2] + VARIANT_A_OFFSET * normal[2]};
        out.explosion_point = raised;
        if (world != nullptr) {
            if (in_water(world, end)) m.surf_type = SURFACE_WATER;
            // Traced from the hit point, so a second surface closer than 4 units stops the offset
            // instead of being crossed.
            out.explosion_point = world::trace_line_world(*world, end, raised, LINE_MASK, 1).endpos;
        }
    }
    // Hitting a body, shape or model outranks both events chosen above.
    if (trace.kind == 1 || trace.shape_hit) event = EVENT_MISSILE_HIT_ENTITY;
    combat::add_missile_event(m, event, combat::dir_to_byte(normal));
    // From now on missile_think takes its exploded branch, which waits from this time and then
    // removes the record.
    m.exploded = 1;
    m.exploded_time = now;

    out.hit_kind = trace.trace.entity_known != 0 ? 1 : 0;
    out.hit_number = hit_entity_number(world, trace.trace);
    // A grenade deals no direct damage by this path.
    out.damage = m.type == combat::MissileKind::Grenade ? 0 : m.damage;
    // On an impact the owner is the attacker and the override of a rocket or shell is the
    // inflictor. missile_explode assigns them differently: there the override is the attacker and
    // the missile itself the inflictor.
    out.attacker = entity_attacker(m.owner_entity);
    out.inflictor =
        m.type != combat::MissileKind::Grenade && m.attacker_override ? *m.attacker_override : m.entity;
    fill_names(out, m, false);
    out.impact_point = end;
    out.no_variant = false;
    return out;
}

// Ends the flight because the fuse ran out, not because of a hit, so the fields for a hit entity
// are left unset. The position is evaluated in single precision for all records, whatever
// missile_fly used.
MissileOutcome missile_explode(combat::MissileRecord& m, const world::CollisionWorld* world,
                               std::int32_t now) {
    const Vec3 at = net::evaluate_trajectory_f32(m.pos, now);
    Vec3 point{};
    // Cuts towards zero, so 10.7 becomes 10 and -10.7 becomes -10; infinite and NaN values pass
    // through.
    for (int i = 0; i < 3; ++i) point[i] = std::isfinite(at[i]) ? std::trunc(at[i]) : at[i];
    m.pos = net::Trajectory{net::TrajectoryType::Stationary, now, 0, point, {}};
    m.position = point;
    m.surf_type = 0;
    Vec3 normal{};
    if (world != nullptr) {
        // Looks 16 units down for the ground, whose surface type and normal go into the explosion
        // event. Without a world both stay zero.
        const Vec3 below{point[0], point[1], point[2] - EXPLODE_DOWN};
        const world::TraceResult down = world::trace_line_world(*world, point, below, LINE_MASK, 1);
        m.surf_type = combat::surface_type(down.surface_flags);
        normal = down.normal;
        if (in_water(world, point)) {
            m.surf_type = SURFACE_WATER;
            if (m.variant_a != 0) {
                // Brings an underwater explosion up to the surface. With the point at z 100 the
                // line runs from z 600 down to, say, z 84; a surface at z 342 gives fraction 0.5,
                // since 600 - 0.5 * 516 = 342.
                const Vec3 above{point[0], point[1], point[2] + WATER_PROBE_HEIGHT};
                const WaterSurface surface = water_surface_fraction(*world, above, down.endpos);
                if (surface.hit) {
                    for (int i = 0; i < 3; ++i) {
                        m.position[i] = above[i] + surface.fraction * (down.endpos[i] - above[i]);
                    }
                    // The trajectory is stationary, so its base has to be the new position or the
                    // two would disagree.
                    m.pos.trBase = m.position;
                }
            }
        }
    }
    combat::add_missile_event(m, EVENT_MISSILE_EXPLODE, combat::dir_to_byte(normal));
    m.exploded = 1;
    m.exploded_time = now;
    m.explode_eflags = 1;

    MissileOutcome out;
    out.explosion_point = m.position;
    if (m.variant_a != 0 && world != nullptr) {
        const Vec3 up{m.position[0], m.position[1], m.position[2] + EXPLOSION_RAISE};
        // Lifts the blast up to 10 units off the ground but stops at a ceiling that is lower.
        out.explosion_point = world::trace_line_world(*world, m.position, up, LINE_MASK, 1).endpos;
    }
    // First match wins: the override of a rocket or shell, then the owner, then the ownerless
    // mark. If none fits, the attacker keeps its default.
    if (m.type != combat::MissileKind::Grenade && m.attacker_override) {
        out.attacker = entity_attacker(m.attacker_override);
    } else if (m.owner_entity) {
        out.attacker = entity_attacker(m.owner_entity);
    } else if (m.ownerless != 0) {
        out.attacker.kind = MissileAttacker::Kind::Ownerless;
    }
    out.inflictor = m.entity;
    fill_names(out, m, true);
    out.impact_point = m.position;
    out.no_variant = m.variant_a == 0;
    return out;
}

// Starts the effect without ending the flight: the trajectory is untouched, no outcome is
// produced, and missile_think goes on moving the record until linger_end. Both exploded and
// lingering are set, so the order in which they are tested matters.
void missile_linger(combat::MissileRecord& m, const world::CollisionWorld* world, std::int32_t now) {
    Vec3 normal{};
    if (world != nullptr) {
        const Vec3 below{m.position[0], m.position[1], m.position[2] - EXPLODE_DOWN};
        const world::TraceResult down = world::trace_line_world(*world, m.position, below, LINE_MASK, 1);
        m.surf_type = combat::surface_type(down.surface_flags);
        if (in_water(world, m.position)) m.surf_type = SURFACE_WATER;
        normal = down.normal;
    }
    combat::add_missile_event(m, EVENT_MISSILE_EXPLODE, combat::dir_to_byte(normal));
    m.exploded = 1;
    m.exploded_time = now;
    m.lingering = 1;
    m.linger_end = now + LINGER_TIME;
}

// Puts off the fuse in small steps while the missile is inside some client's box, and does nothing
// unless owner_pass is 1. Clients marked to be skipped do not hold it.
void missile_fuse_hold(combat::MissileRecord& m, std::span<const MissileClient> clients, std::int32_t now) {
    if (combat::owner_pass(m) != 1) return;
    const Vec3& p = m.position;
    bool inside = false;
    for (const MissileClient& c : clients) {
        if (c.skip) continue;
        const Vec3& lo = c.small_box ? HOLD_SMALL_MINS : HOLD_MINS;
        bool within = true;
        for (int i = 0; i < 3; ++i) {
            // All faces of the box count as inside. A NaN coordinate fails the comparisons, so it
            // never holds the fuse.
            within = within && p[i] >= c.origin[i] + lo[i] && p[i] <= c.origin[i] + c.maxs[i];
        }
        if (within) {
            inside = true;
            break;
        }
    }
    // A further delay is granted only while now + FUSE_HOLD_STEP is still before held_fuse_time,
    // so holding can never move the explosion past that time. The subtraction is widened so that
    // it cannot overflow.
    if (inside &&
        static_cast<std::int64_t>(now) < static_cast<std::int64_t>(m.held_fuse_time) - FUSE_HOLD_STEP) {
        m.explode_time = now + FUSE_HOLD_STEP;
        return;
    }
    // The hold is over, either because no client is near or because its time is nearly up. The
    // fuse goes back to the held time, and a time already passed takes effect at the next think.
    m.explode_time = m.held_fuse_time;
    combat::set_hold(m, 0, 0);
}

// Runs one missile for the time `now`. An unknown entity gives the default result. The pointer
// leads into `records`, so nothing may use it once remove_record has run.
ThinkResult missile_think(std::vector<combat::MissileRecord>& records, combat::MissileListState& list,
                          entity::EntityHandle entity, const MissileFlightInputs& inputs, std::int32_t now) {
    combat::MissileRecord* m = combat::find_missile(records, entity);
    ThinkResult out;
    if (m == nullptr) return out;
    out.kind = ThinkResult::Kind::Keep;
    // Must come before the exploded test: missile_linger sets both marks, and the other order
    // would freeze the missile and remove it after EXPLODED_STAY.
    if (m->lingering != 0) {
        const FlyResult fly = missile_fly(*m, inputs, now);
        take_pending_event(*m, list);
        if (fly.kind == FlyResult::Kind::Impact) {
            // Clearing the mark sends the next think to the exploded branch, with the stay counted
            // from the impact and not from the start of the linger.
            m->lingering = 0;
            out.kind = ThinkResult::Kind::Outcome;
            out.outcome = missile_impact(*m, inputs.world, fly.trace, now);
            return out;
        }
        if (fly.kind == FlyResult::Kind::Remove || now >= m->linger_end) {
            remove_record(records, entity);
            out.kind = ThinkResult::Kind::Removed;
        }
        return out;
    }
    if (m->exploded != 0) {
        // The record does not move in this time; the wait leaves its last events and position in
        // place before it goes.
        if (static_cast<std::int64_t>(now) - m->exploded_time >= EXPLODED_STAY) {
            remove_record(records, entity);
            out.kind = ThinkResult::Kind::Removed;
        }
        return out;
    }
    const FlyResult fly = missile_fly(*m, inputs, now);
    // Done before any of the returns below, since a removed record would take its event with it.
    take_pending_event(*m, list);
    // The flight is judged before the fuse, so a missile that hits something in the step in which
    // its fuse ends counts as an impact.
    if (fly.kind == FlyResult::Kind::Impact) {
        out.kind = ThinkResult::Kind::Outcome;
        out.outcome = missile_impact(*m, inputs.world, fly.trace, now);
        return out;
    }
    if (fly.kind == FlyResult::Kind::Remove) {
        remove_record(records, entity);
        out.kind = ThinkResult::Kind::Removed;
        return out;
    }
    if (now >= m->explode_time) {
        // A held missile only has its fuse reconsidered and cannot explode in this think, even if
        // the hold ends now. Smoke with variant_a lingers without an outcome; everything else
        // explodes.
        if (combat::owner_pass(*m) == 1) {
            missile_fuse_hold(*m, inputs.clients, now);
        } else if (m->variant_a != 0 && m->explosion_kind == EXPLOSION_SMOKE) {
            missile_linger(*m, inputs.world, now);
        } else {
            out.kind = ThinkResult::Kind::Outcome;
            out.outcome = missile_explode(*m, inputs.world, now);
        }
    }
    return out;
}

}  // namespace brov::game::cod1
