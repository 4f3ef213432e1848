#include "hosts/cod2/configstrings.h"

#include <algorithm>
#include <array>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/clients.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/info_text.h"
#include "fs/pak_checksum.h"
#include "hosts/cod2/clients.h"
#include "net/connectionless.h"

namespace brov::hosts::cod2 {

namespace {

// The commands of one configstring to every client in the game, slot by slot.
void send_to_clients_in_game(Cod2Host& host, std::size_t index, std::string_view text) {
    const std::vector<std::string> commands = engine::configstring_commands_cod1(index, text);
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        if (!in_game(host.engine.clients[slot])) continue;
        for (const std::string& command : commands) engine::add_server_command_cod2(host, host.table, slot, command);
    }
}

std::string cvar_value(const CvarStore& cvars, std::string_view name) { return engine::cvar_string_or(cvars, name, ""); }

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    return out;
}

constexpr std::string_view INITGAME_CVARS[] = {
    "g_antilag",      "gamename",       "protocol",          "scr_friendlyfire", "scr_killcam",
    "shortversion",   "sv_allowAnonymous", "sv_floodProtect", "sv_maxPing",       "sv_maxRate",
    "sv_minPing",     "sv_privateClients", "sv_punkbuster",  "sv_pure",          "sv_voice",
};

constexpr std::string_view SYSTEMINFO_CVARS[] = {
    "bg_fallDamageMaxHeight", "bg_fallDamageMinHeight", "g_synchronousClients", "sv_cheats",
    "sv_disableClientConsole", "sv_voice", "sv_voiceQuality", "timescale",
};

}  // namespace

std::span<const std::pair<std::size_t, std::size_t>> cod2_step_written_ranges() {
    static const std::array<std::pair<std::size_t, std::size_t>, 3> RANGES = [] {
        const engine::ConfigStringLayout& layout = engine::cs_layout_cod2();
        const std::size_t names = std::size_t{layout.mirror_names.last} - layout.mirror_names.first + 1;
        std::array<std::pair<std::size_t, std::size_t>, 3> ranges = {{
            {0, 2},
            {layout.mirror_names.first, layout.mirror_names.first + names},
            {layout.mirror_values_first, layout.mirror_values_first + names},
        }};
        std::sort(ranges.begin(), ranges.end());
        for (std::size_t i = 1; i < ranges.size(); ++i) {
            if (ranges[i].first < ranges[i - 1].second) internal_error("overlapping CoD2 configstring ranges");
        }
        return ranges;
    }();
    return RANGES;
}

void cod2_set_configstring(Cod2Host& host, std::size_t index, std::string_view text) {
    std::vector<std::string>& table = host.configstrings.table;
    if (index < 2 || index >= table.size()) return;
    table[index] = std::string(text);
    // The text may be in the cvar mirror's slots, which the next frame's
    // step then writes again.
    host.cvar_walk_memo.mirror_intact = false;
    if (index < host.sent_configstrings.size()) host.sent_configstrings[index] = std::string(text);
    send_to_clients_in_game(host, index, text);
}

void cod2_update_info_configstrings(Cod2Host& host) {
    const std::vector<std::string>& table = host.configstrings.table;
    std::vector<std::string>& sent = host.sent_configstrings;
    ConfigstringMarksCod2& marks = host.configstring_marks;
    const bool whole = marks.copied_since_compare || marks.compared_host != host.configstrings.revision ||
                       sent.size() != table.size();
    marks.copied_since_compare = false;
    marks.compared_host = host.configstrings.revision;
    std::vector<std::size_t> changed;
    const auto compare = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < std::min(end, table.size()); ++i) {
            if (i >= sent.size() || sent[i] != table[i]) changed.push_back(i);
        }
    };
    if (whole) {
        compare(0, table.size());
    } else {
        for (const auto& [first, end] : cod2_step_written_ranges()) compare(first, end);
    }
    if (changed.empty()) return;
    if (sent.size() != table.size()) {
        sent = table;
    } else {
        for (std::size_t index : changed) sent[index] = table[index];
    }
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        if (!in_game(host.engine.clients[slot])) continue;
        for (std::size_t index : changed) {
            for (const std::string& command : engine::configstring_commands_cod1(index, table[index])) {
                engine::add_server_command_cod2(host, host.table, slot, command);
            }
        }
    }
}

namespace {

// Every (key, value) the initgame info is made of, in order.
template <typename Visit>
void visit_initgame_pairs(const Cod2Host& host, Visit&& visit) {
    // The names as the store keys them, folded once rather than at every
    // lookup of every frame.
    static const std::array<std::string, std::size(INITGAME_CVARS)> folded = [] {
        std::array<std::string, std::size(INITGAME_CVARS)> out;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = fold_name(INITGAME_CVARS[i]);
        return out;
    }();
    const auto& store = host.cvars.storage();
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const auto it = store.find(folded[i]);
        visit(INITGAME_CVARS[i], it != store.end() ? std::string_view(it->second.value) : std::string_view());
    }
    visit("mapname", host.map_name);
    visit("g_gametype", host.gametype);
    visit("sv_hostname", host.hostname);
    visit("sv_maxclients", std::to_string(host.max_clients));
}

