#pragma once
// The CoD2 game state as the host sees it: the level's own cvars,
// configstrings and queues, the frame counter the host carries across
// levels, and the game operations the host's steps call (the frame, the
// scripted test clients, the client records, the client commands that
// belong to the game). The game rules fill the operations; the defaults
// here do nothing, which is what the host runs with until they exist, and
// what tests derive recorders from. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_commands.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/flush.h"
#include "engine/game_log.h"
#include "game/commands/menu_response.h"

namespace brov::hosts::cod2 {

// The configstring table length of CoD2.
inline constexpr std::size_t CONFIGSTRINGS_COD2 = 2048;

// A point and a view: the intermission view of a map, where a new client
// waits before the game gives it a player.
struct ViewPoint {
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
};

// A scripted test client the game queued: the slot it asks for, the tag
// its address carries and its name; an empty name ends the queue.
struct QueuedTestClient {
    std::uint64_t slot = 0;
    std::uint16_t tag = 0;
    std::string name;
};

// What a game command of the game's own table gives back: lines to log at
// info level and server commands to queue.
struct GameCommandReply {
    std::vector<std::string> log_lines;
    ServerCommandQueue commands;
};

class Cod2Rules {
  public:
    virtual ~Cod2Rules() = default;

    CvarStore cvars;
    engine::ConfigStrings configstrings{CONFIGSTRINGS_COD2};
    ServerCommandQueue queued_commands;
    std::vector<std::string> queued_console;
    std::vector<engine::PendingLogLine> queued_log_lines;
    // Counts the game's frames; the host carries it over level loads.
    std::uint32_t frame_counter = 0;
    std::int32_t frame_time = 0;
    std::vector<QueuedTestClient> queued_test_clients;

    // The queues the host's command flush drains.
    engine::GameOutbox outbox() {
        return engine::GameOutbox{&configstrings, &queued_commands, &queued_console, &queued_log_lines, nullptr};
    }

    // One game frame at `server_time`.
    virtual void cod2_run_frame(std::int32_t /*server_time*/) {}
    // Lets the scripts queue test clients in `queued_test_clients`.
    virtual void cod2_run_test_clients() {}
    // The game's client record of `slot` takes the name of a connecting
    // client.
    virtual void set_client_name(std::size_t /*slot*/, std::string_view /*name*/) {}
    // Sets the game's client record of `slot` up from scratch at `at`.
    virtual void cod2_init_client_record(std::size_t /*slot*/, const ViewPoint& /*at*/) {}
    // Takes the client of `slot` out of the game.
    virtual void cod2_client_disconnect(std::size_t /*slot*/) {}
    virtual void cod2_kill_client(std::size_t /*slot*/) {}
    // The `pm_type` of the client's player, none without one.
    virtual std::optional<std::int32_t> pm_type(std::size_t /*slot*/) const { return std::nullopt; }
    // Chat of `slot`; `message` is the rebuilt text, never empty.
    virtual ServerCommandQueue say(std::size_t /*slot*/, bool /*team_only*/, std::string_view /*message*/) {
        return {};
    }
    // The scoreboard command text for `slot`.
    virtual std::string scoreboard(std::size_t /*slot*/) { return {}; }
    // "callvote" and "vote".
    virtual ServerCommandQueue callvote(std::size_t /*slot*/, std::span<const std::string> /*words*/,
                                        std::int32_t /*server_time*/) {
        return {};
    }
    // Hands a menu answer of the client to the level script.
    virtual void client_command_to_script(std::size_t /*slot*/, const game::commands::MenuResponse& /*answer*/) {}
    // Any other command: the game's own command table.
    virtual GameCommandReply cod2_client_game_command(std::size_t /*slot*/, std::span<const std::string> /*words*/) {
        return {};
    }
};

}  // namespace brov::hosts::cod2
