/*
 * Steps corpses through a fall, a slide and a rest, using one think routine for both games, and
 * gathers what hit tests and animation lookups need from them. On a CoD2 level, control runs from
 * run_level_cod2_corpses through cod2_corpse_frame, which turns animation progress into root
 * motion, to corpse_think. The think reads the trajectory from the body's net fields, traces a box
 * through a CorpseWorld adapter, and writes back a new trajectory when the corpse lands, bounces
 * or slides freely. Body records and motions are parallel arrays: slot i in both is entity
 * FIRST_BODY_NUMBER + i. The position reached so far lives in CorpseMotion::origin, since the net
 * fields of a falling corpse keep describing the start of its arc.
 */
#include "game/corpse.h"

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "cod2/rootdelta.h"
#include "game/combat/model_shapes.h"
#include "game/host/game_host.h"
#include "game/host/world_record_hooks.h"
#include "game/trace_ops.h"
#include "game/wire/wire_protocol.h"
#include "game/vehicle/vehicle_trace.h"
#include "math/x87.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"
#include "world/collision/trace.h"

namespace brov::game {
namespace {

using math::Vec3;

// Multiplied by the square of the seconds fallen, so a corpse that starts with no vertical speed
// has dropped 100 units after half a second.
constexpr float GRAVITY_HALF = 400.0f;
constexpr float RETRY_RAISE = 32.0f;
constexpr std::uint32_t RETRY_MASK = 1;

float held_to(float v, float max_speed) {
    // Without this test the comparison below would be false for a NaN limit and the NaN would be
    // returned. With a limit of 200, a part of 350 becomes 200 while -350 stays -350.
    if (std::isnan(max_speed)) return v;
    return v < max_speed ? v : max_speed;
}

// A field the table lacks or the state does not hold reads as 0, so callers cannot tell it from a
// stored 0.
std::int32_t field_i32(const wire::NetfieldValues& v, net::NetFieldTable table, std::string_view name) {
    return static_cast<std::int32_t>(wire::state_field(v, table, name).value_or(0));
}

// The corpse's trace as the think reads it.
struct CorpseTrace {
    float fraction = 1.0f;
    Vec3 endpos{};
    Vec3 normal{};
    bool startsolid = false;
    bool allsolid = false;
    std::uint32_t entity = world::ENTITY_NUM_NONE;
};

// What the two games differ in.
class CorpseWorld {
public:
    // The adapters hide two differences from the think: how the end position is obtained and which
    // entity counts as hit. Both fix the lower box corner to CORPSE_MINS, so callers pass just the
    // upper one.
    virtual ~CorpseWorld() = default;
    virtual CorpseTrace trace(const Vec3& start, const Vec3& end, const Vec3& maxs, std::uint32_t mask) const = 0;
    virtual std::uint32_t contents(const Vec3& point) const = 0;
};

// Takes the end position straight from the trace result and resolves the entity that was hit,
// which later becomes the corpse's ground entity. It holds a reference, so the collision world
// must outlive it.
class Cod2World final : public CorpseWorld {
public:
    explicit Cod2World(const world::CollisionWorld& world) : world_(world) {}
    CorpseTrace trace(const Vec3& start, const Vec3& end, const Vec3& maxs, std::uint32_t mask) const override {
        const world::TraceResult r = world::trace_box(world_, start, end, CORPSE_MINS, maxs, mask);
        return {r.fraction, r.endpos, r.normal, r.startsolid != 0, r.allsolid != 0,
                world::trace_hit_entity_num(world_, r)};
    }
    std::uint32_t contents(const Vec3& point) const override { return world::point_contents(world_, point); }

private:
    const world::CollisionWorld& world_;
};

// Works the end position out from the fraction and reports the world as the entity hit, whatever
// the trace struck. It too holds a reference to a world that must outlive it.
class Cod4World final : public CorpseWorld {
public:
    explicit Cod4World(const world::ClipWorld& clip) : clip_(clip) {}
    CorpseTrace trace(const Vec3& start, const Vec3& end, const Vec3& maxs, std::uint32_t mask) const override {
        const world::ClipTraceResult r = trace_set_walkable(clip_, start, end, CORPSE_MINS, maxs, mask);
        return {r.fraction, world::interpolated_endpos(start, end, r.fraction), r.normal, r.startsolid != 0,
                r.allsolid != 0, world::ENTITY_NUM_WORLD};
    }
    std::uint32_t contents(const Vec3& point) const override { return trace_filter_delegate(clip_, point); }

private:
    const world::ClipWorld& clip_;
};

float f32_of(double v) { return static_cast<float>(v); }

// Returns true just when this step removes the corpse; a corpse already marked removed returns
// false, so it is not reported twice. The field table must be the one the body state was written
// with, as fields are looked up by name through it.
bool corpse_think(const CorpseWorld& world, bool cod4, CorpseRecord record, std::int32_t now,
                  const Vec3& root_delta, net::NetFieldTable table) {
    CorpseMotion& motion = record.motion;
    if (motion.anim_state == CORPSE_REMOVED) return false;
    wire::NetfieldValues& values = record.body.state.values;
    const std::int32_t type = field_i32(values, table, "pos.trType");
    // The type found at the start picks the pair used for the whole step. A CoD4 corpse of type 9
    // gets the pair 10 and 11 but is not falling, so it takes the slide path and comes to rest as
    // 11.
    const bool alt = cod4 && type >= 9 && type <= 11;
    const std::int32_t fall_type = alt ? CORPSE_FALL_TRAJECTORY_ALT : CORPSE_FALL_TRAJECTORY;
    const std::int32_t rest_type = alt ? CORPSE_REST_TRAJECTORY_ALT : CORPSE_REST_TRAJECTORY;
    const bool falling = type == fall_type;
    const Vec3 base = read_state_vec3(values, table, "pos.trBase");
    const Vec3 angles = read_state_vec3(values, table, "apos.trBase");
    Vec3 target{};
    Vec3 slide{};
    if (falling) {
        const Vec3 d = read_state_vec3(values, table, "pos.trDelta");
        const float t = static_cast<float>(now - field_i32(values, table, "pos.trTime")) * 0.001f;
        // The arc is evaluated afresh from its start, not added up frame by frame, so frame length
        // does not change its shape. With a vertical speed of 100 and t = 0.5, z changes by 50 -
        // 100 = -50.
        target = {base[0] + t * d[0], base[1] + t * d[1], base[2] + d[2] * t - GRAVITY_HALF * t * t};
    } else {
        const float length2 = (root_delta[0] * root_delta[0] + root_delta[1] * root_delta[1]) +
                              root_delta[2] * root_delta[2];
        // Written as a negated comparison so that a NaN length also ends the step. A resting
        // corpse with root motion of one unit or less leaves here with nothing traced or written.
        if (!(length2 > 1.0f)) return false;
        const math::Axis axis = math::angles_to_axis(angles[0], angles[1], angles[2]);
        const Vec3 forward = vehicle::normalize_vec3_len(axis[0]);
        const Vec3 left = vehicle::normalize_vec3_len({-axis[1][0], -axis[1][1], -axis[1][2]});
        for (std::size_t i = 0; i < 3; ++i) {
            // The products and sums are made in double and rounded to float at fixed points.
            // Regrouping them can change the last bits of the target, and with them the trace.
            const float along = f32_of(static_cast<double>(root_delta[0]) * forward[i]);
            const float across = f32_of(static_cast<double>(root_delta[1]) * left[i]);
            target[i] = f32_of(static_cast<double>(f32_of(static_cast<double>(base[i]) + along)) + across);
            slide[i] = f32_of(static_cast<double>(along) + across);
        }
    }
    // The trace starts where the last step ended, not at pos.trBase, so a falling corpse sweeps
    // just the new piece of its arc.
    CorpseTrace tr = world.trace(motion.origin, target, motion.maxs, CORPSE_TRACE_MASK);
    Vec3 origin = falling ? tr.endpos : world::interpolated_endpos(motion.origin, target, tr.fraction);
    if (tr.startsolid || tr.fraction < 1.0f) {
        // Tested at the single point reached, not over the box, and for blocked slides as well as
        // landings. It comes before the field writes, so a removed corpse keeps its last net
        // state.
        if ((world.contents(origin) & NO_CORPSE_CONTENTS) != 0) {
            motion.anim_state = CORPSE_REMOVED;
            return true;
        }
        if (falling) {
            write_state_vec3(values, table, "pos.trDelta", {});
            if (cod4 && tr.allsolid) {
                // The box was stuck for its whole path, so a second trace from higher up looks for
                // a usable surface.
                const CorpseTrace up =
                    world.trace({origin[0], origin[1], origin[2] + RETRY_RAISE}, target, motion.maxs, RETRY_MASK);
                if (!up.allsolid) {
                    // The fraction is applied to the raise alone: from z = 100 and a fraction of
                    // 0.25, the new height is 132 - 8 = 124. Clearing allsolid below lets the new
                    // normal decide between resting and bouncing.
                    origin[2] = (origin[2] + RETRY_RAISE) - RETRY_RAISE * up.fraction;
                    tr.normal = up.normal;
                    tr.allsolid = up.allsolid;
                }
            }
            // A surface facing upward at all, however steep, counts as ground. An all-solid corpse
            // also rests, because it has no way to move on, but it keeps its angles since there is
            // no slope to follow.
            if (tr.normal[2] > 0.0f || tr.allsolid) {
                set_state_stationary_pos(values, table, rest_type, origin);
                (void)wire::set_state_i32(values, table, "groundEntityNum",
                                          cod4 ? CORPSE_WORLD_GROUND : static_cast<std::int32_t>(tr.entity));
                if (!tr.allsolid) {
                    write_state_vec3(values, table, "apos.trBase",
                                     combat::rotate_by_yaw_pitch(angles, tr.normal, false));
                }
            } else {
                // A wall or ceiling restarts the fall at the current time from one unit off the
                // surface. The velocity was zeroed above, so the corpse now drops straight down;
                // the type is still the falling one and needs no write.
                write_state_vec3(values, table, "pos.trBase",
                                 {origin[0] + tr.normal[0], origin[1] + tr.normal[1], origin[2] + tr.normal[2]});
                (void)wire::set_state_i32(values, table, "pos.trTime", now);
            }
        }
    } else if (!falling) {
        // Must come before the ground check: it stores the new base position, which a fall started
        // below keeps, while that fall overwrites the type, time and velocity written here.
        set_state_stationary_pos(values, table, rest_type, origin);
        const CorpseTrace below =
            world.trace(origin, {target[0], target[1], target[2] - 1.0f}, motion.maxs, CORPSE_TRACE_MASK);
        // The games differ in which flag counts as support: CoD4 accepts a box that merely starts
        // in solid, CoD2 needs it solid throughout. Either flag keeps the corpse at rest even when
        // the fraction is 1.
        const bool solid = cod4 ? below.startsolid : below.allsolid;
        if (below.fraction >= 1.0f && !solid) {
            (void)wire::set_state_i32(values, table, "pos.trType", fall_type);
            // The slide becomes the velocity of the new fall, so a corpse pushed over an edge
            // keeps moving outward.
            write_state_vec3(values, table, "pos.trDelta", slide);
            (void)wire::set_state_i32(values, table, "pos.trTime", now);
        }
    }
    // Stored on each path that gets this far, as the next step traces from it and hit tests read
    // it.
    motion.origin = origin;
    return false;
}

// The fraction a playing animation reaches after `advance` more of it.
float advanced_fraction(const world::XAnimV14& anim, float old, float advance) {
    // A looping animation wraps, so 0.75 advanced by 0.5 gives 0.25. One that does not loop stops
    // at 1, keeps an old value already above 1, and does not run backward on a negative advance.
    float t = old + advance;
    if (t >= 1.0f) {
        if (anim.looping) {
            while (t >= 1.0f) t -= 1.0f;
            return t;
        }
        return old > 1.0f ? old : 1.0f;
    }
    if (t < old && !anim.looping) return old;
    return t;
}

}  // namespace

void write_state_vec3(wire::NetfieldValues& values, net::NetFieldTable table, std::string_view name,
                      const math::Vec3& v) {
    for (std::size_t i = 0; i < 3; ++i) (void)wire::set_state_f32(values, table, fmt::format("{}[{}]", name, i), v[i]);
}

math::Vec3 read_state_vec3(const wire::NetfieldValues& values, net::NetFieldTable table, std::string_view name) {
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // State fields are held as raw 32-bit words, so the bits are reinterpreted, not converted
        // as a number. A missing field's 0 bits give 0.0.
        out[i] = std::bit_cast<float>(wire::state_field(values, table, fmt::format("{}[{}]", name, i)).value_or(0));
    }
    return out;
}

