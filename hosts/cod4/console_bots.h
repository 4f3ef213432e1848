#pragma once
// The CoD4 console's bot words: `addbot` parses its words and either adds
// bots to a named team at once or asks the bot upkeep for them, `listbots`
// shows the bot rows with the settings, and `removebot` (also `kickbot`)
// hands its text to the bot administration. The administration itself
// reaches the host through `BotAdminCod4`. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/console.h"
#include "bots/settings.h"
#include "engine/oob.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// The host's bot administration as the console reaches it. Without one
// (`Cod4Host::bot_admin` empty) addbot stops after its checks, removebot
// does nothing and listbots shows the connection table's bots without
// names, skills or pins.
class BotAdminCod4 {
  public:
    virtual ~BotAdminCod4() = default;
    // The administration state; none until `create_state` made it.
    virtual bots::BotManager* state() = 0;
    virtual const bots::BotManager* state() const = 0;
    // Makes the state from the bot settings.
    virtual void create_state(const bots::BotSettings& settings) = 0;
    // Adds one bot to `team` (0 allies, 1 axis) with the skill when given;
    // its slot, or none when the addition failed.
    virtual std::optional<std::size_t> add_bot(Cod4Host& host, std::uint8_t team, const bots::BotSettings& settings,
                                               std::optional<std::uint8_t> skill) = 0;
    // One row per slot in use, in slot order.
    virtual std::vector<bots::BotRow> list_bots(const Cod4Host& host) const = 0;
    // Removes bots by the text ("1" when none), printing its own replies.
    virtual void removebot(Cod4Host& host, std::optional<std::string_view> text, engine::ConsoleCapture& capture) = 0;
    // Whether the tuning of the bot in `slot` (which has a record) equals
    // the preset of `level` (0 to 3).
    virtual bool bot_skill_matches(std::size_t slot, std::uint8_t level) const = 0;
};

// The free slots from "sv_privateClients" (below 0 counts as 0) to the
// last, plus the bots of the administration state when it exists.
std::size_t count_public_free_slots_cod4(const Cod4Host& host);

// The first level 0 to 3 whose preset the bot's tuning equals; none
// without an administration state, a record for the slot or a match.
std::optional<std::uint8_t> bot_skill_level_cod4(const Cod4Host& host, std::size_t slot);

// `addbot` with the words after the command word.
void addbot_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture);

// `listbots`: the header, one line per bot row, the summary line.
void listbots_cod4(const Cod4Host& host, engine::ConsoleCapture& capture);

// `removebot` and `kickbot` with the whole line's words.
void removebot_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture);

}  // namespace brov::hosts::cod4
