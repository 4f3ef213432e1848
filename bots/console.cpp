/*
 * Turns the words of the console's bot commands into requests, carries out the removal of bots and
 * writes the settings line. A removal first picks slots from the listed rows, then forgets what
 * the manager keeps for them and drops them through the console, and last reports the names. The
 * manager is shared with the upkeep, which acts on the lowered manual count and the pending flag
 * later.
 */
#include "bots/console.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/text.h"
#include "bots/upkeep.h"

namespace brov::bots {

std::optional<std::uint64_t> parse_count(std::string_view text) { return parse_u64_digits(text, true); }

namespace {

// `cleaned_target` must already have been through clean_text_63; only the bot's own name is
// cleaned here.
bool name_matches(std::string_view bot_name, std::string_view cleaned_target) {
    const std::string cleaned = clean_text_63(bot_name);
    if (equal_folded(cleaned, cleaned_target)) return true;
    constexpr std::string_view PREFIX = "[BOT] ";
    // The length test comes first, so both substr calls stay in range: "[BOT] Max" has 9
    // characters, 6 for the prefix and 3 for "max".
    return cleaned.size() == PREFIX.size() + cleaned_target.size() && equal_folded(cleaned.substr(0, PREFIX.size()), PREFIX) &&
           equal_folded(std::string_view(cleaned).substr(PREFIX.size()), cleaned_target);
}

}  // namespace

std::optional<std::uint8_t> parse_bot_team(std::string_view word) {
    if (equal_folded(word, "allies")) return BOT_TEAM_ALLIES;
    if (equal_folded(word, "axis")) return BOT_TEAM_AXIS;
    if (equal_folded(word, "auto") || equal_folded(word, "autoassign")) return BOT_TEAM_AUTO;
    return std::nullopt;
}

std::optional<AddBotRequest> parse_addbot_words(const std::vector<std::string>& words) {
    AddBotRequest request;
    // The words may come in any order and a later one replaces an earlier one of its kind: "+4 2"
    // asks for 2 bots.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::optional<std::uint8_t> team = parse_bot_team(words[i])) {
            request.team = *team;
        } else if (equal_folded(words[i], "skill")) {
            if (i + 1 >= words.size()) return std::nullopt;
            // The index moves past the number here, so that the loop does not read it again as the
            // bot count.
            const std::optional<std::uint64_t> skill = parse_count(words[++i]);
            // The range is checked before the cap: 7 becomes 3, while 256 refuses the whole
            // command.
            if (!skill || *skill > 255) return std::nullopt;
            request.skill = static_cast<std::uint8_t>(std::min<std::uint64_t>(*skill, 3));
        } else if (std::optional<std::uint64_t> count = parse_count(words[i])) {
            request.count = *count;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

void remove_bots(BotConsole& console, std::optional<std::string_view> target_text) {
    const std::string target(target_text ? trim_white_space(*target_text) : std::string_view("1"));
    BotManager& manager = console.manager();
    const std::vector<BotRow> bots = bots_in_removal_order(console.bot_rows());
    // A slot without a record gives an empty name instead of adding one to the map, as operator[]
    // would.
    auto name_of = [&](std::uint64_t slot) {
        auto found = manager.records.find(slot);
        return found == manager.records.end() ? std::string() : found->second.name;
    };
    std::vector<std::uint64_t> selected;
    if (equal_folded(target, "all")) {
        // Counts are tried before names, so a target of digits alone is never looked up as a name.
        for (const BotRow& row : bots) selected.push_back(row.slot);
    } else if (std::optional<std::uint64_t> count = parse_count(target)) {
        // A count above the number of bots takes them all; 0 selects none and still goes on to the
        // steps below.
        for (std::size_t i = 0; i < bots.size() && i < *count; ++i) selected.push_back(bots[i].slot);
    } else {
        const std::string cleaned = clean_text_63(target);
        for (const BotRow& row : bots) {
            if (name_matches(name_of(row.slot), cleaned)) {
                selected.push_back(row.slot);
                // Only one bot goes per name: the first match in removal order.
                break;
            }
        }
        if (selected.empty()) {
            console.output(fmt::format("removebot: no bot named {}\n", target));
            return;
        }
    }
    // The names are copied before the drops, because drop_bot purges the records they come from.
    std::vector<std::string> names;
    for (std::uint64_t slot : selected) names.push_back(name_of(slot));
    for (std::uint64_t slot : selected) {
        // Pins, explicit levels and team texts are keyed by slot, so entries left here would apply
        // to the next bot in that slot.
        manager.pinned.erase(slot);
        manager.explicit_skills.erase(slot);
        manager.team_memory.erase(slot);
        console.drop_bot(slot);
    }
    // The count is unsigned and stops at 0: with 2 asked for and 5 removed, a plain subtraction
    // would wrap to a huge number.
    manager.manual_count = manager.manual_count > selected.size() ? manager.manual_count - selected.size() : 0;
    manager.pending_additions = true;
    for (const std::string& name : names) console.output(fmt::format("removed {}\n", name));
    const BotSettings settings = console.settings();
    if (settings.minplayers > 0) {
        console.output(fmt::format("{} {} tops the bots back up; set it to 0 to keep them out\n", "br_bot_minplayers",
                                   settings.minplayers));
    }
}

void append_bot_settings_summary(const BotSettings& settings, std::string& text) {
    // Appended piece by piece: listbots may run at every level of a config
    // chain, and parsing a format of ten fields was most of its cost.
    const auto field = [&text](std::string_view name, std::int32_t value) {
        // The longest value, -2147483648, takes 11 characters; to_chars writes no terminator, so
        // the length comes from its end pointer.
        char digits[16];
        const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text += name;
        text += ' ';
        text.append(digits, static_cast<std::size_t>(end - digits));
    };
    field("br_bot_minplayers", settings.minplayers);
    text += ", ";
    field("br_bot_autobalance", settings.autobalance ? 1 : 0);
    text += ", ";
    field("br_bot_shoot", settings.shoot ? 1 : 0);
    text += ", ";
    field("br_bot_skill", settings.skill);
    text += ", ";
    field("br_bot_retreat", settings.retreat ? 1 : 0);
}

std::string bot_settings_summary(const BotSettings& settings) {
    std::string text;
    append_bot_settings_summary(settings, text);
    return text;
}

}  // namespace brov::bots
