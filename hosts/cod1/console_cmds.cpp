/*
 * Turns console text into typed commands and carries them out on the server state.
 * Cbuf_Execute_cod1 takes text from the front of the console buffer and splits it, and
 * cod1_console_dispatch parses one command and passes it to run_command. Level changes, exec and
 * shutdown are handled there, and the rest goes to run_admin_command, whose last resort is to read
 * the first word as a cvar name. A false result travels back to the buffer loop and stops it. Cvar
 * access depends on whether a level is running, since its store takes precedence over the server's
 * own record.
 */
#include "hosts/cod1/console_cmds.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/log.h"
#include "engine/cvars.h"
#include "engine/masters.h"
#include "fs/file_set.h"
#include "fs/read.h"
#include "game/entity/table.h"
#include "game/host/game_host.h"
#include "gsc/vm/memory_report.h"
#include "gsc/vm/vm.h"
#include "engine/stock_cvars.h"
#include "hosts/cod1/connectionless.h"
#include "net/connectionless.h"
#include "platform/lan.h"
#include "game/script/teardown.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/snapshots.h"
#include "platform/tick_profile.h"

namespace brov::hosts::cod1 {
namespace {

using Words = std::vector<std::string>;

// Demands exactly one argument. `kick two words` has three words, so it yields nothing and the
// caller prints the usage text instead of acting on the first word alone.
std::optional<std::string> one_argument(const Words& words) {
    if (words.size() != 2) return std::nullopt;
    return words[1];
}

// Unlike one_argument, this tolerates extra words and ignores them, so `cvarlist a b` filters on
// `a`.
std::optional<std::string> second_word(const Words& words) {
    if (words.size() < 2) return std::nullopt;
    return words[1];
}

// Puts one space between words whatever spacing was typed, and returns an empty string when first
// lies past the last word.
std::string join_from(const Words& words, std::size_t first) {
    std::string out;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (i > first) out += ' ';
        out += words[i];
    }
    return out;
}

// The name has a leading `mp/` or `mp\` cut off, and the two cases build different paths: `foo`
// gives maps/mp/foo.bsp, `mp/foo` gives the name foo and maps/foo.bsp. The prefix test is
// case-sensitive, so `MP/foo` keeps its prefix. run_map looks the map up by name and uses the path
// just for its message. Without an argument the name is empty.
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

// Works on the raw line because the word list has already lost the line's spacing and quoting. The
// three bytes of the command word are skipped, so `say hi` passes ` hi` on.
console::Say parse_say(std::string_view line) {
    std::string_view rest = trim_white_space_start(line);
    // A line with nothing after the word gives a Say without text, which run_admin_command drops
    // silently. The mask test refuses a cut that would land on a UTF-8 continuation byte (binary
    // 10xxxxxx) and so start the text in the middle of a character.
    if (rest.size() <= 3 || (static_cast<unsigned char>(rest[3]) & 0xC0) == 0x80) return {};
    return {join_command_args(rest.substr(3))};
}

// The byte-exact first word after ASCII lower-casing.
ConsoleCommandCod1 parse_words(std::string_view line, const Words& words) {
    using namespace console;
    // An empty line becomes an Other with no words. run_bare_cvar declines that, so it ends as an
    // unknown command, and the words[0] below is never read from an empty list.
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
        // The folded word is kept so that run_set can tell `seta` from `set` and name it in the
        // usage text. The value is the joined rest, so `set a b c` stores `b c` under a. With
        // fewer than three words the pair stays empty, which triggers the usage text.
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
        // Cutting three characters drops the leading `set`: `setkillcam` leaves `killcam`, which
        // run_script_toggle turns into scr_killcam and ui_killcam. The word as typed is carried
        // along for the usage message.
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
    // The reference may point into the running level's store, so it must not be kept past the
    // point where the level is released.
    CvarStore* level = level_cvars_cod1(server);
    return level ? *level : server.cvars;
}

void unknown_command(std::string_view line) { log::warn(CONSOLE_TARGET, "console: unknown command {}", line); }

// The masters learn that the server is gone.
void flatline_heartbeats(ServerStateCod1& server) {
    // The time is moved back before send_heartbeats receives the master list. The resulting
    // packets are only queued on server.outgoing here, so whoever ends the server still has to let
    // that queue be sent.
    engine::MasterList& masters = server.engine.masters;
    masters.next_heartbeat_time = -9999;
    std::vector<engine::OutgoingPacket> packets = engine::send_heartbeats(masters, server.info.dedicated,
                                                                          server.server_time, "flatline",
                                                                          server.engine.resolver);
    for (engine::OutgoingPacket& packet : packets) server.outgoing.push_back(std::move(packet));
}

// Returns false only when the level change failed fatally. A map that can't be found is a user
// mistake: it prints a message, leaves the running level alone and lets the remaining console text
// go on.
bool run_map(ServerStateCod1& server, const console::Map& map) {
    if (server.files && !fs::check_map_file(*server.files, map.name)) {
        console_print_cod1(server, fmt::format("Can't find map {}\n", map.path));
        return true;
    }
    // Comes after the map check, so a mistyped map name doesn't run any of the map's configs.
    if (!map.noautoexec) run_map_exec_configs(server, map.name);
    fix_stopped_timescale_cod1(server);
    // Naming the map that is already running, in any letter case, restarts it instead of loading
    // it as a new level.
    LevelChangeResult result = level_loaded(server) && equal_folded(map.name, server.settings.map_name)
                                   ? server.level_side->map_restart(server)
                                   : server.level_side->change_level(server, map.name);
    if (!report_level_result(server, fmt::format("map {}", map.name), std::move(result))) return false;
    // Set after the change so that sv_cheats lands in the store of the level that is running now.
    // Before it, the value would go into the store of the level being replaced.
    set_cheats_cod1(server, map.devmap);
    // A refused change also gets this far and may leave no level running, hence the test before
    // the killed mark is taken off.
    if (level_loaded(server)) server.console.killed = false;
    return true;
}

bool run_map_restart(ServerStateCod1& server) {
    // Read once and reused, so a time is recorded only if the start was taken as well, even if
    // profiling is switched during the restart.
    const bool profiling = platform::tick_profile_active();
    const platform::Instant start = profiling ? platform::Clock::now() : platform::Instant{};
    const bool go_on = report_level_result(server, "map_restart", server.level_side->map_restart(server));
    if (profiling) platform::tick_profile_add("console/map_restart", platform::Clock::now() - start);
    return go_on;
}

bool run_admin_command(ServerStateCod1& server, const ConsoleCommandCod1& command, platform::Instant now);

bool run_command(ServerStateCod1& server, std::string_view line, const ConsoleCommandCod1& command,
                 platform::Instant now) {
    using namespace console;
    // 1.1 has no such words.
    const bool old_words = std::holds_alternative<UnbanUser>(command) || std::holds_alternative<TempBan>(command) ||
                           std::holds_alternative<ScriptToggle>(command);
    // This test has to come before the handlers. They don't look at the protocol for these words,
    // so without it run_admin_command would carry them out on protocol 1 too.
    if (server.protocol.number == 1 && old_words) {
        unknown_command(line);
        return true;
    }
    // The map commands return their own result instead of a plain true, because a failed level
    // change must be able to stop the buffer loop.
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
        // The message goes out before the shutdown steps. For `killserver` the order is essential,
        // since kill_server_cod1 empties the client slots and connections the message is meant
        // for.
        final_message_cod1(server, "EXE_SERVERQUIT");
        quit_cod1(server);
        return true;
    }
    if (std::holds_alternative<KillServer>(command)) {
        final_message_cod1(server, "EXE_SERVERKILLED");
        kill_server_cod1(server);
        return true;
    }
    if (std::holds_alternative<MapRotate>(command)) return map_rotate_cod1(server, now);
    // A false result here means the first word was neither a known command nor a cvar of the
    // running level.
    if (run_admin_command(server, command, now)) return true;
    unknown_command(line);
    return true;
}

}  // namespace

