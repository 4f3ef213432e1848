/*
 * Answers the shared voice relay from the running CoD4 level and hands queued voice on to the
 * engine's send step. Both slot methods look the level up again on each call and share its client
 * records, which `voice_facts` reads and `mark_talking` writes.
 */
#include "hosts/cod4/voice.h"

#include <string>

#include "engine/clients.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

std::optional<engine::VoiceInfo> Cod4VoiceGame::voice_facts(std::size_t slot) const {
    if (!host_.running_level) return std::nullopt;
    game::script::Level& level = *host_.running_level;
    const game::cod4::HostState& state = game::cod4::cod4_host_state(*level.state);
    // The range test comes first because the second test indexes the records. A record can exist
    // without a player, and then the slot has no facts either.
    if (slot >= state.client_records.size() || !state.client_records[slot].player) return std::nullopt;
    const game::cod4::ClientRecordCod4& record = state.client_records[slot];
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const auto number = static_cast<std::uint32_t>(slot);
    engine::VoiceInfo info;
    // A field that yields no text is passed on as an empty string, so it does not end the call.
    info.play_state = engine::voice_play_state(
        game::host::client_field_text(*level.state, scratch.ctx, number, "sessionstate").value_or(std::string()));
    info.team = engine::voice_team(
        game::host::client_field_text(*level.state, scratch.ctx, number, "sessionteam").value_or(std::string()));
    // The hearing rules read the record's perk bits as they are.
    info.perk_flags = static_cast<std::uint8_t>(record.perks);
    const game::cod4::PlayerStateCod4 ps = game::cod4::read_ps_slots_cod4(*record.player);
    info.origin = {ps.origin[0], ps.origin[1], ps.origin[2]};
    info.angles = {ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]};
    return info;
}

void Cod4VoiceGame::mark_talking(std::size_t slot) {
    if (!host_.running_level) return;
    game::level::LevelState& state = *host_.running_level->state;
    std::vector<game::cod4::ClientRecordCod4>& records = game::cod4::cod4_host_state(state).client_records;
    if (slot >= records.size()) return;
    records[slot].talking = true;
    // Taken from the level clock, on which the talking state later expires, so each new call
    // restarts that span.
    records[slot].talk_time = state.level_clock.time;
}

const CvarStore* Cod4VoiceGame::cvars() const { return &host_.cvars_in_use(); }

void send_queued_voice_cod4(Cod4Host& host, std::size_t slot) { engine::send_queued_voice(host, slot); }

}  // namespace brov::hosts::cod4
