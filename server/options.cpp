/*
 * Turns the command line into a ParsedCommandLine, or into an exit code with the text to print,
 * and checks the parsed values. parse_command_line comes first and works without being told the
 * game; besides the values it records which options were typed and where MAP and --set stood.
 * check_game_options relies on those names and set_after_map on those positions. The checks hand
 * back an error instead of ending the process, and stop at the first one they find.
 */
#include "server/options.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/version.h"
#include "fs/install.h"

namespace brov::server {
namespace {

constexpr const char* ABOUT =
    "Dedicated server for Call of Duty 1.1 and 1.5, United Offensive, Call of Duty 2 and Call of Duty 4";

// Every long option of the table, for the tip on a mistyped one.
constexpr std::string_view LONG_OPTIONS[] = {
    "game-dir",   "mod-dir",   "game",      "port",         "hostname",      "max-clients",
    "gametype",   "gametype-script", "script-dir", "test-entities", "bots", "bots-peaceful",
    "bots-shoot", "set",       "ban-file",  "nav-cache",    "vanilla",       "no-console",
    "quit-on-eof", "trace",    "client-log", "help",        "version",
};

// Levenshtein distance: the fewest single-character insertions, removals and substitutions that
// turn a into b. One row is kept instead of the whole table; after round i, row[j] is the distance
// from the first i characters of a to the first j of b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The row is overwritten in place, so diag carries the previous round's row[j - 1], which
        // the pairing case needs and the row no longer holds.
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            // The cheapest of dropping a[i - 1], inserting b[j - 1], or pairing the two, which is
            // free when they match. For "bot" and "bots" three free pairs and one insertion give
            // 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}


// The debug format adds quotes and escapes control characters, so a stray tab in the input shows
// as an escape in the message.
std::string quote_text(std::string_view text) { return fmt::format("{:?}", text); }

}  // namespace


// Takes the name without dashes. It tells a typed option from a default even when the values
// agree: --test-entities 0 counts as given.
bool ParsedCommandLine::was_given(std::string_view long_name) const {
    return std::find(given.begin(), given.end(), long_name) != given.end();
}

// Strips the leading dashes and any =value, then takes the nearest table name. For "--bot=4" the
// name is "bot": "port" is found first at distance 2, then "bots" replaces it at 1, so the result
// is "--bots".
std::optional<std::string> similar_option(std::string_view typed) {
    std::string_view name = typed;
    while (!name.empty() && name.front() == '-') name.remove_prefix(1);
    name = name.substr(0, name.find('='));
    if (name.empty()) return std::nullopt;
    std::optional<std::string> best;
    // With the strict comparison below, a suggestion is at most two edits away, and on a tie the
    // earlier table entry stays.
    std::size_t best_distance = 3;
    for (std::string_view option : LONG_OPTIONS) {
        std::size_t d = edit_distance(name, option);
        if (d < best_distance) {
            best_distance = d;
            best = "--" + std::string(option);
        }
    }
    return best;
}

// Letter case does not matter, but the errors quote the text as typed. United Offensive gets its
// own message because it is run as cod1 with another data directory, not as a game of its own.
Result<GameKind> parse_game_option(std::string_view text) {
    std::string lower = fs::ascii_lower(text);
    if (lower == "cod1") return GameKind::Cod1;
    if (lower == "cod2") return GameKind::Cod2;
    if (lower == "cod4") return GameKind::Cod4;
    if (lower == "uo" || lower == "coduo") {
        return make_error("unknown game {}: United Offensive is cod1 with --mod-dir uo", quote_text(text));
    }
    return make_error("unknown game {}: cod1, cod2 or cod4", quote_text(text));
}

// The arguments must not include the program name, which would be taken for MAP. Help and version
// come back with code 0 and their text in the first string; a bad command line gives code 2 with
// the message in the second.
std::variant<ParsedCommandLine, CommandLineExit> parse_command_line(const std::vector<std::string>& arguments,
                                                                    const std::filesystem::path& game_dir_default) {
    ParsedCommandLine parsed;
    // The options bind by reference to fields of this object or to the locals below, and parsing
    // writes through them. The locals serve values that still need converting or whose absence
    // must be told apart from an empty text.
    Args& a = parsed.args;
    std::string game_dir = game_dir_default.string();
    std::string game_text, gametype, gametype_script, script_dir, ban_file, nav_cache, client_log;
    // Kept as 32 bits to match the bounds of the range check; that check holds it to 65535, so the
    // later cast to 16 bits loses nothing.
    std::uint32_t port = 28960;

    CLI::App app(ABOUT, "brov-server");
    app.set_version_flag("--version", "brov-server " + std::string(version_text()), "Print version");
    app.set_help_flag("-h,--help", "Print help");
    CLI::Option* map_option = app.add_option("MAP", a.map, "Map name, e.g. mp_carentan")->required();
    app.add_option("--game-dir", game_dir, "Game install; defaults to $COD_DIR, else the executable's directory")
        ->type_name("GAME_DIR")
        ->default_str(game_dir);
    app.add_option("--mod-dir", a.mod_dir,
                   "CoD1 and CoD2: the data directory under the install, main, or uo for United Offensive")
        ->type_name("MOD_DIR")
        ->capture_default_str();
    app.add_option("--game", game_text,
                   "Which game the install is: cod1 (1.1, 1.5 and UO), cod2 or cod4. Defaults to what the game dir "
                   "holds")
        ->type_name("GAME")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // A validator reports success with an empty string; any other text becomes the
                // parse error. The value itself is left unchanged.
                auto kind = parse_game_option(value);
                return kind ? std::string() : kind.error().message();
            },
            "", "game"));
    app.add_option("--port", port, "UDP port")->type_name("PORT")->check(CLI::Range(0u, 65535u))->capture_default_str();
    app.add_option("--hostname", a.hostname, "sv_hostname")->type_name("HOSTNAME")->capture_default_str();
    app.add_option("--max-clients", a.max_clients, "sv_maxclients, 1 to 64; bots count")
        ->type_name("MAX_CLIENTS")
        ->check(CLI::Range(1u, 64u))
        ->capture_default_str();
    app.add_option("--gametype", gametype,
                   "g_gametype: the script under maps/mp/gametypes to run; dm, or war for cod4, where a "
                   "`--set g_gametype=` wins over it")
        ->type_name("GAMETYPE");
    app.add_option("--gametype-script", gametype_script,
                   "CoD1 and CoD2: a gametype script from disk instead of the paks: overlaid at "
                   "maps/mp/gametypes/<stem> and run as gametype <stem>. For probes and tests of gametype code")
        ->type_name("GAMETYPE_SCRIPT")
        ->group("Developer");
    app.add_option("--script-dir", script_dir,
                   "CoD4: a directory whose loose .gsc files each level reads over the zones' scripts "
                   "(maps/mp/mp_crash.gsc, say), as retail reads a mod's. For a probe or a perf run's scripted scene")
        ->type_name("SCRIPT_DIR");
    app.add_option("--test-entities", a.test_entities,
                   "CoD1: scripted entities that exercise the packet-entity wire path. 0 is off")
        ->type_name("TEST_ENTITIES")
        ->capture_default_str();
    app.add_option("--bots", a.bots,
                   "Bots to add at start. Each takes a client slot; 0 is off. They fight unless --bots-peaceful. "
                   "The br_bot_* cvars tune them")
        ->type_name("BOTS")
        ->capture_default_str();
    app.add_flag("--bots-peaceful", a.bots_peaceful, "The --bots only roam and play objectives: `br_bot_shoot 0`");
    app.add_flag("--bots-shoot", a.bots_shoot, "Fighting bots, the default now; kept so old command lines run");
    // One value per --set: a vector option would otherwise go on taking words, and in "--set a=1
    // mp_carentan" it would swallow the map name. It also gives each value its own entry in the
    // parse order.
    CLI::Option* set_option =
        app.add_option("--set", a.set,
                       "A cvar to set, retail's `+set name value`; repeatable, e.g. `--set scr_friendlyfire=1`. "
                       "Every one is set before the scripts load; one placed after the map is set again once the "
                       "level has loaded, over what the scripts wrote, as retail runs `+map x +set ...`")
            ->type_name("NAME=VALUE")
            ->type_size(1)
            ->allow_extra_args(false);
    app.add_option("--ban-file", ban_file,
                   "File that keeps `banUser`/`banClient` bans across runs: retail's `ban.txt`, a guid and the "
                   "banned name a line, the guid an off-LAN client's IPv4 address as an integer (CoD4: the "
                   "client's GUID). A list in brov's older `<ip> <name>` lines is rewritten on load. Without it a "
                   "ban lasts until the process exits")
        ->type_name("BAN_FILE");
    app.add_option("--nav-cache", nav_cache,
                   "Where the bots' navigation graphs are kept between runs, keyed by the map file and this binary. "
                   "Default: navcache/ beside the binary, unless that is inside the game dir, where none is kept")
        ->type_name("NAV_CACHE");
    app.add_flag("--vanilla", a.vanilla,
                 "CoD1 and UO: load only the install's stock retail paks (the patch's numbered paks, their "
                 "`localized_*` ones, UO's map pack) and ignore every other pk3: third-party maps, `zzz_*` mods, "
                 "downloads. Refuses `fs_game`");
    app.add_flag("--no-console", a.no_console,
                 "Leave stdin alone. By default each line on stdin runs as a server command, as on retail's "
                 "dedicated servers");
    app.add_flag("--quit-on-eof", a.quit_on_eof,
                 "stdin is the pipe of the client that started this server (Start New Server): its end, the client "
                 "gone, runs `quit`");
    app.add_flag("--trace", a.trace,
                 "Log one line per snapshot per client: send interval, the serverTime and commandTime a client "
                 "predicts from, the usercmds consumed, and whether the frame went out as a delta. Also one `tick:` "
                 "line per second: the slowest tick and how far the loop ran behind its schedule");
    app.add_option("--client-log", client_log,
                   "CoD1: log every human client's usercmds, client commands, the events its cmds raised and the "
                   "snapshots it was sent to this file, a line each (`brov_server::client_log`). Raise its level "
                   "with BROV_LOG to see the lines on the console too")
        ->type_name("PATH");

    // CLI11 takes arguments from the back of the vector, so this overload of parse expects them in
    // reverse.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return CommandLineExit{0, app.help(), {}};
    } catch (const CLI::CallForAllHelp&) {
        return CommandLineExit{0, app.help("", CLI::AppFormatMode::All), {}};
    } catch (const CLI::CallForVersion& e) {
        return CommandLineExit{0, std::string(e.what()) + "\n", {}};
    } catch (const CLI::ParseError& e) {
        std::string err = fmt::format("error: {}\n", e.what());
        // Only leftover arguments can be a mistyped option name. Other errors, such as a port out
        // of range, get no tip.
        if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
            for (const std::string& arg : arguments) {
                // Map names, values and short flags are passed over, as is a bare "--". Known
                // names are skipped below after cutting the value, so "--port=1" is looked up as
                // "port".
                if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
                std::string_view name = std::string_view(arg).substr(2);
                name = name.substr(0, name.find('='));
                if (std::find(std::begin(LONG_OPTIONS), std::end(LONG_OPTIONS), name) != std::end(LONG_OPTIONS)) {
                    continue;
                }
                if (auto tip = similar_option(arg)) {
                    err += fmt::format("\n  tip: a similar option exists: '{}'\n", *tip);
                }
            }
        }
        err += "\nUsage: brov-server [OPTIONS] MAP\n\nFor more information, try '--help'.\n";
        return CommandLineExit{2, {}, std::move(err)};
    }

    a.game_dir = game_dir;
    a.port = static_cast<std::uint16_t>(port);
    if (!game_text.empty() || app.count("--game") > 0) {
        // Parsed a second time because the validator only accepts or refuses the text and does not
        // keep the kind. Without --game, a.game stays as it was.
        auto kind = parse_game_option(game_text);
        if (kind) a.game = *kind;
    }
    // Goes by whether the option was typed, not by whether its text is empty, so an option given
    // an empty value still yields a value.
    auto optional_text = [&](const char* name, const std::string& value) -> std::optional<std::string> {
        if (app.count(name) == 0) return std::nullopt;
        return value;
    };
    a.gametype = optional_text("--gametype", gametype);
    if (auto v = optional_text("--gametype-script", gametype_script)) a.gametype_script = *v;
    if (auto v = optional_text("--script-dir", script_dir)) a.script_dir = *v;
    if (auto v = optional_text("--ban-file", ban_file)) a.ban_file = *v;
    if (auto v = optional_text("--nav-cache", nav_cache)) a.nav_cache = *v;
    if (auto v = optional_text("--client-log", client_log)) a.client_log = *v;

    // Only names in LONG_OPTIONS are recorded, so a new option must be added there too or
    // was_given stays false for it. A table name the app does not define makes count throw, and
    // this is outside the try block.
    for (std::string_view name : LONG_OPTIONS) {
        if (app.count("--" + std::string(name)) > 0) parsed.given.emplace_back(name);
    }
    const auto& order = app.parse_order();
    // Positions index the parsed options, not the words typed. "--port 1 --set a=1 mp_x --set b=2"
    // parses as port, set, MAP, set, which gives map_position 2 and set_positions 1 and 3.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == map_option) parsed.map_position = i;
        if (order[i] == set_option) parsed.set_positions.push_back(i);
    }
    return parsed;
}

