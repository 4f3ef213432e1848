#pragma once
// The CoD2 game's own client commands: the developer cheats (god, demigod,
// notarget, noclip, ufo, give, take, setviewpos), the position and entity
// queries (where, entitycount, printentities) and the spectator follow
// cycle (follownext, followprev). A command answers with server commands
// for the sending client and with log lines, which the host queues and
// writes; refusals are replies, never errors. Amounts typed by the client
// are added and subtracted in 64 bits and saturated to 32 bits before any
// store. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/cod2/game_view.h"

namespace brov::game::cod2 {

// The separator between a localisation key and its argument.
inline constexpr char LOCALIZED_ARG_SEPARATOR = '\x15';

struct ClientCommandOutput {
    struct Command {
        // The client the text goes to; every command here goes to the sender.
        std::uint64_t client = 0;
        std::string text;
    };
    std::vector<Command> commands;
    // Written one by one at info level under `brov_server::cod2`.
    std::vector<std::string> log_lines;
};

// One reply: e "text" to `client`.
ClientCommandOutput reply_to_client(std::uint64_t client, std::string_view text);

// The command `words[0]` (ASCII case ignored) of client `client`; a client
// number past the level's client records is an internal error.
ClientCommandOutput cod2_client_game_command(const Cod2GameView& game, std::uint64_t client,
                                             std::span<const std::string> words);

// None when a cheat may run: `sv_cheats` not 0 and the client alive;
// otherwise the refusal.
std::optional<ClientCommandOutput> cheat_gate_cod2(const Cod2GameView& game, std::uint64_t client);

// (amount, name) of give and take: the name is the words from the second
// on joined by single spaces, the amount the lenient integer of the words
// from the third on (0 when there are none).
std::pair<std::int32_t, std::string> parse_give_args(std::span<const std::string> words);

ClientCommandOutput set_view_pos_cod2(const Cod2GameView& game, std::uint64_t client,
                                      std::span<const std::string> words);

// Takes `amount` rounds of weapon `weapon` from the stock, then from the
// clip; nothing for a weapon without a definition.
void take_weapon_ammo(const Cod2GameView& game, std::uint64_t client, std::uint32_t weapon, std::int32_t amount);

// Gives weapon `weapon` when it has a definition of a class a player may
// hold and the client does not own it yet.
void cod2_give_weapon(const Cod2GameView& game, std::uint64_t client, std::uint32_t weapon);

// One line per entity number of [first, end): "{:4}: '{}', origin: ..." with
// the classname and origin (empty and 0 0 0 for a free slot).
std::vector<std::string> entity_list_lines(const Cod2GameView& game, std::uint32_t first, std::uint32_t end);

// The entity slots in use up to the highest used number, as a count.
std::uint32_t level_entity_count(const level::LevelState& state);

// A 64-bit value brought into the signed 32-bit range.
std::int32_t saturate_i32(std::int64_t value);

// 32-bit truncation toward zero of a float: NaN 0, beyond the range the
// nearest limit.
std::int32_t truncate_f32_saturated(float value);

}  // namespace brov::game::cod2
