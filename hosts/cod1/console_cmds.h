#pragma once
// The CoD1 and UO server console: one command buffer on the server record
// that stdin lines, rcon, executed config files and the game's queued
// commands all pass through, the parse of one line into a command and its
// dispatch. What the commands print goes through console_output.h.
//
// The level and process commands (map, devmap, map_restart, exec, quit,
// killserver) are handled here. The level itself is changed through the
// record's level side (`Cod1LevelSide`). Words whose handlers are not in
// this module take the unknown-command path. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "bots/common_state.h"
#include "bots/console.h"
#include "bots/drive_planner.h"
#include "bots/driver_memory.h"
#include "bots/queries.h"
#include "bots/vehicle_nodes.h"
#include "engine/oob.h"
#include "hosts/cod1/bots/level.h"
#include "hosts/cod1/console_output.h"
#include "math/vec3.h"
#include "nav/bot_nav_state.h"
#include "platform/receive.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// What the console keeps on the server record besides the fields the
// out-of-band words share with it (the capture of a running rcon command,
// the killed flag; the last command argument is the record's own).
struct ConsoleStateCod1 {
    // Texts still to run; one text may hold several commands.
    std::deque<std::string> buffer;
    // A copy of the level's cvars taken by killserver, for the listings run
    // while no level is loaded.
    std::optional<CvarStore> saved_cvars;
    // What the out-of-band words read beside the record's last command
    // argument: the capture of a running rcon command, and the killed flag
    // of `killserver`.
    std::optional<engine::ConsoleCapture> capture;
    bool killed = false;
    // The console that rcon commands run through; none runs nothing.
    std::function<void(ServerStateCod1&, std::string_view)> dispatch;
};

// A level change's outcome: done; refused, leaving the server running; or
// fatal, after which the process cannot go on.
struct LevelChangeResult {
    enum class Outcome : std::uint8_t { Done, Refused, Fatal };
    Outcome outcome = Outcome::Done;
    std::optional<Error> error = std::nullopt;

    static LevelChangeResult done() { return {}; }
    static LevelChangeResult refused(Error e) { return {Outcome::Refused, std::move(e)}; }
    static LevelChangeResult fatal(Error e) { return {Outcome::Fatal, std::move(e)}; }
};

// One parsed console line. Only the first word is lower-cased; arguments
// keep their case. "Exactly one argument" means the line has two words; with
// any other count the argument is absent and the command prints its usage.
namespace console {

struct Map {
    std::string name;  // "mp/" or "mp\" removed from the front
    std::string path;  // "maps/{}.bsp" when the prefix was typed, else "maps/mp/{}.bsp"
    bool devmap = false;
    bool noautoexec = false;
};
struct Exec { std::optional<std::string> file; };
struct MapRestart {};
struct MapRotate {};
struct Status {};
struct ClientKick { std::optional<std::string> number; };
struct Kick { std::optional<std::string> name; };
struct DumpUser { std::optional<std::string> name; };
struct ServerInfo {};
struct SystemInfo {};
struct Say { std::optional<std::string> text; };
struct Set {
    std::string word;  // "set" or "seta"
    std::optional<std::pair<std::string, std::string>> pair;
};
struct Heartbeat {};
struct GameCompleteStatus { std::optional<std::string> argument; };
struct ScriptUsage {};
struct StringUsage {};
struct Quit {};
struct KillServer {};
struct BanUser { std::optional<std::string> name; };
struct BanClient { std::optional<std::string> number; };
struct UnbanUser { std::optional<std::string> name; };
struct TempBan {
    bool by_number = false;
    std::optional<std::string> target;
};
struct ScriptToggle {
    std::string suffix;  // "killcam", "friendlyfire" or "drawfriend"
    std::string word;    // the first word as typed
    std::optional<std::string> value;
};
struct CvarList { std::optional<std::string> filter; };
struct AddBot { std::vector<std::string> words; };
struct RemoveBot { std::optional<std::string> target; };
struct ListBots {};
struct Other { std::vector<std::string> words; };

}  // namespace console

using ConsoleCommandCod1 =
    std::variant<console::Map, console::Exec, console::MapRestart, console::MapRotate, console::Status,
                 console::ClientKick, console::Kick, console::DumpUser, console::ServerInfo, console::SystemInfo,
                 console::Say, console::Set, console::Heartbeat, console::GameCompleteStatus, console::ScriptUsage,
                 console::StringUsage, console::Quit, console::KillServer, console::BanUser, console::BanClient,
                 console::UnbanUser, console::TempBan, console::ScriptToggle, console::CvarList, console::AddBot,
                 console::RemoveBot, console::ListBots, console::Other>;

// The command of one line (any bytes; a line without words is an `Other`
// without words).
ConsoleCommandCod1 parse_console_command_cod1(std::string_view line);

// Runs the buffer until it is empty, a command asks to stop (a fatal level
// error is pending) or a quit is requested; what was not taken stays for
// the next run. Each text is split into commands at ";" and line breaks
// outside double quotes; the commands after the first go back to the front
// so that they run before anything queued behind the text.
void Cbuf_Execute_cod1(ServerStateCod1& server, platform::Instant now);

