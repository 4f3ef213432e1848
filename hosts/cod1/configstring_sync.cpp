/*
 * Turns cvars and server state into the texts of configstrings 0 and 1, and routes cvar changes to
 * the state that depends on them. A change enters through `set_serverinfo_cvar`, which records it,
 * writes the level's or the server's store, then calls `apply_server_cvar_cod1` for side effects.
 * The per-frame functions compare a cache held in `server.info` with the live inputs and rebuild
 * on a difference. The cvar comparison is skipped while the store's revision stands.
 * `latch_gametype_cod1` feeds a script's gametype back through the same entry point.
 */
#include "hosts/cod1/configstring_sync.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/kept_by_revision.h"
#include "base/log.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/masters.h"
#include "engine/stock_cvars.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {
namespace {

// Each pair is a source and its mirror. No mirror is itself a source, so the order of the copies
// doesn't matter. The size is part of the type: a row removed without lowering the 20 would leave
// a pair of empty names at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> UI_MIRRORS = {{
    {"g_allowvote", "ui_allowvote"},
    {"g_allowVoteMapRestart", "ui_allowVoteMapRestart"},
    {"g_allowVoteMapRotate", "ui_allowVoteMapRotate"},
    {"g_allowVoteTypeMap", "ui_allowVoteTypeMap"},
    {"g_allowVoteMap", "ui_allowVoteMap"},
    {"g_allowVoteGameType", "ui_allowVoteGameType"},
    {"g_allowVoteKick", "ui_allowVoteKick"},
    {"g_allowVoteClientKick", "ui_allowVoteClientKick"},
    {"g_allowVoteTempBanUser", "ui_allowVoteTempBanUser"},
    {"g_allowVoteTempBanClient", "ui_allowVoteTempBanClient"},
    {"g_allowVoteDrawFriend", "ui_allowVoteDrawFriend"},
    {"g_allowVoteKillCam", "ui_allowVoteKillCam"},
    {"g_allowVoteFriendlyFire", "ui_allowVoteFriendlyFire"},
    {"scr_drawfriend", "ui_drawfriend"},
    {"scr_friendlyfire", "ui_friendlyfire"},
    {"scr_killcam", "ui_killcam"},
    {"g_timeoutsAllowed", "ui_timeoutsAllowed"},
    {"g_timeoutBank", "ui_timeoutBank"},
    {"g_timeoutLength", "ui_timeoutLength"},
    {"g_timeoutRecovery", "ui_timeoutRecovery"},
}};

// Length limits handed to `systeminfo_cod1`: the first when no cvars are listed (protocol 1), the
// second when they are. The short limit serves the second, shorter text that protocol 1 keeps
// beside the full one.
constexpr std::size_t SYSTEMINFO_LIMIT_COD11 = 1023;
constexpr std::size_t SYSTEMINFO_LIMIT_LISTED = 8191;
constexpr std::size_t SYSTEMINFO_SHORT_LIMIT = 999;

// Returns a reference to one of its arguments, so comparing a whole store copies no strings. The
// result is good only as long as the store's entry; use `shown_name` where the text must be kept.
const std::string& shown_name_ref(const std::string& key, const Cvar& cvar) {
    return cvar.name.empty() ? key : cvar.name;
}
std::string shown_name(const std::string& key, const Cvar& cvar) { return shown_name_ref(key, cvar); }

// Whether the (shown name, value) pairs of the cvars of `store` that carry
// any of `flags` and a value are exactly `pairs`, in the store's order: the
// list such a walk would build, compared without building it.
bool listed_pairs_are(const InfoPairs& pairs, const CvarStore& store, std::uint32_t flags) {
    // Position of the next pair to be matched, which is also the number of cvars accepted so far.
    std::size_t k = 0;
    for (const auto& [key, cvar] : store) {
        if ((cvar.flags & flags) == 0 || cvar.value.empty()) continue;
        // The size test comes first: it guards the index when the store lists more cvars than
        // `pairs` holds.
        if (k == pairs.size() || pairs[k].first != shown_name_ref(key, cvar) ||
            pairs[k].second != cvar.value) {
            return false;
        }
        ++k;
    }
    // Leftover pairs mean a cvar lost its flag or its value. With two pairs and one listed cvar, k
    // ends at 1 and the lists differ.
    return k == pairs.size();
}

