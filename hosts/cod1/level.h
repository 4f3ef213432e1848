#pragma once
// Pieces of the CoD1 and UO level start and teardown: the game profile of a
// protocol, the stance cvars of the versions after 1.1, the archive lists
// the systeminfo carries, the cvar steps of the start, and the console
// banners of a restart and of a server initialization.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "cod1/protocol.h"
#include "fs/file_set.h"
#include "game/rules_profile.h"
#include "hosts/cod1/info.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;
struct ClientSlotCod1;

inline constexpr std::string_view LEVEL_TARGET = "brov_server::server::level";

// The profile of a protocol text: an unsigned 32-bit decimal ("+" allowed
// before the digits) naming 1, 6 or 22 selects that version; anything else,
// text that does not parse included, is CoD 1.1.
const game::RulesProfile& game_profile_for_protocol(std::string_view protocol_text);

// For the versions after 1.1 registers the three stance cvars
// (bg_duck2prone_time, bg_prone2duck_time, bg_prone_softyawedge) in the
// record's cvars and gives them with their values; none for CoD 1.1, whose
// stock cvars already hold them.
std::optional<InfoPairs> stance_cvar_defaults(ServerStateCod1& server);

// One mounted archive as the systeminfo's lists see it.
struct PakListArchive {
    std::int32_t checksum = 0;
    std::string dir_name;   // "main"
    std::string base_name;  // "pak0"
    // The file set's per-archive flag: the archive was read from.
    bool referenced = false;
    bool excluded_from_pure = false;
};

// A game path as a directory and a name within it.
struct GamePathCod1 {
    std::string dir;
    std::string name;
};

// "{dir}/{name}".
std::string fmt_game_path(const GamePathCod1& path);

// Removes every name that does not end with `suffix` (bytes compared),
// keeping the order of the rest.
void keep_names_with_suffix(std::vector<std::string>& names, std::string_view suffix);

// Name and value of every cvar, in the store's order, whose flag word
// shares a bit with `mask` and whose value is not empty.
InfoPairs collect_flagged_cvars(const CvarStore& cvars, std::uint32_t mask);

// The numbers, counted from `first`, of the slots in use that hold a player
// record whose session byte is 2 (at the intermission), in slot order.
std::vector<std::size_t> intermission_slots_cod1(const std::vector<std::optional<ClientSlotCod1>>& slots,
                                                 std::size_t first);

// Whether an archive is named to clients in the referenced list.
bool archive_counts_for_clients(std::int32_t protocol, std::string_view dir_name, bool archive_flag,
                                std::string_view mod_name);

// The pure list (checksum, base name) of the archives not excluded, when the
// level is pure, and the referenced list (checksum, "{dir}/{name}") of the
// archives that count for clients, both from the last mounted to the first.
std::pair<std::vector<PakEntry>, std::vector<PakEntry>> build_pak_lists_cod1(
    bool pure, const std::vector<PakListArchive>& archives, std::int32_t protocol, std::string_view basegame);

// The mounted archives with their checksums under the level's feed.
std::vector<PakListArchive> pak_list_archives(const fs::FileSet& files);

// Every latched value of the store becomes its value, in name order, and the
// cvar is marked modified.
void apply_latched_cvars(CvarStore& cvars);

// The game initialization lines with the protocol's game name and date
// (UO, 1.5, else 1.1).
std::string game_init_banner_cod1(std::int32_t protocol);

// "==== RestartGame ====" and the game initialization lines with the
// protocol's game name and date (UO, 1.5, else 1.1).
std::string restart_banner_cod1(std::int32_t protocol);

// The server initialization report of a map change: the search path, each
// directory's archives the last added first with their entry counts, the
// localized archives after them, and the total count of entries listed.
std::string server_init_banner_cod1(std::string_view map_name, const fs::FileSet& files);

}  // namespace brov::hosts::cod1
