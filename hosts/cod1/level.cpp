/*
 * Helpers that a level start and its console reports are built from: they choose a rules profile,
 * edit or filter cvar stores, list archives for clients and format banners. None keeps state of
 * its own; what changes is the store, vector or server record passed in. For the client lists,
 * pak_list_archives first turns the file set into plain records, then build_pak_lists_cod1 walks
 * them backwards and asks archive_counts_for_clients about each one. The initialization banner
 * goes to the archives on disk again for their entry counts.
 */
#include "hosts/cod1/level.h"

#include <fmt/format.h>

#include "engine/cvars.h"
#include "fs/pak_checksum.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {
namespace {

struct StanceCvar {
    std::string_view name;
    std::string_view value;
};
constexpr StanceCvar STANCE_CVARS[] = {
    {"bg_duck2prone_time", "400"},
    {"bg_prone2duck_time", "400"},
    {"bg_prone_softyawedge", "1"},
};

// An unsigned 32-bit decimal, "+" allowed in front.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    // Just one sign is dropped, so "++6" fails at the second '+', and a lone "+" is caught by the
    // empty test that follows.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit sum from wrapping, since it is at most
        // 4294967295 before the next multiplication. "4294967295" passes and "4294967296" is
        // rejected at its last digit.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Whether `folder` begins with `prefix`, ASCII letters in any case; a
// folder shorter than the prefix, or one whose prefix-long start ends
// inside a character, does not.
bool folder_begins_with(std::string_view folder, std::string_view prefix) {
    if (folder.size() < prefix.size()) return false;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut at the prefix length
    // would split that character. The size test in front keeps the index inside the folder name.
    if (folder.size() > prefix.size() && (static_cast<unsigned char>(folder[prefix.size()]) & 0xC0) == 0x80) {
        return false;
    }
    return equal_folded(folder.substr(0, prefix.size()), prefix);
}

struct GameNameDate {
    std::string_view name, date;
};

GameNameDate game_name_date(std::int32_t protocol) {
    if (protocol == 22) return {"CoD:United Offensive", "Feb 10 2005"};
    if (protocol == 6) return {"Call of Duty", "Nov 15 2004"};
    return {"main", "Nov 13 2003"};
}

std::uint32_t entry_count(const std::filesystem::path& path) {
    Result<std::uint16_t> count = fs::archive_entry_count(path);
    // An unreadable archive counts as 0 entries, so the banner still lists it instead of failing.
    return count ? *count : 0;
}

}  // namespace

const game::RulesProfile& game_profile_for_protocol(std::string_view protocol_text) {
    const std::optional<std::uint32_t> number = parse_u32_decimal(protocol_text);
    // The number is tested first, so an empty result is never dereferenced. "+6" parses to 6 and
    // is kept if a configstring layout exists for it; "6x" does not parse and falls back to 1.
    const bool known = number && brov::cod1::cs_layout_for_protocol(*number) != nullptr;
    return game::rules_profile_cod1(known ? static_cast<std::int32_t>(*number) : 1);
}

std::optional<InfoPairs> stance_cvar_defaults(ServerStateCod1& server) {
    if (server.protocol.number == 1) return std::nullopt;
    InfoPairs pairs;
    for (const StanceCvar& cvar : STANCE_CVARS) {
        engine::register_cvar(server.cvars, cvar.name, cvar.value);
        // The value is read back from the store after the registration, with the table's value
        // only as a fallback, so the pairs report what the store holds.
        pairs.emplace_back(std::string(cvar.name), engine::cvar_string_or(server.cvars, cvar.name, cvar.value));
    }
    return pairs;
}

std::string fmt_game_path(const GamePathCod1& path) { return fmt::format("{}/{}", path.dir, path.name); }

void keep_names_with_suffix(std::vector<std::string>& names, std::string_view suffix) {
    // An empty suffix matches every name and so removes nothing.
    std::erase_if(names, [&](const std::string& name) { return !name.ends_with(suffix); });
}

InfoPairs collect_flagged_cvars(const CvarStore& cvars, std::uint32_t mask) {
    InfoPairs out;
    for (const auto& [key, cvar] : cvars) {
        if ((cvar.flags & mask) == 0 || cvar.value.empty()) continue;
        // A cvar without a name of its own is reported under its key in the store.
        out.emplace_back(cvar.name.empty() ? key : cvar.name, cvar.value);
    }
    return out;
}

std::vector<std::size_t> intermission_slots_cod1(const std::vector<std::optional<ClientSlotCod1>>& slots,
                                                 std::size_t first) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Empty slots still advance the index, so the numbers stay tied to slot positions: with
        // first = 64 and players at the intermission in slots 0 and 2, the result is 64 and 66.
        if (slots[i] && slots[i]->player && slots[i]->player->session() == LifeState::Intermission) out.push_back(first + i);
    }
    return out;
}

