#include "hosts/cod1/console_cmds.h"

#include <utility>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/log.h"
#include "engine/cvars.h"
#include "engine/masters.h"
#include "fs/file_set.h"
#include "fs/read.h"
#include "game/script/teardown.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "platform/tick_profile.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::size_t CAPTURE_LIMIT = engine::CONSOLE_CHUNK_LIMIT;

using Words = std::vector<std::string>;

std::optional<std::string> one_argument(const Words& words) {
    if (words.size() != 2) return std::nullopt;
    return words[1];
}

std::optional<std::string> second_word(const Words& words) {
    if (words.size() < 2) return std::nullopt;
    return words[1];
}

std::string join_from(const Words& words, std::size_t first) {
    std::string out;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (i > first) out += ' ';
        out += words[i];
    }
    return out;
}

console::Map parse_map(const Words& words, bool devmap) {
    console::Map map;
    map.devmap = devmap;
    std::string name = words.size() >= 2 ? words[1] : std::string();
    const bool prefixed = name.size() >= 3 && name[0] == 'm' && name[1] == 'p' && (name[2] == '/' || name[2] == '\\');
    if (prefixed) name.erase(0, 3);
    map.path = prefixed ? fmt::format("maps/{}.bsp", name) : fmt::format("maps/mp/{}.bsp", name);
    map.name = std::move(name);
    map.noautoexec = words.size() >= 3 && equal_folded(words[2], "noautoexec");
    return map;
}

console::Say parse_say(std::string_view line) {
    std::string_view rest = trim_white_space_start(line);
    if (rest.size() <= 3 || (static_cast<unsigned char>(rest[3]) & 0xC0) == 0x80) return {};
    return {join_command_args(rest.substr(3))};
}

// The byte-exact first word after ASCII lower-casing.
ConsoleCommandCod1 parse_words(std::string_view line, const Words& words) {
    using namespace console;
    if (words.empty()) return Other{};
    const std::string word = fold_name(words[0]);
    if (word == "map") return parse_map(words, false);
    if (word == "devmap") return parse_map(words, true);
    if (word == "exec") return Exec{one_argument(words)};
    if (word == "map_restart") return MapRestart{};
    if (word == "map_rotate") return MapRotate{};
    if (word == "status") return Status{};
    if (word == "clientkick") return ClientKick{one_argument(words)};
    if (word == "kick") return Kick{one_argument(words)};
    if (word == "dumpuser") return DumpUser{one_argument(words)};
    if (word == "serverinfo") return ServerInfo{};
    if (word == "systeminfo") return SystemInfo{};
    if (word == "say") return parse_say(line);
    if (word == "set" || word == "seta") {
        Set set{word, std::nullopt};
        if (words.size() >= 3) set.pair.emplace(words[1], join_from(words, 2));
        return set;
    }
    if (word == "heartbeat") return Heartbeat{};
    if (word == "gamecompletestatus") return GameCompleteStatus{second_word(words)};
    if (word == "scriptusage") return ScriptUsage{};
    if (word == "stringusage") return StringUsage{};
    if (word == "quit") return Quit{};
    if (word == "killserver") return KillServer{};
    if (word == "banuser") return BanUser{one_argument(words)};
    if (word == "banclient") return BanClient{one_argument(words)};
    if (word == "unbanuser") return UnbanUser{one_argument(words)};
    if (word == "tempbanuser" || word == "tempbanclient") return TempBan{word == "tempbanclient", one_argument(words)};
    if (word == "setkillcam" || word == "setfriendlyfire" || word == "setdrawfriend") {
        return ScriptToggle{word.substr(3), words[0], one_argument(words)};
    }
    if (word == "cvarlist") return CvarList{second_word(words)};
    if (word == "addbot") return AddBot{Words(words.begin() + 1, words.end())};
    if (word == "removebot") {
        RemoveBot remove;
        if (words.size() >= 2) remove.target = join_from(words, 1);
        return remove;
    }
    if (word == "listbots") return ListBots{};
    return Other{words};
}

bool level_loaded(const ServerStateCod1& server) { return level_loaded_cod1(server); }

