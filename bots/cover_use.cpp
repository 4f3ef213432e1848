/*
 * Turns a found cover spot into a bot's movement and view over many ticks. take_cover_spot stores
 * the choice and restarts the hold; each hold_cover call then counts one tick, turns the view and
 * lets use_cover write the command, until the hold runs out or cover is no longer allowed. The
 * held variant is fight.cover_kind plus cover_state.lean, and FIGHT_COVER_NONE makes both tick
 * functions return at once. Draws come from bot.rng, so adding or skipping one changes the bot's
 * later draws.
 */
#include "bots/cover_use.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "bots/aim_motor.h"
#include "bots/objective.h"
#include "bots/objective_actions.h"
#include "bots/queries.h"
#include "bots/settings.h"
#include "math/math.h"

namespace brov::bots {

namespace {

constexpr float COVER_DEG = 57.29578f;
constexpr std::uint8_t COVER_LEAN_LEFT = 0x10;
constexpr std::uint8_t COVER_LEAN_RIGHT = 0x20;

// Per skill level: the hold's base ticks, its random span, and the chance
// in eighths that an exposed bot that must hide gives up its variant.
struct CoverHoldRow {
    std::uint32_t base;
    std::uint32_t span;
    std::uint32_t peek_chance;
};
// The span is a modulus and must not be zero. Level 1 holds for 45 + (0 to 29) ticks, so 45 to 74,
// and swaps in 3 of 8 cases; level 0 never swaps.
constexpr std::array<CoverHoldRow, 4> COVER_HOLD_TABLE{{{70, 20, 0}, {45, 30, 3}, {40, 30, 4}, {35, 30, 4}}};

const CoverHoldRow& hold_row(const BotRecord& bot) { return COVER_HOLD_TABLE[profile_skill_level(bot)]; }

float cover_distance_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Whether two spots count as the same one (within 12 units).
bool same_spot(const math::Vec3& a, const math::Vec3& b) { return cover_distance_sq(a, b) < 144.0f; }

CoverVariant held_variant(const BotRecord& bot) { return {bot.fight.cover_kind, bot.cover_state.lean}; }

void set_held_variant(BotRecord& bot, const CoverVariant& v) {
    bot.fight.cover_kind = v.kind;
    bot.cover_state.lean = v.lean;
}

std::int8_t scaled_axis(float v) {
    const float r = std::round(v);
    // NaN passes through clamp, and casting it to an integer is undefined, so it becomes no
    // movement.
    if (!(r == r)) return 0;
    return static_cast<std::int8_t>(std::clamp(r, -127.0f, 127.0f));
}

}  // namespace

// The result indexes the four-row hold table unchecked, so it must stay within 0 to 3.
std::uint64_t profile_skill_level(const BotRecord& bot) { return effective_skill(bot.skill); }

bool may_take_cover(const BotRecord& bot, const BotView& view) {
    if (!bot.wants_cover || !bot.shoot || view.fight.gun_ready || view.objective_act.action_running ||
        bot.objective_books.action_ticks > 0) {
        return false;
    }
    const ActionObjective objective = action_objective(choose_objective_goal(bot, view));
    if (objective.kind < 0) return true;
    // With an objective, cover needs the bot's marked point within 32 units of the reference point
    // (1024 is 32 squared), or one of the kinds below.
    if (const std::optional<math::Vec3> point = objective_reference_point(objective);
        point && bot.marked_point && cover_distance_sq(*bot.marked_point, *point) < 1024.0f) {
        return true;
    }
    return objective.kind == 3 || objective.kind == 10 || objective.kind == 11;
}

// Lean matters only for crouching. Held crouching with lean 1 survives an alternative of crouching
// with lean 1, but not one with lean -1.
bool keeps_held_variant(const CoverVariant& held, const CoverOffer& offer) {
    const CoverVariant& alt = offer.alternative;
    if (held.kind == offer.offered.kind) {
        if (held.kind == COVER_STANDING || held.lean == offer.offered.lean) return true;
        return alt.kind == COVER_CROUCHING && alt.lean == held.lean;
    }
    if (alt.kind == COVER_NO_VARIANT || alt.kind != held.kind) return false;
    return held.kind == COVER_STANDING || alt.lean == held.lean;
}

CoverOffer cover_offer_of(const CoverChoice& choice) {
    CoverOffer offer;
    offer.spot = choice.spot;
    if (choice.lean_kind != CoverLean::None) offer.alternative = {COVER_CROUCHING, choice.lean_side};
    if (choice.state != CoverSpotState::None) offer.offered = {COVER_STANDING, 0};
    return offer;
}

void take_cover_spot(BotRecord& bot, const CoverChoice& choice, const math::Vec3& enemy) {
    const CoverOffer offer = cover_offer_of(choice);
    CoverState& c = bot.cover_state;
    CoverVariant variant = offer.offered;
    // Must run before held_cover is overwritten, since it compares the new spot with the old one.
    // A match keeps the bot's current stance when the same spot is chosen again.
    if (bot.fight.cover_kind != FIGHT_COVER_NONE && c.hold_by_skill && same_spot(offer.spot, bot.held_cover.spot) &&
        keeps_held_variant(held_variant(bot), offer)) {
        variant = held_variant(bot);
    }
    bot.held_cover = choice;
    c.alternative = offer.alternative;
    c.offered = offer.offered;
    c.look_point = enemy;
    set_held_variant(bot, variant);
    bot.fight.cover_hold_count = 0;
    // Stands for bots without hold_by_skill; for the others the zero count makes hold_cover draw a
    // new limit.
    bot.fight.cover_hold_limit = 60;
}

// The last spot and variant stay stored, so coming back to the same spot still counts as a repeat.
void leave_cover(BotRecord& bot) {
    bot.fight.cover_kind = FIGHT_COVER_NONE;
    bot.fight.cover_peeking = false;
}

void use_cover(BotRecord& bot, const BotView& view, float yaw, BotUsercmd& cmd) {
    BotFightState& f = bot.fight;
    CoverState& c = bot.cover_state;
    if (f.cover_kind == FIGHT_COVER_NONE) return;
    cmd.upmove = 0;
    cmd.buttons2 &= 0x0F;
    const math::Vec3& spot = bot.held_cover.spot;
    const math::Vec3& own = view.self.origin;
    const float dx = spot[0] - own[0];
    const float dy = spot[1] - own[1];
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance > 12.0f) {
        f.cover_peeking = false;
        const float theta = wrap_angle(math::atan2f(dy, dx) * COVER_DEG - yaw) / COVER_DEG;
        const float fwd = math::cosf(theta);
        const float side = -math::sinf(theta);
        // Dividing by the larger part gives it the full 127 at any angle; it is never zero, as
        // sine and cosine cannot both vanish. The speed then drops within 48 units: 24 units
        // straight ahead gives 63.5, rounded to 64.
        const float m = std::max(std::fabs(fwd), std::fabs(side));
        const float scale = std::min(distance / 48.0f, 1.0f);
        cmd.forwardmove = scaled_axis(fwd / m * 127.0f * scale);
        cmd.rightmove = scaled_axis(side / m * 127.0f * scale);
        if (distance > 64.0f) cmd.buttons &= static_cast<std::uint8_t>(~FIGHT_AIM_DOWN);
        return;
    }
    cmd.forwardmove = 0;
    cmd.rightmove = 0;
    const bool hide = static_cast<std::int16_t>(view.self.clip_ammo) == 0 || view.self.busy >= 301;
    // cover_peeking still holds the previous tick's state here, so the draw happens once, on the
    // change from exposed to hiding.
    if (f.cover_peeking && c.hold_by_skill && hide) {
        const auto r = static_cast<std::uint32_t>(xorshift64_star(bot.rng));
        if ((r & 7) < hold_row(bot).peek_chance) {
            set_held_variant(bot, c.alternative);
            c.alternative = CoverVariant{};
            f.cover_peeking = false;
            return;
        }
    } else if (!f.cover_peeking && !hide && c.hold_by_skill) {
        const bool repeated_spot = same_spot(c.last_spot, spot) && c.last.kind == f.cover_kind;
        if (repeated_spot && c.alternative.kind != COVER_NO_VARIANT && c.alternative != held_variant(bot)) {
            set_held_variant(bot, c.alternative);
        }
        c.uses += 1;
        // Tested after the possible switch above, so a bot that just changed from standing to
        // crouching adds a use but no repeat.
        if (same_spot(c.last_spot, spot) && c.last.kind == f.cover_kind &&
            (f.cover_kind != COVER_CROUCHING || c.last.lean == c.lean)) {
            c.repeats += 1;
        }
        c.last_spot = spot;
        c.last = held_variant(bot);
    }
    f.cover_peeking = !hide;
    // The crouching variant stays down and leans only while exposed; the standing one crouches
    // only to hide.
    if (f.cover_kind == COVER_CROUCHING) {
        cmd.buttons2 |= FIGHT_CROUCH;
        cmd.upmove = -127;
        if (!hide && c.lean == -1) cmd.buttons2 |= COVER_LEAN_LEFT;
        if (!hide && c.lean == 1) cmd.buttons2 |= COVER_LEAN_RIGHT;
    } else if (hide) {
        cmd.buttons2 |= FIGHT_CROUCH;
        cmd.upmove = -127;
    }
}

void hold_cover(BotRecord& bot, const BotView& view, BotUsercmd& cmd, std::array<float, 2>& out) {
    BotFightState& f = bot.fight;
    if (f.cover_kind == FIGHT_COVER_NONE) return;
    const std::uint32_t count = f.cover_hold_count;
    if (count == 0 && bot.cover_state.hold_by_skill) {
        const CoverHoldRow& row = hold_row(bot);
        f.cover_hold_limit = row.base + static_cast<std::uint32_t>(xorshift64_star(bot.rng)) % row.span;
    }
    f.cover_hold_count = count + 1;
    // A limit of 60 gives 60 ticks in cover; the 61st call leaves, with the command and view
    // untouched.
    if (count + 1 > f.cover_hold_limit || !may_take_cover(bot, view)) {
        leave_cover(bot);
        return;
    }
    // The view comes first because use_cover needs the new yaw to turn the direction to the spot
    // into forward and side movement.
    out = turn_view_toward(view, angles_to_point(view, bot.cover_state.look_point), bot.skill.turn_step);
    use_cover(bot, view, out[1], cmd);
}

}  // namespace brov::bots
