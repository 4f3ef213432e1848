#pragma once
// The steps the three set-ups share before a server record exists: where the
// mod is, which gametype runs (and the script that overlays it), and whether
// the admin is told the server is not listed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "platform/receive.h"
#include "server/options.h"

namespace brov::server {

// The log target of the set-ups' own lines.
inline constexpr std::string_view SETUP_LOG_TARGET = "brov_server";

// What a set-up hands to the main loop: the game's record, and the socket
// with the receive thread's queue.
template <typename Host>
struct SetupResult {
    Host host;
    platform::Receiver network;
};

// A gametype script given on the command line: its name (the file's stem) and
// its text, which overlays the game path "maps/mp/gametypes/{name}".
struct GametypeOverlay {
    std::string name;
    std::string text;
};

struct GametypeChoice {
    std::string gametype;
    std::optional<GametypeOverlay> overlay;
};

// The last `--set` entry named "fs_game" (ASCII case ignored) decides: no such
// entry or an empty value means no mod; otherwise the game directory joined
// with the value. Errors: "--vanilla runs no mod, but fs_game is {}".
Result<std::optional<std::filesystem::path>> mod_path_cod1(const Args& args);

// The file name of `path` as a file name, not a spelling: trailing separators
// and "." components are passed over; none for the root, an empty path and a
// path ending in "..".
std::optional<std::string> path_file_name(const std::filesystem::path& path);
// Up to the last "." of a file name; the whole name when it holds no "." or
// its only "." is its first character.
std::string_view file_stem(std::string_view file_name);

// Without `--gametype-script`: `--gametype`, else "dm", and no overlay. With
// it: the gametype is the script's stem and the script overlays it. Errors:
// "--gametype-script needs a file name" (no file name, or a stem that is not
// UTF-8); a read failure or text that is not UTF-8 under "reading {}".
Result<GametypeChoice> choose_gametype(const Args& args);

// The random seed of a set-up: nanoseconds of the wall clock since
// 1970-01-01 00:00:00 UTC, 0 when the clock reads earlier.
std::uint64_t wall_clock_seed();

// Whether the `--bots` shoot: yes unless `--bots-peaceful` is given without
// `--bots-shoot`.
bool bots_shoot(const Args& args);

// The game directory as the start-up cvars hold it: text, with bytes that
// are not UTF-8 replaced.
std::string game_dir_text(const Args& args);

// Calls `set(name, value)` for every `--set` entry holding "=", in
// command-line order; the option checks refuse the others earlier.
template <typename Set>
void for_each_set_entry(const std::vector<std::string>& entries, Set&& set) {
    for (const std::string& entry : entries) {
        if (entry.find('=') == std::string::npos) continue;
        set(set_entry_name(entry), set_entry_value(entry));
    }
}

// "rcon_password" for a `--set` name that is "rconpassword" in any ASCII
// case, else the name unchanged (CoD2 and CoD4).
std::string normalize_set_name(std::string_view name);

// Logs "not listed on the master server: --set dedicated=2 sends heartbeats"
// unless the last "dedicated" entry (ASCII case ignored), trimmed, is the
// decimal integer 2 (a sign allowed).
void note_master_listing(const std::vector<std::string>& set);

}  // namespace brov::server
