/*
 * Turns one bot's fight command into the commands its client runs in a tick.
 * assemble_usercmds_cod4 builds a single command in layers, where a later layer may overwrite an
 * earlier one: fight buttons and axes, throw or weapon choice, pending weapon order, route climb,
 * crouch hold, offhand default and last the use override. What must last between ticks sits in
 * Cod4BotHostState, so a second call in the same tick would count an unowned order down twice. The
 * finished command is then copied over the times of the tick.
 */
#include "bots/cod4/usercmds.h"

#include "bots/cod4/adapter.h"
#include "bots/cod4/usercmd_run.h"

namespace brov::bots::cod4 {

namespace {

constexpr std::int32_t PM_FLAG_MANTLING = 0x4;
constexpr std::uint32_t MANTLE_OFFERED = 0x8;
// With this action the override leaves the frag hold, the buttons and the angles as they stand.
constexpr std::uint8_t NO_OFFHAND_ACTION = 2;
// Ownership is a bit in 32-bit words, so an index below this stays within words 0 to 3.
constexpr std::uint32_t FIRST_UNOWNED_WEAPON = 128;

std::int8_t full_axis(std::int8_t move) {
    if (move > 0) return 127;
    if (move < 0) return -127;
    return 0;
}

// Goes through unsigned so that negative angles wrap modulo 65536: -1 becomes 0xFFFF.
std::uint16_t low_angle(std::int32_t angle) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(angle));
}

bool owns_weapon(const ClientView& view, std::uint32_t weapon) {
    return ((static_cast<std::uint32_t>(view.weapons[weapon / 32]) >> (weapon % 32)) & 1u) != 0;
}

// The list entry of a 1-based slot; 0 outside the list.
std::uint32_t listed_weapon(const std::vector<std::uint32_t>* list, std::uint32_t slot) {
    if (list == nullptr || slot < 1 || slot > list->size()) return 0;
    return (*list)[slot - 1];
}

// Counts the order down and says whether the bot may still take the weapon:
// an order goes once the weapon is in hand or its ticks run out, and only
// ticks without the weapon owned count.
bool follow_weapon_order(Cod4BotHostState& part, std::uint64_t slot, const ClientView& view, bool& owned) {
    const auto found = part.pending_weapon_switch.find(slot);
    owned = false;
    if (found == part.pending_weapon_switch.end()) return false;
    WeaponSwitchOrder& order = found->second;
    const std::uint8_t n = order.ticks;
    const bool in_hand = static_cast<std::uint32_t>(view.weapon) == order.weapon;
    // The range test must come first, as it keeps owns_weapon from indexing past the fourth word.
    owned = order.weapon < FIRST_UNOWNED_WEAPON && owns_weapon(view, order.weapon);
    // An owned order lives down to a count of 1 and goes at 0; an unowned one goes at 1, so a
    // count of 20 lasts 20 calls, the last of which erases it.
    const std::uint8_t floor = owned ? 0 : 1;
    const bool spent = order.weapon < FIRST_UNOWNED_WEAPON ? n <= floor : n < 2;
    if (in_hand || spent) {
        part.pending_weapon_switch.erase(found);
        return false;
    }
    if (!owned) order.ticks = static_cast<std::uint8_t>(n - 1);
    return true;
}

void apply_route_climb(Cod4BotHostState& part, std::uint64_t slot, const ClientView& view,
                       brov::cod4::Cod4UserCmd& cmd) {
    const auto note = part.route_edge_notes.find(slot);
    if (note == part.route_edge_notes.end()) {
        part.route_edge_done.erase(slot);
        return;
    }
    // While a note exists the fight's own jump is dropped, so the bot jumps for an offered mantle
    // alone.
    cmd.buttons &= ~COD4_BUTTON_JUMP;
    // Records the note as climbed once the mantle runs, which stops a second jump for the same
    // note afterwards.
    if ((view.pm_flags & PM_FLAG_MANTLING) != 0) {
        part.route_edge_done[slot] = note->second;
        return;
    }
    const auto done = part.route_edge_done.find(slot);
    if (done != part.route_edge_done.end() && done->second == note->second) return;
    if ((view.mantleState.flags & MANTLE_OFFERED) != 0) cmd.buttons |= COD4_BUTTON_JUMP;
}

void apply_use_command(Cod4BotHostState& part, std::uint64_t slot, const ClientView& view,
                       brov::cod4::Cod4UserCmd& cmd) {
    const UseCommandCod4 use = part.use_command;
    // Cleared before the slot is compared, so a command naming another bot is used up too.
    part.use_command.mode = UseModeCod4::NoCommand;
    if (use.mode == UseModeCod4::NoCommand || use.slot != slot) return;
    if (use.mode == UseModeCod4::Walk) {
        cmd.buttons &= ~COD4_BUTTON_USE;
        if (use.a == 1) cmd.buttons |= COD4_BUTTON_USE;
    } else if (use.mode == UseModeCod4::Turret) {
        // Replaces the whole button word, with `a` as the low bits and `b` as use: 1 and 1 give
        // 0x9.
        cmd.buttons = std::uint32_t{use.a} + 8u * std::uint32_t{use.b};
        cmd.forward_move = 0;
        cmd.right_move = 0;
        cmd.angles[0] = brov::cod4::usercmd_angle_cod4(use.aim[0], view.delta_angles[0]);
        cmd.angles[1] = brov::cod4::usercmd_angle_cod4(use.aim[1], view.delta_angles[1]);
    }
    if (use.offhand_action == NO_OFFHAND_ACTION) return;
    part.frag_hold.erase(slot);
    // The three bits are cleared first, so adding works like OR: action 1 sets frag and action 0
    // leaves it released. These angles also replace a turret aim set above.
    cmd.buttons = (cmd.buttons & ~(COD4_BUTTON_ATTACK | COD4_BUTTON_FRAG | COD4_BUTTON_SMOKE)) +
                  std::uint32_t{use.offhand_action} * COD4_BUTTON_FRAG;
    cmd.angles[0] = brov::cod4::usercmd_angle_cod4(use.offhand[0], view.delta_angles[0]);
    cmd.angles[1] = brov::cod4::usercmd_angle_cod4(use.offhand[1], view.delta_angles[1]);
}