namespace {

// A zombie counts as active, so the number and name lookups can return an index whose slot is
// empty. Callers have to test slots[index] before they read it. The zombie list has its own bounds
// test because its length isn't assumed to match the slots.
bool index_active(const ServerStateCod1& server, std::size_t index) {
    return index < server.slots.size() &&
           (server.slots[index] || (index < server.zombies.size() && server.zombies[index]));
}

// The slot's record, or the zombie's when the slot is free.
const ClientSlotCod1* index_record(const ServerStateCod1& server, std::size_t index) {
    // The result points into the server's own storage and goes stale as soon as that slot or
    // zombie entry is reset, so it should be used before the client is dropped.
    if (index >= server.slots.size()) return nullptr;
    if (server.slots[index]) return &*server.slots[index];
    if (index < server.zombies.size() && server.zombies[index]) return &*server.zombies[index];
    return nullptr;
}


// Must follow the drop, because it acts only on a zombie entry and does nothing if the drop left
// none. From then on the lastmsg column of the status table counts from the moment of the drop
// instead of the client's last packet.
void stamp_dropped(ServerStateCod1& server, std::size_t index, platform::Instant now) {
    if (index >= server.zombies.size() || !server.zombies[index]) return;
    server.zombies[index]->last_packet_instant = now;
    client_conn_cod1(server, index).last_packet_time = server_time_cod1(server);
}

void print(ServerStateCod1& server, std::string_view text) { console_print_cod1(server, text); }

}  // namespace

// Prints its own error for each way to fail, so callers just test the result. Only decimal digits
// pass: `-1` and `+2` are both reported as bad slot numbers.
std::optional<std::size_t> find_client_by_number_cod1(ServerStateCod1& server, std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            print(server, fmt::format("Bad slot number: {}\n", text));
            return std::nullopt;
        }
    }
    const std::optional<std::uint64_t> number = parse_u64_digits(text, false);
    if (!number || *number >= server.slots.size()) {
        // A number that can't be parsed, or that is above the signed 64-bit range, is shown as -1.
        // With 32 slots, `64` is shown as 64, while 18446744073709551615 is shown as -1.
        const std::int64_t shown =
            number && *number <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(*number) : -1;
        print(server, fmt::format("Bad client slot: {}\n", shown));
        return std::nullopt;
    }
    const std::size_t index = static_cast<std::size_t>(*number);
    if (!index_active(server, index)) {
        print(server, fmt::format("Client {} is not active\n", index));
        return std::nullopt;
    }
    return index;
}

// Returns the lowest matching index, comparing without regard to case against both the raw name
// and its cleaned form, so a name can be typed without its decorations. A zombie is compared under
// an empty name, because its slot record is gone. A miss prints its own message.
std::optional<std::size_t> find_client_by_name_cod1(ServerStateCod1& server, std::string_view name) {
    for (std::size_t index = 0; index < server.slots.size(); ++index) {
        if (!index_active(server, index)) continue;
        const std::string player = server.slots[index] ? server.slots[index]->name : std::string();
        if (equal_folded(player, name) || equal_folded(clean_text_63(player), name)) return index;
    }
    print(server, fmt::format("Player {} is not on the server\n", name));
    return std::nullopt;
}

void kick_client_cod1(ServerStateCod1& server, std::size_t index, platform::Instant now) {
    // The drop has to come first: stamp_dropped looks for the zombie entry that the drop may leave
    // behind.
    drop_client_cod1(server, index, "EXE_PLAYERKICKED");
    stamp_dropped(server, index, now);
}

// The outcome depends on the protocol. Protocol 1 records the ban and prints a line but leaves the
// client connected. The others record the ban and kick, and return without a kick when the guid is
// 0 or already listed.
void ban_client_cod1(ServerStateCod1& server, std::size_t index, platform::Instant now) {
    const ClientSlotCod1* record = index_record(server, index);
    if (record == nullptr) return;
    const std::string name = server.slots[index] ? server.slots[index]->name : std::string();
    const std::int32_t guid = guid_of_address_cod1(client_conn_cod1(server, index).remote);
    // A guid of 0 is treated as if it were already listed, so no entry is ever written for it.
    const bool known = guid == 0 || engine::ban_list_contains(server.engine.bans, guid);
    if (server.protocol.number == 1) {
        if (!known) (void)engine::append_ban(server.engine.bans, i32_to_string(guid), clean_text_63(name));
        print(server, fmt::format("{} was banned from coming back\n", name));
        return;
    }
    if (known) return;
    (void)engine::append_ban(server.engine.bans, i32_to_string(guid), clean_text_63(name));
    kick_client_cod1(server, index, now);
}

void temp_ban_client_cod1(ServerStateCod1& server, std::size_t index, platform::Instant now) {
    std::optional<std::pair<std::int32_t, std::string>> banned;
    // The guid and name are copied before the kick, since the kick may empty the slot they come
    // from. An index that holds just a zombie gives no copy, so it is dropped again without a ban.
    if (index < server.slots.size() && server.slots[index]) {
        banned.emplace(guid_of_address_cod1(server.engine.clients[index].remote),
                       clean_text_63(server.slots[index]->name));
    }
    kick_client_cod1(server, index, now);
    // A client with guid 0 is still kicked but gets no timed entry, because such an entry couldn't
    // tell it from other clients with guid 0.
    if (!banned || banned->first == 0) return;
    print(server, fmt::format("{} (guid {}) was kicked for cheating\n", banned->second, banned->first));
    (void)engine::kick_ban_add(server.engine.kick_bans, banned->first, game_time_cod1(server));
}

std::string format_status_row_cod1(const StatusRowCod1& row) {
    std::string column;
    switch (row.column) {
        case StatusRowCod1::Column::Connecting: column = "CNCT "; break;
        case StatusRowCod1::Column::Zombie: column = "ZMBI "; break;
        // Capping at 9999 keeps the ping at four characters plus a space, the same width as the
        // `CNCT ` and `ZMBI ` marks, so the columns after it stay in line.
        case StatusRowCod1::Column::Ping: column = fmt::format("{:>4} ", std::min<std::uint32_t>(row.ping, 9999)); break;
    }
    // The widths are minimums, not limits. A name of 20 characters is printed whole and pushes the
    // rest of its row four places to the right.
    return fmt::format("{:>3} {:>5} {}{:<16}{:>7} {:<22}{:>5} {:>5}\n", row.slot, row.score, column, row.name,
                       row.last_msec, row.address, row.qport, row.rate);
}

