#pragma once
// The CoD1-family initial configstrings: the serverinfo in configstring 0,
// the systeminfo (sorted keys, a length limit that trims the pak lists) in
// configstring 1, the fixed texts the retail client expects, and the
// server's record of their inputs that are not cvars.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/configstrings.h"
#include "net/connectionless.h"

namespace brov::hosts::cod1 {

struct ServerSettings {
    std::string map;
    std::string hostname;
    std::string gametype;
    std::uint64_t max_clients = 0;
};

struct PakEntry {
    std::int32_t checksum = 0;
    std::string name;
    bool operator==(const PakEntry&) const = default;
};

struct PakSummary {
    std::vector<PakEntry> paks;
    std::vector<PakEntry> referenced_paks;
    std::string fs_game;
    bool pure = false;
    bool operator==(const PakSummary&) const = default;
};

using InfoPairs = std::vector<std::pair<std::string, std::string>>;

// The inputs of the last systeminfo build, its text and, for CoD 1.1, the
// form within 999 bytes that configstring updates carry.
struct SysteminfoCacheCod1 {
    std::uint8_t server_id = 0;
    float min_height = 0.0f;
    float max_height = 0.0f;
    bool cheats = false;
    PakSummary paks;
    std::optional<InfoPairs> cvars;
    std::string text;
    std::optional<std::string> short_text;
    // The level store's revision when its listed cvars were last found to
    // be `cvars`; 0 before (no store's revision is 0).
    std::uint64_t matched_revision = 0;
};

// The serverinfo pairs the level's cvars gave at the last refresh, with the
// pure flag and the text they made; kept only while no pair can have
// passed the info-string cap, so the same inputs give the same text without
// a warning.
struct ServerinfoCacheCod1 {
    InfoPairs pairs;
    bool pure = false;
    std::string text;
    // The level store's revision when its serverinfo cvars were last found
    // to be `pairs`; 0 before (no store's revision is 0).
    std::uint64_t matched_revision = 0;
};

// The server's own settings and the inputs of its info texts beside the
// cvars; the CoD1 server record holds one (`server.info`).
struct ServerInfoCod1 {
    // The systeminfo's input that is not a cvar, besides the falling
    // heights of the level world.
    std::uint8_t serverinfo_id = 16;
    // The server's own settings the info texts and the cvars read.
    std::string rcon_password;
    std::string rotation;
    std::int32_t dedicated = 0;
    bool cheats = false;
    std::uint32_t checksum_feed = 0;
    // The pure and referenced archive lists, `fs_game` and the pure flag.
    PakSummary paks;
    // Every cvar set through `set_serverinfo_cvar`, in first-set order
    // (names compared exactly); the level start replays it.
    InfoPairs server_cvars;
    std::optional<SysteminfoCacheCod1> systeminfo_cache;
    std::optional<ServerinfoCacheCod1> serverinfo_cache;
};

// The checksums ("12 -7 ", each followed by a blank) and the names ("a b").
std::pair<std::string, std::string> pak_list_texts(const std::vector<PakEntry>& paks);

// The CoD 1.1 serverinfo keys in their fixed order.
net::InfoString serverinfo_cod1(const ServerSettings& settings);

// The systeminfo with its keys in folded order. Over `limit` characters the
// pak lists are shortened one entry at a time (a referenced stock archive of
// the versions in question first) until it fits or both lists are empty; the
// first shortening of the process logs "systeminfo over {} chars: trimming
// the pak lists".
net::InfoString systeminfo_cod1(std::size_t limit, std::uint8_t server_id, float min_height, float max_height,
                                std::uint8_t cheats, PakSummary paks, const std::optional<InfoPairs>& extra);

// Re-arms the once-per-process trimming warning, so a test that watches for
// it does not depend on which tests ran before it in the same process.
void rearm_systeminfo_trim_warning_cod1();

// A table of the layout's length with configstrings 0 and 1 and the fixed
// texts of the version (UO for the UO layout, else 1.1/1.5).
engine::ConfigStrings initial_configstrings_cod1(const ServerSettings& settings, std::uint8_t server_id, float min_height,
                                         float max_height, std::uint8_t cheats, const PakSummary& paks,
                                         const std::optional<InfoPairs>& extra, const engine::ConfigStringLayout& layout);

// The info text with the value after the first "\sv_pure\" replaced.
std::string set_pure_in_info_text(std::string_view text, std::uint8_t pure);

}  // namespace brov::hosts::cod1
