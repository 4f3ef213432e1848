#pragma once
// What the CoD1/UO host does with the player record at the head of a client
// slot (`PlayerCod1`, game/cod1/player.h): the client entering the world and
// the summary of a slot by index; the record's own rules are in
// game/cod1/player_rules.h.
//
// Main thread only. An out-of-range slot index is an internal error; a free
// slot is ignored by every operation here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cod1/net/usercmd.h"
#include "game/cod1/player.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/pmove.h"
#include "game/cod1/pmove_core.h"
#include "hosts/cod1/game_rules.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// A connected client enters the world: the slot becomes active, its next
// snapshot is due now, it gets a fresh spectator record (at the level
// world's spawn point without a level, else at the origin for the connect
// callback to place), its command times, the log line "client {} {} begin
// (spectator)" and, with a level, a begin event. A free slot is left alone;
// a slot index past the table is an internal error.
void client_enter_world_cod1(ServerStateCod1& server, std::size_t slot,
                             const std::optional<brov::cod1::UserCmdCod1>& cmd);

// The summary of a slot: a free slot gives only `linked` 2; a slot without
// a player gives all zero.
PlayerSummaryCod1 player_summary_cod1(const ServerStateCod1& server, std::size_t slot);

// Newline, carriage return and backslash as "\n", "\r" and "\\"; every
// other byte below 0x20, and 0x7F, as "\x" and two lower-case hex digits.
std::string client_log_escape(std::string_view text);

}  // namespace brov::hosts::cod1