// Runs one line; false asks the buffer to stop. Rcon calls it directly with
// a capture open.
bool cod1_console_dispatch(ServerStateCod1& server, std::string_view line, platform::Instant now);

// Done: true. Refused: logs "{context}: {error}: {cause}..." at error level
// and gives true. Fatal: stores the error with the context in the record's
// fatal-error slot (replacing one already there) and gives false.
bool report_level_result(ServerStateCod1& server, std::string_view context, LevelChangeResult result);

// Stores the cheats flag; with a level loaded sets "sv_cheats" to "1" or
// "0"; then the systeminfo is brought up to date.
void set_cheats_cod1(ServerStateCod1& server, bool cheats);

// Runs a config file of the mounted data: the name as typed when its last
// path component holds a ".", else "{name}.cfg". A file found prints
// "execing {name}\n" and its text (UTF-8, ill-formed sequences replaced)
// goes to the front of the buffer; otherwise "couldn't exec {name}\n".
void exec_config_cod1(ServerStateCod1& server, std::string_view name);

// Writes the level's queued game-log lines and closes the game log with
// `closing_word` at the level's time; nothing without a level.
void close_game_log_cod1(ServerStateCod1& server, std::string_view closing_word);

// quit's work after the final message: the level's game log closed with
// "ShutdownGame:", flatline heartbeats queued, the quit flag set.
void quit_cod1(ServerStateCod1& server);

// killserver's work after the final message: the level's game log closed,
// flatline heartbeats queued, the level's cvars saved and the level torn
// down, every slot and zombie freed, the challenges and the bots' level
// state reset and the record marked as killed (no level), so the packet
// entry ignores datagrams until a map command succeeds.
void kill_server_cod1(ServerStateCod1& server);

// The operator's commands on players, the info texts and the cvars.

// The slot index a console argument names by number: every byte an ASCII
// digit and the number below the slot count, with a slot or a zombie
// there. Otherwise prints "Bad slot number: {}\n", "Bad client slot: {}\n"
// (the number as signed 64-bit, -1 when it does not fit or is empty) or
// "Client {} is not active\n" and gives none.
std::optional<std::size_t> find_client_by_number_cod1(ServerStateCod1& server, std::string_view text);

// The first slot index whose player name (empty for a zombie alone) equals
// `name`, or does with its colour codes removed and cut to 63 bytes, ASCII
// case ignored. Otherwise prints "Player {} is not on the server\n".
std::optional<std::size_t> find_client_by_name_cod1(ServerStateCod1& server, std::string_view name);

// Drops the client of the index with "EXE_PLAYERKICKED" and gives its
// zombie two more seconds from `now`.
void kick_client_cod1(ServerStateCod1& server, std::size_t index, platform::Instant now);

// The permanent ban of the index's address: on 1.1 written (unless local or
// already there) and reported with the client kept; on 1.5 and UO written
// and the client kicked, or nothing at all when local or already banned.
void ban_client_cod1(ServerStateCod1& server, std::size_t index, platform::Instant now);

// Kicks the index's client and, when it had a public address, bans it for
// `sv_kickBanTime` seconds of game time.
void temp_ban_client_cod1(ServerStateCod1& server, std::size_t index, platform::Instant now);

// One row of the status listing.
struct StatusRowCod1 {
    enum class Column : std::uint8_t { Connecting, Zombie, Ping };
    std::uint64_t slot = 0;
    std::int32_t score = 0;
    Column column = Column::Ping;
    std::uint32_t ping = 0;
    std::string name;
    std::int64_t last_msec = 0;
    std::string address;
    std::uint16_t qport = 0;
    std::int32_t rate = 0;
};
std::string format_status_row_cod1(const StatusRowCod1& row);

// The status listing at `now`: the map, the header and one row per slot
// index with a slot or a zombie, then an empty line.
std::string status_text_cod1(ServerStateCod1& server, platform::Instant now);

// One line per key of a backslash-separated info text, the key padded to
// 20 columns; a key without a value ends the listing with "MISSING VALUE".
std::string info_string_listing(std::string_view info);

// The console's assignment of a cvar, with the pending gametype and client
// count and the protection rules of the level's cvars.
void console_set_cvar_cod1(ServerStateCod1& server, std::string_view name, std::string_view value);

// The outcome of a guarded set: done (a message may still be printed, for
// a latched change) or refused with its message.
struct GuardedSet {
    bool done = false;
    std::optional<std::string> message;
};
// The console's set of a level cvar: read-only, then write-protected
// (refused, the name as typed), then the latch (the value waits for the
// next level), then the cheat rule (refused while `cheats` is off). A
// missing cvar is created.
GuardedSet set_cvar_guarded(CvarStore& store, std::string_view name, std::string_view value, bool cheats);

// Places `value` in the latch slot: empty when it equals `current`; the
// message "{} will be changed upon restarting.\n" when the slot changes to a
// new value.
std::optional<std::string> latch_cvar_value(std::optional<std::string>& slot, std::string_view current,
                                            std::string_view name, std::string_view value);