void set_corpse_trajectory_fields(bodies::BodyRecord& record, const math::Vec3& origin, const math::Vec3& velocity,
                                  std::int32_t tr_time, float max_speed, std::int32_t tr_type,
                                  net::NetFieldTable table) {
    wire::NetfieldValues& values = record.state.values;
    (void)wire::set_state_i32(values, table, "pos.trType", tr_type);
    (void)wire::set_state_i32(values, table, "pos.trTime", tr_time);
    write_state_vec3(values, table, "pos.trBase", origin);
    write_state_vec3(values, table, "pos.trDelta",
                     {held_to(velocity[0], max_speed), held_to(velocity[1], max_speed), velocity[2]});
    (void)wire::set_state_i32(values, table, "groundEntityNum", world::ENTITY_NUM_NONE);
}

void set_corpse_trajectory_fields(CorpseRecord record, const math::Vec3& origin, const math::Vec3& velocity,
                                  std::int32_t tr_time, float max_speed, std::int32_t tr_type,
                                  const math::Vec3& maxs, net::NetFieldTable table) {
    set_corpse_trajectory_fields(record.body, origin, velocity, tr_time, max_speed, tr_type, table);
    // The whole motion is replaced, which also clears second_number and any animation in progress;
    // a caller that needs second_number must set it afterwards. The idle state makes the next CoD2
    // pass start the legs animation.
    record.motion = CorpseMotion{};
    record.motion.origin = origin;
    record.motion.maxs = maxs;
}