namespace {

// A record with a pseudo port has a fixed address text and only its port varies. Addresses other
// than IPv4 lose their square brackets: `[x]:5` has its closing bracket at position 2, so `x` and
// `:5` are joined to `x:5`.
std::string status_address(const engine::ClientConn& conn, const ClientSlotCod1& record) {
    if (record.pseudo_port) return fmt::format("00000000.000000000000:{}", *record.pseudo_port);
    if (conn.remote.family == platform::SocketAddress::Family::V4) return conn.remote.text();
    std::string text = conn.remote.text();
    const std::size_t close = text.rfind(']');
    if (!text.empty() && text[0] == '[' && close != std::string::npos) {
        text = text.substr(1, close - 1) + text.substr(close + 1);
    }
    return text;
}

std::int32_t status_rate(const ServerStateCod1& server, const engine::ClientConn& conn,
                         const ClientSlotCod1& record) {
    // Local clients show 99999 unless the dedicated setting is 2. Records with a pseudo port skip
    // this, as their remote address isn't taken into account.
    if (server.info.dedicated != 2 && !record.pseudo_port &&
        platform::is_local_network_address(conn.remote)) {
        return 99999;
    }
    const std::string_view rate = net::info_value_for_key(conn.userinfo, "rate").value_or(std::string_view());
    // A missing and an empty rate are treated alike and show 5000. Other values are held between
    // 1000 and 90000, so `500` shows 1000 and `120000` shows 90000.
    if (rate.empty()) return 5000;
    return std::clamp(parse_int_lenient(rate), 1000, 90000);
}

// Never negative: a packet stamped after now gives 0. Whole seconds and the rest are converted
// apart and fractions of a millisecond are cut off, so 1.9999 seconds gives 1000 + 999 = 1999.
std::int64_t msec_between(platform::Instant earlier, platform::Instant later) {
    if (later < earlier) return 0;
    const auto span = later - earlier;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds);
    return seconds.count() * 1000 + nanos.count() / 1'000'000;
}

}  // namespace

std::string status_text_cod1(ServerStateCod1& server, platform::Instant now) {
    std::string text = fmt::format(
        "map: {}\nnum score ping name            lastmsg address               qport rate\n"
        "--- ----- ---- --------------- ------- --------------------- ----- -----\n",
        server.settings.map_name);
    for (std::size_t index = 0; index < server.slots.size(); ++index) {
        const ClientSlotCod1* record = index_record(server, index);
        if (record == nullptr) continue;
        const engine::ClientConn& conn = client_conn_cod1(server, index);
        // A zombie still gets a row, with score 0 and an empty name, because the score and name
        // belong to a live slot. Being a zombie is tested before the connection state, so that
        // state can't change its column.
        const bool live = server.slots[index].has_value();
        StatusRowCod1 row;
        row.slot = index;
        row.score = live ? client_score_cod1(server, index) : 0;
        row.column = !live                        ? StatusRowCod1::Column::Zombie
                     : conn.state == CS_CONNECTED ? StatusRowCod1::Column::Connecting
                                                  : StatusRowCod1::Column::Ping;
        row.ping = conn.ping;
        row.name = live ? record->name : std::string();
        row.last_msec = msec_between(record->last_packet_instant, now);
        row.address = status_address(conn, *record);
        row.qport = conn.qport;
        row.rate = status_rate(server, conn, *record);
        text += format_status_row_cod1(row);
    }
    text += '\n';
    return text;
}

// Lays out a backslash-separated info string one pair a line. `\a\1\b` loses its first backslash,
// prints a with 1, then prints b with MISSING VALUE because no separator follows it. An empty key
// ends the listing, so pairs after a doubled backslash in key position are not shown. Each pass
// shortens the text, which guarantees an end.
std::string info_string_listing(std::string_view info) {
    if (!info.empty() && info[0] == '\\') info.remove_prefix(1);
    std::string out;
    while (true) {
        const std::size_t key_end = info.find('\\');
        const std::string_view key = info.substr(0, key_end);
        if (key.empty()) break;
        if (key_end == std::string_view::npos) {
            out += fmt::format("{:<20}MISSING VALUE\n", key);
            break;
        }
        info.remove_prefix(key_end + 1);
        const std::size_t value_end = info.find('\\');
        out += fmt::format("{:<20}{}\n", key, info.substr(0, value_end));
        if (value_end == std::string_view::npos) break;
        info.remove_prefix(value_end + 1);
    }
    return out;
}

// Returns a message only when the pending value really changes. With a current value of 8, typing
// 16 fills the slot and announces it, typing 16 again is silent, and typing 8 empties the slot
// without a message. The slot may be the cvar's own latched field or a caller's temporary.
std::optional<std::string> latch_cvar_value(std::optional<std::string>& slot, std::string_view current,
                                            std::string_view name, std::string_view value) {
    if (value == current) {
        slot.reset();
        return std::nullopt;
    }
    if (slot && *slot == value) return std::nullopt;
    slot = std::string(value);
    return fmt::format("{} will be changed upon restarting.\n", name);
}

// The flag done is true only when the store was written. False without a message is a normal
// result too: it means a latched cvar was given its current or already pending value. A name with
// no cvar has no flags to check and is set directly.
GuardedSet set_cvar_guarded(CvarStore& store, std::string_view name, std::string_view value, bool cheats) {
    Cvar* cvar = cvar_find_mut(store, name);
    if (cvar == nullptr) {
        engine::set_cvar(store, name, value);
        return {true, std::nullopt};
    }
    // Unlike the scripts' checked set, the console names the cvar as typed
    // and tells read-only before write-protected.
    if ((cvar->flags & engine::CVAR_ROM) != 0) return {false, fmt::format("{} is read only.\n", name)};
    if ((cvar->flags & engine::CVAR_INIT) != 0) return {false, fmt::format("{} is write protected.\n", name)};
    // Tested before the cheat flag, so a cvar that has both is latched whatever the cheat setting.
    // The value in use stays as it is, and only the latched field changes.
    if ((cvar->flags & engine::CVAR_LATCH) != 0) {
        return {false, latch_cvar_value(cvar->latched, cvar->value, name, value)};
    }
    if ((cvar->flags & engine::CVAR_CHEAT) != 0 && !cheats) {
        return {false, fmt::format("{} is cheat protected.\n", name)};
    }
    engine::set_cvar(store, name, value);
    return {true, std::nullopt};
}

std::optional<std::string> cvar_latched_value(const CvarStore& store, std::string_view name) {
    const Cvar* cvar = cvar_find(store, name);
    return cvar ? cvar->latched : std::nullopt;
}