// `listed_pairs_are`, asked every frame of a store that seldom changes: a
// match found at the store's revision `matched` holds while it stands.
bool listed_pairs_still_are(const InfoPairs& pairs, const CvarStore& store, std::uint32_t flags,
                            std::uint64_t& matched) {
    // `matched` moves forward only after a full match. A mismatch leaves it alone, so the next
    // call compares again instead of taking the difference for settled.
    const std::uint64_t revision = store.revision();
    if (matched == revision) return true;
    if (!listed_pairs_are(pairs, store, flags)) return false;
    matched = revision;
    return true;
}

// Shared by the build, the cached pair list and its comparison. The three must filter alike, or
// the cache would vouch for a text that a build wouldn't give.
constexpr std::uint32_t SERVERINFO_FLAGS = engine::CVAR_SERVERINFO | engine::CVAR_SCRIPT_SERVERINFO;

// Filled by position, so the order has to follow the fields of `ServerSettings`. It feeds the
// serverinfo of a server without a level.
ServerSettings options_of(const ServerStateCod1& server) {
    return ServerSettings{server.settings.map_name, server.settings.host_name, server.settings.gametype,
                          server.settings.max_clients};
}

// A missing cvar counts as height 0.
float height_of(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    return cvar ? static_cast<float>(parse_float_lenient(cvar->value)) : 0.0f;
}

// Whether the inputs besides the listed cvars are the cache's.
bool same_inputs(const SysteminfoCacheCod1& cache, const ServerStateCod1& server) {
    return cache.server_id == server.info.serverinfo_id &&
           cache.min_height == server.game_world.fall_damage_min_height &&
           cache.max_height == server.game_world.fall_damage_max_height &&
           cache.cheats == server.info.cheats && cache.paks == server.info.paks;
}

// Whether the cache's listed cvars are those `systeminfo_cvars_cod1` gives
// over the level's cvars `level`: none under protocol 1.
bool same_systeminfo_cvars(SysteminfoCacheCod1& cache, const ServerStateCod1& server,
                           const CvarStore& level) {
    // Protocol 1 lists no cvars, so its cache matches by having no list at all; an empty list
    // would count as different.
    if (server.protocol.number == 1) return !cache.cvars;
    return cache.cvars &&
           listed_pairs_still_are(*cache.cvars, level, engine::CVAR_SYSTEMINFO, cache.matched_revision);
}

}  // namespace

net::InfoString build_serverinfo_cod1(const ServerStateCod1& server) {
    net::InfoString info;
    // With a level, hostname and gametype come from its cvars, not from `server.settings`. A
    // pending gametype in the settings therefore doesn't show here while the level still runs the
    // old one.
    if (const CvarStore* level = level_cvars_cod1(server)) {
        for (const auto& [key, cvar] : *level) {
            if ((cvar.flags & SERVERINFO_FLAGS) == 0 || cvar.value.empty()) {
                continue;
            }
            info.set(shown_name(key, cvar), cvar.value);
        }
    } else {
        info = serverinfo_cod1(options_of(server));
        // Parsed and printed again, so the text holds a plain number whatever the cvar's text
        // looks like.
        info.set("sv_privateClients", std::to_string(parse_int_lenient(cvar_string_or(server, "sv_privateClients", "0"))));
        info.set("protocol", std::to_string(server.protocol.number));
        info.set("shortversion", server.protocol.patch);
    }
    info.set("sv_pure", server.info.paks.pure ? "1" : "0");
    return info;
}

