/*
 * Runs the console's bot commands on top of the host's bot administration and its `BotManager`
 * state. `addbot_cod4` checks the request, trims it to the free slots and then either queues the
 * bots for automatic team choice or adds them at once to a named team; both ways raise
 * `manual_count`. `listbots_cod4` only reads, and falls back on the connection table when there is
 * no administration. `removebot_cod4` just forwards its arguments.
 */
#include "hosts/cod4/console_bots.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/text.h"
#include "bots/public_slots.h"
#include "engine/cvars.h"
#include "hosts/cod4/command_game.h"
#include "hosts/cod4/console_text.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

namespace {

constexpr std::string_view ADDBOT_USAGE_COD4 = "usage: addbot [allies|axis|auto] [count] [skill 0-3]\n";

// Any other value, the automatic choice included, reads as "-".
std::string_view team_word_cod4(std::uint8_t team) {
    if (team == bots::BOT_TEAM_ALLIES) return "allies";
    if (team == bots::BOT_TEAM_AXIS) return "axis";
    return "-";
}

// Counts a missing manager as no bots, so callers can pass `state()` on unchecked.
std::size_t bot_count_cod4(const bots::BotManager* state) { return state != nullptr ? state->records.size() : 0; }

// Without an administration: the connection table's slots in use, scored
// by the level, on no team.
std::vector<bots::BotRow> connection_rows_cod4(const Cod4Host& host) {
    std::optional<LevelCommandGameCod4> game;
    if (host.running_level) game.emplace(*host.running_level, host.server_time);
    std::vector<bots::BotRow> rows;
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use) continue;
        bots::BotRow row;
        row.slot = slot;
        row.score = client_score_cod4(game ? &*game : nullptr, slot);
        // Slot, score and bot flag are the only fields set; the others keep the row's defaults.
        row.bot = conn.bot;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

std::size_t count_public_free_slots_cod4(const Cod4Host& host) {
    const std::string private_clients = engine::cvar_string_or(host.cvars_in_use(), "sv_privateClients", "0");
    const std::size_t free = bots::free_public_slot_count(host.engine, private_clients);
    // Slots held by managed bots are added to the free ones: three free slots and two bots give
    // five.
    return free + bot_count_cod4(host.bot_admin ? host.bot_admin->state() : nullptr);
}

// None when the slot has no bot record. Otherwise the level is found by trying candidates until
// the administration accepts one, so it reflects how the bot is set now and not what was asked
// for. The lambda may use `admin` because a non-null state implies one.
std::optional<std::uint8_t> bot_skill_level_cod4(const Cod4Host& host, std::size_t slot) {
    const BotAdminCod4* admin = host.bot_admin.get();
    const bots::BotManager* state = admin != nullptr ? admin->state() : nullptr;
    if (state == nullptr || !state->records.contains(slot)) return std::nullopt;
    return bots::first_matching_skill([&](std::uint8_t level) { return admin->bot_skill_matches(slot, level); });
}

void addbot_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    const std::optional<bots::AddBotRequest> request =
        bots::parse_addbot_words(std::vector<std::string>(words.begin(), words.end()));
    // Syntax, running level and room are checked in this order, each with its own line, before any
    // state is created or changed.
    if (!request) {
        engine::push_console_output(capture, ADDBOT_USAGE_COD4);
        return;
    }
    if (!host.level_running()) {
        engine::push_console_output(capture, "addbot: no level is running\n");
        return;
    }
    // Asking for 10 bots with 4 slots available goes on with 4, and the replies below report the
    // trimmed number.
    const std::uint64_t wanted = std::min<std::uint64_t>(request->count, count_public_free_slots_cod4(host));
    if (wanted == 0) {
        engine::push_console_output(capture, "addbot: no free public slot\n");
        return;
    }
    BotAdminCod4* admin = host.bot_admin.get();
    if (admin == nullptr) return;
    // The manager is made on first need from the current cvars. It is tested again afterwards
    // because creating it may leave none.
    if (admin->state() == nullptr) admin->create_state(bots::read_bot_settings_cod4(host.cvars_in_use()));
    bots::BotManager* state = admin->state();
    if (state == nullptr) return;
    if (request->team == bots::BOT_TEAM_AUTO) {
        // One entry per wanted bot, so each queued addition finds its own skill.
        if (request->skill) state->pending_skills.insert(state->pending_skills.end(), wanted, *request->skill);
        // These bots don't exist yet, so they go on top of the larger of the two counts: with a
        // manual count of 1, three bots present and two wanted, the result is 5.
        state->manual_count = wanted + std::max<std::uint64_t>(state->manual_count, bot_count_cod4(state));
        state->pending_additions = true;
        engine::push_console_output(capture, fmt::format("adding {} bot(s)\n", wanted));
        return;
    }
    const bots::BotSettings settings = bots::read_bot_settings_cod4(host.cvars_in_use());
    std::uint64_t added = 0;
    while (added < wanted) {
        // Bots for a named team are added one by one, and the first failure ends the loop, so
        // `added` can stay below `wanted`.
        const std::optional<std::size_t> slot = admin->add_bot(host, request->team, settings, request->skill);
        if (!slot) break;
        // Fetched again after each addition, so the pin goes into the manager the administration
        // holds now.
        state = admin->state();
        state->pinned.insert(*slot);
        ++added;
    }
    // The new bots are already in the records here, so they count on both sides and the larger
    // wins: a manual count of 1, two added and five bots now present give 5, not 7.
    state->manual_count = std::max<std::uint64_t>(state->manual_count + added, bot_count_cod4(state));
    engine::push_console_output(capture,
                                fmt::format("added {} bot(s) to {}\n", added, team_word_cod4(request->team)));
}