// The cvars commands read and set: the running level's, else the record's.
CvarStore& command_cvars(ServerStateCod1& server) {
    CvarStore* level = level_cvars_cod1(server);
    return level ? *level : server.cvars;
}

void unknown_command(std::string_view line) { log::warn(CONSOLE_TARGET, "console: unknown command {}", line); }

// The masters learn that the server is gone.
void flatline_heartbeats(ServerStateCod1& server) {
    engine::MasterList& masters = server.engine.masters;
    masters.next_heartbeat_time = -9999;
    std::vector<engine::OutgoingPacket> packets = engine::send_heartbeats(masters, server.dedicated,
                                                                          server.server_time, "flatline",
                                                                          server.engine.resolver);
    for (engine::OutgoingPacket& packet : packets) server.outgoing.push_back(std::move(packet));
}

bool run_map(ServerStateCod1& server, const console::Map& map) {
    if (server.files && !fs::check_map_file(*server.files, map.name)) {
        console_print_cod1(server, fmt::format("Can't find map {}\n", map.path));
        return true;
    }
    if (!map.noautoexec) run_map_exec_configs(server, map.name);
    fix_stopped_timescale_cod1(server);
    LevelChangeResult result = level_loaded(server) && equal_folded(map.name, server.settings.map_name)
                                   ? server.level_side->map_restart(server)
                                   : server.level_side->change_level(server, map.name);
    if (!report_level_result(server, fmt::format("map {}", map.name), std::move(result))) return false;
    set_cheats_cod1(server, map.devmap);
    if (level_loaded(server)) server.killed = false;
    return true;
}

bool run_map_restart(ServerStateCod1& server) {
    const bool profiling = platform::tick_profile_active();
    const platform::Instant start = profiling ? platform::Clock::now() : platform::Instant{};
    const bool go_on = report_level_result(server, "map_restart", server.level_side->map_restart(server));
    if (profiling) platform::tick_profile_add("console/map_restart", platform::Clock::now() - start);
    return go_on;
}

bool run_command(ServerStateCod1& server, std::string_view line, const ConsoleCommandCod1& command) {
    using namespace console;
    // 1.1 has no such words.
    const bool old_words = std::holds_alternative<UnbanUser>(command) || std::holds_alternative<TempBan>(command) ||
                           std::holds_alternative<ScriptToggle>(command);
    if (server.protocol == 1 && old_words) {
        unknown_command(line);
        return true;
    }
    if (const auto* map = std::get_if<Map>(&command)) return run_map(server, *map);
    if (std::holds_alternative<MapRestart>(command)) return run_map_restart(server);
    if (const auto* exec = std::get_if<Exec>(&command)) {
        if (!exec->file) {
            console_print_cod1(server, "exec <filename> : execute a script file\n");
        } else {
            exec_config_cod1(server, *exec->file);
        }
        return true;
    }
    if (std::holds_alternative<Quit>(command)) {
        final_message_cod1(server, "EXE_SERVERQUIT");
        quit_cod1(server);
        return true;
    }
    if (std::holds_alternative<KillServer>(command)) {
        final_message_cod1(server, "EXE_SERVERKILLED");
        kill_server_cod1(server);
        return true;
    }
    if (const auto* set = std::get_if<Set>(&command)) {
        if (!set->pair) {
            console_print_cod1(server, fmt::format("usage: {} <variable> <value>\n", set->word));
        } else {
            set_serverinfo_cvar(server, set->pair->first, set->pair->second);
        }
        return true;
    }
    // The other words are served by handlers of their own once those exist.
    unknown_command(line);
    return true;
}

}  // namespace

ConsoleCommandCod1 parse_console_command_cod1(std::string_view line) {
    return parse_words(line, tokenize_command_text(line));
}

void Cbuf_Execute_cod1(ServerStateCod1& server, platform::Instant now) {
    std::deque<std::string>& buffer = server.console.buffer;
    while (!buffer.empty()) {
        std::string text = std::move(buffer.front());
        buffer.pop_front();
        std::vector<std::string> commands = engine::split_command_text(text);
        if (commands.empty()) continue;
        buffer.insert(buffer.begin(), std::make_move_iterator(commands.begin() + 1),
                      std::make_move_iterator(commands.end()));
        const bool go_on = cod1_console_dispatch(server, commands.front(), now);
        if (!go_on || server.quitting) return;
    }
}