// Builds and writes without comparing; callers that run every frame go through
// `refresh_serverinfo_configstring`. An empty table is skipped, and the game is told only when
// there is a level.
void set_serverinfo_configstring_cod1(ServerStateCod1& server) {
    const std::string text = net::format_info_string(build_serverinfo_cod1(server));
    if (!server.configstrings.table.empty()) engine::write_configstring_text(server.configstrings, 0, text);
    if (level_cvars_cod1(server)) server.slot_game->set_game_configstring(server, 0, text);
}

void refresh_serverinfo_configstring(ServerStateCod1& server) {
    const CvarStore* level = level_cvars_cod1(server);
    std::optional<ServerinfoCacheCod1>& cache = server.info.serverinfo_cache;
    const std::vector<std::string>& table = server.configstrings.table;
    // Run every frame: while the level's serverinfo cvars and the pure flag
    // stand as they were, the text is the last one.
    if (level != nullptr && cache && cache->pure == server.info.paks.pure &&
        listed_pairs_still_are(cache->pairs, *level, SERVERINFO_FLAGS, cache->matched_revision)) {
        // The inputs stand, but the table may have been written by someone else. In that case the
        // text is built and written again.
        if (!table.empty() && table[0] == cache->text) return;
        set_serverinfo_configstring_cod1(server);
        return;
    }
    // The cache is dropped before it is known whether the new text may be cached, so a text too
    // long to cache doesn't leave an outdated entry behind.
    std::string text = net::format_info_string(build_serverinfo_cod1(server));
    cache.reset();
    if (level != nullptr) {
        // The revision starts at 0, so at any other store revision the next refresh compares the
        // pairs once in full and then records the match.
        ServerinfoCacheCod1 made{{}, server.info.paks.pure, text, 0};
        // The text never holds more than every pair in full, "sv_pure" too;
        // below the cap no pair was refused, so nothing was logged.
        std::size_t most = std::string_view("sv_pure").size() + 1 + 2;
        // Each pair costs its name, its value and two backslashes. "sv_pure" with its one digit
        // starts the sum at 7 + 1 + 2 = 10; a cvar "scr_special" of value "1" adds 11 + 1 + 2,
        // giving 24.
        for (const auto& [key, cvar] : *level) {
            if ((cvar.flags & SERVERINFO_FLAGS) == 0 || cvar.value.empty()) continue;
            made.pairs.emplace_back(shown_name(key, cvar), cvar.value);
            most += made.pairs.back().first.size() + cvar.value.size() + 2;
        }
        // At or past the cap nothing is cached, so each later refresh builds the text again and
        // repeats the log lines about refused pairs.
        if (most < net::INFO_STRING_CAP) cache = std::move(made);
    }
    if (!table.empty() && table[0] == text) return;
    set_serverinfo_configstring_cod1(server);
}

std::optional<InfoPairs> systeminfo_cvars_cod1(const ServerStateCod1& server) {
    if (server.protocol.number == 1) return std::nullopt;
    auto listed = [](const CvarStore& store) {
        InfoPairs pairs;
        for (const auto& [key, cvar] : store) {
            if ((cvar.flags & engine::CVAR_SYSTEMINFO) != 0 && !cvar.value.empty()) {
                pairs.emplace_back(shown_name(key, cvar), cvar.value);
            }
        }
        return pairs;
    };
    if (const CvarStore* level = level_cvars_cod1(server)) return listed(*level);
    // The mirrors are filled before listing, so a listed "ui_" cvar shows its source's value
    // rather than its seeded one.
    CvarStore stock = engine::seed_retail_cvars_cod1(server.protocol.number);
    mirror_ui_cvars(stock);
    return listed(stock);
}

