#pragma once
// The session teams of the players, and whether each one's session state
// is "playing", as the end of a frame reads them. The end-of-frame passes
// (the look-at, the use hints, the identify) ask for the same players'
// teams over and over, and nothing they run writes a "sessionteam" or
// "sessionstate" cell, so the frame reads each slot's once and hands the
// lists down. A slot a list leaves out, or marks unread, is read afresh,
// as a caller without the lists reads every one.

#include <cstdint>
#include <span>

#include "game/host/client_fields.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod2 {

struct Cod2FrameTeams {
    // The mark of a slot whose team the list does not hold.
    static constexpr std::uint8_t UNREAD = 0xFF;

    // By slot: the team `host::read_client_session_team` gives, or UNREAD.
    std::span<const std::uint8_t> teams;
    // By slot: 1 where the "sessionstate" text is "playing", 0 where it is
    // another or none, or UNREAD.
    std::span<const std::uint8_t> playing;

    // Whether the list holds the session state of `client`.
    bool holds_playing(std::uint64_t client) const {
        return client < playing.size() && playing[client] != UNREAD;
    }

    // Whether the list holds the team of `client`.
    bool holds(std::uint64_t client) const { return client < teams.size() && teams[client] != UNREAD; }

    // The team of `client`, from the list when it holds it.
    std::uint8_t of(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint64_t client) const {
        if (holds(client)) return teams[client];
        return host::read_client_session_team(state, ctx, static_cast<std::uint32_t>(client));
    }
};

}  // namespace brov::game::cod2