void set_state_stationary_pos(wire::NetfieldValues& values, net::NetFieldTable table, std::int32_t tr_type,
                              const math::Vec3& point) {
    (void)wire::set_state_i32(values, table, "pos.trType", tr_type);
    (void)wire::set_state_i32(values, table, "pos.trTime", 0);
    write_state_vec3(values, table, "pos.trBase", point);
    write_state_vec3(values, table, "pos.trDelta", {});
}

// The two rotation parts act as the z and w of a quaternion about the vertical axis, and the
// translation is turned by its inverse. With z = w = 1, a translation of (10, 0, 0) becomes (0,
// -10, 0); the z part is untouched.
math::Vec3 anim_root_delta(const world::XAnimV14& anim, float from, float to) {
    if (!anim.delta) return {};
    const brov::cod2::RootMotionCod2 m = brov::cod2::anim_root_delta_cod2(anim, from, to);
    const Vec3& d = m.translation;
    const float z = m.rotation[0];
    const float w = m.rotation[1];
    const float mag = z * z + w * w;
    // Dividing by the squared length lets the rotation be unnormalised, but a zero one would
    // divide by zero, so the translation is returned unturned.
    if (mag == 0.0f) return d;
    const float zz = 2.0f * z * z / mag;
    const float zw = 2.0f * z * w / mag;
    return {(1.0f - zz) * d[0] + zw * d[1], d[1] - zz * d[1] - zw * d[0], d[2]};
}

