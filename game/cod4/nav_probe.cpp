/*
 * Runs one navigation probe step through the CoD4 player movement. The generic command is
 * translated, the movement state is taken from the cache slot or rebuilt from the body, the
 * movement hook runs on it, and the result is written back to the body, the delta angles and a new
 * cache record. The body uses radians and a stance, the movement state degrees, flag bits and view
 * heights, so the conversions on the way in and out have to mirror each other. The movement and
 * the trace are hooks of the input; `probe_pmove_cod4` supplies the one that calls
 * `init_pmove_cod4`.
 */
#include "game/cod4/nav_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/internal_error.h"
#include "game/cod4/nav_inputs.h"
#include "game/cod4/pmove_entry.h"
#include "game/cod4/rules.h"
#include "net/codec.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

// Content mask for the ground trace the step makes itself after the move; traces made during the
// move bring their own mask.
constexpr std::uint32_t PLAYER_MASK = 0x2810011;
// 360 / 65536, one angle unit in degrees. The value is exact in binary, so converting units to
// degrees and back adds no error of its own.
constexpr double UNIT_DEGREES = 0.0054931640625;

// Drops the magnitude: a forward value of 5 or 40 becomes 127, so a probe cannot walk at part
// speed through the command.
std::int8_t sign_move(std::int8_t v) {
    if (v > 0) return 127;
    if (v < 0) return -127;
    return 0;
}

// Exact comparison on purpose: the cached state may be reused just when nobody touched the body. A
// NaN component never equals itself, so such a body does not match its own record.
bool same_vector(const math::Vec3& a, const math::Vec3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The step's write-back turns these same heights back into stances, so the two places must change
// together.
std::int32_t view_height_of_stance(world::Stance stance) {
    if (stance == world::Stance::Crouch) return 40;
    if (stance == world::Stance::Prone) return 11;
    return 60;
}

}  // namespace

UsercmdCod4 probe_cmd_cod4(const nav::ProbeCmd& cmd) {
    struct Bit {
        std::uint8_t from;
        std::int32_t to;
    };
    // Pairs of generic bit and CoD4 bit. A bit without an entry, such as 0x02 in the first byte,
    // is dropped, and equal bits in the two bytes mean different things: 0x10 becomes 0x800 here
    // but 0x40 in the second table.
    static constexpr Bit FIRST[] = {{0x01, 0x1}, {0x20, 0x4}, {0x40, 0x8}, {0x10, 0x800}};
    static constexpr Bit SECOND[] = {{0x08, 0x10}, {0x10, 0x40}, {0x20, 0x80}, {0x40, 0x100}, {0x80, 0x200}};
    UsercmdCod4 out;
    out.serverTime = cmd.time;
    for (const Bit& b : FIRST) {
        if (cmd.buttons & b.from) out.buttons |= b.to;
    }
    for (const Bit& b : SECOND) {
        if (cmd.buttons2 & b.from) out.buttons |= b.to;
    }
    // The write-back reads this same bit to set the body's jump_held.
    if (cmd.up > 0) out.buttons |= 0x400;
    // Going prone from the second byte wins over crouching from a downward move.
    if (cmd.up < 0 && (out.buttons & 0x100) == 0) out.buttons |= 0x200;
    for (std::size_t i = 0; i < 3; ++i) out.angles[i] = static_cast<std::uint16_t>(cmd.angles[i] & 0xFFFF);
    out.forwardmove = sign_move(cmd.forward);
    out.rightmove = sign_move(cmd.right);
    return out;
}

void nav_probe_move_cod4(const NavBrushInput& input, nav::ProbeBody& body,
                         std::array<std::int32_t, 3>& delta_angles, nav::ProbeStateCache& cache,
                         std::int32_t previous_time, const nav::ProbeCmd& cmd) {
    // The argument struct holds the delta angles by reference, so the values written during the
    // step land in the caller's array.
    run_pmove_probe_cod4(body, cache, previous_time, ProbeMoveArgs{delta_angles, input, probe_cmd_cod4(cmd)}, input);
}

