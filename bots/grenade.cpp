/*
 * Carries a started grenade throw from tick to tick and writes its view, weapon, buttons and
 * movement into the usercmd. run_grenade_throw is the driver: the phase in the bot's fight step
 * books goes from Switching to Holding to SwitchingBack and then to None, with tick counters that
 * bound the waits of the first two phases. The books also keep the throw's target, filter and
 * turn-away yaw, which bot_look_point turns into the point to look at, both before and during a
 * throw. Flee movement comes last in a tick because it is worked out relative to the yaw already
 * written to the usercmd.
 */
#include "bots/grenade.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "base/log.h"
#include "bots/act.h"
#include "bots/aim_motor.h"
#include "bots/queries.h"
#include "math/math.h"

namespace brov::bots {

namespace {

constexpr std::string_view GRENADE_TARGET = "brov_server::bots::grenade";
constexpr float GRENADE_DEG = 57.29578f;
constexpr float GRENADE_ANGLE_UNITS = 182.04445f;

std::uint8_t grenade_weapon(const BotView& view) { return view.self.frag_weapon; }

// The weapon a throw in its first two phases wants in hand.
std::uint8_t throw_weapon(const BotRecord& bot, const BotView& view) {
    return view.has_grenade ? grenade_weapon(view) : bot.fight_step.phase_weapon;
}

void clear_throw_aim(FightStepBooks& s) {
    s.turn_away.reset();
    s.throw_target.reset();
    s.throw_filter = ThrowFilter{};
}

// Unlike release_grenade, this drops the aim at once and counts no throw. The weapon itself
// changes from the next tick on, when SwitchingBack reads phase_weapon.
void give_up_throw(FightStepBooks& s) {
    clear_throw_aim(s);
    s.switch_wait = 0;
    s.prime_wait = 0;
    s.aim_wait = 0;
    s.phase_weapon = s.return_weapon;
    s.grenade_phase = GrenadePhase::SwitchingBack;
}

// With no look point there is nothing to aim at, so the throw is not held up. With a look point
// but no lob plan the aim counts as off, which makes hold_grenade wait. A difference of exactly 2
// degrees is still on aim.
bool lob_aim_off(const BotRecord& bot, const BotView& view) {
    if (!bot_look_point(bot, view)) return false;
    if (!view.lob_plan.found) return true;
    const float pitch = wrap_angle(view.lob_plan.pitch - wrap_angle(view.self.view_angles[0]));
    const float yaw = wrap_angle(view.lob_plan.yaw - view.self.view_angles[1]);
    return std::fabs(pitch) > 2.0f || std::fabs(yaw) > 2.0f;
}

// Infinities and NaN become 0, as llround has no defined result for them.
long long rounded(float v) { return std::isfinite(v) ? std::llround(v) : 0; }

std::string rounded_list(const math::Vec3& v) {
    return fmt::format("[{}, {}, {}]", rounded(v[0]), rounded(v[1]), rounded(v[2]));
}

// Letting go of the attack button is what throws. The target and turn-away yaw stay set until
// SwitchingBack ends, so the bot keeps its look point while it changes weapon.
void release_grenade(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    FightStepBooks& s = bot.fight_step;
    cmd.buttons &= static_cast<std::uint8_t>(~FIGHT_FIRE);
    s.throw_count += 1;
    if (bot.quick_chat_choice == 255) bot.quick_chat_choice = 2;
    if (log::enabled(GRENADE_TARGET, log::Level::Debug)) log::debug(GRENADE_TARGET, "{}", throw_log_line(bot, view));
    s.phase_weapon = s.return_weapon;
    s.grenade_phase = GrenadePhase::SwitchingBack;
}

// Holding on: attack, cooking from the cook tick on, one tick nearer the
// release.
void hold_on(FightStepBooks& s, BotUsercmd& cmd) {
    cmd.buttons |= FIGHT_FIRE;
    if (s.hold_ticks <= s.cook_ticks) cmd.buttons |= FIGHT_AIM_DOWN;
    // The count stops at 1 and never reaches 0, so a throw kept waiting on its last tick can call
    // this again and again without the unsigned value wrapping.
    s.hold_ticks = std::max<std::uint32_t>(s.hold_ticks, 2) - 1;
}

void hold_grenade(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    FightStepBooks& s = bot.fight_step;
    // Until the weapon in hand is the one asked for, no button is pressed and hold_ticks stands
    // still.
    if (view.self.select_weapon != cmd.weapon) return;
    const bool last = s.hold_ticks < 2;
    // 62500 is 250 units squared. The yaw is fixed once, on the last tick: an enemy at bearing 0
    // gives 180, and later ticks keep that value even if the enemy moves.
    if (last && !s.turn_away && view.sight.seen &&
        squared_distance(view.sight.point, view.self.origin) < 62500.0f) {
        const float ex = view.self.origin[0] + view.self.lean_eye_offset[0];
        const float ey = view.self.origin[1] + view.self.lean_eye_offset[1];
        s.turn_away = math::atan2f(view.sight.point[1] - ey, view.sight.point[0] - ex) * GRENADE_DEG + 180.0f;
    }
    // Must follow the turn-away step, since bot_look_point answers with the turned-away point as
    // soon as that yaw is set.
    const bool aim_off = lob_aim_off(bot, view);
    if (!last) {
        hold_on(s, cmd);
        return;
    }
    // The hold has run out but the grenade is not in the off hand yet: attack stays pressed for up
    // to 30 more ticks, and the 31st gives up.
    if (!view.self.holding_offhand) {
        s.prime_wait += 1;
        if (s.prime_wait > 30) {
            give_up_throw(s);
        } else {
            hold_on(s, cmd);
        }
        return;
    }
    // A poor aim gets 16 extra ticks. After that a grenade that can be cooked is released anyway,
    // while another kind is put away.
    if (aim_off && s.aim_wait < 16) {
        s.aim_wait += 1;
        hold_on(s, cmd);
    } else if (aim_off && !view.self.frag_cook_hold) {
        give_up_throw(s);
    } else {
        release_grenade(bot, view, cmd);
    }
}

}  // namespace

bool bot_busy(const BotView& view) { return view.objective_act.action_running; }

std::uint32_t memory_age(const BotRecord& bot, std::uint32_t memory_steps) {
    return memory_steps > bot.hunt_delay ? memory_steps - bot.hunt_delay : 0;
}

std::optional<math::Vec3> remembered_throw_point(const BotRecord& bot) {
    // Written as a negated comparison so that a NaN speed also yields no point.
    if (!(bot.fight_step.last_enemy_speed < 100.0f)) return std::nullopt;
    if (bot.hunt_mode != MemoryKind::Seen) return std::nullopt;
    const std::uint32_t age = memory_age(bot, bot.skill.sighting_memory_steps);
    if (age < 4 || age > 60) return std::nullopt;
    return bot.hunt_target_point;
}

bool passes_throw_filter(const BotRecord& bot, const BotView& view) {
    const ThrowFilter& f = bot.fight_step.throw_filter;
    // Kind 0 lets through whichever enemy is seen, kind 1 only the stored entity; another kind
    // lets none through.
    return view.sight.seen && (f.kind == 0 || (f.kind == 1 && f.entity == view.sight.entity));
}

// The turn-away yaw comes first, as a point 400 units out at the bot's own height. A started throw
// then uses the live sight or the last stored target, with no range check. Before a throw, an
// enemy in sight with fireless below 20 gives no point at all; memory and objective are tried only
// when nobody is seen.
std::optional<math::Vec3> bot_look_point(const BotRecord& bot, const BotView& view) {
    const FightStepBooks& s = bot.fight_step;
    const math::Vec3& origin = view.self.origin;
    if (s.turn_away) {
        const float yaw = *s.turn_away / GRENADE_DEG;
        return math::Vec3{origin[0] + 400.0f * math::cosf(yaw), origin[1] + 400.0f * math::sinf(yaw), origin[2]};
    }
    if (s.grenade_phase != GrenadePhase::None) {
        if (passes_throw_filter(bot, view)) return view.sight.point;
        return s.throw_target;
    }
    std::optional<math::Vec3> point;
    if (view.sight.seen) {
        if (s.fireless >= 20) point = view.sight.point;
    } else {
        point = remembered_throw_point(bot);
        if (!point) point = objective_throw_point(bot, view);
    }
    if (point && !within_throw_range(*point, origin)) point.reset();
    return point;
}

bool run_grenade_throw(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    FightStepBooks& s = bot.fight_step;
    if (s.grenade_phase == GrenadePhase::Switching || s.grenade_phase == GrenadePhase::Holding) {
        // Only consecutive ticks count: a busy tick or the right weapon in hand resets the wait.
        // The 21st abandons the throw before the usercmd is touched, leaving it intact for the
        // engagement.
        if (view.self.select_weapon != throw_weapon(bot, view) && view.self.busy == 0) {
            s.switch_wait += 1;
            if (s.switch_wait >= 21) {
                s.switch_wait = 0;
                s.grenade_phase = GrenadePhase::None;
                clear_throw_aim(s);
                return false;
            }
        } else {
            s.switch_wait = 0;
        }
    }
    // Stored each tick the enemy passes, so the bot keeps aiming at the last seen point once sight
    // is lost.
    if (passes_throw_filter(bot, view)) s.throw_target = view.sight.point;
    cmd.angles = look_steer(bot, view);
    switch (s.grenade_phase) {
        case GrenadePhase::Switching:
            if (!view.has_grenade) {
                s.grenade_phase = GrenadePhase::None;
                break;
            }
            cmd.weapon = grenade_weapon(view);
            if (view.self.select_weapon == cmd.weapon) {
                // One draw serves both counts, so cooking starts a fixed 4 ticks into the hold: a
                // remainder of 3 gives hold 27 and cook 23, and ticks 27 to 24 press attack alone.
                const auto r = static_cast<std::uint32_t>(xorshift64_star(bot.rng));
                if (view.self.frag_cook_hold) {
                    s.hold_ticks = 24 + r % 10;
                    s.cook_ticks = 20 + r % 10;
                } else {
                    s.hold_ticks = 6 + r % 8;
                    s.cook_ticks = 0;
                }
                s.grenade_phase = GrenadePhase::Holding;
            }
            break;
        case GrenadePhase::Holding:
            cmd.weapon = throw_weapon(bot, view);
            hold_grenade(bot, view, cmd);
            break;
        case GrenadePhase::SwitchingBack: {
            cmd.weapon = s.phase_weapon;
            const std::uint8_t w = s.phase_weapon;
            // A weapon no longer held never comes back into the hand.
            const bool held = w < 64 && ((view.self.owned_weapons >> w) & 1) != 0;
            if (view.self.select_weapon == w || !held) {
                s.grenade_phase = GrenadePhase::None;
                clear_throw_aim(s);
                s.prime_wait = 0;
                s.aim_wait = 0;
            }
            break;
        }
        case GrenadePhase::None: break;
    }
    flee_movement(view, cmd);
    return true;
}

void flee_movement(const BotView& view, BotUsercmd& cmd) {
    if (!view.explosive.found || bot_busy(view) || view.self.pm_normal_linked || view.fight_step.object_use) return;
    const math::Vec3& flee = view.explosive.point;
    const math::Vec3& origin = view.self.origin;
    const float away = math::atan2f(origin[1] - flee[1], origin[0] - flee[0]) * GRENADE_DEG;
    // The absolute yaw is the usercmd's angle plus the delta, added in degrees when that form is
    // present, else in 65536ths of a turn before the division.
    const float yaw = view.self.delta_angles_deg
                          ? static_cast<float>(cmd.angles[1]) / GRENADE_ANGLE_UNITS + (*view.self.delta_angles_deg)[1]
                          : static_cast<float>(cmd.angles[1] + view.self.delta_angles[1]) / GRENADE_ANGLE_UNITS;
    const float a = (away - yaw) / GRENADE_DEG;
    const float c = math::cosf(a);
    const float sn = math::sinf(a);
    // Dividing by the larger component puts the stronger axis at full 127: 45 degrees gives
    // forward 127 and right -127, where the plain cosine would give 90.
    const float m = std::max(std::fabs(c), std::fabs(sn));
    const auto axis = [m](float v) {
        const float r = m > 0.0f ? std::round(v / m) : 0.0f;
        return static_cast<std::int8_t>(std::clamp(r == r ? r : 0.0f, -128.0f, 127.0f));
    };
    cmd.forwardmove = axis(127.0f * c);
    cmd.rightmove = axis(-127.0f * sn);
    cmd.upmove = 0;
    cmd.buttons2 &= 0x0F;
}

std::string throw_log_line(const BotRecord& bot, const BotView& view) {
    const math::Vec3& v = view.self.view_angles;
    std::string enemy = "None";
    // With no enemy in sight the line reads "enemy None at -1".
    float distance = -1.0f;
    if (view.sight.seen) {
        enemy = "Some(" + rounded_list(view.sight.point) + ")";
        distance = std::sqrt(squared_distance(view.sight.point, view.self.origin));
    }
    return fmt::format("{} throws from {}, enemy {} at {:.0f}, view {}", bot.name, rounded_list(view.self.origin),
                       enemy, distance, rounded_list(v));
}

}  // namespace brov::bots
