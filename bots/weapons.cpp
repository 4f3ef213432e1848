#include "bots/weapons.h"

#include <variant>

#include "bots/objective.h"
#include "bots/objective_actions.h"

namespace brov::bots {

namespace {

bool weapon_held(const BotView& view, std::uint8_t weapon) {
    return weapon < 64 && ((view.objective_act.held_mask >> weapon) & 1) != 0;
}

float weapons_dist_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

bool pick_up_blocked(const BotRecord& bot, const BotView& view) {
    const ObjectiveActionInputs& in = view.objective_act;
    if (bot.objective_books.action_ticks > 0 || in.action_running) return true;
    if (bot.plan_flag_a && objective_gives_reason(bot, view)) return true;
    if (const auto* carrier = std::get_if<CarrierRecordForm>(&in.record); carrier && carrier->active != 0) {
        return true;
    }
    const ActionObjective o = action_objective(choose_objective_goal(bot, view));
    if (o.kind < 2) return false;
    const std::optional<math::Vec3> reference = objective_reference_point(o);
    if (bot.held_point && reference && weapons_dist_sq(*bot.held_point, *reference) < 1024.0f) return false;
    if (o.kind == 4) return true;
    if (o.kind == 5 || o.kind == 6) return objective_reached(view, o);
    return false;
}

bool carry_weapon_switch(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    std::optional<std::uint8_t>& pending = bot.fight.pending_weapon_switch;
    WeaponHandling& w = bot.weapons;
    if (!pending) {
        w.switch_for.reset();
        return false;
    }
    if (w.switch_for != pending) {
        w.switch_for = pending;
        w.switch_ticks = 0;
    }
    const std::uint8_t wanted = *pending;
    if (wanted >= 64 || view.self.select_weapon == wanted || !weapon_held(view, wanted) ||
        w.switch_ticks >= SWITCH_GIVE_UP_TICKS) {
        pending.reset();
        w.switch_for.reset();
        return false;
    }
    cmd.weapon = wanted;
    w.switch_ticks += 1;
    return true;
}

bool reload_wanted(const BotRecord& bot, const BotView& view, bool switch_sent) {
    const nav::BotSelfView& self = view.self;
    if (switch_sent || self.busy != 0 || !weapon_held(view, self.select_weapon)) return false;
    const auto clip = static_cast<std::int16_t>(self.clip_ammo);
    const bool enemy_recent = view.sight.seen || bot.weapons.enemy_unseen_ticks < 20;
    if (enemy_recent || clip <= 0) return clip == 0;
    if (clip * 2 >= static_cast<std::int32_t>(self.clip_size)) return false;
    if (view.objective_act.special_weapon && self.select_weapon == *view.objective_act.special_weapon) return false;
    return !(self.has_frag && self.select_weapon == self.frag_weapon);
}

void handle_weapons_and_pickups(BotUsercmd& cmd, BotRecord& bot, const BotView& view) {
    const bool sent = carry_weapon_switch(bot, view, cmd);
    if (reload_wanted(bot, view, sent)) cmd.buttons |= WEAPON_RELOAD;
}

}  // namespace brov::bots