// Fields not set here keep the defaults of a new PlayerStateCod4; among them are the delta angles,
// which the step fills in afterwards for fresh and cached states alike.
PlayerStateCod4 fresh_probe_state(const nav::ProbeBody& body, std::int32_t previous_time) {
    PlayerStateCod4 ps;
    ps.commandTime = previous_time;
    ps.pm_type = 0;
    ps.bobCycle = 0;
    ps.pm_flags = 0;
    // The step reads the ladder, stance and timer bits back out of pm_flags with these same
    // values.
    if (body.on_ladder) ps.pm_flags |= 0x8;
    if (body.stance == world::Stance::Crouch) ps.pm_flags |= 0x2;
    if (body.stance == world::Stance::Prone) ps.pm_flags |= 0x1;
    if (body.timer_flag) ps.pm_flags |= 0x4000;
    // A timer value without its flag is ignored. The fraction is cut off, so 250.9 becomes 250.
    ps.pm_time = body.timer_flag ? net::trunc_to_i32(body.move_timer) : 0;
    ps.origin = body.origin;
    ps.velocity = body.velocity;
    ps.velocity_xy = {body.velocity[0], body.velocity[1]};
    ps.gravity = net::trunc_to_i32(body.gravity);
    ps.speed = net::trunc_to_i32(body.speed);
    ps.leanf = 0;
    ps.groundEntityNum = body.has_ground ? static_cast<std::uint32_t>(body.ground_entity) : world::ENTITY_NUM_NONE;
    ps.vLadderVec = body.on_ladder ? body.ladder : math::Vec3{};
    // An unknown (NaN) or very old jump counts as 10000 ago. At previous_time 5000 an age of 300.7
    // gives a jump time of 4700, and NaN gives -5000.
    const float since_jump = std::isnan(body.time_since_jump) ? 10000.0f : std::min(body.time_since_jump, 10000.0f);
    ps.jumpTime = static_cast<std::int32_t>(static_cast<std::int64_t>(previous_time) - net::trunc_to_i32(since_jump));
    ps.jumpOriginZ = body.jump_origin_height;
    ps.viewangles = {body.pitch * 57.29578f, body.yaw * 57.29578f, 0.0f};
    ps.viewHeightTarget = view_height_of_stance(body.stance);
    // Starts at its target, so a rebuilt body is not in the middle of a stance change.
    ps.viewHeightCurrent = static_cast<float>(ps.viewHeightTarget);
    ps.moveSpeedScaleMultiplier = 1.0f;
    ps.holdBreathScale = 1.0f;
    ps.throwBackGrenadeOwner = world::ENTITY_NUM_NONE;
    return ps;
}

std::int32_t delta_angle_units(float delta_degrees) {
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined; NaN needs its own test since clamp would let it through.
    const double units = std::round(static_cast<double>(delta_degrees) / UNIT_DEGREES);
    if (std::isnan(units)) return 0;
    return static_cast<std::int32_t>(std::clamp(units, -2147483648.0, 2147483647.0));
}

namespace {

// The probe's trace as the move's trace source.
class ProbeMoveTraceCod4 final : public MoveTraceSourceCod4 {
public:
    ProbeMoveTraceCod4(const ProbeTraceContext& context, const ProbeTrace& trace) : context_(context), trace_(trace) {}
    MoveTraceCod4 trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                        std::int32_t skip_entity, std::uint32_t mask) override {
        const world::TraceResult r =
            trace_(context_, start, end, mins, maxs, static_cast<std::uint32_t>(skip_entity), mask);
        MoveTraceCod4 out;
        out.fraction = r.fraction;
        out.normal = r.normal;
        out.startsolid = r.startsolid != 0;
        out.allsolid = r.allsolid != 0;
        // Judged from the normal alone; a z of 0.7 is a slope of about 45.6 degrees.
        out.walkable = r.normal[2] >= 0.7f;
        out.surface_flags = r.surface_flags;
        // An entity named by the trace wins. Otherwise a hit or a start in solid is charged to the
        // world, and a clear trace keeps the default entity.
        if (r.entity_known != 0) {
            out.entity = r.entity_num;
        } else if (r.fraction < 1.0f || r.startsolid != 0) {
            out.entity = world::ENTITY_NUM_WORLD;
        }
        return out;
    }

private:
    // References, so this object must not outlive the call that supplied the context and the
    // trace.
    const ProbeTraceContext& context_;
    const ProbeTrace& trace_;
};

}  // namespace

InitPmoveCod4 probe_pmove_cod4() {
    // The parameters and the extra vector are not read here: the rules are the defaults, while
    // speed and gravity arrive in the state.
    return [](PlayerStateCod4& state, const UsercmdCod4& cmd, UsercmdCod4& previous, const ProbeTraceContext& context,
              const ProbeTrace& trace, const nav::MoveParams&, const math::Vec3&) {
        ProbeMoveTraceCod4 source(context, trace);
        const PmoveResultCod4 moved = init_pmove_cod4(state, cmd, previous, source, default_rules_cod4(), {});
        return std::vector<std::int32_t>(moved.touches.begin(), moved.touches.end());
    };
}