// Every (key, value) the serverinfo text is made of, in order: the
// initgame pairs, then the game's serverinfo cvars that hold a value.
// `each_game_cvar` sees every game cvar on the way, so that a caller
// needing another pass over them makes none.
template <typename Visit, typename EachGameCvar>
void visit_game_serverinfo_pairs(const Cod2Rules& game, Visit&& visit, EachGameCvar&& each_game_cvar) {
    for (const auto& [key, cvar] : game.cvars) {
        each_game_cvar(key, cvar);
        if ((cvar.flags & engine::CVAR_SCRIPT_SERVERINFO) == 0 || cvar.value.empty()) continue;
        visit(cvar.name.empty() ? std::string_view(key) : std::string_view(cvar.name), std::string_view(cvar.value));
    }
}

template <typename Visit, typename EachGameCvar>
void visit_serverinfo_pairs(const Cod2Host& host, Visit&& visit, EachGameCvar&& each_game_cvar) {
    visit_initgame_pairs(host, visit);
    if (!host.game_state) return;
    visit_game_serverinfo_pairs(*host.game_state, visit, each_game_cvar);
}

template <typename Visit>
void visit_serverinfo_pairs(const Cod2Host& host, Visit&& visit) {
    visit_serverinfo_pairs(host, visit, [](const std::string&, const Cvar&) {});
}

std::vector<std::pair<std::string, std::string>> initgame_pairs(const Cod2Host& host) {
    std::vector<std::pair<std::string, std::string>> pairs;
    visit_initgame_pairs(host, [&](std::string_view key, std::string_view value) { pairs.emplace_back(key, value); });
    return pairs;
}

// One pair of the serverinfo's inputs, each text after its length, so that
// two equal input texts come from the same pairs in the same order.
void append_input_pair(std::string& out, std::string_view key, std::string_view value) {
    for (std::string_view text : {key, value}) {
        out += std::to_string(text.size());
        out += ':';
        out += text;
    }
}

// The serverinfo's inputs in one text.
template <typename EachGameCvar>
void serverinfo_inputs(const Cod2Host& host, std::string& out, EachGameCvar&& each_game_cvar) {
    out.clear();
    visit_serverinfo_pairs(
        host, [&](std::string_view key, std::string_view value) { append_input_pair(out, key, value); },
        each_game_cvar);
}

}  // namespace

std::string cod2_initgame_info(const Cod2Host& host) { return engine::sorted_info_text(initgame_pairs(host)); }

std::string cod2_serverinfo_text(const Cod2Host& host) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t initgame = 4 + std::size(INITGAME_CVARS);
    visit_serverinfo_pairs(host, [&](std::string_view key, std::string_view value) {
        // A game cvar takes the place of any earlier pair of its name.
        if (initgame > 0) {
            --initgame;
        } else {
            const auto same = [&](const auto& pair) { return equal_folded(pair.first, key); };
            pairs.erase(std::remove_if(pairs.begin(), pairs.end(), same), pairs.end());
        }
        pairs.emplace_back(key, value);
    });
    return engine::sorted_info_text(std::move(pairs));
}

namespace {

// The serverinfo text of the inputs the memo's scratch holds, made again
// only when they differ from the last text's.
const std::string& serverinfo_text_of_scratch(Cod2Host& host) {
    ServerinfoMemoCod2& memo = host.serverinfo_memo;
    if (!memo.valid || memo.scratch != memo.inputs) {
        memo.text = cod2_serverinfo_text(host);
        memo.inputs.swap(memo.scratch);
        memo.valid = true;
    }
    return memo.text;
}

}  // namespace

const std::string& cod2_serverinfo_text_kept(Cod2Host& host) {
    serverinfo_inputs(host, host.serverinfo_memo.scratch, [](const std::string&, const Cvar&) {});
    return serverinfo_text_of_scratch(host);
}