bool corpse_think_cod2(const world::CollisionWorld& world, CorpseRecord record, std::int32_t now,
                       const math::Vec3& root_delta, net::NetFieldTable table) {
    // The adapter is a temporary that lives until the call returns, which is enough because the
    // think does not keep it.
    return corpse_think(Cod2World(world), false, record, now, root_delta, table);
}

bool corpse_think_cod4(const world::ClipWorld& clip, CorpseRecord record, std::int32_t now,
                       const math::Vec3& root_delta, net::NetFieldTable table) {
    return corpse_think(Cod4World(clip), true, record, now, root_delta, table);
}

std::vector<std::uint32_t> cod2_corpse_frame(Cod2CorpseFrame& frame) {
    std::vector<std::uint32_t> removed;
    // The numbers are a copy taken up front, and slots are emptied after the loop, so the
    // references taken inside it stay valid.
    for (const std::uint32_t n : collect_corpse_numbers(frame.bodies)) {
        const std::size_t i = n - bodies::FIRST_BODY_NUMBER;
        std::optional<bodies::BodyRecord>& slot = frame.bodies.records[i];
        CorpseMotion& motion = frame.motions[i];
        if (!slot || motion.anim_state == CORPSE_REMOVED) continue;
        const std::int32_t legs = field_i32(slot->state.values, frame.table, "legsAnim");
        Vec3 delta{};
        if (frame.animation && motion.anim_state == 1) {
            if (const std::shared_ptr<const world::XAnimV14> anim = frame.animation(motion.anim_index)) {
                // The rate is in fractions per second over the gaps between frames: 31 frames at
                // 30 per second give 1.0, so a 50 ms step advances 0.05. A single frame has no gap
                // and does not advance.
                const float rate = anim->frames > 1 ? anim->framerate / static_cast<float>(anim->frames - 1) : 0.0f;
                const float advance = rate * static_cast<float>(frame.step_ms) * 0.001f;
                if (advance != 0.0f) {
                    const float old = motion.anim_fraction;
                    const float next = advanced_fraction(*anim, old, advance);
                    delta = anim_root_delta(*anim, old, next);
                    motion.anim_fraction = next;
                }
            }
        }
        // Runs even with zero root motion, because a falling corpse moves by time alone.
        if (corpse_think_cod2(frame.world, {*slot, motion}, frame.now, delta, frame.table)) {
            removed.push_back(n);
        } else if (motion.anim_state != CORPSE_REMOVED &&
                   !(motion.anim_state == 1 && motion.anim_index == static_cast<std::uint32_t>(legs))) {
            // An animation started here first moves the corpse on the next pass, as this pass has
            // already stepped. The whole index is compared, so a change above its low 9 bits
            // restarts the animation too.
            motion.anim_state = 1;
            motion.anim_index = static_cast<std::uint32_t>(legs);
            motion.anim_fraction = 0.0f;
        }
    }
    for (const std::uint32_t n : removed) {
        frame.bodies.records[n - bodies::FIRST_BODY_NUMBER].reset();
        // Puts the slot back to idle; left marked as removed, it would be skipped by later passes.
        frame.motions[n - bodies::FIRST_BODY_NUMBER] = CorpseMotion{};
    }
    return removed;
}