std::optional<std::string> cvar_latched_value(const CvarStore& store, std::string_view name);

// "g_gametype" and "sv_maxclients" wait for the next level outside the
// level's store: their current value, canonical name and pending value.
struct PendingCvar {
    std::string current, name, pending;
};
std::optional<PendingCvar> pending_serverinfo_cvar_cod1(const ServerStateCod1& server, std::string_view name);

// The script engine's usage reports.
struct UsageFrame {
    std::string file;
    std::uint32_t line = 0, column = 0, key = 0, position = 0;
    friend bool operator==(const UsageFrame&, const UsageFrame&) = default;
};
struct UsageRow {
    std::vector<UsageFrame> stack;
    double var_usage = 0.0, endon_usage = 0.0;
};
struct EntityTypeUsage {
    std::string name;
    std::uint32_t count = 0;
    double var_usage = 0.0;
};
// Reads a script's text by its file name (without ".gsc"); none when absent.
using ScriptSourceReader = std::function<std::optional<std::string>(std::string_view file)>;
std::string format_script_usage_report(std::vector<UsageRow> rows, const std::vector<EntityTypeUsage>& types,
                                       const ScriptSourceReader* reader);
std::string format_string_usage_report(const std::vector<std::size_t>& lengths);

// The bots as the console sees them; the bot code's side (`BotsAdminCod1`,
// hosts/cod1/bots/admin.h) answers it.
class BotsCod1 {
public:
    virtual ~BotsCod1() = default;
    // A new bot of `team` (0 or 1) in a free slot, its record marked as a
    // bot with `pseudo_port` its index + 1.
    virtual Result<std::size_t> add_bot(ServerStateCod1& server, std::uint8_t team,
                                        const bots::BotSettings& settings, std::optional<std::uint8_t> skill) = 0;
    // One row per slot in use, in slot order.
    virtual std::vector<bots::BotRow> list_bots(ServerStateCod1& server) = 0;
    // Whether the bot of `slot` runs with the preset of skill `level`.
    virtual bool skill_matches(ServerStateCod1& server, std::size_t slot, std::uint8_t level) = 0;
};

// An explosion the bots may hear: its owner's slot, when it has one, and
// where it went off.
struct ExplosionNoiseCod1 {
    std::optional<std::uint64_t> owner;
    math::Vec3 point{};
};

// The server record's bots: their per-level state, the console's side of
// them, the bot manager's fields the console sets (its `records` is the bot
// map), and beside the bot map the rest of the common bot state (what the
// bots' frame keeps between frames, the tactical memory and the navigation
// state with the graph it reads, none while none is loaded), and the noise
// and explosion queues the frame drains.
struct BotsStateCod1 {
    BotsLevelStateCod1 level;
    // Set by the record's constructor; never null after it.
    std::unique_ptr<BotsCod1> console;
    bots::BotManager manager;
    bots::BotDriverMemory driver;
    bots::TacticalMemory tactical;
    nav::BotNavState nav;
    bots::VehicleNodeTracker vehicle_nodes;
    // The drive routes' clearance memo and world snapshot; the drive states
    // are in `driver`.
    bots::DrivePlanner drive_planner;
    bots::QuickStatementState quick_statements;
    std::vector<bots::NoiseEvent> noise_events;
    std::vector<ExplosionNoiseCod1> explosions;
    bots::cod1::ObjectiveMemoryCod1 objectives;

    bots::BotCommonParts common() { return {manager.records, driver, tactical, nav}; }
};

// The `br_bot_*` cvars of the running level, else of the record.
bots::BotSettings read_bot_settings_cod1(const ServerStateCod1& server);

// Free slot indexes from max(`sv_privateClients`, 0) up.
std::size_t count_free_public_slots_cod1(const ServerStateCod1& server);

// The skill level the listing shows for the slot's bot; none without a bot
// record or when its tuning matches no preset.
std::optional<std::uint8_t> bot_skill_index(ServerStateCod1& server, std::size_t slot);

void addbot_cod1(ServerStateCod1& server, const std::vector<std::string>& words);
void removebot_cod1(ServerStateCod1& server, std::optional<std::string_view> target);
void listbots_cod1(ServerStateCod1& server);

// The `cvarlist` text: the listing of the level's cvars, else of the cvars
// `killserver` kept, else of the 1.1 stock cvars, then "{N} cvar indexes\n"
// with N the number of cvars of that store.
std::string render_cvarlist_cod1(const ServerStateCod1& server, std::string_view pattern);

// The "entity" and "hudelem" rows of the script usage report: the live
// objects of each slab of the running level and the script usage of the
// values they hold (field cells and own struct fields); empty without a level.
std::vector<EntityTypeUsage> object_usage_rows_cod1(const ServerStateCod1& server);

// The reports of the running level's script VM: threads grouped by call
// stack, and the interned strings as memory buckets; empty without a level.
std::string script_usage_report_cod1(ServerStateCod1& server);
std::string string_usage_report_cod1(ServerStateCod1& server);

// The console's empty challenge table after a shutdown.
void clear_challenges_cod1(ServerStateCod1& server);

}  // namespace brov::hosts::cod1
