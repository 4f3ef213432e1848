/*
 * Answers the command layer's questions from the running level and passes player actions on to the
 * shared game code. Plain reads go straight to the level's state, while field reads and chat
 * borrow a short-lived script context on the level's VM. Chat and vote answers are returned as a
 * queue for the caller to deliver; nothing here writes to a client's ring.
 */
#include "hosts/cod4/command_game.h"

#include <utility>

#include "base/text.h"
#include "game/cod4/client_move.h"
#include "game/cod4/death_builtins.h"
#include "game/cod4/host_state.h"
#include "game/cod4/kill_command.h"
#include "game/cod4/pmove_wire.h"
#include "game/commands/reply.h"
#include "game/commands/say.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "game/script/load.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::hosts::cod4 {

namespace {

using brov::game::cod4::ps_slot_cod4;

// Takes the replies by value so that their texts can be moved out. Order is kept, and the client
// number is narrowed to eight bits.
ServerCommandQueue replies_to_queue(std::vector<game::commands::CommandReply> replies) {
    ServerCommandQueue out;
    for (game::commands::CommandReply& reply : replies) {
        out.push_back(QueuedServerCommand{0, reply.kind == game::commands::ReplyTo::Client,
                                          static_cast<std::uint8_t>(reply.client), std::move(reply.text)});
    }
    return out;
}

// The text of the menu configstring `index` places within the menu range;
// empty outside it.
std::string menu_name_at(game::level::LevelState& state, std::int32_t index) {
    const brov::cod1::CsRange& range = state.configstring_layout().range(engine::ConfigStringKind::Menu);
    // Added in 64 bits, since the index comes from a client's answer and a huge one would overflow
    // a 32-bit sum.
    const std::int64_t at = std::int64_t{range.first} + index;
    const std::vector<std::string>& table = state.own.configstrings.table;
    // A negative index would land on configstrings before the menu range. `last` still belongs to
    // the range, and the table may be shorter than the layout, so both ends are checked.
    if (index < 0 || at > std::int64_t{range.last} || static_cast<std::size_t>(at) >= table.size()) return {};
    return table[static_cast<std::size_t>(at)];
}

}  // namespace

std::optional<std::string> LevelCommandGameCod4::read_entity_field(std::size_t slot, std::string_view name) const {
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    return game::host::client_field_text(*level_.state, scratch.ctx, static_cast<std::uint32_t>(slot), name);
}

// Counts the records, free ones included, so it bounds the slot numbers and is not the number of
// players.
std::size_t LevelCommandGameCod4::client_count() const { return level_.state->clients.records.size(); }

ClientGameStateView LevelCommandGameCod4::client_game_state(std::size_t slot) const {
    const game::host::ClientGameState* record = level_.state->client_record(static_cast<std::uint32_t>(slot));
    // A slot without a record gets the default view instead of a failure.
    if (record == nullptr) return {};
    return ClientGameStateView{!record->in_use(), record->ping_flag};
}

std::int32_t LevelCommandGameCod4::pm_type(std::size_t slot) const {
    const game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*level_.state);
    // The slot may lie past the records, and a record may not have a player state yet; both read
    // as 0.
    if (slot >= cod4.client_records.size() || !cod4.client_records[slot].player) return 0;
    return static_cast<std::int32_t>(cod4.client_records[slot].player->ps[ps_slot_cod4("pm_type")]);
}

std::array<std::int32_t, 2> LevelCommandGameCod4::team_scores() const { return level_.state->scores.teams; }

const engine::ConfigStrings& LevelCommandGameCod4::configstrings() const { return level_.state->own.configstrings; }

ServerCommandQueue LevelCommandGameCod4::say(std::size_t slot, std::string_view message, bool team_only) {
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    return game::commands::client_say_command(
        *level_.state, scratch.ctx, static_cast<std::uint32_t>(slot), false, 0,
        team_only ? game::commands::ChatMode::SayTeam : game::commands::ChatMode::Say, message);
}

ServerCommandQueue LevelCommandGameCod4::callvote(std::size_t slot, std::span<const std::string> words) {
    // The clock was fixed when this object was made, so an object kept over several frames would
    // pass an old time.
    return replies_to_queue(
        game::script::handle_callvote_command(level_, static_cast<std::uint32_t>(slot), words, vote_clock_));
}

std::optional<std::string> LevelCommandGameCod4::kill(std::size_t slot) {
    return game::cod4::game_client_command_cod4(level_, slot, game::cod4::combat_kill_services_cod4());
}

void LevelCommandGameCod4::client_command_to_script(std::size_t slot, const game::commands::MenuResponse& answer) {
    const auto number = static_cast<std::uint32_t>(slot);
    // An answer from a slot with no live entity is dropped before any text is looked up.
    if (!game::host::live_client_handle(*level_.state, number)) return;
    // The order is what the script's `waittill("menuresponse", menu, response)` receives: menu
    // first, then response.
    const std::string texts[] = {answer.menu_index ? menu_name_at(*level_.state, *answer.menu_index) : answer.menu_name,
                                 answer.response};
    // This must come before the notify: when it refuses the texts, the script hears nothing of the
    // answer.
    if (!game::script::client_text_command_event(level_, number, texts)) return;
    game::script::notify_client_event(level_, number, "menuresponse", texts);
}

void LevelCommandGameCod4::set_view_pos(std::size_t slot, const std::array<float, 3>& position,
                                        const std::array<float, 3>& angles) {
    game::cod4::client_command_step_cod4(level_, static_cast<std::uint32_t>(slot), position, angles);
}

}  // namespace brov::hosts::cod4