void listbots_cod4(const Cod4Host& host, engine::ConsoleCapture& capture) {
    const BotAdminCod4* admin = host.bot_admin.get();
    const bots::BotManager* state = admin != nullptr ? admin->state() : nullptr;
    const std::vector<bots::BotRow> rows = admin != nullptr ? admin->list_bots(host) : connection_rows_cod4(host);
    std::string text = "num team    score pinned skill name\n";
    std::uint64_t bot_rows = 0;
    std::uint64_t humans = 0;
    for (const bots::BotRow& row : rows) {
        if (!row.bot) {
            // People count only when they are on one of the two teams, so spectators are left out,
            // and so is everyone in the fallback rows, which carry no team.
            if (row.team == bots::BOT_TEAM_ALLIES || row.team == bots::BOT_TEAM_AXIS) ++humans;
            continue;
        }
        ++bot_rows;
        const std::optional<std::uint8_t> skill = bot_skill_level_cod4(host, row.slot);
        std::string_view name;
        if (state != nullptr) {
            // A view into the record, valid because nothing here changes the manager. A bot
            // without a record prints an empty name.
            if (auto found = state->records.find(row.slot); found != state->records.end()) name = found->second.name;
        }
        // Appended in place, with no string per row for the skill or name.
        append_right_aligned_int_cod4(text, row.slot, 3);
        text += ' ';
        append_left_aligned_ascii_cod4(text, team_word_cod4(row.team), 7);
        text += ' ';
        append_right_aligned_int_cod4(text, row.score, 5);
        text += ' ';
        append_left_aligned_ascii_cod4(text, row.pinned ? "yes" : "no", 6);
        text += ' ';
        if (skill) {
            append_left_aligned_int_cod4(text, static_cast<unsigned>(*skill), 5);
        } else {
            append_left_aligned_ascii_cod4(text, "-", 5);
        }
        text += ' ';
        text += name;
        text += '\n';
    }
    const bots::BotSettings settings = bots::read_bot_settings_cod4(host.cvars_in_use());
    append_left_aligned_int_cod4(text, bot_rows, 0);
    text += " bot(s), ";
    append_left_aligned_int_cod4(text, humans, 0);
    text += " human player(s); manual ";
    // Without a manager the manual count reads as zero.
    append_left_aligned_int_cod4(text, state != nullptr ? state->manual_count : std::uint64_t{0}, 0);
    text += ", ";
    bots::append_bot_settings_summary(settings, text);
    text += '\n';
    engine::push_console_output(capture, text);
}

void removebot_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) {
    if (!host.bot_admin) return;
    if (words.size() < 2) {
        // No argument is passed on as `nullopt`, which the administration can tell apart from an
        // empty text.
        host.bot_admin->removebot(host, std::nullopt, capture);
        return;
    }
    // Joins everything after the command word, so a name with blanks arrives as one argument.
    const std::string text = join_command_args_rest(words, 1);
    host.bot_admin->removebot(host, text, capture);
}

}  // namespace brov::hosts::cod4
