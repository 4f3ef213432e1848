#pragma once
// The CoD1 server record (`ServerStateCod1`) for CoD 1.1, 1.5 and United
// Offensive, its constructor, and the side of it that runs a level
// (`Cod1LevelSide`).
//
// The record is what the CoD1 set-up builds and the main loop drives: the
// head every game's record shares (`engine::ServerHost`: the loop fields, the
// cvars, the stock configstrings, the connection engine's core, the last
// command argument), CoD1's time bookkeeping and no-level state beside the
// loop fields (`engine::Cod1LoopPart`), the start settings, the client
// slots, the protocol spoken (`SpokenProtocol`), the mounted file set, the
// level, the bots and what the snapshots keep from frame to frame
// (`SnapshotRecordsCod1`: the entity baselines and the snapshot archive).
// What the CoD1 game rules keep beside the level is theirs, in game/cod1/
// records the record holds by name: the level world and the falling heights
// (`GameWorldCod1`) and what passes from one level start to the next
// (`LevelStartsCod1`: the gametypes latched and remembered, and the count of
// test clients among them). The level start and the work of a running level
// go through its `Cod1LevelSide`, the served one (`LevelSideCod1`,
// hosts/cod1/level_side.h) unless a test puts its own. While no level runs
// (`no_level`) the record serves as an empty host does: the console runs its
// command buffer, frames only advance the server time, and datagrams find no
// level to answer them. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/text.h"
#include "cod1/net/snapshot.h"
#include "cod1/protocol.h"
#include "engine/bans.h"
#include "engine/clients.h"
#include "engine/configstrings.h"
#include "engine/game_log.h"
#include "engine/host.h"
#include "engine/oob.h"
#include "engine/records.h"
#include "fs/file_set.h"
#include "fs/pak_checksum.h"
#include "game/cod1/frame.h"
#include "game/cod1/game_world.h"
#include "game/cod1/level_starts.h"
#include "game/cod1/server_view.h"
#include "hosts/cod1/console_cmds.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/info.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod1/slot_counts.h"
#include "hosts/cod1/snapshot_records.h"
#include "hosts/cod1/tick_cod1.h"
#include "hosts/frame_steps.h"
#include "platform/receive.h"

namespace brov::hosts::cod1 {

// The start settings: what the command line gives, and the instant and
// seed the server was built with.
struct StartSettingsCod1 {
    std::string map_name, gametype, host_name;
    std::uint64_t max_clients = 0, test_entities = 0, bots = 0;
    bool bots_shoot = true;
    bool trace = false;
    platform::Instant start{};
    std::uint64_t seed = 0;
};

struct EntityStateEntryCod1 {
    std::int32_t number = 0;
    EntityWordsCod1 words;
};

struct ServerStateCod1;
// The messages step's working set, hosts/cod1/snapshots.h.
struct MessagesFrameCod1;
// A client slot and the level's slot hooks, hosts/cod1/slots.h.
struct ClientSlotCod1;
class SlotGameCod1;

// The level's side of the record: `LevelSideCod1` (hosts/cod1/level_side.h)
// for CoD1 and UO alike; the test doubles take their answers from
// `Cod1LevelSideTesting` (server_state_testing.h).
class Cod1LevelSide {
public:
    virtual ~Cod1LevelSide() = default;

