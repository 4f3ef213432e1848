#pragma once
// The running CoD4 level as the client commands reach it: the script fields
// of client entities, the game's client records, the player states' `pm_type`,
// the team scores and the level's configstrings; chat through the shared say
// command, votes through the script host's vote road, menu answers as the
// "menuresponse" notify on the player, and "setviewpos" as the level's
// teleport step. Made for one command (or one status reply) at a time over
// the level that runs then; it owns nothing. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hosts/cod4/client_commands.h"

namespace brov::game::script {
struct Level;
}

namespace brov::hosts::cod4 {

class LevelCommandGameCod4 final : public Cod4CommandGame {
public:
    // `vote_clock` is the time the engine's vote road is given (the server
    // time).
    LevelCommandGameCod4(brov::game::script::Level& level, std::int32_t vote_clock)
        : level_(level), vote_clock_(vote_clock) {}

    std::optional<std::string> read_entity_field(std::size_t slot, std::string_view name) const override;
    std::size_t client_count() const override;
    ClientGameStateView client_game_state(std::size_t slot) const override;
    // 0 for a slot without a player state.
    std::int32_t pm_type(std::size_t slot) const override;
    std::array<std::int32_t, 2> team_scores() const override;
    const engine::ConfigStrings& configstrings() const override;
    ServerCommandQueue say(std::size_t slot, std::string_view message, bool team_only) override;
    ServerCommandQueue callvote(std::size_t slot, std::span<const std::string> words) override;
    // The game's answer to "kill" is not joined to the level yet: none.
    std::optional<std::string> kill(std::size_t slot) override;
    // A menu named by index takes the text of that menu configstring (empty
    // outside the menu range); both texts pass the client's string budget.
    void client_command_to_script(std::size_t slot, const game::commands::MenuResponse& answer) override;
    void set_view_pos(std::size_t slot, const std::array<float, 3>& position,
                      const std::array<float, 3>& angles) override;

private:
    brov::game::script::Level& level_;
    std::int32_t vote_clock_;
};

}  // namespace brov::hosts::cod4
