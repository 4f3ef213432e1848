/*
 * Joins the CoD4 bots' tick to the functions of bots/cod4: each method picks the tables one
 * function needs out of the bot host state and passes them on. The adapter has no members, so
 * whatever must last from tick to tick, such as weapon-switch orders or attacker trackers, lives
 * in that state. Noises and attacker notes are given the client views, which therefore have to be
 * refreshed first.
 */
#include "hosts/cod4/bots/usercmds.h"

#include "bots/cod4/adapter.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(Cod4Host& host,
                                                                            std::uint64_t slot,
                                                                            const bots::BotUsercmd& fight,
                                                                            const bots::BotView& inputs) {
    BotHostStateCod4* state = bot_host_state_cod4(host);
    if (state == nullptr) return std::nullopt;
    return bots::cod4::assemble_usercmds_cod4(state->game, slot, fight, inputs);
}

void Cod4BrainAdapter::bot_adapter_cod4(BotHostStateCod4& state, std::uint64_t slot,
                                        std::span<const std::string> menus, std::uint32_t server_id,
                                        std::vector<bots::BotCommand>& commands) {
    Cod4BotHostState& part = state.game;
    const auto pending = part.pending_server_commands.find(slot);
    const auto record = state.admin.records.find(slot);
    // A bot without a record or queued server commands is still answered, with null in that place.
    // Both pointers lead into the maps' own entries.
    bots::cod4::bot_adapter_cod4(part.pending_weapon_switch, part.bot_classes,
                                 record == state.admin.records.end() ? nullptr : &record->second, slot,
                                 pending == part.pending_server_commands.end() ? nullptr : &pending->second,
                                 menus, server_id, commands);
}

std::vector<bots::NoiseEvent> Cod4BrainAdapter::gather_noises_cod4(BotHostStateCod4& state,
                                                                   game::script::Level& level) {
    Cod4BotHostState& part = state.game;
    return bots::cod4::gather_noises_cod4(part.fire_event_seen, part.seen_blast_ids,
                                          part.remembered_projectiles, part.client_views,
                                          bots::cod4::adapter_game_cod4(level));
}

void Cod4BrainAdapter::note_attacker_cod4(BotHostStateCod4& state, game::script::Level& level,
                                          std::uint64_t slot) {
    Cod4BotHostState& part = state.game;
    // Stays empty when no hit is remembered for the slot; the note is made all the same.
    std::optional<bots::cod4::RememberedHit> hit;
    if (const auto memory = part.damage_memory.find(slot); memory != part.damage_memory.end())
        hit = bots::cod4::RememberedHit{memory->second.attacker, memory->second.time};
    // There is one note for the whole state, replaced at each call, so it describes the bot noted
    // last.
    part.attacker_note =
        bots::cod4::note_attacker_cod4(part.attacker_trackers, part.client_views,
                                       bots::cod4::adapter_game_cod4(level), hit, part.bot_clock, slot);
}

std::optional<std::vector<brov::cod4::Cod4UserCmd>> Cod4BrainAdapter::build_bot_usercmds_cod4(
    Cod4Host& host, std::uint64_t slot, const bots::BotUsercmd& fight, const bots::BotView& inputs) {
    // The qualified name is needed: unqualified, the call would find this member first and recurse
    // without end.
    return hosts::cod4::build_bot_usercmds_cod4(host, slot, fight, inputs);
}

}  // namespace brov::hosts::cod4