void run_pmove_probe_cod4(nav::ProbeBody& body, nav::ProbeStateCache& cache, std::int32_t previous_time,
                          const ProbeMoveArgs& args, const NavBrushInput& input) {
    // Checked before anything is changed. An input built with the default empty hooks still has a
    // usable key but cannot move a body.
    if (!input.hooks.pmove || !input.hooks.trace) internal_error("the CoD4 probe move has no player movement");

    std::optional<ProbeRecord> cached;
    // The slot is emptied before the move runs, so a move that throws leaves no old record behind.
    nav::ProbeStateCache taken = std::move(cache);
    cache.reset();
    if (taken) {
        // The pointer form of any_cast returns null for another type, so a slot filled by someone
        // else is treated as empty.
        if (auto* record = std::any_cast<ProbeRecord>(taken.get())) {
            // A sole holder can give its state away; a record also held elsewhere is copied, so
            // that a walk branching from it still finds it intact.
            if (taken.use_count() == 1) {
                cached = std::move(*record);
            } else {
                cached = *record;
            }
        }
    }
    taken.reset();

    PlayerStateCod4 ps;
    UsercmdCod4 previous;
    // On a match previous_time is not used, as the cached state carries its own command time.
    // Origin and velocity alone decide, so a change to another body field, such as speed or
    // stance, does not reach the move while both still match.
    if (cached && same_vector(cached->origin_key, body.origin) && same_vector(cached->velocity_key, body.velocity)) {
        ps = std::move(cached->state);
        previous = cached->previous;
    } else {
        ps = fresh_probe_state(body, previous_time);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        ps.delta_angles[i] = static_cast<float>(static_cast<double>(args.delta_angles[i]) * UNIT_DEGREES);
    }

    // Borrows the input's world and brush models, which is enough because the context does not
    // outlive this call.
    const ProbeTraceContext context{input.world.get(), input.brush_models};
    (void)input.hooks.pmove(ps, args.cmd, previous, context, input.hooks.trace, input.params, math::Vec3{});

    for (std::size_t i = 0; i < 3; ++i) args.delta_angles[i] = delta_angle_units(ps.delta_angles[i]);
    body.origin = ps.origin;
    body.velocity = ps.velocity;
    body.yaw = ps.viewangles[1] * 0.017453292f;
    body.pitch = ps.viewangles[0] * 0.017453292f;
    body.has_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE;
    // Without ground the body keeps its last ground entity, so has_ground has to be read first.
    if (ps.groundEntityNum != world::ENTITY_NUM_NONE)
        body.ground_entity = static_cast<std::int32_t>(ps.groundEntityNum);
    body.on_ladder = (ps.pm_flags & 0x8) != 0;
    body.ladder = ps.vLadderVec;
    // Set for prone as well as crouching, since 0x3 covers both stance bits.
    body.crouched = (ps.pm_flags & 0x3) != 0;
    // Subtracted in 64 bits so that distant times cannot overflow. A jump time later than the
    // command counts as no time elapsed.
    const std::int64_t since_jump = static_cast<std::int64_t>(ps.commandTime) - ps.jumpTime;
    body.time_since_jump = static_cast<float>(std::max<std::int64_t>(0, since_jump));
    body.timer_flag = (ps.pm_flags & 0x4000) != 0;
    body.move_timer = static_cast<float>(ps.pm_time);
    body.jump_origin_height = ps.jumpOriginZ;
    // Both 40 and 22 count as crouching, and a height that is not listed counts as standing. The
    // stance must be written before the ground trace below, which takes its box height from it.
    if (ps.viewHeightTarget == 11) {
        body.stance = world::Stance::Prone;
    } else if (ps.viewHeightTarget == 40 || ps.viewHeightTarget == 22) {
        body.stance = world::Stance::Crouch;
    } else {
        body.stance = world::Stance::Stand;
    }
    body.jump_held = (args.cmd.buttons & 0x400) != 0;

    // On a ground entity the normal is set straight up without a trace, whatever the slope.
    if (ps.groundEntityNum != world::ENTITY_NUM_NONE) {
        body.ground_normal = math::Vec3{0.0f, 0.0f, 1.0f};
    } else {
        const float height = nav::stance_box(body).maxs[2];
        // Looks a quarter unit down for a surface the move did not accept as ground, such as a
        // steep slope.
        const math::Vec3 end{ps.origin[0], ps.origin[1], ps.origin[2] - 0.25f};
        const world::TraceResult tr =
            input.hooks.trace(context, ps.origin, end, math::Vec3{-15.0f, -15.0f, 0.0f},
                              math::Vec3{15.0f, 15.0f, height}, world::ENTITY_NUM_NONE, PLAYER_MASK);
        // A trace that starts in solid gives no usable normal, so it counts as nothing below.
        if (tr.fraction < 1.0f && tr.startsolid == 0) {
            body.ground_normal = tr.normal;
        } else {
            body.ground_normal.reset();
        }
    }

    // The keys are the values just written to the body, so the next step matches them exactly
    // unless somebody moves the body in between.
    cache = std::make_shared<std::any>(ProbeRecord{args.cmd, body.origin, body.velocity, std::move(ps)});
}

}  // namespace brov::game::cod4