// Refuses options the chosen game has no use for, so that they are not silently ignored. Apart
// from --mod-dir it looks only at whether an option was typed, so --test-entities 0 is refused
// outside Cod1 as well.
Status check_game_options(const ParsedCommandLine& parsed, GameKind game) {
    auto refuse = [&](std::string_view option, std::string_view accepted) {
        return make_error("--{} is {} only; this is {}", option, accepted, game_kind_name(game));
    };
    const Args& a = parsed.args;
    bool cod1 = game == GameKind::Cod1, cod4 = game == GameKind::Cod4;
    if (!cod1) {
        if (parsed.was_given("vanilla")) return refuse("vanilla", "Cod1");
        if (parsed.was_given("client-log")) return refuse("client-log", "Cod1");
    }
    if (cod4) {
        // Naming the directory main is let through on Cod4; any other name is refused.
        if (parsed.was_given("mod-dir") && a.mod_dir != "main") return refuse("mod-dir", "Cod1 and Cod2");
        if (parsed.was_given("gametype-script")) return refuse("gametype-script", "Cod1 and Cod2");
    }
    if (!cod1 && parsed.was_given("test-entities")) return refuse("test-entities", "Cod1");
    if (!cod4 && parsed.was_given("script-dir")) return refuse("script-dir", "Cod4");
    return ok();
}