bool cod1_console_dispatch(ServerStateCod1& server, std::string_view line, platform::Instant) {
    latch_gametype_cod1(server);
    const Words words = tokenize_command_text(line);
    server.last_command_arg = words.size() >= 2 ? words[1] : std::string();
    return run_command(server, line, parse_words(line, words));
}

void console_print_cod1(ServerStateCod1& server, std::string_view text) {
    if (server.console_capture) push_console_output_cod1(*server.console_capture, text);
    if (log::enabled(CONSOLE_TARGET, log::Level::Info)) log::info(CONSOLE_TARGET, "{}", trim_white_space_end(text));
}

void push_console_output_cod1(engine::ConsoleCapture& capture, std::string_view text) {
    if (capture.current.size() + text.size() >= CAPTURE_LIMIT + 1) {
        capture.chunks.push_back(std::move(capture.current));
        capture.current.clear();
    }
    const std::size_t room = CAPTURE_LIMIT - capture.current.size();
    std::size_t take = std::min(text.size(), room);
    while (take > 0 && take < text.size() && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    capture.current.append(text.substr(0, take));
}

bool report_level_result(ServerStateCod1& server, std::string_view context, LevelChangeResult result) {
    switch (result.outcome) {
        case LevelChangeResult::Outcome::Done: return true;
        case LevelChangeResult::Outcome::Refused: {
            const std::string text = result.error ? fmt::format("{:#}", *result.error) : std::string();
            log::error(CONSOLE_TARGET, "{}: {}", context, text);
            return true;
        }
        case LevelChangeResult::Outcome::Fatal: {
            Error error = result.error ? std::move(*result.error) : make_error("level change failed");
            server.fatal_error = std::move(error).context(std::string(context));
            return false;
        }
    }
    return true;
}

void set_cheats_cod1(ServerStateCod1& server, bool cheats) {
    server.cheats = cheats ? 1 : 0;
    if (level_loaded(server)) engine::set_cvar(command_cvars(server), "sv_cheats", cheats ? "1" : "0");
    update_systeminfo_cod1(server);
}

void exec_config_cod1(ServerStateCod1& server, std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::string file = last.find('.') != std::string_view::npos ? std::string(name) : fmt::format("{}.cfg", name);
    if (server.files) {
        if (std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(*server.files, file)) {
            console_print_cod1(server, fmt::format("execing {}\n", name));
            server.console.buffer.push_front(
                utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
            return;
        }
    }
    console_print_cod1(server, fmt::format("couldn't exec {}\n", name));
}

void close_game_log_cod1(ServerStateCod1& server, std::string_view closing_word) {
    if (!server.level) return;
    game::level::LevelState& state = *server.level->state;
    engine::gamelog_shutdown(server.game_log, state.game_log_queue, state.level_time, closing_word);
}

void quit_cod1(ServerStateCod1& server) {
    close_game_log_cod1(server, "ShutdownGame:");
    flatline_heartbeats(server);
    server.quitting = true;
}

void kill_server_cod1(ServerStateCod1& server) {
    close_game_log_cod1(server, "ShutdownGame:");
    flatline_heartbeats(server);
    if (level_loaded(server)) {
        server.console.saved_cvars = command_cvars(server);
        server.level_side->tear_down_level(server);
        // Nothing restarts from here, so what the level would carry goes.
        if (server.level) (void)game::script::clear_level_state(*server.level);
        server.level.reset();
    }
    for (std::optional<ClientSlotCod1>& slot : server.slots) slot.reset();
    for (std::optional<ClientSlotCod1>& zombie : server.zombies) zombie.reset();
    server.engine.challenges = engine::ChallengeTable{};
    reset_bots_level_state(server.bots);
    server.killed = true;
    server.no_level = true;
}

}  // namespace brov::hosts::cod1