// Covers the two cvars whose pending value lives in the server's settings instead of in the cvar's
// latched field. Current is what the running level has, pending is what the next one will get. If
// the level runs `dm` and the settings say `tdm`, those are the two values. Without a level, or
// with an empty level value, current falls back to the setting.
std::optional<PendingCvar> pending_serverinfo_cvar_cod1(const ServerStateCod1& server, std::string_view name) {
    const CvarStore* level = level_cvars_cod1(server);
    auto level_value = [&](std::string_view cvar) -> std::optional<std::string> {
        if (level == nullptr) return std::nullopt;
        const Cvar* found = cvar_find(*level, cvar);
        if (found == nullptr || found->value.empty()) return std::nullopt;
        return found->value;
    };
    if (equal_folded(name, "g_gametype")) {
        const std::string option = server.settings.gametype;
        return PendingCvar{level_value("g_gametype").value_or(option), "g_gametype", option};
    }
    if (equal_folded(name, "sv_maxclients")) {
        const std::string option = std::to_string(server.settings.max_clients);
        std::string pending = option;
        // An explicit server cvar overrides the numeric setting as the pending value, and if the
        // key occurs more than once the last entry wins.
        for (const auto& [key, value] : server.info.server_cvars) {
            if (key == "sv_maxclients") pending = value;
        }
        return PendingCvar{level_value("sv_maxclients").value_or(option), "sv_maxclients", pending};
    }
    return std::nullopt;
}

void console_set_cvar_cod1(ServerStateCod1& server, std::string_view name, std::string_view value) {
    if (std::optional<PendingCvar> pending = pending_serverinfo_cvar_cod1(server, name)) {
        // These two names have no latched field to work on, so a temporary slot is filled when
        // pending and current differ. latch_cvar_value then treats them like any other latched
        // cvar.
        std::optional<std::string> slot;
        if (pending->pending != pending->current) slot = pending->pending;
        if (std::optional<std::string> message = latch_cvar_value(slot, pending->current, name, value)) {
            print(server, *message);
        }
        // The outcome goes back to the settings. If the level runs `dm`, `tdm` is pending and `dm`
        // is typed, the slot is emptied and `dm` is written, which cancels the pending change.
        set_serverinfo_cvar(server, pending->name, slot ? *slot : pending->current);
        return;
    }
    CvarStore* level = level_cvars_cod1(server);
    // With no level there is no store with flags to respect, so the value goes straight into the
    // server's record.
    if (level == nullptr) {
        set_serverinfo_cvar(server, name, value);
        return;
    }
    const GuardedSet set = set_cvar_guarded(*level, name, value, server.info.cheats);
    // The server's side is updated only if the level's store accepted the value, so a refused or
    // latched value doesn't reach it.
    if (set.done) {
        apply_server_cvar_cod1(server, name, value);
    } else if (set.message) {
        print(server, *set.message);
    }
}

void clear_challenges_cod1(ServerStateCod1& server) { server.engine.challenges.entries.fill(engine::ChallengeEntry{}); }