// Asks only for an equals sign somewhere: "a=" and "a=b=c" pass, "a" does not. The name itself is
// not checked.
Status check_set_entries(const std::vector<std::string>& set) {
    for (const std::string& entry : set) {
        if (entry.find('=') == std::string::npos) return make_error("--set takes NAME=VALUE, got {}", quote_text(entry));
    }
    return ok();
}

Status check_counts(const Args& a) {
    // Serves as both the first entity number and the largest count: 32 test entities take numbers
    // 32 to 63, right below the map's own.
    constexpr std::uint32_t FIRST_TEST_ENTITY = 32;
    // Equal counts pass; the bots then fill every slot.
    if (a.bots > a.max_clients) {
        return make_error("--bots {} exceeds --max-clients {}; each bot takes a real slot", a.bots, a.max_clients);
    }
    if (a.test_entities > FIRST_TEST_ENTITY) {
        return make_error("--test-entities {} exceeds {}, the most that fits below the map's entities",
                          a.test_entities, FIRST_TEST_ENTITY);
    }
    // Client slots must stay below the first test entity. 40 clients are fine with no test
    // entities but refused with even one.
    if (a.test_entities >= 1 && a.max_clients > FIRST_TEST_ENTITY) {
        return make_error("--test-entities needs --max-clients {} or fewer: its entities start at {}",
                          FIRST_TEST_ENTITY, FIRST_TEST_ENTITY);
    }
    return ok();
}