void update_systeminfo_cod1(ServerStateCod1& server) {
    const CvarStore* level = level_cvars_cod1(server);
    if (level == nullptr) return;
    // Read every frame, and the level's cvars change seldom.
    const std::pair<float, float>& heights = kept_by_revision(*level, [](const CvarStore& cvars) {
        return std::pair<float, float>{height_of(cvars, "bg_fallDamageMinHeight"),
                                       height_of(cvars, "bg_fallDamageMaxHeight")};
    });
    // Must come before `same_inputs`, which compares the cache with these two fields. A changed
    // height then fails that check and leads to a rebuild.
    server.game_world.fall_damage_min_height = heights.first;
    server.game_world.fall_damage_max_height = heights.second;
    const std::vector<std::string>& table = server.configstrings.table;
    // Run every frame: the level's listed cvars are compared where they
    // stand, and listed afresh only when they differ.
    if (server.info.systeminfo_cache && same_inputs(*server.info.systeminfo_cache, server) &&
        same_systeminfo_cvars(*server.info.systeminfo_cache, server, *level)) {
        // A game that has no text to give counts as current. A game text that differs from the
        // cached one falls through to the rebuild, which sets it again.
        const std::string* game = server.slot_game->game_configstring(server, 1);
        if (!game || *game == server.info.systeminfo_cache->text) {
            // The server's table is brought back to the cached text even when nothing changed. A
            // table of fewer than two entries has no place for configstring 1.
            if (table.size() > 1)
                engine::write_configstring_text(server.configstrings, 1, server.info.systeminfo_cache->text);
            return;
        }
    }
    std::optional<InfoPairs> cvars = systeminfo_cvars_cod1(server);
    // The presence of the list picks the limit: 1023 without one, 8191 with one, even if it is
    // empty.
    const std::size_t limit = cvars ? SYSTEMINFO_LIMIT_LISTED : SYSTEMINFO_LIMIT_COD11;
    SysteminfoCacheCod1 cache{server.info.serverinfo_id,
                              server.game_world.fall_damage_min_height,
                              server.game_world.fall_damage_max_height,
                              server.info.cheats,
                              server.info.paks,
                              cvars,
                              {},
                              std::nullopt,
                              0};
    // Built from the cache's own copies, so the text and the inputs it is later checked against
    // can't drift apart.
    cache.text = net::format_info_string(systeminfo_cod1(limit, cache.server_id, cache.min_height, cache.max_height,
                                                         cache.cheats, cache.paks, cvars));
    if (!cvars) {
        std::string short_text = net::format_info_string(systeminfo_cod1(
            SYSTEMINFO_SHORT_LIMIT, cache.server_id, cache.min_height, cache.max_height, cache.cheats, cache.paks, cvars));
        // The formatted text is measured too, and one longer than 999 is left out, so a reader of
        // `short_text` has to handle its absence.
        if (short_text.size() <= SYSTEMINFO_SHORT_LIMIT) cache.short_text = std::move(short_text);
    }
    server.info.systeminfo_cache = std::move(cache);
    server.slot_game->set_game_configstring(server, 1, server.info.systeminfo_cache->text);
    if (table.size() > 1)
        engine::write_configstring_text(server.configstrings, 1, server.info.systeminfo_cache->text);
}

void set_serverinfo_cvar(ServerStateCod1& server, std::string_view name, std::string_view value) {
    const std::string folded = fold_name(name);
    // Refused before the recording below, so the value doesn't reach the list that the next level
    // start replays.
    if (folded == "sv_punkbuster" && server.protocol.number != 1) {
        log::info(CONSOLE_CMDS_TARGET, "{} is read only.", name);
        return;
    }
    // Matched by exact spelling, unlike the folded comparisons around it: the same name in another
    // case gets its own entry. A repeated set replaces the value in place and keeps the entry's
    // position.
    auto recorded = std::find_if(server.info.server_cvars.begin(), server.info.server_cvars.end(),
                                 [&](const auto& pair) { return pair.first == name; });
    if (recorded != server.info.server_cvars.end()) {
        recorded->second = std::string(value);
    } else {
        server.info.server_cvars.emplace_back(std::string(name), std::string(value));
    }
    // The level's cvar keeps its value. Noting that value as applied stops `latch_gametype_cod1`
    // from taking it for a script's choice: on a "dm" level, setting "tdm" leaves the cvar and
    // `applied_gametype` at "dm", so the pending "tdm" survives the next latch. Only the exact
    // lower-case spelling changes the option.
    if (folded == "g_gametype") {
        apply_server_cvar_cod1(server, name, value);
        if (name != "g_gametype") return;
        server.settings.gametype = std::string(value);
        server.level_starts.applied_gametype.reset();
        if (const CvarStore* level = level_cvars_cod1(server)) {
            const Cvar* current = cvar_find(*level, "g_gametype");
            if (current && !current->value.empty()) server.level_starts.applied_gametype = current->value;
        }
        set_serverinfo_configstring_cod1(server);
        return;
    }
    // Recorded above, but the store isn't written, so the running level keeps its count.
    if (folded == "sv_maxclients") {
        apply_server_cvar_cod1(server, name, value);
        return;
    }
    // The store is written first because the side effects may rebuild the serverinfo from it. In
    // the reverse order a new "sv_hostname" would leave the old name in configstring 0.
    CvarStore* level = level_cvars_cod1(server);
    engine::set_cvar(level ? *level : server.cvars, name, value);
    apply_server_cvar_cod1(server, name, value);
}