    // Starts the level on the shared file set: configs, the level's cvars,
    // weapons, scripts. Clears `no_level` on success.
    virtual Status start_level_cod1(ServerStateCod1& server, std::shared_ptr<fs::FileSet> files) = 0;
    // Registers the stance cvars of the record's protocol and gives their
    // defaults, or none where the protocol has none.
    virtual std::optional<InfoPairs> stance_cvar_defaults(ServerStateCod1& server) = 0;
    // Runs one config file of the mounted data (`exec_config_cod1`).
    virtual void exec_config(ServerStateCod1& server, std::string_view file_name) = 0;
    // The level commands' changes of the level: a restart in place
    // (`SV_MapRestart_f`) and a change to another map (`change_level_cod1`),
    // hosts/cod1/map_cycle.h.
    virtual LevelChangeResult map_restart(ServerStateCod1& server) = 0;
    virtual LevelChangeResult change_level(ServerStateCod1& server, std::string_view map_name) = 0;
    // Lets go of what the side keeps of the running level, which is torn
    // down after it.
    virtual void tear_down_level(ServerStateCod1& server) = 0;
    // Runs one game frame of the running level on the frame's client-command
    // list (`run_game_frame_cod1`, hosts/cod1/tick_cod1.h); an error shuts
    // the level down.
    virtual Result<GameFrameOutput> run_game_frame(ServerStateCod1& server,
                                                   const ClientCommandListCod1& client_commands) = 0;
    // Rebuilds the serverinfo and systeminfo configstrings when their cvars
    // changed.
    virtual void refresh_info_configstrings(ServerStateCod1& server) = 0;
    // Runs the settle frames of a level start.
    virtual void run_settle_frames_cod1(ServerStateCod1& server) = 0;
    // One entry per entity that has a network state, with the record's
    // profile; only asked while a game record exists.
    virtual std::vector<EntityStateEntryCod1> run_entity_state_pass(ServerStateCod1& server) = 0;
    // Converts one state in place for the profile's protocol, as the
    // snapshots convert the same states.
    virtual void adjust_entity_state_for_protocol(const brov::cod1::Cod1Protocol& profile,
                                                  EntityWordsCod1& words) = 0;
    // Rebuilds the bots' world for the record's new level world: bots keep
    // their records, their memories and the navigation state start fresh
    // (`rebuild_bot_world_cod1`, hosts/cod1/bots/world.h).
    virtual void rebuild_bot_world_on_map_load(ServerStateCod1& server) = 0;
    // Whether the game record of a running level exists.
    virtual bool has_game_record() const = 0;
    // The game record's "g_gametype", when it is set.
    virtual std::optional<std::string> game_gametype() const = 0;
    // Releases what the game record kept from its previous level start.
    virtual void forget_previous_level_start(ServerStateCod1& server) = 0;
    // What the running level judges clients' "cp" reports against; none
    // without a level.
    virtual const fs::PureCheckCod1* pure_check() const = 0;
};

// Revisions of the configstring tables (0 for none: no table has it). Every
// writer of `configstrings` or `configstrings_copy` moves the written
// table's revision, and no table the server keeps shares a revision with
// the game's, so equal revisions mean equal texts.
struct ConfigstringMarksCod1 {
    // The server's table and the sent copy when the batch send last left
    // them equal.
    std::uint64_t compared_table = 0;
    std::uint64_t compared_sent = 0;
    // The game's table and the server's at the end of the frame's
    // configstring step, and the layout whose cvar mirror it wrote.
    std::uint64_t stepped_game = 0;
    std::uint64_t stepped_table = 0;
    const engine::ConfigStringLayout* stepped_layout = nullptr;
};

// Of the shared head, the configstring table starts empty and takes the
// profile's length when the record is built; the engine's `bans` are the
// record's ban list and ban file path, and its `clients` hold one engine
// record per client slot, of the slot's live client or zombie (free records
// for a free slot).
struct ServerStateCod1 : engine::ServerHost, engine::Cod1LoopPart {
    static constexpr GameKind GAME = GameKind::Cod1;

    // Out of line: the record is large, and inline ones would be compiled
    // again in every unit that makes or drops a server.
    ServerStateCod1();
    ServerStateCod1(ServerStateCod1&&);
    ServerStateCod1& operator=(ServerStateCod1&&);
    ~ServerStateCod1();

    // What the client think reads and changes of the record.
    operator game::cod1::ServerViewCod1();

    StartSettingsCod1 settings;

    // The copy of the stock configstrings the level start compares against.
    engine::ConfigStrings configstrings_copy{0};
    // The revisions by which the frame tells both tables unchanged without
    // comparing their texts (hosts/cod1/slots.h, hosts/cod1/tick_cod1.h).
    ConfigstringMarksCod1 configstring_marks;
    // The channel of each client slot beside its engine record (the
    // netchan, the reliable commands, the message numbers, the pacing, the
    // queued fragments), of the slot's live client or zombie; the engine
    // records are the shared head's `engine.clients`.
    engine::ClientTable table;
    // One entry per client slot, absent when free; `zombies[i]` holds the
    // client last dropped from slot i until its last message is out. Only
    // one of the two is ever present at an index.
    std::vector<std::optional<ClientSlotCod1>> slots;
    std::vector<std::optional<ClientSlotCod1>> zombies;
    // The datagram match's guide to `slots`; whatever fills a slot for a
    // client marks it stale.
    SlotKeysCod1 slot_keys;
    // The slots ever used and the client packets accepted.
    SlotCountsCod1 slot_counts;
    // The level's slot hooks (`level_slot_game_cod1`, hosts/cod1/slots.h).
    std::unique_ptr<SlotGameCod1> slot_game;
    // The loaded level: its scripts, its level state and the cvars and
    // configstrings it was given, with what the game frame keeps of it.
    std::optional<LevelCod1> level;
    // What the game rules keep from one level start to the next.
    game::cod1::LevelStartsCod1 level_starts;

