/*
 * Connects the adapter and usercmd functions, which take their state as separate arguments, to the
 * bot host state that owns it. The menu, noise and attacker methods pick the needed maps and lists
 * out of the state, pass them by reference so that changes last until the next call, and hand over
 * the level as an adapter game where one is needed. The neutral adapter has the same methods but
 * leaves state and output untouched.
 */
#include "bots/cod4/brain_adapter.h"

#include "bots/cod4/adapter.h"

namespace brov::bots::cod4 {

std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(BotWorld& world, std::uint64_t slot,
                                                                            const BotUsercmd& fight,
                                                                            const BotView& inputs) {
    BotHostStateCod4* state = world.bot_state();
    if (state == nullptr) return std::nullopt;
    return assemble_usercmds_cod4(state->game, slot, fight, inputs);
}

void Cod4BrainAdapter::bot_adapter_cod4(BotHostStateCod4& state, std::uint64_t slot,
                                        std::span<const std::string> menus, std::uint32_t server_id,
                                        std::vector<BotCommand>& commands) {
    Cod4BotHostState& part = state.game;
    // Looked up with find, since indexing would add an empty entry for a slot that has none. A
    // missing entry is passed on as null, which the callee accepts for both.
    const auto pending = part.pending_server_commands.find(slot);
    const auto record = state.admin.records.find(slot);
    // The cod4:: is needed here and in the methods below: inside the class the plain name finds
    // the member and hides the free function.
    cod4::bot_adapter_cod4(part.pending_weapon_switch, part.bot_classes,
                           record == state.admin.records.end() ? nullptr : &record->second, slot,
                           pending == part.pending_server_commands.end() ? nullptr : &pending->second, menus,
                           server_id, commands);
}

std::vector<NoiseEvent> Cod4BrainAdapter::gather_noises_cod4(BotHostStateCod4& state, game::script::Level& level) {
    Cod4BotHostState& part = state.game;
    return cod4::gather_noises_cod4(part.fire_event_seen, part.seen_blast_ids, part.remembered_projectiles,
                                    part.client_views, adapter_game_cod4(level));
}

void Cod4BrainAdapter::note_attacker_cod4(BotHostStateCod4& state, game::script::Level& level, std::uint64_t slot) {
    Cod4BotHostState& part = state.game;
    // Stays unset when the slot has no damage memory; a new damage event then yields a note
    // without an attacker.
    std::optional<RememberedHit> hit;
    if (const auto memory = part.damage_memory.find(slot); memory != part.damage_memory.end())
        hit = RememberedHit{memory->second.attacker, memory->second.time};
    // There is one note for all slots, so each call overwrites the last and it has to be read
    // before the next slot is handled.
    part.attacker_note = cod4::note_attacker_cod4(part.attacker_trackers, part.client_views,
                                                  adapter_game_cod4(level), hit, part.bot_clock, slot);
}

std::optional<std::vector<brov::cod4::Cod4UserCmd>> Cod4BrainAdapter::build_bot_usercmds_cod4(
    BotWorld& world, std::uint64_t slot, const BotUsercmd& fight, const BotView& inputs) {
    return cod4::build_bot_usercmds_cod4(world, slot, fight, inputs);
}

// None: no brain answers the menus.
void NeutralBotAdapterCod4::bot_adapter_cod4(BotHostStateCod4&, std::uint64_t, std::span<const std::string>,
                                             std::uint32_t, std::vector<BotCommand>&) {}

// None: no brain hears.
std::vector<NoiseEvent> NeutralBotAdapterCod4::gather_noises_cod4(BotHostStateCod4&, game::script::Level&) {
    return {};
}

// None: no brain keeps an attacker.
void NeutralBotAdapterCod4::note_attacker_cod4(BotHostStateCod4&, game::script::Level&, std::uint64_t) {}

// None: no brain turns a fight into usercmds.
std::optional<std::vector<brov::cod4::Cod4UserCmd>> NeutralBotAdapterCod4::build_bot_usercmds_cod4(
    BotWorld&, std::uint64_t, const BotUsercmd&, const BotView&) {
    return std::nullopt;
}

}  // namespace brov::bots::cod4
