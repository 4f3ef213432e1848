#pragma once
// The command line: the options record `Args`, its parser (help, version and
// usage errors end the process with 0 or 2 through `CommandLineExit`), and the
// start-up checks over the parsed options: options of another game, the
// NAME=VALUE form of `--set`, the bot and test-entity counts, and the
// `--set protocol=` override.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "cod1/protocol.h"

namespace brov::server {

// The parsed options, in the order of the option table.
struct Args {
    std::string map;
    std::filesystem::path game_dir;
    std::string mod_dir = "main";
    std::optional<GameKind> game;
    std::uint16_t port = 28960;
    std::string hostname = "brov";
    std::uint32_t max_clients = 8;
    std::optional<std::string> gametype;
    std::optional<std::filesystem::path> gametype_script;
    std::optional<std::filesystem::path> script_dir;
    std::uint32_t test_entities = 0;
    std::uint32_t bots = 0;
    bool bots_peaceful = false;
    bool bots_shoot = false;
    std::vector<std::string> set;
    std::optional<std::filesystem::path> ban_file;
    std::optional<std::filesystem::path> nav_cache;
    bool vanilla = false;
    bool no_console = false;
    bool quit_on_eof = false;
    bool trace = false;
    std::optional<std::filesystem::path> client_log;
};

// What the parser tells besides `Args`: which options stood on the command
// line (their defaults do not count) and the positions of the map and of each
// `--set` value, comparable with each other.
struct ParsedCommandLine {
    Args args;
    std::vector<std::string> given;  // long names without "--", e.g. "game-dir"
    std::size_t map_position = 0;
    std::vector<std::size_t> set_positions;  // one per `args.set` entry

    bool was_given(std::string_view long_name) const;
};

// The parser ended the run: help or version (status 0, text for standard
// output) or a usage error (status 2, text for standard error).
struct CommandLineExit {
    int status = 0;
    std::string out;
    std::string err;
};

// Parses `arguments` (without the program name). `game_dir_default` is shown
// in the help and used when `--game-dir` is absent.
std::variant<ParsedCommandLine, CommandLineExit> parse_command_line(const std::vector<std::string>& arguments,
                                                                    const std::filesystem::path& game_dir_default);

// The `--game` value parser: "cod1", "cod2", "cod4" ignoring ASCII case. The
// error texts quote the value as typed.
Result<GameKind> parse_game_option(std::string_view text);

// Refuses options that stood on the command line but belong to another game,
// in the fixed order: "--{} is {} only; this is {}".
Status check_game_options(const ParsedCommandLine& parsed, GameKind game);

// Every `--set` entry must hold "=".
Status check_set_entries(const std::vector<std::string>& set);

// `--bots` against `--max-clients`, then `--test-entities` against 32 and
// against `--max-clients`.
Status check_counts(const Args& args);

// The last `--set protocol=` entry (name ignoring ASCII case): its profile,
// none (nullptr) without such an entry, or the refusal for a value that is
// not a plain unsigned decimal number naming a CoD1 protocol.
Result<const brov::cod1::Cod1Protocol*> protocol_override(const std::vector<std::string>& set);

// One flag per `--set` entry: whether it stands after the map.
std::vector<bool> set_after_map(const ParsedCommandLine& parsed);



// The closest long option to a mistyped one, for the usage error's tip; none
// when nothing is close. `typed` includes its leading dashes.
std::optional<std::string> similar_option(std::string_view typed);

}  // namespace brov::server