    // The protocol spoken.
    brov::cod1::SpokenProtocol protocol;

    std::shared_ptr<fs::FileSet> files;
    // The level world and the falling heights the game rules read.
    game::cod1::GameWorldCod1 game_world;
    // The bots: their per-level state, the console's side and the manager.
    BotsStateCod1 bots;
    // The baselines, the archive and the last frame's states.
    SnapshotRecordsCod1 snapshots;

    // The server's own settings and the inputs of the info texts.
    ServerInfoCod1 info;
    // The room of a game frame's copy of the slots.
    std::vector<game::cod1::FrameSlotCod1> frame_slots_room;

    // The restarts' and level changes' state and the rotation's.
    MapCycleStateCod1 map_cycle;

    // The served level side from the constructor on.
    std::unique_ptr<Cod1LevelSide> level_side;
    // The console's buffer and what the out-of-band words read.
    ConsoleStateCod1 console;
    // The game log of the running level, while one is open.
    std::optional<engine::GameLog> game_log;

    // The frame driver's bookkeeping and the timing of the message step.
    FrameDriverCod1 frame_driver;
    Cod1FrameTiming frame_timing;

    // The frame driver's side (engine/host.h); tick_cod1.cpp.
    using WorkingSet = MessagesFrameCod1;
    bool command_buffer_step();
    void run_command_buffer();
    void drop_frame_list();
    void run_bots_frame();
    void bot_tick_cod1();
    void calc_pings();
    std::int32_t frame_msec();
    void run_client_commands();
    bool run_game_frame();
    void archive_snapshot() {}
    void check_timeouts();
    std::size_t client_slots() const;
    bool client_due(std::size_t slot) const;
    std::optional<engine::OutgoingPacket> next_fragment(std::size_t slot);
    void send_client_snapshot(std::size_t slot, WorkingSet& working);
    WorkingSet prepare_messages();
    void archive_client_snapshot(WorkingSet& working);
    void master_heartbeat();

    // The loop's side.
    std::optional<std::string_view> serverinfo() const;
    void connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                        const engine::PacketTimes& times);
    void client_packet(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                       const engine::PacketTimes& times);
    void drop_sending_client(const platform::SocketAddress&, std::span<const std::uint8_t>) {}
    void command_step();
    void frame(platform::Instant now, std::uint32_t frames);
    void after_send(platform::Instant sent);
};

// Builds the record: clamps `settings.max_clients` to 64 and writes it
// back; the CoD 1.1 stock cvars and configstrings, the default master list,
// that many free slots, the lagged random source of `seed` | 1 and the
// server id drawn from it. Asked for bots that do not shoot, sets
// "br_bot_shoot" to "0".
ServerStateCod1 build_server_cod1(StartSettingsCod1& settings, platform::Instant start, std::uint64_t seed);

// The server's way to set a cvar (console, rcon, command line, level
// start); hosts/cod1/configstring_sync.h tells its steps.
void set_serverinfo_cvar(ServerStateCod1& server, std::string_view name, std::string_view value);

// The stock configstrings of `profile` for the record's settings: its
// layout, the profile's fixed texts and, in the systeminfo, the stance cvar
// defaults.
engine::ConfigStrings stock_serverinfo_cod1(const ServerStateCod1& server, const std::optional<InfoPairs>& stance,
                                            const brov::cod1::Cod1Protocol& profile);

// Appends the console line `set {name} "{value}"`.
void queue_set_command_cod1(ServerStateCod1& server, std::string_view name, std::string_view value);

// Replaces the record's ban list and ban file path.
void install_ban_list_cod1(ServerStateCod1& server, engine::BanList bans);

}  // namespace brov::hosts::cod1
