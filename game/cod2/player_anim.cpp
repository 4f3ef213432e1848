/*
 * Turns a player's events and motion into animation plays. An event or movement type becomes a
 * name, the name finds a script entry, the context picks the matching item, and that item goes
 * back to the context with an index and flags. update_movement_anim_cod2 reads the state and
 * command after a move, settles a movement type and hands it to select_combat_move_anim_cod2,
 * whose result decides whether a fallback is tried. The name tables are indexed by enum value, so
 * tables and enums must change together.
 */
#include "game/cod2/player_anim.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/internal_error.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_lookup.h"

namespace brov::game::cod2 {
namespace {

constexpr std::array<std::string_view, 12> EVENT_NAMES = {
    "fireweapon", "dropweapon", "raiseweapon",     "reload",          "meleeattack",     "jump",
    "jumpbk",     "land",       "prone_to_crouch", "stand_to_crouch", "crouch_to_stand", "prone_to_stand",
};

// These are compared exactly with the entry names of the "combat" state. Too few names would still
// compile and leave empty ones at the end.
constexpr std::array<std::string_view, ANIM_MOVE_TYPE_COUNT> MOVE_TYPE_NAMES = {
    "** unused **",
    "idle",
    "idlecr",
    "idleprone",
    "walk",
    "walkbk",
    "walkcr",
    "walkcrbk",
    "walkprone",
    "walkpronebk",
    "run",
    "runbk",
    "runcr",
    "runcrbk",
    "turnright",
    "turnleft",
    "turnrightcr",
    "turnleftcr",
    "climbup",
    "climbdown",
    "mantle_root",
    "mantle_up_57",
    "mantle_up_51",
    "mantle_up_45",
    "mantle_up_39",
    "mantle_up_33",
    "mantle_up_27",
    "mantle_up_21",
    "mantle_over_high",
    "mantle_over_mid",
    "mantle_over_low",
    "flinch_forward",
    "flinch_backward",
    "flinch_left",
    "flinch_right",
    "stumble_forward",
    "stumble_backward",
    "stumble_walk_forward",
    "stumble_walk_backward",
    "stumble_crouch_forward",
    "stumble_crouch_backward",
};

// An index below this count can lie past the end of the shorter list: one legs and three torso
// animations count as three.
std::int32_t animation_count(const anim::ScriptClause& item) {
    return static_cast<std::int32_t>(std::max(item.legs.size(), item.torso.size()));
}

enum class Stance { Standing, Crouched, Prone };

// What the movement rules read of the player.
struct Movement {
    // Comes from viewHeightTarget, except on the path that tests eFlags, which reads the stance
    // bits of pm_flags and leaves this unset.
    Stance stance = Stance::Standing;
    bool stumbling = false;
    bool moving = false;
    bool backward = false;
    bool walking = false;
    bool leaning = false;
};

AnimMoveType moving_type(const Movement& m) {
    const auto pick = [&](AnimMoveType forward, AnimMoveType back) { return m.backward ? back : forward; };
    using T = AnimMoveType;
    switch (m.stance) {
        case Stance::Prone:
            return pick(T::WalkProne, T::WalkProneBack);
        case Stance::Crouched:
            // Stumbling is tested before walking here, so a crouched player doing both gets the
            // crouch stumble; a standing one has a separate walking stumble, and a prone one
            // ignores stumbling.
            if (m.stumbling) return pick(T::StumbleCrouchForward, T::StumbleCrouchBackward);
            if (m.walking || m.leaning) return pick(T::WalkCrouch, T::WalkCrouchBack);
            return pick(T::RunCrouch, T::RunCrouchBack);
        case Stance::Standing:
            break;
    }
    if (m.walking || m.leaning) {
        return m.stumbling ? pick(T::StumbleWalkForward, T::StumbleWalkBackward) : pick(T::Walk, T::WalkBack);
    }
    return m.stumbling ? pick(T::StumbleForward, T::StumbleBackward) : pick(T::Run, T::RunBack);
}

// Splits the circle into quarters centred on 0, 90, 180 and 270 degrees, lower edges included: 45
// is left, 315 is forward. A negative yaw gets one full turn added, so -90 becomes 270, right, and
// -1 becomes 359, forward.
AnimMoveType flinch_type(std::int32_t flinch_yaw) {
    const std::int64_t yaw = flinch_yaw < 0 ? static_cast<std::int64_t>(flinch_yaw) + 360 : flinch_yaw;
    if (yaw < 45 || yaw >= 315) return AnimMoveType::FlinchForward;
    if (yaw < 135) return AnimMoveType::FlinchLeft;
    if (yaw < 225) return AnimMoveType::FlinchBackward;
    return AnimMoveType::FlinchRight;
}

}  // namespace

std::string_view player_anim_event_name(PlayerAnimEvent event) {
    return EVENT_NAMES.at(static_cast<std::size_t>(event));
}

std::string_view anim_move_type_name(std::int32_t type) {
    // The signed test must come before the cast, which would turn a negative number into a huge
    // index.
    if (type < 0 || type >= ANIM_MOVE_TYPE_COUNT)
        internal_error("cod2 player animation: movement type out of range");
    return MOVE_TYPE_NAMES[static_cast<std::size_t>(type)];
}

void play_anim_script_event_cod2(Cod2AnimContext* anim_ctx, Cod2PlayerState& ps, std::uint32_t buttons,
                                 PlayerAnimEvent event, bool continue_playing, bool force) {
    if (anim_ctx == nullptr || ps.pm_type >= 6 || anim_ctx->script == nullptr) return;
    const anim::ScriptEntry* entry =
        anim::find_anim_by_name(anim_ctx->script->parsed, player_anim_event_name(event));
    if (entry == nullptr) return;
    const anim::ScriptClause* item = anim_ctx->find_anim_script_item(ps, buttons, entry->clauses);
    if (item == nullptr) return;
    const std::int32_t n = animation_count(*item);
    // With a count of zero the upper bound below would be -1.
    if (n == 0) return;
    // Without a random source the index is 0. A number at or past the count is cut to the last
    // animation: 9 out of three gives 2.
    const std::int32_t index = std::min(anim_ctx->random_below(n).value_or(0), n - 1);
    std::uint32_t flags = ANIM_PLAY_SET_TIMER;
    if (continue_playing) flags |= ANIM_PLAY_CONTINUE;
    if (force) flags |= ANIM_PLAY_FORCE;
    anim_ctx->play_anim_script_item(ps, *item, index, flags);
}

void play_anim_script_event_cod2(Cod2PmoveContext& pm, PlayerAnimEvent event, bool continue_playing,
                                 bool force) {
    play_anim_script_event_cod2(pm.anim_ctx, *pm.ps, pm.cmd.buttons, event, continue_playing, force);
}

bool select_combat_move_anim_cod2(Cod2PlayerState& ps, std::uint32_t buttons, Cod2AnimContext& anim_ctx,
                                  std::int32_t movement_type) {
    // Looked up before the early returns, so that a bad number raises the error even for a player
    // who would play nothing.
    const std::string_view name = anim_move_type_name(movement_type);
    if (ps.pm_type > 5 || anim_ctx.script == nullptr) return false;
    const std::vector<anim::ScriptEntry>* combat = anim_ctx.script->parsed.states.find("combat");
    if (combat == nullptr || combat->empty()) return false;
    const auto entry = std::find_if(combat->begin(), combat->end(),
                                    [&](const anim::ScriptEntry& e) { return e.name == name; });
    if (entry == combat->end()) return false;
    const anim::ScriptClause* item = anim_ctx.find_anim_script_item(ps, buttons, entry->clauses);
    if (item == nullptr) return false;
    const std::int32_t n = animation_count(*item);
    if (n == 0) return false;
    // Written after the last refusal, so a type that finds no item leaves the previous one, and
    // before the call, so the context gets a player state that already holds the new type.
    ps.animMoveType = movement_type;
    // With three animations, client 2 gets index 2, client 5 also 2 and client 63 gets 0.
    const std::int32_t index = ps.clientNum < n ? ps.clientNum : ps.clientNum % n;
    anim_ctx.play_anim_script_item(ps, *item, index, ANIM_PLAY_CONTINUE);
    return true;
}

void update_movement_anim_cod2(Cod2PmoveContext& pm) {
    if (pm.anim_ctx == nullptr) return;
    Cod2AnimContext& ctx = *pm.anim_ctx;
    Cod2PlayerState& ps = *pm.ps;
    const Cod2UserCmd& cmd = pm.cmd;
    const auto play = [&](AnimMoveType type) {
        return select_combat_move_anim_cod2(ps, cmd.buttons, ctx, static_cast<std::int32_t>(type));
    };
    // Damage is recent while its timer is within the stumble window of its
    // duration.
    const std::int64_t window =
        std::max<std::int64_t>(static_cast<std::int64_t>(ps.damageDuration) - pm.settings.stumble_window, 0);
    Movement m;
    // With a stumble window of 500, a duration of 1000 needs a timer above 500. A duration of 300
    // clamps the threshold to 0, so any positive timer counts.
    m.stumbling = ps.damageTimer > window;
    m.moving = pm.xyspeed >= pm.settings.move_threshold && ps.pm_type != 1;
    m.backward = (ps.pm_flags & 0x80) != 0;
    m.walking = (ps.pm_flags & 0x100) != 0;
    m.leaning = ps.leanf != 0.0f;

    // These flags override speed, damage and air state. When both stance bits are set, prone wins.
    if ((ps.eFlags & 0x300) != 0) {
        play((ps.pm_flags & 0x1) != 0   ? AnimMoveType::IdleProne
             : (ps.pm_flags & 0x2) != 0 ? AnimMoveType::IdleCrouch
                                        : AnimMoveType::Idle);
        return;
    }
    AnimMoveType idle = AnimMoveType::Idle;
    // The pm_flags stance bits that agree with the view height: 1 prone, 2 crouched, 0 standing.
    std::int32_t stance_bits = 0;
    if (ps.viewHeightTarget == 11) {
        m.stance = Stance::Prone;
        idle = AnimMoveType::IdleProne;
        stance_bits = 1;
    } else if (ps.viewHeightTarget == 40) {
        m.stance = Stance::Crouched;
        idle = AnimMoveType::IdleCrouch;
        stance_bits = 2;
    }
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE && ps.pm_type != 1) {
        if ((ps.pm_flags & 0x20) != 0) {
            // The climb waits until 300 ms after the jump; until then nothing is played and the
            // ground rules are skipped too.
            if (static_cast<std::int64_t>(cmd.server_time) - ps.jumpTime < 300) return;
            play(ps.velocity[2] < 0.0f ? AnimMoveType::ClimbDown : AnimMoveType::ClimbUp);
        }
        // In the air a settled stance keeps its animation. When the bits and the view height
        // disagree, say crouch bits with a standing height, the ground rules below still run, even
        // after a climb was played.
        if ((ps.pm_flags & 0x3) == stance_bits) return;
    }
    const AnimMoveType fallback = m.stumbling ? AnimMoveType::FlinchForward : AnimMoveType::Idle;
    if (!m.moving) {
        if (m.stance == Stance::Standing) {
            play(m.stumbling ? flinch_type(ps.flinchYaw) : AnimMoveType::Idle);
        } else if (m.stance == Stance::Crouched) {
            // A crouched player at rest does not flinch and has no fallback.
            play(AnimMoveType::IdleCrouch);
        } else if (!play(AnimMoveType::IdleProne)) {
            play(fallback);
        }
        return;
    }
    // Forward or backward input outranks sideways input. With neither, animStrafe keeps its value.
    if (cmd.forward_move != 0) {
        ps.animStrafe = 0;
    } else if (cmd.right_move < 0) {
        ps.animStrafe = 1;
    } else if (cmd.right_move > 0) {
        ps.animStrafe = 2;
    }
    const bool played = play(moving_type(m));
    if (cmd.forward_move != 0 || cmd.right_move != 0) {
        // A player who is giving input falls back to the idle even while stumbling, unlike the
        // cases below.
        if (!played) play(AnimMoveType::Idle);
        return;
    }
    // From here on the player coasts without input. At exactly 120 the rules below still apply.
    if (pm.xyspeed > 120.0f) return;
    if (m.stance == Stance::Standing) {
        if (!played) play(fallback);
        return;
    }
    // A slow crouched or prone coaster gets the idle played after the moving type, so animMoveType
    // ends as the idle if both match.
    if (play(idle)) return;
    play(fallback);
}

}  // namespace brov::game::cod2