std::int32_t usercmd_count(const Cod4BotHostState& part, const BotView& inputs) {
    if (!inputs.self.flag_b10 || inputs.self.on_ground) return 1;
    const std::int32_t phase = (part.bot_clock / 50) % 4;
    // The remainder of a negative clock is negative in C++: -50 gives phase -1, moved to 3, for
    // six commands.
    return USERCMD_COUNTS[static_cast<std::size_t>(phase < 0 ? phase + 4 : phase)];
}

}  // namespace

std::vector<brov::cod4::Cod4UserCmd> usercmd_times_cod4(const brov::cod4::Cod4UserCmd& cmd,
                                                        std::int32_t bot_clock, std::int32_t count) {
    std::vector<brov::cod4::Cod4UserCmd> out;
    // Running k from 1 to `count` puts the last copy at the end of the tick, `bot_clock` + 50.
    usercmd_run(bot_clock, count, 1, count, cmd, out);
    return out;
}

std::optional<std::vector<brov::cod4::Cod4UserCmd>> assemble_usercmds_cod4(Cod4BotHostState& part,
                                                                           std::uint64_t slot,
                                                                           const BotUsercmd& fight,
                                                                           const BotView& inputs) {
    const ClientView* view = client_view_of(part.client_views, slot);
    // Returns before any state is touched, so holds, orders and the use command wait for a later
    // call.
    if (view == nullptr) return std::nullopt;
    const auto listed = part.weapon_lists.find(slot);
    const std::vector<std::uint32_t>* list = listed == part.weapon_lists.end() ? nullptr : &listed->second;

    std::optional<bool> held_before;
    // Erased on each call and written back by a throw alone, so any other tick ends the hold.
    if (const auto hold = part.frag_hold.find(slot); hold != part.frag_hold.end()) {
        held_before = hold->second;
        part.frag_hold.erase(hold);
    }
    const bool in_play = inputs.self.alive_playing && !inputs.self.dead;
    const bool throwing = in_play && inputs.has_grenade && fight.weapon == inputs.self.frag_weapon;

    brov::cod4::Cod4UserCmd cmd;
    cmd.buttons = masked_field_union(fight, COD4_BUTTON_TABLE);
    cmd.angles = {low_angle(fight.angles[0]), low_angle(fight.angles[1]), low_angle(fight.angles[2])};
    cmd.forward_move = full_axis(fight.forwardmove);
    cmd.right_move = full_axis(fight.rightmove);

    const bool fire = (fight.buttons & FIGHT_FIRE) != 0;
    if (throwing) {
        cmd.buttons &= ~(COD4_BUTTON_ATTACK | COD4_BUTTON_ADS);
        // Frag is pressed until a tick has asked for fire; from then on it follows fire, so
        // letting fire go releases the grenade. The stored hold turns true with that first fire
        // and stays true while the throw lasts.
        const bool press = held_before.value_or(false) ? fire : true;
        const bool hold = held_before.value_or(false) ? true : fire;
        if (press) cmd.buttons |= COD4_BUTTON_FRAG;
        cmd.field5 = static_cast<std::uint8_t>(view->weapon);
        cmd.field6 = static_cast<std::uint8_t>(listed_weapon(list, inputs.self.frag_weapon));
        part.frag_hold[slot] = hold;
    } else {
        const std::uint32_t chosen = listed_weapon(list, fight.weapon);
        cmd.field5 =
            static_cast<std::uint8_t>(chosen != 0 ? chosen : static_cast<std::uint32_t>(view->weapon));
    }

    bool order_owned = false;
    // follow_weapon_order stands first in the condition so that the order is still counted during
    // a throw, although the throw keeps its own weapon field.
    if (follow_weapon_order(part, slot, *view, order_owned) && order_owned && !throwing)
        cmd.field5 = static_cast<std::uint8_t>(part.pending_weapon_switch.at(slot).weapon);

    apply_route_climb(part, slot, *view, cmd);
    if (part.crouch_hold.contains(slot))
        cmd.buttons = (cmd.buttons & ~COD4_BUTTON_PRONE) | COD4_BUTTON_CROUCH;
    // Still 0 when no throw chose a grenade or the list had no entry for it.
    if (cmd.field6 == 0) cmd.field6 = static_cast<std::uint8_t>(view->offHandIndex);
    apply_use_command(part, slot, *view, cmd);
    return usercmd_times_cod4(cmd, part.bot_clock, usercmd_count(part, inputs));
}

}  // namespace brov::bots::cod4