// A null profile in a successful result means that no protocol was set, which is not an error;
// callers must test for it. A value that names no known protocol is an error instead.
Result<const brov::cod1::Cod1Protocol*> protocol_override(const std::vector<std::string>& set) {
    auto value = last_set_value(set, "protocol");
    if (!value) return static_cast<const brov::cod1::Cod1Protocol*>(nullptr);
    std::string_view digits = trim_white_space(*value);
    // One plus sign is allowed, so "+6" reads as 6, while "++6" and "-6" fail the digit test
    // below.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t number = 0;
    const brov::cod1::Cod1Protocol* profile = nullptr;
    bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (all_digits) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // All digits can still be too large: 4294967296 does not fit 32 bits, from_chars reports
        // it, and the profile stays null. That ends in the same error as an unknown number.
        if (ec == std::errc() && end == digits.data() + digits.size()) profile = brov::cod1::cs_layout_for_protocol(number);
    }
    if (!profile) {
        return make_error("--set protocol={}: brov speaks 1 (1.1), 6 (1.5) and 22 (UO 1.51)", *value);
    }
    return profile;
}

// One flag per --set in the order typed, so flag i belongs to entry i of the set list. Positions 1
// and 3 with the map at 2 give false, true: only the second is to be set again after the level has
// loaded.
std::vector<bool> set_after_map(const ParsedCommandLine& parsed) {
    std::vector<bool> out;
    out.reserve(parsed.set_positions.size());
    for (std::size_t pos : parsed.set_positions) out.push_back(parsed.map_position < pos);
    return out;
}

}  // namespace brov::server