std::vector<std::uint32_t> run_level_cod2_corpses(
    host::GameHost& host, Cod2LevelCorpses& corpses, const world::CollisionWorld* world, std::int32_t now,
    const std::function<std::shared_ptr<const world::XAnimV14>(std::uint32_t anim_index)>& animation) {
    const wire::WireProtocol* protocol = wire::wire_protocol_of_profile(host.rules().profile);
    // Returns before the pass time is stored, so the first pass after such a gap gets a step
    // covering all the time since the last one that ran.
    if (world == nullptr || protocol == nullptr) return {};
    // A clock that went back (a restart) counts as no time at all.
    const std::int32_t step = corpses.last_pass && now > *corpses.last_pass ? now - *corpses.last_pass : 0;
    // Stored even when the clock went back, so the following pass measures from the new time.
    corpses.last_pass = now;
    Cod2CorpseFrame frame{host.body_queue, corpses.motions, *world, protocol->entity, now, step, animation};
    std::vector<std::uint32_t> removed = cod2_corpse_frame(frame);
    if (!removed.empty()) {
        host::WorldRecordHooks hooks(host);
        for (const std::uint32_t n : removed) {
            // The entity may already be gone, in which case there is nothing to free; its number
            // is still in the returned list.
            if (const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(n)) {
                entity::free_entity(host.table(), hooks, h->number, h->generation);
            }
        }
    }
    return removed;
}

