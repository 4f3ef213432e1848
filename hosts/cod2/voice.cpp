/*
 * Builds the records on which a talker's listeners are judged, and passes talk marks and queued
 * voice on to the game and the engine. The range query and the single-slot query share one lookup,
 * which needs a running game, a slot in range, a connection in use and session fields.
 */
#include "hosts/cod2/voice.h"

#include "engine/clients.h"
#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

namespace {

// The slot's record when it has a game player and a connection.
std::optional<engine::VoiceInfo> listener_record(const Cod2Host& host, std::size_t talker, std::size_t slot) {
    if (!host.game_state || slot >= host.engine.clients.size()) return std::nullopt;
    const engine::ClientConn& conn = host.engine.clients[slot];
    if (!conn.in_use) return std::nullopt;
    const std::optional<SessionFieldsCod2> fields = host.game_state->session_fields(slot);
    if (!fields) return std::nullopt;
    engine::VoiceInfo info;
    info.play_state = engine::voice_play_state(fields->sessionstate);
    info.team = engine::voice_team(fields->sessionteam);
    // The bound is tested first, so a talker at or past VOICE_MUTE_SLOTS never indexes the mute
    // array and counts as not muted.
    info.muted = talker < engine::VOICE_MUTE_SLOTS && conn.voice.muted[talker];
    info.cl_voice = engine::voice_flag(conn.voice.cl_voice);
    return info;
}

}  // namespace

std::vector<engine::VoiceInfo> cod2_voice_listener_states(const Cod2Host& host, std::size_t talker,
                                                          std::size_t first, std::size_t end) {
    std::vector<engine::VoiceInfo> records;
    engine::VoiceInfo previous;
    previous.cl_voice = engine::VoiceFlag::Off;
    for (std::size_t slot = first; slot < end; ++slot) {
        engine::VoiceInfo record;
        if (std::optional<engine::VoiceInfo> own = listener_record(host, talker, slot)) {
            record = *own;
        } else {
            record = previous;
            record.cl_voice = engine::VoiceFlag::NoClient;
        }
        records.push_back(record);
        // Filled-in records are carried on too: with slot 2 on axis and slots 3 and 4 empty, both
        // come out as axis with NoClient.
        previous = record;
    }
    return records;
}

std::optional<engine::VoiceInfo> Cod2VoiceGame::voice_facts(std::size_t slot) const {
    // The relay fills the mute flag and the voice flag itself.
    return listener_record(host_, 0, slot);
}

void Cod2VoiceGame::mark_talking(std::size_t slot) {
    // Without a running game the mark is dropped.
    if (host_.game_state) host_.game_state->mark_talking(slot);
}

void cod2_relay_queued_voice(Cod2Host& host, std::size_t slot) { engine::send_queued_voice(host, slot); }

}  // namespace brov::hosts::cod2