void cod2_sync_cvar_mirror(Cod2Host& host) {
    if (!host.game_state) return;
    const engine::ConfigStrings& game = host.game_state->configstrings;
    std::vector<std::string>& table = host.configstrings.table;
    // Besides this copy only the flush (with the game's own texts) and the
    // mirror below (its whole range) write the host's entries
    // from index 2 on, so while neither table was changed or made anew since
    // the last copy there is nothing to copy.
    ConfigstringMarksCod2& marks = host.configstring_marks;
    CvarWalkMemoCod2& walk = host.cvar_walk_memo;
    if (game.revision != marks.copied_game || host.configstrings.revision != marks.copied_host) {
        // The copy reaches the mirror's slots.
        walk.mirror_intact = false;
        if (game.table.size() > 2) {
            const std::size_t end = std::min(game.table.size(), table.size());
            for (std::size_t i = 2; i < end; ++i) table[i] = game.table[i];
        }
        marks.copied_game = game.revision;
        marks.copied_host = host.configstrings.revision;
        marks.copied_since_compare = true;
    }
    // One walk of the game's cvars serves the serverinfo's inputs and the
    // mirror, and it is made again only once the store has changed since:
    // the store is large and its walk was most of this step. The kept
    // pointers are read only while the revision holds, so their cvars are
    // still there.
    const Cod2Rules& game_rules = *host.game_state;
    const std::uint64_t game_cvars = game_rules.cvars.revision();
    if (walk.game_cvars != game_cvars) {
        walk.mirrored.clear();
        walk.game_pieces.clear();
        visit_game_serverinfo_pairs(
            game_rules,
            [&](std::string_view key, std::string_view value) {
                append_input_pair(walk.game_pieces, key, value);
            },
            [&](const std::string& key, const Cvar& cvar) {
                if (cvar.mirrored) walk.mirrored.push_back(engine::MirroredCvar{&key, &cvar});
            });
        walk.game_cvars = game_cvars;
    }
    // The initgame pairs read the host's cvars and its own fields.
    const std::uint64_t host_cvars = host.cvars.revision();
    if (walk.host_cvars != host_cvars || walk.map_name != host.map_name || walk.gametype != host.gametype ||
        walk.hostname != host.hostname || walk.max_clients != host.max_clients) {
        walk.initgame_pieces.clear();
        visit_initgame_pairs(host, [&](std::string_view key, std::string_view value) {
            append_input_pair(walk.initgame_pieces, key, value);
        });
        walk.host_cvars = host_cvars;
        walk.map_name = host.map_name;
        walk.gametype = host.gametype;
        walk.hostname = host.hostname;
        walk.max_clients = host.max_clients;
    }
    std::string& scratch = host.serverinfo_memo.scratch;
    scratch.clear();
    scratch += walk.initgame_pieces;
    scratch += walk.game_pieces;
    // The mirror's slots hold what it would write while its cvars are the
    // ones it wrote and nothing else wrote the slots since: the copy above
    // and `cod2_set_configstring` write the host's table directly, and
    // every other write goes through the table's own sets, which give it a
    // fresh revision. An exhausted range wrote nothing and warns every
    // frame.
    const bool mirror_holds = walk.mirror_intact && walk.mirrored_game == game_cvars &&
                              walk.mirrored_host == host.configstrings.revision;
    if (!mirror_holds) {
        if (std::optional<std::string> error = engine::mirror_gathered_cvars_to_configstrings(
                walk.mirrored, engine::cs_layout_cod2(), host.configstrings)) {
            log::warn(COD2_TARGET, "cod2: {}", *error);
            walk.mirror_intact = false;
        } else {
            walk.mirror_intact = true;
            walk.mirrored_game = game_cvars;
            walk.mirrored_host = host.configstrings.revision;
        }
    }
    if (!table.empty()) table[0] = serverinfo_text_of_scratch(host);
}

void cod2_update_iwd_cvars(Cod2Host& host) {
    brov::at(host.configstrings.table, 0) = cod2_serverinfo_text_kept(host);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string_view name : SYSTEMINFO_CVARS) pairs.emplace_back(std::string(name), cvar_value(host.cvars, name));
    const Cvar* pure_cvar = cvar_find(host.cvars, "sv_pure");
    const bool pure = !(pure_cvar && pure_cvar->value == "0");
    std::string iwds;
    std::string iwd_names;
    if (pure) {
        engine::append_checksum_list(host.pure.checksums, iwds);
        iwd_names = joined(host.pure.names);
    }
    std::string referenced;
    engine::append_checksum_list(host.pure.referenced_checksums, referenced);
    pairs.emplace_back("sv_iwds", std::move(iwds));
    pairs.emplace_back("sv_iwdNames", std::move(iwd_names));
    pairs.emplace_back("sv_referencedIwds", std::move(referenced));
    pairs.emplace_back("sv_referencedIwdNames", joined(host.pure.referenced_paths));
    pairs.emplace_back("sv_serverid", std::to_string(host.engine.server_id));
    pairs.emplace_back("sv_pure", pure ? "1" : "0");
    brov::at(host.configstrings.table, 1) = engine::sorted_info_text(std::move(pairs));
}

PureListsCod2 cod2_build_pure_lists(const fs::FileSet& files, std::uint32_t checksum_feed) {
    PureListsCod2 lists;
    for (const fs::PakArchive& archive : files.archives) {
        if (archive.localized) continue;
        lists.checksums.push_back(archive.checksum);
        lists.names.push_back(archive.base_name);
        lists.pure_checksums.push_back(fs::pak_pure_checksum(archive, checksum_feed));
    }
    const std::size_t marked = std::min(files.referenced.size(), files.archives.size());
    for (std::size_t i = 0; i < marked; ++i) {
        if (files.referenced[i].load(std::memory_order_relaxed) == 0) continue;
        const fs::PakArchive& archive = files.archives[i];
        lists.referenced_checksums.push_back(archive.checksum);
        lists.referenced_paths.push_back(archive_game_path(archive));
    }
    return lists;
}

}  // namespace brov::hosts::cod2