namespace {

constexpr std::string_view SEPARATOR = "********************************\n";

// Converting a double outside the target's range to an integer is undefined in C++, so NaN becomes
// 0 and the ends are clamped before the cast. Within range the fraction is cut off: 2.9 gives 2.
std::int32_t usage_total(double sum) {
    if (std::isnan(sum)) return 0;
    if (sum >= 2147483647.0) return INT32_MAX;
    if (sum <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(sum);
}

// The fields compared must cover whatever makes two frames unequal. Otherwise different stacks
// could sort as equal and mix, and the grouping in format_script_usage_report would split one
// stack into several counts.
bool frame_less(const UsageFrame& a, const UsageFrame& b) {
    return std::tie(a.key, a.file, a.line, a.column, a.position) < std::tie(b.key, b.file, b.line, b.column, b.position);
}

bool stack_less(const UsageRow& a, const UsageRow& b) {
    return std::lexicographical_compare(a.stack.begin(), a.stack.end(), b.stack.begin(), b.stack.end(), frame_less);
}

// Line `line` (1 for the text before the first line feed) of a text.
std::optional<std::string_view> source_line(std::string_view text, std::uint32_t line) {
    if (line == 0) return std::nullopt;
    for (std::uint32_t n = 1; n < line; ++n) {
        const std::size_t feed = text.find('\n');
        if (feed == std::string_view::npos) return std::nullopt;
        text.remove_prefix(feed + 1);
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::string format_script_usage_report(std::vector<UsageRow> rows, const std::vector<EntityTypeUsage>& types,
                                       const ScriptSourceReader* reader) {
    // Sorting places identical stacks side by side, which the grouping below relies on, as it
    // compares a row only with the ones that follow directly.
    std::stable_sort(rows.begin(), rows.end(), stack_less);
    std::string out(SEPARATOR);
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t end = first + 1;
        double vars = rows[first].var_usage, endons = rows[first].endon_usage;
        // Sums run as doubles over the whole group and are converted once, when printed, so
        // fractions of single rows aren't lost one by one. The count is the number of rows in the
        // group.
        while (end < rows.size() && rows[end].stack == rows[first].stack) {
            vars += rows[end].var_usage;
            endons += rows[end].endon_usage;
            ++end;
        }
        out += fmt::format("count: {}, var usage: {}, endon usage: {}\n", end - first, usage_total(vars),
                           usage_total(endons));
        bool first_frame = true;
        for (const UsageFrame& frame : rows[first].stack) {
            if (!first_frame) out += "called from:\n";
            first_frame = false;
            // Without a source reader a frame can only be shown by its position.
            // script_usage_report_cod1 passes none, so its reports take this branch.
            if (reader == nullptr) {
                out += fmt::format("@ {}\n", frame.position);
                continue;
            }
            std::string shown = frame.file;
            std::replace(shown.begin(), shown.end(), '/', '\\');
            out += fmt::format("(file '{}.gsc', line {})\n", shown, frame.line);
            const std::optional<std::string> text = (*reader)(frame.file);
            // If the source can't be read, the file and line printed above remain as the whole
            // entry for this frame.
            if (!text) continue;
            if (std::optional<std::string_view> line = source_line(*text, frame.line)) {
                std::string copy(*line);
                // Each tab becomes a single space so that every character takes one place. The
                // star printed below, after as many spaces as the column number, then stands under
                // the right character.
                std::replace(copy.begin(), copy.end(), '\t', ' ');
                out += copy;
                out += '\n';
                out += std::string(frame.column, ' ');
                out += "*\n";
            }
        }
        first = end;
    }
    out += SEPARATOR;
    for (const EntityTypeUsage& type : types) {
        if (type.count == 0) continue;
        out += fmt::format("ent type '{}'... count: {}, var usage: {}\n", type.name, type.count,
                           usage_total(type.var_usage));
    }
    out += SEPARATOR;
    return out;
}

// Estimates storage from the string lengths alone, rounding each string up to a power of two
// buckets, and then shows what is left of 65535 buckets.
std::string format_string_usage_report(const std::vector<std::size_t>& lengths) {
    std::uint64_t alloc = 0;
    for (std::size_t length : lengths) {
        std::uint64_t units = (static_cast<std::uint64_t>(length) + 5) >> 3;
        // Lowers the count where a length exactly fills its units. Length 3 gives 8 >> 3 = 1,
        // lowered to 0, hence 1 bucket. Length 4 keeps 1 and takes 2 buckets. Length 11 goes from
        // 2 to 1 and takes 2, while length 12 keeps 2 and takes 4.
        if (length % 8 == 3 && units > 0) --units;
        alloc += units == 0 ? 1 : std::uint64_t{1} << std::bit_width(units);
    }
    // The test keeps the unsigned subtraction from wrapping to a huge number when the estimate
    // exceeds the total.
    const std::uint64_t free = alloc < 65536 ? 65535 - alloc : 0;
    std::string out(SEPARATOR);
    // Splits the free count into powers of two, one a row. With 5 free, rows 0 and 2 show 1 and 4
    // buckets and the others show 0. Row 16 is always 0, since free never exceeds 65535.
    for (unsigned i = 0; i <= 16; ++i) {
        const std::uint64_t bit = (free >> i) & 1;
        out += fmt::format("{} subtree has {} * {} = {} free buckets\n", i, bit, std::uint64_t{1} << i, bit << i);
    }
    out += SEPARATOR;
    out += SEPARATOR;
    out += fmt::format("total memory alloc buckets: {} ({} instances)\n", alloc, lengths.size());
    out += fmt::format("total memory free buckets: {}\n", free);
    out += SEPARATOR;
    return out;
}

namespace {

// Separates a missing argument from an empty one: only the first prints the usage text, while an
// empty string is passed on to the command.
void print_usage_or(ServerStateCod1& server, const std::optional<std::string>& argument, std::string_view usage,
                    const std::function<void(const std::string&)>& run) {
    if (!argument) {
        print(server, usage);
        return;
    }
    run(*argument);
}

void run_kick(ServerStateCod1& server, const std::string& name, platform::Instant now) {
    // A player who is really called `all` is found first and kicked alone. Otherwise the failed
    // lookup has already printed that no such player is there before `kick all` goes on to
    // everyone.
    if (std::optional<std::size_t> index = find_client_by_name_cod1(server, name)) {
        kick_client_cod1(server, *index, now);
        return;
    }
    if (!equal_folded(name, "all")) return;
    for (std::size_t index = 0; index < server.slots.size(); ++index) {
        if (index_active(server, index)) kick_client_cod1(server, index, now);
    }
}

void run_say(ServerStateCod1& server, const std::string& text) {
    // The literal is split after \x15 because a hex escape takes in all the hex digits that
    // follow, and the c of `console` would be read as one of them.
    const std::string command = fmt::format("h \"\x15" "console: {}\"", text);
    log::info(CONSOLE_TARGET, "say: console: {}", text);
    broadcast_server_command_cod1(server, command);
}

void run_game_complete_status(ServerStateCod1& server, const std::optional<std::string>& argument) {
    engine::GameCompleteStatus status = engine::send_game_complete_status(
        server.engine.masters, server.info.dedicated, server.server_time, server.engine.resolver);
    print(server, status.text);
    // The status text is printed even when there is nobody to report to. Leaving here avoids
    // building the server info and player lines for no receiver.
    if (status.targets.empty()) return;
    net::InfoString info = build_serverinfo_cod1(server);
    // The challenge key is written even without an argument, as an empty value. If it can't be
    // set, protocol 1 sends no report, while the others send the report without that change.
    if (!net::info_set_string(info, "challenge", argument.value_or(std::string())) && server.protocol.number == 1) return;
    const std::string report =
        fmt::format("gameCompleteStatus\n{}\n{}", net::format_info_string(info), player_lines_cod1(server));
    for (const platform::SocketAddress& target : status.targets) push_outgoing_oob_cod1(server, target, report);
}

void run_set(ServerStateCod1& server, const console::Set& set) {
    if (!set.pair) {
        print(server, fmt::format("usage: {} <variable> <value>\n", set.word));
        return;
    }
    console_set_cvar_cod1(server, set.pair->first, set.pair->second);
    if (set.word != "seta") return;
    // Looked up after the set, so that a cvar the set has just created is found and marked too.
    // Without a level nothing is marked.
    if (CvarStore* level = level_cvars_cod1(server)) {
        if (Cvar* cvar = cvar_find_mut(*level, set.pair->first)) cvar->flags |= engine::CVAR_ARCHIVE;
    }
}

// A first word naming a cvar of the loaded level: its query or assignment.
bool run_bare_cvar(ServerStateCod1& server, const std::vector<std::string>& words) {
    // Declining here, with no level or an unknown name, is what makes run_command report the line
    // as unknown.
    CvarStore* level = level_cvars_cod1(server);
    if (level == nullptr || words.empty()) return false;
    const Cvar* cvar = cvar_find(*level, words[0]);
    if (cvar == nullptr) return false;
    // A copy is taken since console_set_cvar_cod1 may change the store that the cvar pointer
    // refers to. Messages use the cvar's stored spelling when it has one, not what was typed.
    const std::string name = cvar->name.empty() ? words[0] : cvar->name;
    // Only the second word is assigned, so `name 1 2` sets 1, whereas `set name 1 2` sets `1 2`.
    if (words.size() >= 2) {
        console_set_cvar_cod1(server, name, words[1]);
        return true;
    }
    // The ^7 after each value switches the colour back to white, so a colour code inside the value
    // doesn't tint the rest of the line.
    std::string text = fmt::format("\"{}\" is:\"{}^7\" default:\"{}^7\"\n", name, cvar->value, cvar->reset_value);
    std::optional<std::string> latched;
    // For g_gametype and sv_maxclients the waiting value is found by comparing the settings with
    // the level, the same source console_set_cvar_cod1 writes to. Other cvars carry it in their
    // latched field.
    if (std::optional<PendingCvar> pending = pending_serverinfo_cvar_cod1(server, name)) {
        if (pending->pending != pending->current) latched = pending->pending;
    } else {
        latched = cvar_latched_value(*level, name);
    }
    if (latched) text += fmt::format("latched: \"{}\"\n", *latched);
    print(server, text);
    return true;
}

void run_script_toggle(ServerStateCod1& server, const console::ScriptToggle& toggle) {
    if (!toggle.value) {
        print(server, fmt::format("Usage: {} <integer>\n", toggle.word));
        return;
    }
    // Writes both cvars of the pair to the server's record and to the running level. The level is
    // set directly, without set_cvar_guarded, so the value applies at once and no flag can hold it
    // back.
    for (const std::string& name : {"scr_" + toggle.suffix, "ui_" + toggle.suffix}) {
        set_serverinfo_cvar(server, name, *toggle.value);
        if (CvarStore* level = level_cvars_cod1(server)) engine::set_cvar(*level, name, *toggle.value);
    }
}

void run_cvarlist(ServerStateCod1& server, const std::optional<std::string>& filter) {
    print(server, render_cvarlist_cod1(server, filter.value_or(std::string())));
}

void run_unban(ServerStateCod1& server, const std::string& name) {
    // Bans are stored under the name cleaned by clean_text_63, so the typed name has to go through
    // the same cleaning to match one.
    const std::string cleaned = clean_text_63(name);
    const std::optional<std::size_t> removed = engine::unban_by_name(server.engine.bans, cleaned);
    if (!removed) return;
    if (*removed > 0) {
        print(server, fmt::format("unbanned {} user(s) named {}\n", *removed, cleaned));
    } else {
        print(server, fmt::format("no banned user has name {}\n", cleaned));
    }
}

// The commands on players, the info texts and cvars; false when the command
// is none of them.
bool run_admin_command(ServerStateCod1& server, const ConsoleCommandCod1& command, platform::Instant now) {
    using namespace console;
    // The command holds exactly one alternative, so at most one branch runs and the order of the
    // tests doesn't matter. Reaching the final else tells run_command that the command isn't
    // handled here.
    if (const auto* c = std::get_if<ClientKick>(&command)) {
        print_usage_or(server, c->number, "Usage: kicknum <client number>\n", [&](const std::string& number) {
            if (std::optional<std::size_t> index = find_client_by_number_cod1(server, number)) {
                kick_client_cod1(server, *index, now);
            }
        });
    } else if (const auto* k = std::get_if<Kick>(&command)) {
        print_usage_or(server, k->name, "Usage: kick <player name>\nkick all = kick everyone\n",
                       [&](const std::string& name) { run_kick(server, name, now); });
    } else if (const auto* b = std::get_if<BanUser>(&command)) {
        print_usage_or(server, b->name, "Usage: banUser <player name>\n", [&](const std::string& name) {
            if (std::optional<std::size_t> index = find_client_by_name_cod1(server, name)) {
                ban_client_cod1(server, *index, now);
            }
        });
    } else if (const auto* bc = std::get_if<BanClient>(&command)) {
        print_usage_or(server, bc->number, "Usage: banClient <client number>\n", [&](const std::string& number) {
            if (std::optional<std::size_t> index = find_client_by_number_cod1(server, number)) {
                ban_client_cod1(server, *index, now);
            }
        });
    } else if (const auto* u = std::get_if<UnbanUser>(&command)) {
        print_usage_or(server, u->name, "Usage: unban <client name>\n",
                       [&](const std::string& name) { run_unban(server, name); });
    } else if (const auto* t = std::get_if<TempBan>(&command)) {
        const std::string_view usage =
            t->by_number ? "Usage: tempBanClient <client number>\n" : "Usage: tempBanUser <player name>\n";
        print_usage_or(server, t->target, usage, [&](const std::string& target) {
            const std::optional<std::size_t> index = t->by_number ? find_client_by_number_cod1(server, target)
                                                                  : find_client_by_name_cod1(server, target);
            if (index) temp_ban_client_cod1(server, *index, now);
        });
    } else if (std::holds_alternative<Status>(command)) {
        print(server, status_text_cod1(server, now));
    } else if (std::holds_alternative<ServerInfo>(command) || std::holds_alternative<SystemInfo>(command)) {
        const bool system = std::holds_alternative<SystemInfo>(command);
        const std::vector<std::string>& table = server.configstrings.table;
        const std::size_t index = system ? 1 : 0;
        // Configstring 0 holds the server info and 1 the system info. A table too short to have
        // the entry gives a heading with nothing listed.
        const std::string info = index < table.size() ? table[index] : std::string();
        print(server, fmt::format("{} info settings:\n{}", system ? "System" : "Server", info_string_listing(info)));
    } else if (const auto* d = std::get_if<DumpUser>(&command)) {
        print_usage_or(server, d->name, "Usage: info <userid>\n", [&](const std::string& name) {
            if (std::optional<std::size_t> index = find_client_by_name_cod1(server, name)) {
                // The name lookup may return a zombie's index, whose slot is empty. It then lists
                // no user info instead of what the connection still holds.
                const std::string userinfo =
                    server.slots[*index] ? server.engine.clients[*index].userinfo : std::string();
                print(server, fmt::format("userinfo\n--------\n{}", info_string_listing(userinfo)));
            }
        });
    } else if (const auto* s = std::get_if<Say>(&command)) {
        if (s->text) run_say(server, *s->text);
    } else if (std::holds_alternative<Heartbeat>(command)) {
        // Only moves the due time far into the past. No packet is built or queued by this command
        // itself.
        server.engine.masters.next_heartbeat_time = -9999999;
    } else if (const auto* g = std::get_if<GameCompleteStatus>(&command)) {
        run_game_complete_status(server, g->argument);
    } else if (const auto* set = std::get_if<Set>(&command)) {
        run_set(server, *set);
    } else if (const auto* toggle = std::get_if<ScriptToggle>(&command)) {
        run_script_toggle(server, *toggle);
    } else if (const auto* list = std::get_if<CvarList>(&command)) {
        run_cvarlist(server, list->filter);
    } else if (std::holds_alternative<ScriptUsage>(command)) {
        if (server.level) print(server, script_usage_report_cod1(server));
    } else if (std::holds_alternative<StringUsage>(command)) {
        if (server.level) print(server, string_usage_report_cod1(server));
    } else if (const auto* add = std::get_if<AddBot>(&command)) {
        addbot_cod1(server, add->words);
    } else if (const auto* remove = std::get_if<RemoveBot>(&command)) {
        removebot_cod1(server, remove->target);
    } else if (std::holds_alternative<ListBots>(command)) {
        listbots_cod1(server);
    } else if (const auto* other = std::get_if<Other>(&command)) {
        return run_bare_cvar(server, other->words);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Takes the first store available: the running level's, then the copy kill_server_cod1 kept, then
// a freshly seeded set. The number at the end is the size of the whole store, not of the filtered
// list.
std::string render_cvarlist_cod1(const ServerStateCod1& server, std::string_view pattern) {
    const auto listing = [pattern](const CvarStore& store) {
        return engine::list_cvars(store, pattern) + fmt::format("{} cvar indexes\n", store.size());
    };
    if (const CvarStore* level = level_cvars_cod1(server)) return listing(*level);
    if (server.console.saved_cvars) return listing(*server.console.saved_cvars);
    return listing(engine::seed_retail_cvars_cod1(1));
}

std::vector<EntityTypeUsage> object_usage_rows_cod1(const ServerStateCod1& server) {
    std::vector<EntityTypeUsage> out;
    if (!server.level || !server.level->state) return out;
    const gsc::vm::Vm& vm = server.level->vm;
    const gsc::Heap& heap = vm.heap();
    // Summed up once and shared by every object below, so all the rows are measured against the
    // same reference counts.
    const gsc::vm::ArrayRefCounts refs = gsc::vm::summarize_for_console(vm);
    const game::entity::EntityTable& table = server.level->state->table();
    // The script values an object holds: its field cells and the fields of
    // its own struct.
    const auto usage_of = [&](const std::vector<gsc::Value>& cells, gsc::StructId own) {
        // Works on a copy, because the struct's entries are added to the list and the object's own
        // cells must stay unchanged.
        std::vector<gsc::Value> values = cells;
        for (auto& [field, value] : heap.struct_entries(own)) values.push_back(std::move(value));
        return gsc::vm::values_usage(heap, refs, values);
    };
    std::vector<game::entity::EntityHandle> live;
    EntityTypeUsage entities{"entity", 0, 0.0};
    table.collect_live_entity_handles(game::entity::Slab::Entities, live);
    for (const game::entity::EntityHandle& h : live) {
        const game::entity::GameEntity* e = table.get(h.number, h.generation);
        // A handle that no longer resolves to an object is left out of both the count and the
        // usage.
        if (!e) continue;
        ++entities.count;
        entities.var_usage += usage_of(e->cells, e->script_struct);
    }
    EntityTypeUsage huds{"hudelem", 0, 0.0};
    table.collect_live_entity_handles(game::entity::Slab::Hud, live);
    for (const game::entity::EntityHandle& h : live) {
        const game::entity::HudElem* e = table.hud_elem(h.number, h.generation);
        if (!e) continue;
        ++huds.count;
        huds.var_usage += usage_of(e->cells, e->script_struct);
    }
    out.push_back(std::move(entities));
    out.push_back(std::move(huds));
    return out;
}

// Makes one row per script thread and leaves the merging of identical stacks to
// format_script_usage_report. Frames carry column 0 because no source text is shown here, and
// their instruction serves as the printed position.
std::string script_usage_report_cod1(ServerStateCod1& server) {
    if (!server.level) return {};
    const gsc::vm::Vm& vm = server.level->vm;
    const gsc::vm::ArrayRefCounts refs = gsc::vm::summarize_for_console(vm);
    std::vector<UsageRow> rows;
    for (const gsc::vm::ThreadRow& thread : gsc::vm::dump_rows_for_console(vm, refs, vm.threads())) {
        UsageRow row{{}, thread.usage, thread.endons};
        for (const gsc::vm::FrameRow& frame : thread.frames) {
            row.stack.push_back(UsageFrame{frame.file, frame.line, 0, static_cast<std::uint32_t>(frame.file_number),
                                           frame.instruction});
        }
        rows.push_back(std::move(row));
    }
    return format_script_usage_report(std::move(rows), object_usage_rows_cod1(server), nullptr);
}

std::string string_usage_report_cod1(ServerStateCod1& server) {
    if (!server.level) return {};
    const gsc::AtomTable& atoms = server.level->vm.atoms();
    std::vector<std::size_t> lengths;
    for (std::uint32_t a = 0; a < atoms.slot_count(); ++a) {
        // Slots of freed atoms are skipped, so the instance count in the report is the number of
        // atoms still in use and not the size of the table.
        if (atoms.life(gsc::Atom{a}) != gsc::AtomLife::Free) lengths.push_back(atoms.text(gsc::Atom{a}).size());
    }
    return format_string_usage_report(lengths);
}

// Parses without running anything or touching server state. The raw line goes along with the words
// because `say` takes its text from it.
ConsoleCommandCod1 parse_console_command_cod1(std::string_view line) {
    return parse_words(line, tokenize_command_text(line));
}

// Runs commands until the buffer is empty, a command asks to stop or the server is quitting. In
// the last two cases the text not yet run stays in the buffer.
void Cbuf_Execute_cod1(ServerStateCod1& server, platform::Instant now) {
    std::deque<std::string>& buffer = server.console.buffer;
    while (!buffer.empty()) {
        std::string text = std::move(buffer.front());
        buffer.pop_front();
        std::vector<std::string> commands = engine::split_command_text(text);
        if (commands.empty()) continue;
        // The rest of the split text returns to the front before the first command runs. For `exec
        // a; map b`, `map b` is put back first and exec then pushes the text of a.cfg ahead of it,
        // so the config runs before the map changes. Running first and putting the rest back later
        // would reverse that.
        buffer.insert(buffer.begin(), std::make_move_iterator(commands.begin() + 1),
                      std::make_move_iterator(commands.end()));
        const bool go_on = cod1_console_dispatch(server, commands.front(), now);
        if (!go_on || server.quitting) return;
    }
}

bool cod1_console_dispatch(ServerStateCod1& server, std::string_view line, platform::Instant now) {
    latch_gametype_cod1(server);
    const Words words = tokenize_command_text(line);
    // Overwritten by each line, and emptied when the line has no argument, so an argument from an
    // earlier command can't linger.
    server.last_command_arg = words.size() >= 2 ? words[1] : std::string();
    return run_command(server, line, parse_words(line, words), now);
}

// Decides whether the console may go on after a level change. A refusal is logged and returns
// true. A fatal result is stored in server.fatal_error with the context added and returns false,
// which ends the loop in Cbuf_Execute_cod1.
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

// Keeps three places in step: the flag that console_set_cvar_cod1 checks for cheat-protected
// cvars, the running level's sv_cheats, and the system info. The last is refreshed at the end so
// that it follows the new values.
void set_cheats_cod1(ServerStateCod1& server, bool cheats) {
    server.info.cheats = cheats;
    if (level_loaded(server)) engine::set_cvar(command_cvars(server), "sv_cheats", cheats ? "1" : "0");
    update_systeminfo_cod1(server);
}

void exec_config_cod1(ServerStateCod1& server, std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    // Only the part after the last slash is searched for a dot. `conf.d/server` therefore still
    // becomes `conf.d/server.cfg`, while `server.cfg` is kept as it is.
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::string file = last.find('.') != std::string_view::npos ? std::string(name) : fmt::format("{}.cfg", name);
    if (server.files) {
        if (std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(*server.files, file)) {
            console_print_cod1(server, fmt::format("execing {}\n", name));
            // The text is queued, not run here. At the front of the buffer it comes before
            // everything that was waiting behind the exec command.
            server.console.buffer.push_front(file_text(*bytes));
            return;
        }
    }
    console_print_cod1(server, fmt::format("couldn't exec {}\n", name));
}

// Takes the waiting log lines and the clock from the level, so it has to be called while the level
// still exists. Without a level it does nothing.
void close_game_log_cod1(ServerStateCod1& server, std::string_view closing_word) {
    if (!server.level) return;
    game::level::LevelState& state = *server.level->state;
    engine::gamelog_shutdown(server.game_log, state.outgoing.game_log, state.level_clock.time, closing_word);
}

void quit_cod1(ServerStateCod1& server) {
    close_game_log_cod1(server, "ShutdownGame:");
    flatline_heartbeats(server);
    // Only a mark: Cbuf_Execute_cod1 sees it after the current command and returns. Slots and
    // level are left as they are, unlike in kill_server_cod1.
    server.quitting = true;
}

// Leaves the server up without a level or clients. The game log is closed first because it reads
// the level, and a later `map` command that gets a level running clears the killed mark again.
void kill_server_cod1(ServerStateCod1& server) {
    close_game_log_cod1(server, "ShutdownGame:");
    flatline_heartbeats(server);
    if (level_loaded(server)) {
        // Copied while the level is alive, because command_cvars refers to the level's own store.
        // This copy is what render_cvarlist_cod1 lists until a level runs again.
        server.console.saved_cvars = command_cvars(server);
        server.level_side->tear_down_level(server);
        // Nothing restarts from here, so what the level would carry goes.
        if (server.level) (void)game::script::clear_level_state(*server.level);
        server.level.reset();
    }
    // Slots, zombies, connections and network state describe the same clients by index, so they
    // are emptied together. Leaving one filled would tie old data to whoever takes that index
    // next.
    for (std::optional<ClientSlotCod1>& slot : server.slots) slot.reset();
    for (std::optional<ClientSlotCod1>& zombie : server.zombies) zombie.reset();
    for (engine::ClientConn& conn : server.engine.clients) conn = engine::ClientConn{};
    for (engine::ClientNet& net : server.table.slots) net = new_client_net_cod1();
    clear_challenges_cod1(server);
    reset_bots_level_state(server.bots.level);
    server.console.killed = true;
    server.no_level = true;
}

}  // namespace brov::hosts::cod1

namespace brov::hosts::cod1 {
namespace {

using bots::BotRow;

// Lets the shared bot code act on this server through an interface. It holds a plain reference and
// owns nothing, so an instance must not outlive the server state; removebot_cod1 makes one just
// for the length of its call.
class BotConsoleCod1 final : public bots::BotConsole {
public:
    explicit BotConsoleCod1(ServerStateCod1& server) : server_(server) {}
    std::vector<BotRow> bot_rows() override { return server_.bots.console->list_bots(server_); }
    bots::BotManager& manager() override { return server_.bots.manager; }
    bots::BotSettings settings() override { return read_bot_settings_cod1(server_); }
    void drop_bot(std::uint64_t slot) override {
        // The range is checked on the 64-bit value before it is narrowed, so a large number can't
        // turn into a valid index.
        if (slot >= server_.slots.size()) return;
        const std::size_t index = static_cast<std::size_t>(slot);
        // The record is erased before the drop, so the bot manager no longer counts this slot
        // while the drop runs.
        server_.bots.manager.records.erase(slot);
        drop_client_cod1(server_, index, "EXE_PLAYERKICKED");
    }
    void output(std::string_view text) override { console_print_cod1(server_, text); }

private:
    ServerStateCod1& server_;
};

std::string_view team_word(std::uint8_t team) {
    return team == bots::BOT_TEAM_ALLIES ? "allies" : team == bots::BOT_TEAM_AXIS ? "axis" : "-";
}

}  // namespace

bots::BotSettings read_bot_settings_cod1(const ServerStateCod1& server) {
    const CvarStore* level = level_cvars_cod1(server);
    return bots::read_bot_settings_cod1_store(level ? *level : server.cvars);
}

// The first sv_privateClients slots are reserved and not counted, and a slot still held by a
// zombie isn't free. With 8 slots, 2 of them private, and 3 public ones taken, the result is 3. A
// negative setting counts as 0, and one beyond the slot count gives 0 free slots.
std::size_t count_free_public_slots_cod1(const ServerStateCod1& server) {
    const std::int32_t first = std::max(parse_int_lenient(cvar_string_or(server, "sv_privateClients", "0")), 0);
    std::size_t count = 0;
    for (std::size_t index = static_cast<std::size_t>(first); index < server.slots.size(); ++index) {
        if (!server.slots[index] && !(index < server.zombies.size() && server.zombies[index])) ++count;
    }
    return count;
}

// Slots without a bot record, such as those of human players, have no skill. For a bot, the levels
// are tried through skill_matches, so the answer reflects what the bot runs with now and is empty
// if no level fits.
std::optional<std::uint8_t> bot_skill_index(ServerStateCod1& server, std::size_t slot) {
    if (!server.bots.manager.records.contains(slot)) return std::nullopt;
    return bots::first_matching_skill(
        [&](std::uint8_t level) { return server.bots.console->skill_matches(server, slot, level); });
}

void addbot_cod1(ServerStateCod1& server, const std::vector<std::string>& words) {
    const std::optional<bots::AddBotRequest> request = bots::parse_addbot_words(words);
    if (!request) {
        console_print_cod1(server, "usage: addbot [allies|axis|auto] [count] [skill 0-3]\n");
        return;
    }
    if (!level_loaded_cod1(server)) {
        console_print_cod1(server, "addbot: no level is running\n");
        return;
    }
    // The request is cut down to the room there is, so asking for 10 with 3 free public slots goes
    // on with 3.
    const std::uint64_t n = std::min<std::uint64_t>(request->count, count_free_public_slots_cod1(server));
    if (n == 0) {
        console_print_cod1(server, "addbot: no free public slot\n");
        return;
    }
    bots::BotManager& manager = server.bots.manager;
    if (request->team == bots::BOT_TEAM_AUTO) {
        // One entry per bot, so that each of the n additions can take its own skill. Without a
        // requested skill nothing is queued.
        if (request->skill) manager.pending_skills.insert(manager.pending_skills.end(), n, *request->skill);
        // No bot is created here; the target is raised and marked as pending. Counting starts from
        // the larger of the old target and the present bots: with a target of 1, 3 bots present
        // and 2 requested, it becomes 3 + 2 = 5.
        manager.manual_count = std::max<std::uint64_t>(manager.manual_count, manager.records.size()) + n;
        manager.pending_additions = true;
        console_print_cod1(server, fmt::format("adding {} bot(s)\n", n));
        return;
    }
    const bots::BotSettings settings = read_bot_settings_cod1(server);
    std::uint64_t added = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        Result<std::size_t> slot =
            server.bots.console->add_bot(server, request->team, settings, request->skill);
        // The first failure ends the loop, and the message and target below use the number really
        // added.
        if (!slot) break;
        // Marks a bot that was put on a team by name; listbots shows this in its pinned column.
        manager.pinned.insert(*slot);
        ++added;
    }
    // Keeps the target from falling below the bots that exist. With an old target of 1, 2 added
    // and 5 records, it becomes 5.
    manager.manual_count = std::max<std::uint64_t>(manager.records.size(), manager.manual_count + added);
    console_print_cod1(server, fmt::format("added {} bot(s) to {}\n", added, team_word(request->team)));
}

void removebot_cod1(ServerStateCod1& server, std::optional<std::string_view> target) {
    BotConsoleCod1 console(server);
    bots::remove_bots(console, target);
}

// Humans get no row of their own and are counted in the last line only if they are on allies or
// axis, so the human total can be lower than the number of people connected.
void listbots_cod1(ServerStateCod1& server) {
    std::string text = "num team    score pinned skill name\n";
    std::size_t bots = 0, humans = 0;
    for (const BotRow& row : server.bots.console->list_bots(server)) {
        if (!row.bot) {
            if (row.team == bots::BOT_TEAM_ALLIES || row.team == bots::BOT_TEAM_AXIS) ++humans;
            continue;
        }
        ++bots;
        const std::optional<std::uint8_t> skill = bot_skill_index(server, static_cast<std::size_t>(row.slot));
        // The name comes from the bot manager and not from the row, so a bot without a record
        // there is still listed, with an empty name and `-` as its skill.
        const auto record = server.bots.manager.records.find(row.slot);
        text +=
            fmt::format("{:>3} {:<7} {:>5} {:<6} {:<5} {}\n", row.slot, team_word(row.team), row.score,
                        row.pinned ? "yes" : "no", skill ? std::to_string(*skill) : std::string("-"),
                        record == server.bots.manager.records.end() ? std::string() : record->second.name);
    }
    text += fmt::format("{} bot(s), {} human player(s); manual {}, {}\n", bots, humans,
                        server.bots.manager.manual_count,
                        bots::bot_settings_summary(read_bot_settings_cod1(server)));
    console_print_cod1(server, text);
}

}  // namespace brov::hosts::cod1
