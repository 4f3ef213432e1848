/*
 * Turns one shared bot command into CoD2 commands and picks a bot's answer to a weapon menu. The
 * command is copied into a draft that passes through a fixed order of steps: grenade, lob, mantle
 * jump, forced stance, use request, held breath. Where two steps set the same field the later one
 * wins, so the order is part of the behaviour. What must last from tick to tick is kept per slot
 * in the host state.
 */
#include "bots/cod2/adapter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bots/aim_motor.h"
#include "bots/button_table.h"
#include "bots/cod2/usercmd_run.h"
#include "game/cod2/pmove.h"
#include "game/cod2/records.h"
#include "world/entity_numbers.h"

namespace brov::bots::cod2 {
namespace {

using brov::cod2::Cod2UserCmd;

constexpr std::int32_t ADAPTER_NO_GROUND_ENTITY = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
constexpr std::int32_t ADAPTER_PM_FLAG_MOVEMENT = 0x20;
constexpr std::int32_t ADAPTER_PM_FLAG_HOLDING_BREATH = 0x4000;
constexpr std::int32_t ADAPTER_MANTLE_AVAILABLE = 0x8;
constexpr std::int32_t ADAPTER_HOLD_BREATH_LIMIT_MS = 3000;
constexpr float ADAPTER_LOB_AIMED_DEGREES = 2.0f;
// Indexed by the number of 50 ms ticks in the level time, modulo 4: level times 1000, 1050, 1100
// and 1150 give 5, 4, 3 and 6.
constexpr std::array<std::int32_t, 4> ADAPTER_AIRBORNE_COMMAND_COUNTS{5, 4, 3, 6};

// The command being built: the shared usercmd's parts in CoD2 form.
struct AdapterDraft {
    std::uint32_t buttons = 0;
    std::uint8_t weapon = 0;
    std::uint8_t offhand = 0;
    std::array<std::int32_t, 3> angles{};
    std::int8_t forward = 0;
    std::int8_t right = 0;
};

// Turns the bot's view toward `target` (pitch, yaw) by at most the turn
// step on each axis, re-expresses the move axes for the new yaw and writes
// the command angles. Returns the new view.
std::array<float, 2> turn_draft_toward(AdapterDraft& draft, const BotUsercmd& cmd, const BotView& inputs,
                                       float step, const std::array<float, 2>& target) {
    const math::Vec3& view = inputs.self.view_angles;
    std::array<float, 2> turned{};
    for (std::size_t axis = 0; axis < 2; ++axis) {
        // The clamp needs a step of zero or more. From view 0 a target of 40 with step 15 moves to
        // 15, while a target closer than the step is reached at once.
        const float difference = std::clamp(wrap_angle(target[axis] - view[axis]), -step, step);
        turned[axis] = view[axis] + difference;
    }
    // Command angles are relative to the delta angles, so the sum is the yaw the brain planned its
    // move for. It is taken in 64 bits because two 32-bit values could overflow; 16384 units make
    // 90 degrees.
    const std::int64_t planned_units = std::int64_t{cmd.angles[1]} + inputs.self.delta_angles[1];
    const float planned_yaw = static_cast<float>(planned_units) * 360.0f / 65536.0f;
    const std::array<std::int8_t, 2> axes =
        rotate_move_axes(draft.forward, draft.right, planned_yaw, turned[1]);
    draft.forward = axes[0];
    draft.right = axes[1];
    draft.angles = usercmd_angles(turned[0], turned[1], inputs);
    return turned;
}

bool within_aim(const std::array<float, 2>& view, const std::array<float, 2>& target) {
    return std::fabs(wrap_angle(view[0] - target[0])) < ADAPTER_LOB_AIMED_DEGREES &&
           std::fabs(wrap_angle(view[1] - target[1])) < ADAPTER_LOB_AIMED_DEGREES;
}

// The grenade from the offhand slot: the throw button is held while the
// brain selects its grenade and let go (the throw) once it has asked to
// fire and stops asking.
void grenade_throw(AdapterDraft& draft, Cod2AdapterMemory& memory, std::uint64_t slot, const BotUsercmd& cmd,
                   const BotView& inputs, const Cod2AdapterClient& client) {
    const auto mark = memory.throw_marks.find(slot);
    const bool was_marked = mark != memory.throw_marks.end() && mark->second;
    // The mark goes before the early return, so a tick with another weapon or no grenade forgets a
    // throw in progress; the end of the function stores it anew.
    if (mark != memory.throw_marks.end()) memory.throw_marks.erase(mark);
    if (cmd.weapon != inputs.self.frag_weapon || !inputs.has_grenade) return;
    const bool fire = (cmd.buttons & FIGHT_FIRE) != 0;
    draft.buttons &= ~(COD2_BUTTON_FIRE | COD2_BUTTON_AIM);
    // Until a tick asks to fire, the button is held whatever the command says. From then on it
    // follows fire, and the mark stays set after the release so that the next idle tick does not
    // start a new hold.
    bool marked = fire;
    if (was_marked) {
        if (fire) draft.buttons |= COD2_BUTTON_THROW;
        marked = true;
    } else {
        draft.buttons |= COD2_BUTTON_THROW;
    }
    draft.weapon = static_cast<std::uint8_t>(client.weapon);
    draft.offhand = inputs.self.frag_weapon;
    memory.throw_marks[slot] = marked;
}

// The grenade lob the lob hook set for this bot: turn toward its angles
// holding the lob, release once aimed in the offhand state, give it up
// after its ticks.
void lob_aim(AdapterDraft& draft, Cod2HookTables& hooks, std::uint64_t slot, const BotUsercmd& cmd,
             const BotView& inputs, const Cod2AdapterClient& client, float step,
             const Cod2LookOverride& lob) {
    const std::array<float, 2> turned = turn_draft_toward(draft, cmd, inputs, step, lob.lob.angles);
    const bool aimed = within_aim(turned, lob.lob.angles);
    draft.buttons &= ~(COD2_BUTTON_FIRE | COD2_BUTTON_AIM | COD2_BUTTON_THROW);
    draft.offhand = lob.lob.weapon;
    // The count comes from the override's copy, not the table. A stored 59 becomes 60 and is still
    // held; 60 becomes 61 and is dropped.
    const std::int32_t counter = lob.lob.counter + 1;
    // Letting go means leaving the hold button out, so this branch sets no button. Being aimed in
    // another weapon state is not enough and keeps the lob waiting.
    if (client.weapon_state == COD2_WEAPON_STATE_OFFHAND && aimed) {
        hooks.lobs.erase(slot);
        ++hooks.adapter.lob_count;
    } else if (counter <= COD2_LOB_TICKS) {
        draft.buttons |= COD2_BUTTON_LOB_HOLD;
        Cod2LobEntry& entry = hooks.lobs[slot];
        entry = lob.lob;
        entry.counter = counter;
    } else {
        hooks.lobs.erase(slot);
    }
}

// The newest of the game's forced stand and crouch events the client raised
// since the last look (at most the last four of its ring); the memory
// takes the client's sequence. A client first looked at has raised none.
std::optional<std::int32_t> newest_stance_event(std::unordered_map<std::uint64_t, std::int32_t>& seen,
                                                std::uint64_t slot, const Cod2AdapterClient& client) {
    const std::int32_t sequence = client.event_sequence;
    const auto [entry, inserted] = seen.try_emplace(slot, sequence);
    // Read before the entry is overwritten below. On a first look it equals the sequence, which
    // leaves the loop nothing to scan.
    const std::int64_t previous = inserted ? sequence : entry->second;
    entry->second = sequence;
    // Older events have been overwritten in the ring. With 10 seen and the sequence now 17, the
    // loop reads events 16 down to 13; a sequence that went backwards reads none.
    const std::int64_t oldest = std::max<std::int64_t>(previous, std::int64_t{sequence} - 4);
    for (std::int64_t i = std::int64_t{sequence} - 1; i >= oldest; --i) {
        const std::int32_t event = client.events[static_cast<std::size_t>(i & 3)];
        if (event == game::cod2::EV_STANCE_FORCE_STAND || event == game::cod2::EV_STANCE_FORCE_CROUCH)
            return event;
    }
    return std::nullopt;
}

void forced_stance(AdapterDraft& draft, Cod2AdapterMemory& memory, std::uint64_t slot,
                   const Cod2AdapterClient& client, const Cod2StandClear& stand_clear) {
    // Taken before the move type is looked at, so events raised during another move type count as
    // seen and are not applied after it ends.
    const std::optional<std::int32_t> event = newest_stance_event(memory.stance_sequences, slot, client);
    if (client.move_type != 0) {
        memory.forced_crouch.erase(slot);
        return;
    }
    if (event == game::cod2::EV_STANCE_FORCE_STAND) memory.forced_crouch.erase(slot);
    if (event == game::cod2::EV_STANCE_FORCE_CROUCH) memory.forced_crouch.insert(slot);
    if (!memory.forced_crouch.contains(slot)) return;
    // In the air, or with no test given, the crouch stays until a stand event or another move
    // type. The ground check comes first, which spares the test for an airborne bot.
    if (client.ground_entity != ADAPTER_NO_GROUND_ENTITY && stand_clear && stand_clear(client.origin)) {
        memory.forced_crouch.erase(slot);
        return;
    }
    draft.buttons = (draft.buttons & ~COD2_BUTTON_PRONE) | COD2_BUTTON_CROUCH;
}

// The turret angle in command units: degrees to 16-bit units less the
// delta angle, kept to 16 bits.
std::int32_t turret_angle_units(float degrees, std::int32_t delta) {
    // Unsigned subtraction wraps instead of overflowing, and the mask brings the result into 0 to
    // 65535: -16384 units with a delta of 200 give 48952.
    const auto units = static_cast<std::uint32_t>(game::cod2::angle_to_short_cod2(degrees));
    return static_cast<std::int32_t>((units - static_cast<std::uint32_t>(delta)) & 0xFFFFu);
}

void use_request(AdapterDraft& draft, const BotUsercmd& cmd, const BotView& inputs,
                 const Cod2AdapterClient& client, float step, const Cod2UseRequest& request) {
    if (request.mode == 0) {
        draft.buttons =
            request.turret_press ? draft.buttons | COD2_BUTTON_USE : draft.buttons & ~COD2_BUTTON_USE;
    } else if (request.mode == 1) {
        draft.angles[0] = turret_angle_units(request.turret_angles[0], client.delta_angles[0]);
        draft.angles[1] = turret_angle_units(request.turret_angles[1], client.delta_angles[1]);
        draft.forward = 0;
        draft.right = 0;
        draft.buttons =
            (request.turret_press ? COD2_BUTTON_FIRE : 0u) + COD2_BUTTON_USE * (request.leave ? 1u : 0u);
    }
    if (request.kind == 1) (void)turn_draft_toward(draft, cmd, inputs, step, request.angles);
    if (request.kind == 0 || request.kind == 1) {
        if (request.weapon_flag) draft.weapon = request.weapon;
        draft.buttons &= ~(COD2_BUTTON_FIRE | COD2_BUTTON_AIM);
        if (request.use) draft.buttons |= COD2_BUTTON_USE;
    }
}

void hold_breath(AdapterDraft& draft, const BotView& inputs, const Cod2AdapterClient& client) {
    // Looks at the draft's aim button rather than the command's, because earlier steps may have
    // cleared it. The negated comparison also turns away a NaN.
    if (!client.weapon_holds_breath || !(client.ads_frac >= 1.0f) || (draft.buttons & COD2_BUTTON_AIM) == 0 ||
        !inputs.sight.seen) {
        return;
    }
    const bool holding = (client.pm_flags & ADAPTER_PM_FLAG_HOLDING_BREATH) != 0;
    // A spent breath has to recover all the way: held up to 2999 ms, released at 3000, then not
    // pressed again until the time is back at 0.
    if ((holding && client.breath_time < ADAPTER_HOLD_BREATH_LIMIT_MS) ||
        (!holding && client.breath_time == 0)) {
        draft.buttons |= COD2_BUTTON_HOLD_BREATH;
    }
}

std::int32_t command_count(std::int32_t level_time, const BotView& inputs, const Cod2AdapterClient& client) {
    if ((client.pm_flags & ADAPTER_PM_FLAG_MOVEMENT) == 0 || inputs.self.on_ground) return 1;
    const std::int32_t step = (level_time / 50) % 4;
    return ADAPTER_AIRBORNE_COMMAND_COUNTS[static_cast<std::size_t>(step < 0 ? step + 4 : step)];
}

}  // namespace

std::optional<std::vector<Cod2UserCmd>> bot_adapter_cod2(Cod2BotHostState& state, std::uint64_t slot,
                                                         const BotRecord* record,
                                                         const Cod2AdapterClient* client,
                                                         const BotUsercmd& cmd, const BotView& inputs,
                                                         const Cod2StandClear& stand_clear) {
    if (record == nullptr || client == nullptr) return std::nullopt;
    Cod2HookTables& hooks = state.hooks;
    Cod2AdapterMemory& memory = hooks.adapter;
    // Both are taken out and reset here, ahead of the steps, so neither can act on a second bot or
    // a later tick.
    const Cod2LookOverride lob = std::exchange(hooks.look_override, Cod2LookOverride{});
    const Cod2UseRequest request = std::exchange(hooks.use_request, Cod2UseRequest{});
    const float step = record->skill.turn_step;

    AdapterDraft draft;
    draft.buttons = masked_field_union(cmd, COD2_BUTTON_TABLE);
    draft.weapon = cmd.weapon;
    draft.angles = cmd.angles;
    draft.forward = cmd.forwardmove;
    draft.right = cmd.rightmove;

    grenade_throw(draft, memory, slot, cmd, inputs, *client);
    if (lob.active && lob.bot == slot) lob_aim(draft, hooks, slot, cmd, inputs, *client, step, lob);
    const auto edge = state.route_edge_flags.find(slot);
    if (edge != state.route_edge_flags.end() && edge->second) {
        // The brain's own jump is ignored here; the mantle bit alone decides, even when no jump
        // was asked for.
        draft.buttons &= ~COD2_BUTTON_JUMP;
        if ((client->mantle_flags & ADAPTER_MANTLE_AVAILABLE) != 0) draft.buttons |= COD2_BUTTON_JUMP;
    }
    forced_stance(draft, memory, slot, *client, stand_clear);
    if (request.kind != COD2_NO_USE_REQUEST && request.bot == slot)
        use_request(draft, cmd, inputs, *client, step, request);
    hold_breath(draft, inputs, *client);
    const math::Vec3& view = inputs.self.view_angles;
    memory.view_memory[slot] = {view[0], view[1], view[2]};

    Cod2UserCmd out;
    out.buttons = draft.buttons;
    out.angles = draft.angles;
    out.weapon = draft.weapon;
    out.second_index = draft.offhand;
    out.forward_move = draft.forward;
    out.right_move = draft.right;
    const std::int32_t count = command_count(hooks.level_time, inputs, *client);
    std::vector<Cod2UserCmd> commands;
    commands.reserve(static_cast<std::size_t>(count));
    usercmd_run(hooks.level_time, count, 1, count, out, commands);
    return commands;
}

std::optional<std::string> answer_cod2_menu(std::string_view suffix, std::span<const std::string> taken,
                                            const WeaponAllowed& allowed, std::uint64_t seed) {
    const auto lists = match_menu_name(cod2_weapon_table(), suffix);
    if (!lists) return std::nullopt;
    std::vector<std::string> weapons = build_menu_responses(*lists, allowed);
    // Past this point the list has an entry, which the minimum and the modulo below both rely on.
    if (weapons.empty()) return std::nullopt;
    if (!taken.empty()) {
        std::vector<std::size_t> counts;
        counts.reserve(weapons.size());
        for (const std::string& weapon : weapons)
            counts.push_back(static_cast<std::size_t>(std::count(taken.begin(), taken.end(), weapon)));
        // A weapon listed twice gets the same count both times, so both entries stay or both go.
        // Taking m1garand_mp once leaves thompson_mp and bar_mp from a list of the three.
        const std::size_t fewest = *std::min_element(counts.begin(), counts.end());
        std::vector<std::string> least_taken;
        for (std::size_t i = 0; i < weapons.size(); ++i) {
            if (counts[i] == fewest) least_taken.push_back(std::move(weapons[i]));
        }
        weapons = std::move(least_taken);
    }
    // The unsigned product wraps at 64 bits and its top 31 bits are kept. Seed 0 gives hash 0 and
    // so the first weapon.
    const std::uint64_t hash = (seed * 0x9E3779B97F4A7C15ULL) >> 33;
    return weapons[static_cast<std::size_t>(hash % weapons.size())];
}

}  // namespace brov::bots::cod2
