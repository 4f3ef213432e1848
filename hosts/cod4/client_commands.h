#pragma once
// The game commands of a CoD4 client (chat, the scoreboard, votes, "kill",
// menu answers, "setviewpos") after the host split the reliable client
// command into words, the scoreboard reply of "score", and the score column
// of status replies.
//
// The host reaches the loaded game only through `Cod4CommandGame`, which
// the CoD4 level fills; without a game nothing runs. Every server command a
// handler produces is delivered through the client's reliable ring (an
// overflow drops that client), and the game's queues are flushed after each
// command. A command that fails its checks gets no reply. Main thread only.
// Log target "brov_server::cod4".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_commands.h"
#include "engine/clients.h"
#include "engine/configstrings.h"
#include "engine/flush.h"
#include "engine/records.h"
#include "game/commands/menu_response.h"

namespace brov::hosts::cod4 {

inline constexpr std::string_view COD4_COMMAND_TARGET = "brov_server::cod4";
// The `pm_type` under which only "score", "say" and "say_team" run.
inline constexpr std::int32_t PM_TYPE_COMMANDS_IGNORED = 5;

// The client facts of the scoreboard: a free record (state word 2) is left
// out; a flagged one shows ping -1 and sorts last.
struct ClientGameStateView {
    bool free = true;
    bool flagged = false;
};

// What the CoD4 client commands ask of the loaded game.
class Cod4CommandGame {
public:
    virtual ~Cod4CommandGame() = default;
    // The text of the script field `name` of the client entity `slot`, or
    // none when the entity or the field is absent.
    virtual std::optional<std::string> read_entity_field(std::size_t slot, std::string_view name) const = 0;
    // The game's client count.
    virtual std::size_t client_count() const = 0;
    virtual ClientGameStateView client_game_state(std::size_t slot) const = 0;
    // The client's player-state `pm_type`.
    virtual std::int32_t pm_type(std::size_t slot) const = 0;
    // The axis and allies scores `setteamscore` keeps.
    virtual std::array<std::int32_t, 2> team_scores() const = 0;
    // The game's configstring table (the status icons' range).
    virtual const engine::ConfigStrings& configstrings() const = 0;
    // Chat of `slot` (the message with leading white space removed): the
    // argument record of the text and the say handler's commands, in order.
    virtual ServerCommandQueue say(std::size_t slot, std::string_view message, bool team_only) = 0;
    // "callvote" and "vote".
    virtual ServerCommandQueue callvote(std::size_t slot, std::span<const std::string> words) = 0;
    // "kill": a text to send back to the client, or none.
    virtual std::optional<std::string> kill(std::size_t slot) = 0;
    // "mr": a menu answer of the running level, handed to the level script.
    virtual void client_command_to_script(std::size_t slot, const game::commands::MenuResponse& answer) = 0;
    // "setviewpos": moves the player.
    virtual void set_view_pos(std::size_t slot, const std::array<float, 3>& position,
                              const std::array<float, 3>& angles) = 0;
};

// For every slot: in use, and the ping of its connection record.
struct PingEntry {
    bool in_use = false;
    std::int32_t ping = 0;
};
std::vector<PingEntry> ping_list(const engine::ServerHost& host);

// One scoreboard row.
struct ScoreRow {
    std::uint32_t slot = 0;
    std::int64_t score = 0;
    std::int64_t deaths = 0;
    std::int64_t kills = 0;
    std::int64_t assists = 0;
    std::int32_t ping = 0;
    bool flagged = false;
    bool spectator = false;
    std::uint32_t status_icon = 0;
};

// The 1-based position of `name` within the status icons' range of the
// layout in `table`; 0 for an empty name, one not found, or no layout.
std::uint32_t status_icon_position(const engine::ConfigStrings& table,
                                   const engine::ConfigStringLayout* layout, std::string_view name);

// "b {rows} {axis} {allies} {limit}" and one " slot score ping deaths icon
// kills assists" per listed client: in use, below the game's client count,
// not free; ordered by (flagged, spectator, -score, deaths, slot). The limit
// is "scr_{g_gametype}_scorelimit", or "scr_{g_gametype}_roundlimit" when
// that is 0; a missing cvar counts 0.
std::string scoreboard_cod4(const engine::ServerHost& host, const Cod4CommandGame& game,
                            std::span<const PingEntry> pings);

// The score of status replies: the client's "score" field read strictly as
// a signed 32-bit number; 0 without a game, without the field or when it
// does not read.
std::int32_t client_score_cod4(const Cod4CommandGame* game, std::size_t slot);

// Where the command's server commands go and the queues its flush drains.
struct Cod4CommandOutput {
    engine::ClientTable& table;
    engine::SentConfigstrings& sent;
    engine::GameOutbox outbox;
};

// Runs one game command of `slot`: `words` as split by the host,
// `argument_text` the command line after the first word. An "mr" whose
// server id is not the running one hands nothing to the game.
void client_command_cod4(engine::ServerHost& host, Cod4CommandOutput out, Cod4CommandGame* game,
                         std::size_t slot, std::span<const std::string> words,
                         std::string_view argument_text);

}  // namespace brov::hosts::cod4