bool archive_counts_for_clients(std::int32_t protocol, std::string_view dir_name, bool archive_flag,
                                std::string_view mod_name) {
    if (protocol == 1 || archive_flag) return true;
    // The match is on a prefix, so "main" and "MainExtra" are both left out unless the flag has
    // already let them through.
    if (folder_begins_with(dir_name, "main")) return false;
    if (protocol != 22) return true;
    if (mod_name.empty()) return false;
    // For protocol 22 the folder given as mod_name is treated like "main": with "uo", an unflagged
    // archive in "uo" is left out and one in "mymod" is named.
    return !folder_begins_with(dir_name, mod_name);
}

std::pair<std::vector<PakEntry>, std::vector<PakEntry>> build_pak_lists_cod1(
    bool pure, const std::vector<PakListArchive>& archives, std::int32_t protocol, std::string_view basegame) {
    std::pair<std::vector<PakEntry>, std::vector<PakEntry>> lists;
    for (auto it = archives.rbegin(); it != archives.rend(); ++it) {
        // The two lists are filled independently, so an archive can land in both, in one or in
        // neither. When the level is not pure the first list stays empty.
        if (pure && !it->excluded_from_pure) lists.first.push_back({it->checksum, it->base_name});
        if (archive_counts_for_clients(protocol, it->dir_name, it->referenced, basegame)) {
            lists.second.push_back({it->checksum, fmt_game_path({it->dir_name, it->base_name})});
        }
    }
    return lists;
}

std::vector<PakListArchive> pak_list_archives(const fs::FileSet& files) {
    std::vector<PakListArchive> out;
    out.reserve(files.archives.size());
    for (std::size_t i = 0; i < files.archives.size(); ++i) {
        const fs::PakArchive& archive = files.archives[i];
        // The flag list may be shorter than the archive list; an archive beyond its end counts as
        // not referenced. A relaxed load is enough because the flag's value alone is used and no
        // other data is ordered by it.
        const bool referenced = i < files.referenced.size() && files.referenced[i].load(std::memory_order_relaxed) != 0;
        // The last field is excluded_from_pure, so a localized archive never enters the pure list.
        out.push_back({static_cast<std::int32_t>(archive.checksum), archive.dir_name, archive.base_name, referenced,
                       archive.localized});
    }
    return out;
}

void apply_latched_cvars(CvarStore& cvars) {
    for (auto& [key, cvar] : cvars) {
        if (!cvar.latched) continue;
        cvar.value = std::move(*cvar.latched);
        // Moving the string out leaves the optional engaged, so without the reset the next call
        // would apply a moved-from value.
        cvar.latched.reset();
        cvar.modified = true;
    }
}

std::string game_init_banner_cod1(std::int32_t protocol) {
    const GameNameDate game = game_name_date(protocol);
    return fmt::format("------- Game Initialization -------\ngamename: {}\ngamedate: {}\n", game.name, game.date);
}

std::string restart_banner_cod1(std::int32_t protocol) {
    return "==== RestartGame ====\n" + game_init_banner_cod1(protocol);
}

std::string server_init_banner_cod1(std::string_view map_name, const fs::FileSet& files) {
    std::string out = fmt::format(
        "------ Server Initialization ------\nServer: {}\n----- FS_Startup -----\nCurrent search path:\n", map_name);
    std::uint64_t total = 0;
    auto list_archives = [&](const std::filesystem::path& dir, bool localized) {
        // The test runs before the decrement, so the unsigned index goes from size - 1 down to 0
        // and the loop also ends cleanly for an empty list.
        for (std::size_t i = files.archives.size(); i-- > 0;) {
            if (files.archives[i].localized != localized || i >= files.archive_paths.size()) continue;
            const std::filesystem::path& path = files.archive_paths[i];
            // Paths are compared as written, without asking the file system, so an archive is
            // listed only if its parent is spelled like the search directory.
            if (!path.has_parent_path() || path.parent_path() != dir) continue;
            const std::uint32_t count = entry_count(path);
            total += count;
            out += fmt::format("{} ({} files)\n", path.string(), count);
        }
    };
    for (auto dir = files.dirs.rbegin(); dir != files.dirs.rend(); ++dir) {
        list_archives(*dir, false);
        out += fmt::format("{}\n", dir->string());
    }
    for (auto dir = files.dirs.rbegin(); dir != files.dirs.rend(); ++dir) list_archives(*dir, true);
    out += fmt::format("\nFile Handles:\n----------------------\n{} files in pk3 files\n", total);
    return out;
}

}  // namespace brov::hosts::cod1