std::optional<CorpseHitData> corpse_hit_data(const bodies::BodyRecord& body, const CorpseMotion& motion,
                                             net::NetFieldTable table) {
    if (motion.anim_state == CORPSE_REMOVED) return std::nullopt;
    const wire::NetfieldValues& v = body.state.values;
    // The position comes from the motion because pos.trBase stays at the start of the arc during a
    // fall; the angles come from the net state, where landing writes the tilt.
    return CorpseHitData{motion.origin,
                         read_state_vec3(v, table, "apos.trBase"),
                         field_i32(v, table, "legsAnim"),
                         field_i32(v, table, "torsoAnim"),
                         field_i32(v, table, "eFlags"),
                         field_i32(v, table, "clientNum")};
}

std::vector<CorpseHit> corpse_hit_list(const bodies::BodyQueue& bodies, const CorpseMotions& motions,
                                       net::NetFieldTable table) {
    std::vector<CorpseHit> out;
    for (std::size_t i = 0; i < bodies.records.size(); ++i) {
        if (!bodies.records[i]) continue;
        const std::optional<CorpseHitData> data = corpse_hit_data(*bodies.records[i], motions[i], table);
        // The cast to unsigned keeps the flag test on plain bits, whatever the sign of the stored
        // value.
        if (!data || (static_cast<std::uint32_t>(data->eflags) & CORPSE_HIT_FLAG) == 0) continue;
        out.push_back({static_cast<std::uint32_t>(bodies::FIRST_BODY_NUMBER + i), motions[i].second_number, *data,
                       motions[i].maxs});
    }
    return out;
}

std::vector<std::pair<std::uint32_t, std::int32_t>> collect_corpse_legs_anims(const bodies::BodyQueue& bodies,
                                                                              const CorpseMotions& motions,
                                                                              net::NetFieldTable table) {
    std::vector<std::pair<std::uint32_t, std::int32_t>> out;
    for (std::size_t i = 0; i < bodies.records.size(); ++i) {
        const std::optional<bodies::BodyRecord>& r = bodies.records[i];
        // The motion is read at the record's own slot index, so the two arrays must belong to the
        // same level.
        if (!r || motions[i].anim_state == CORPSE_REMOVED) continue;
        out.emplace_back(static_cast<std::uint32_t>(bodies::FIRST_BODY_NUMBER + i),
                         field_i32(r->state.values, table, "legsAnim"));
    }
    return out;
}

// Looks at the records alone, so a body whose motion is marked removed is still listed until its
// record is emptied.
std::vector<std::uint32_t> collect_corpse_numbers(const bodies::BodyQueue& bodies) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < bodies.records.size(); ++i) {
        if (bodies.records[i]) out.push_back(static_cast<std::uint32_t>(bodies::FIRST_BODY_NUMBER + i));
    }
    return out;
}

}  // namespace brov::game
