#pragma once
// Dropping a CoD4 client: the game releases its player, every other client
// in the game is told who left and why, and the client itself gets a
// reliable "w" command (when it was active) or an out-of-band "disconnect"
// (when it was not). The record stays in state 0 until the timeout step
// frees it, so that the last command can still reach the client.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clients.h"
#include "engine/flush.h"

namespace brov::hosts::cod4 {

inline constexpr std::string_view COD4_TARGET = "brov_server::cod4";

// What the drop needs of the CoD4 game host.
struct DropHostCod4 {
    bool game_loaded = false;
    // `free_client_slot_cod4`.
    std::function<void(std::size_t slot)> free_client_slot;
    // The game-command flush, run before the notices go out.
    std::function<void()> flush_game_commands;
    // The names of the loaded zones' localized strings: none below two zones,
    // else the second zone's entries.
    std::function<std::optional<std::vector<std::string>>()> localized_names;
};

// A slot beyond the table is an internal error; a free record, or one
// already dropped, is left alone.
void drop_client_cod4(engine::ServerHost& host, engine::ClientTable& table, const DropHostCod4& game,
                      std::size_t slot, std::string_view reason);

// The main loop's containment: drops the record that sent `bytes` (matched
// by IP and qport) with `reason`; nothing below 6 bytes or without a match.
void drop_client_by_packet_cod4(engine::ServerHost& host, engine::ClientTable& table,
                                const DropHostCod4& game, const platform::SocketAddress& from,
                                std::span<const std::uint8_t> bytes, std::string_view reason);

}  // namespace brov::hosts::cod4
