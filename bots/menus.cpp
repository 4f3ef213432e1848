/*
 * Turns the server commands a bot receives into menu replies in two stages. `split_menu_commands`
 * closes server-info screens at once and puts the menu's name in front of the other opens it can
 * name; `join_bot_menus` then walks those items in order and replies to the opens. A name item
 * sets `life_text`, and the next "t N" is answered from it, so a name has to come before its open.
 * `answer_menu` picks the reply, going through the nation tables for a weapon menu. What was
 * answered, the last weapon and the random state all live in the `BotRecord`.
 */
#include "bots/menus.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/text.h"
#include "bots/queries.h"

namespace brov::bots {

namespace {

// Entry order is part of the behaviour: a draw is an index into the allowed entries in this order,
// so moving a line changes which weapon a given random state yields. The same holds for the other
// lists.
constexpr std::array<WeaponChoice, 5> COD1_AMERICAN = {{{"m1carbine_mp", "scr_allow_m1carbine"},
                                                        {"m1garand_mp", "scr_allow_m1garand"},
                                                        {"thompson_mp", "scr_allow_thompson"},
                                                        {"bar_mp", "scr_allow_bar"},
                                                        {"springfield_mp", "scr_allow_springfield"}}};
constexpr std::array<WeaponChoice, 4> COD1_BRITISH = {{{"enfield_mp", "scr_allow_enfield"},
                                                       {"sten_mp", "scr_allow_sten"},
                                                       {"bren_mp", "scr_allow_bren"},
                                                       {"springfield_mp", "scr_allow_springfield"}}};
// The cvar cannot be derived from the response, as "mosin_nagant_mp" goes with "scr_allow_nagant",
// so both are spelled out for each weapon.
constexpr std::array<WeaponChoice, 3> COD1_RUSSIAN = {{{"mosin_nagant_mp", "scr_allow_nagant"},
                                                       {"ppsh_mp", "scr_allow_ppsh"},
                                                       {"mosin_nagant_sniper_mp", "scr_allow_nagantsniper"}}};
constexpr std::array<WeaponChoice, 4> COD1_GERMAN = {{{"kar98k_mp", "scr_allow_kar98k"},
                                                      {"mp40_mp", "scr_allow_mp40"},
                                                      {"mp44_mp", "scr_allow_mp44"},
                                                      {"kar98k_sniper_mp", "scr_allow_kar98ksniper"}}};
constexpr std::array<WeaponChoice, 6> UO_AMERICAN = {{{"m1carbine_mp", "scr_allow_m1carbine"},
                                                      {"m1garand_mp", "scr_allow_m1garand"},
                                                      {"thompson_mp", "scr_allow_thompson"},
                                                      {"bar_mp", "scr_allow_bar"},
                                                      {"springfield_mp", "scr_allow_springfield"},
                                                      {"mg30cal_mp", "scr_allow_mg30cal"}}};
constexpr std::array<WeaponChoice, 5> UO_BRITISH = {{{"enfield_mp", "scr_allow_enfield"},
                                                     {"sten_mp", "scr_allow_sten"},
                                                     {"bren_mp", "scr_allow_bren"},
                                                     {"springfield_mp", "scr_allow_springfield"},
                                                     {"mg30cal_mp", "scr_allow_mg30cal"}}};
constexpr std::array<WeaponChoice, 5> UO_RUSSIAN = {{{"mosin_nagant_mp", "scr_allow_nagant"},
                                                     {"ppsh_mp", "scr_allow_ppsh"},
                                                     {"svt40_mp", "scr_allow_svt40"},
                                                     {"mosin_nagant_sniper_mp", "scr_allow_nagantsniper"},
                                                     {"dp28_mp", "scr_allow_dp28"}}};
constexpr std::array<WeaponChoice, 6> UO_GERMAN = {{{"kar98k_mp", "scr_allow_kar98k"},
                                                    {"gewehr43_mp", "scr_allow_gewehr43"},
                                                    {"mp40_mp", "scr_allow_mp40"},
                                                    {"mp44_mp", "scr_allow_mp44"},
                                                    {"kar98k_sniper_mp", "scr_allow_kar98ksniper"},
                                                    {"mg34_mp", "scr_allow_mg34"}}};

// The nation words are matched against the menu name after "weapon_". No word here begins another,
// so at most one row can open a two-nation name.
const std::array<NationWeapons, 4> COD1_TABLE = {{{"american", COD1_AMERICAN},
                                                  {"british", COD1_BRITISH},
                                                  {"russian", COD1_RUSSIAN},
                                                  {"german", COD1_GERMAN}}};
const std::array<NationWeapons, 4> UO_TABLE = {
    {{"american", UO_AMERICAN}, {"british", UO_BRITISH}, {"russian", UO_RUSSIAN}, {"german", UO_GERMAN}}};

constexpr std::array<WeaponChoice, 7> COD2_AMERICAN = {{{"m1carbine_mp", "scr_allow_m1carbine"},
                                                       {"m1garand_mp", "scr_allow_m1garand"},
                                                       {"thompson_mp", "scr_allow_thompson"},
                                                       {"bar_mp", "scr_allow_bar"},
                                                       {"springfield_mp", "scr_allow_springfield"},
                                                       {"greasegun_mp", "scr_allow_greasegun"},
                                                       {"shotgun_mp", "scr_allow_shotgun"}}};
constexpr std::array<WeaponChoice, 7> COD2_BRITISH = {{{"enfield_mp", "scr_allow_enfield"},
                                                      {"sten_mp", "scr_allow_sten"},
                                                      {"bren_mp", "scr_allow_bren"},
                                                      {"enfield_scope_mp", "scr_allow_enfieldsniper"},
                                                      {"m1garand_mp", "scr_allow_m1garand"},
                                                      {"thompson_mp", "scr_allow_thompson"},
                                                      {"shotgun_mp", "scr_allow_shotgun"}}};
// Responses are sent with the case written here, and a kept choice is compared exactly, so
// "SVT40_mp" and "svt40_mp" count as different weapons.
constexpr std::array<WeaponChoice, 6> COD2_RUSSIAN = {{{"mosin_nagant_mp", "scr_allow_nagant"},
                                                      {"SVT40_mp", "scr_allow_svt40"},
                                                      {"PPS42_mp", "scr_allow_pps42"},
                                                      {"ppsh_mp", "scr_allow_ppsh"},
                                                      {"mosin_nagant_sniper_mp", "scr_allow_nagantsniper"},
                                                      {"shotgun_mp", "scr_allow_shotgun"}}};
constexpr std::array<WeaponChoice, 6> COD2_GERMAN = {{{"kar98k_mp", "scr_allow_kar98k"},
                                                     {"g43_mp", "scr_allow_g43"},
                                                     {"mp40_mp", "scr_allow_mp40"},
                                                     {"mp44_mp", "scr_allow_mp44"},
                                                     {"kar98k_sniper_mp", "scr_allow_kar98ksniper"},
                                                     {"shotgun_mp", "scr_allow_shotgun"}}};
const std::array<NationWeapons, 4> COD2_TABLE = {{{"american", COD2_AMERICAN},
                                                  {"british", COD2_BRITISH},
                                                  {"russian", COD2_RUSSIAN},
                                                  {"german", COD2_GERMAN}}};

// An empty result means the menu stays unanswered. The caller then leaves its index unrecorded, so
// the same open can be tried again later.
std::optional<std::string> answer_menu(BotRecord& record, const WeaponAllowed& allowed) {
    const std::string& menu = record.life_text;
    // Tested before the general "team_" prefix, which this name also carries; after it, a bot with
    // "allies" requested would answer "allies" here.
    if (menu == "team_germanonly") return std::string("axis");
    if (menu.starts_with("team_")) {
        if (record.requested_team.empty()) return std::nullopt;
        return record.requested_team;
    }
    if (!menu.starts_with("weapon_")) return std::nullopt;
    // Seven is the length of "weapon_": "weapon_americangerman" leaves "americangerman".
    const std::string suffix = menu.substr(7);
    const auto lists = match_menu_name(record.bot_weapon_table, suffix);
    if (!lists) return std::nullopt;
    const std::vector<std::string> candidates = build_menu_responses(*lists, allowed);
    // The same menu keeps its earlier weapon while that is still allowed, and returns before the
    // draw, so the random state does not move. A weapon since disallowed, or another menu, falls
    // through to a new draw.
    if (record.last_weapon_menu == suffix && choice_still_offered(record.last_weapon_choice, candidates)) {
        return *record.last_weapon_choice;
    }
    if (candidates.empty()) return std::nullopt;
    // The list is known to be non-empty here, which the remainder needs. With two candidates a
    // draw of 7 gives index 1; a draw already in range is used as it is.
    const std::uint64_t r = xorshift64_star(record.rng);
    const std::string& choice = candidates[r < candidates.size() ? r : r % candidates.size()];
    // Menu and choice are stored together because the check above trusts the choice only for the
    // same suffix. Both outlast the "n" reset, so a bot gets its weapon back afterwards.
    record.last_weapon_menu = suffix;
    record.last_weapon_choice = choice;
    return choice;
}

}  // namespace

std::span<const NationWeapons> cod1_weapon_table() { return COD1_TABLE; }
std::span<const NationWeapons> uo_weapon_table() { return UO_TABLE; }
std::span<const NationWeapons> cod2_weapon_table() { return COD2_TABLE; }

// The returned pointers refer to rows of the caller's table, so the table must outlive them. For a
// single nation the second pointer is null.
std::optional<std::pair<const NationWeapons*, const NationWeapons*>> match_menu_name(
    std::span<const NationWeapons> table, std::string_view suffix) {
    // Whole names are tried over the entire table first. That also means the remainder taken in
    // the second pass cannot be empty.
    for (const NationWeapons& row : table) {
        if (row.nation == suffix) return std::make_pair(&row, static_cast<const NationWeapons*>(nullptr));
    }
    // "americangerman" stops at the "american" row with "german" left, which is a row too.
    // "americanfrench" leaves "french", finds no row and ends without a match, as does an empty
    // suffix.
    for (const NationWeapons& first : table) {
        if (!suffix.starts_with(first.nation)) continue;
        const std::string_view rest = suffix.substr(first.nation.size());
        for (const NationWeapons& second : table) {
            if (second.nation == rest) return std::make_pair(&first, &second);
        }
    }
    return std::nullopt;
}

// The allow test is asked afresh on each call, so a changed cvar counts from the next menu on.
// Weapons common to both nations are kept twice: the CoD2 American and German lists together hold
// "shotgun_mp" two times, which doubles its share of the draw.
std::vector<std::string> build_menu_responses(const std::pair<const NationWeapons*, const NationWeapons*>& lists,
                                              const WeaponAllowed& allowed) {
    std::vector<std::string> out;
    for (const NationWeapons* row : {lists.first, lists.second}) {
        if (row == nullptr) continue;
        for (const WeaponChoice& weapon : row->weapons) {
            if (allowed(weapon.allow_cvar)) out.emplace_back(weapon.response);
        }
    }
    return out;
}

bool choice_still_offered(const std::optional<std::string>& previous, const std::vector<std::string>& candidates) {
    return previous && std::find(candidates.begin(), candidates.end(), *previous) != candidates.end();
}

// Splitting on white space lets "  t 2" and "t 2 " through alike, while the exact token count
// refuses "t" and "t 1 2".
std::optional<std::int32_t> parse_menu_open(std::string_view text) {
    const std::vector<std::string_view> tokens = split_white_space(text);
    if (tokens.size() != 2 || tokens[0] != "t") return std::nullopt;
    return parse_i32_strict(tokens[1]);
}

MenuCommandSplit split_menu_commands(const std::vector<std::string>& commands, const MenuText& menu_text,
                                     std::uint8_t server_id) {
    MenuCommandSplit split;
    for (const std::string& command : commands) {
        const std::optional<std::int32_t> menu = parse_menu_open(command);
        const std::string* text = menu ? menu_text(*menu) : nullptr;
        // Eleven is the length of "serverinfo_", so the bare prefix qualifies and the ten
        // characters of "serverinfo" do not.
        if (text != nullptr && text->size() >= 11 && text->starts_with("serverinfo_")) {
            // The reply carries the parsed number, so "t 02" is closed as menu 2. Skipping the
            // rest keeps this open out of the items, where it would otherwise be handled as a menu
            // to answer.
            split.closes.push_back(fmt::format("mr {} {} close", server_id, *menu));
            continue;
        }
        // The flag does not consume the command: "B" still goes into the items, where
        // `join_bot_menus` has no branch for it and passes over it.
        if (command == "B") split.reset = true;
        // The name goes in first because the join step reads it before the open. An open without a
        // known name is passed on alone and meets whatever name the record already holds.
        if (text != nullptr && !text->empty()) split.items.push_back(fmt::format("v g_scriptMainMenu {}", *text));
        split.items.push_back(command);
    }
    return split;
}

std::vector<std::string> join_bot_menus(BotRecord& record, std::uint32_t server_id,
                                        const std::vector<std::string>& items, const WeaponAllowed& allowed) {
    std::vector<std::string> responses;
    for (const std::string& item : items) {
        const std::vector<std::string_view> tokens = split_white_space(item);
        if (tokens.size() == 1 && tokens[0] == "n") {
            // The reset also forgets the answered indexes, so an index replied to before the "n"
            // is answered again after it.
            reset_bot_life(record);
        } else if (tokens.size() == 3 && tokens[0] == "v" && tokens[1] == "g_scriptMainMenu") {
            // Quotes are stripped from both ends, however many there are; a name made of quotes
            // alone ends up empty and matches no menu.
            std::string_view name = tokens[2];
            while (name.starts_with('"')) name.remove_prefix(1);
            while (name.ends_with('"')) name.remove_suffix(1);
            record.life_text = std::string(name);
        } else if (tokens.size() == 2 && tokens[0] == "t") {
            const std::optional<std::int32_t> index = parse_i32_strict(tokens[1]);
            if (!index) continue;
            // Indexes are remembered as unsigned words, so -2 is stored as 4294967294, while the
            // reply below still prints the signed -2.
            const auto as_word = static_cast<std::uint32_t>(*index);
            // An index is answered once per life. A repeated "t 3" gets no second reply, even if
            // the menu name has changed in between.
            if (std::find(record.life_list_b.begin(), record.life_list_b.end(), as_word) != record.life_list_b.end()) {
                continue;
            }
            const std::optional<std::string> answer = answer_menu(record, allowed);
            if (!answer) continue;
            // Recorded only after an answer exists; doing it earlier would block the retry of an
            // open that had none.
            record.life_list_b.push_back(as_word);
            responses.push_back(fmt::format("mr {} {} {}", server_id, *index, *answer));
        } else if (tokens.size() == 2 && tokens[0] == "a") {
            std::string_view number = tokens[1];
            if (number.starts_with('+')) number.remove_prefix(1);
            // At most three characters after an optional plus, which keeps a run of digits far
            // from overflow. "063" passes as 63, "0063" is refused.
            if (number.empty() || number.size() > 3) continue;
            std::uint32_t value = 0;
            bool digits = true;
            for (char c : number) {
                // A stray character makes the unsigned sum meaningless, but `digits` then stays
                // false and the value is dropped.
                digits = digits && c >= '0' && c <= '9';
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
            }
            // Values of 64 and above, like malformed ones, leave the previously noted number in
            // place.
            if (digits && value <= 63) record.noted_number = static_cast<std::uint8_t>(value);
        }
    }
    return responses;
}

}  // namespace brov::bots