void apply_server_cvar_cod1(ServerStateCod1& server, std::string_view name, std::string_view value) {
    const std::string folded = fold_name(name);
    // Not part of the chain below; a master name simply matches none of its branches.
    if (std::optional<std::size_t> master = master_index_of_cvar(folded)) {
        engine::set_master_name(server.engine.masters, *master, value);
    }
    if (folded == "dedicated") {
        // Text that isn't a whole number gives 0, so "two" after "1" switches the mode back to 0.
        server.info.dedicated = parse_i32_strict(value).value_or(0);
    } else if (folded == "sv_hostname") {
        server.settings.host_name = std::string(value);
        set_serverinfo_configstring_cod1(server);
    } else if (folded == "rconpassword") {
        server.info.rcon_password = std::string(value);
    } else if (folded == "sv_maprotation") {
        server.info.rotation = std::string(value);
    } else if (folded == "sv_privateclients") {
        // No field holds this value; the text is rebuilt because the serverinfo reads the cvar
        // itself.
        set_serverinfo_configstring_cod1(server);
    }
}

void latch_gametype_cod1(ServerStateCod1& server) {
    const CvarStore* level = level_cvars_cod1(server);
    if (level == nullptr) return;
    const Cvar* gametype = cvar_find(*level, "g_gametype");
    if (gametype == nullptr || gametype->value.empty()) return;
    if (server.level_starts.applied_gametype && *server.level_starts.applied_gametype == gametype->value)
        return;
    // Copied so that the view passed on doesn't depend on the store's entry. The call below sets
    // `applied_gametype` to this same value, which makes the next latch return early.
    const std::string value = gametype->value;
    set_serverinfo_cvar(server, "g_gametype", value);
}

std::optional<std::size_t> master_index_of_cvar(std::string_view name) {
    constexpr std::string_view PREFIX = "sv_master";
    const std::string folded = fold_name(name);
    // A bare "sv_master" ends here, so `rest` has at least one character when its front is read.
    if (folded.size() <= PREFIX.size() || !folded.starts_with(PREFIX)) return std::nullopt;
    std::string_view rest = std::string_view(folded).substr(PREFIX.size());
    // One plus is dropped and a further sign refused: "sv_master+3" leaves "3" and gives index 2,
    // while "sv_master+-3" gives none.
    if (rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
    const std::optional<std::int32_t> number = parse_i32_strict(rest);
    if (!number || *number < 1 || *number > 5) return std::nullopt;
    return static_cast<std::size_t>(*number - 1);
}

void mirror_ui_cvars(CvarStore& store) {
    for (const auto& [source, mirror] : UI_MIRRORS) {
        // `from` points into the store about to be written, so its value is copied out before
        // `set_cvar` runs.
        const Cvar* from = cvar_find(store, source);
        const std::string value = from ? from->value : std::string();
        engine::set_cvar(store, mirror, value);
    }
}

}  // namespace brov::hosts::cod1
