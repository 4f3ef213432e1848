#pragma once
// The CoD4 server as the main loop drives it: the engine's `ServerHost` with
// what the CoD4 set-up hands over (the install the game's data is read
// through, the script directory, the datagram sender), the client records
// beside the front door's, the running level and the level side that brings
// a level up on it.
//
// The host is the `FrameHost` of the frame driver: per tick the pings, the
// bots (their administration, and a bot tick per 50 ms of level time) and
// the configstring scan, then per frame of 1000 / "sv_fps" ms the game
// frame, the time-outs, each due client's message and the heartbeat. While
// the killed flag is set no datagram is handled; the out-of-band words are
// answered and connected datagrams are decoded and run. The command step
// runs the console lines through the CoD4 console. The served level side is
// `Cod4CycleLevel`; tests that need no level put their own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/text.h"
#include "cod4/install.h"
#include "cod4/net/wire.h"
#include "engine/clients.h"
#include "engine/flush.h"
#include "engine/game_log.h"
#include "engine/host.h"
#include "engine/records.h"
#include "game/cod4/client_record.h"
#include "game/cod4/level.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/rules.h"
#include "game/script/load.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/console_bots.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/snapshots.h"
#include "platform/receive.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// What the level brings to the host; main thread only.
class Cod4LevelSide {
  public:
    virtual ~Cod4LevelSide() = default;
    // The running game's own cvars, or none while no game record exists
    // (the level start then reads and writes the host's).
    virtual CvarStore* game_cvars(Cod4Host& host) = 0;
    // Sets a cvar as the serverinfo and ui cvars require.
    virtual void write_serverinfo_cod4(Cod4Host& host, std::string_view name, std::string_view value) = 0;
    // Loads the level the host's cvars name; the error says why it could not.
    virtual Status level_load_cod4(Cod4Host& host) = 0;
    // Adds `count` bots in public slots.
    virtual void add_bots_at_start_cod4(Cod4Host& host, std::uint32_t count, bool shoot) = 0;
    // The zones the running level was loaded from (the common ones, then
    // the map zone), or none.
    virtual const brov::game::cod4::ZoneListCod4* zones() const = 0;
};

// What the connectionless and connected-datagram entries hand over once the
// killed flag lets them through; doubles in tests.
class Cod4PacketHandlers {
  public:
    virtual ~Cod4PacketHandlers() = default;
    // The bytes after the four 0xFF of the connectionless marker.
    virtual void out_of_band(Cod4Host& host, const platform::SocketAddress& from,
                             std::span<const std::uint8_t> payload, const engine::PacketTimes& times) = 0;
    // The datagram as received.
    virtual void client_packet(Cod4Host& host, const platform::SocketAddress& from,
                               std::span<const std::uint8_t> bytes, const engine::PacketTimes& times) = 0;
};
// The served host's: the out-of-band words (`handle_oob_cod4`) and the
// connected-client handling (`handle_client_packet_cod4`).
class ServedPacketHandlersCod4 final : public Cod4PacketHandlers {
  public:
    void out_of_band(Cod4Host& host, const platform::SocketAddress& from,
                     std::span<const std::uint8_t> payload, const engine::PacketTimes& times) override;
    void client_packet(Cod4Host& host, const platform::SocketAddress& from,
                       std::span<const std::uint8_t> bytes, const engine::PacketTimes& times) override;
};

// The fields the CoD4 host keeps beside the engine's record; apart so that
// moving the host can hand them over whole and then re-aim what points back
// at the host.
struct Cod4HostFields {
    std::uint64_t seed = 0;
    brov::cod4::Cod4Install install;
    // Clear for a server without game data: its level loads only move the
    // clock and the server id on.
    bool has_game_data = true;
    std::optional<std::filesystem::path> script_dir;
    std::optional<platform::SendDatagramFn> sender;
    std::unique_ptr<Cod4LevelSide> level;
    std::unique_ptr<Cod4PacketHandlers> handlers = std::make_unique<ServedPacketHandlersCod4>();

    // One network record and one CoD4 record per client slot.
    engine::ClientTable table;
    std::vector<Cod4Slot> slots;
    engine::SentConfigstrings sent_configstrings;
    // Set by "killserver", cleared by a level load: no datagram is handled.
    bool killed = false;
    // The temporary bans of the console kicks, oldest first.
    std::vector<TempBanCod4> temp_bans;
    // Bit 4 flips at every level load.
    std::uint8_t snapshot_flags = 0;
    std::uint32_t checksum_feed = 0;
    // The fixed view a client without a game-side player state gets.
    brov::game::cod4::SpawnPointCod4 intermission_view;
    brov::cod4::EntityMapCod4 baselines;
    // The running level; none between levels.
    std::unique_ptr<brov::game::script::Level> running_level;
    // What the level start adds to the running level beside the game's own
    // state: the movement settings with the level's shock mask, and the
    // level setup the level was built from (shared with the next restart).
    brov::game::cod4::RulesCod4 movement;
    std::uint16_t shock_mask = 0;
    std::shared_ptr<const brov::game::cod4::LevelSetupCod4> setup;
    // The map zone's entities, which a restart in place spawns again.
    std::string entity_text;

    // The map and gametype the next level load brings up (the running
    // level's while one runs), and the host name clients are shown.
    std::string map_name;
    std::string gametype;
    std::string host_name;
    // While a config runs (depth above 0) a cvar set leaves configstrings 0
    // and 1 stale instead of rebuilding them: a long config would otherwise
    // rebuild them once per line, each time over the whole store. The
    // rebuild comes before the next command that is not a cvar set, at the
    // config's end, or at the latest in the next frame's head step.
    int info_batch_depth = 0;
    bool info_stale = false;
    // The server time the last load or restart began at; none before one.
    std::optional<std::int32_t> last_level_start;
    // With a value every level start takes it as its seed; else the
    // server's random source draws one.
    std::optional<std::uint32_t> fixed_level_seed;
    std::optional<engine::GameLog> game_log;
    // What clients are told to have: the level's zones, the iwds of the
    // search path and, with a mod, the iwds the level references.
    std::vector<brov::cod4::ReferencedZoneCod4> referenced_zones;
    brov::cod4::IwdListsCod4 iwd_lists;
    std::vector<brov::cod4::ReferencedIwdCod4> referenced_iwds;
    // Where the files a client downloads are read; none refuses every file.
    engine::DownloadFileSource download_source;
    // The frames of the last 10 s, newest first, and the entities whose
    // visibility is restricted this frame.
    SnapshotArchiveCod4 snapshot_archive;
    std::vector<VisibilityEntryCod4> restricted_visibility;
    // The level frame's steps of the game parts that fill them.
    std::unique_ptr<brov::game::cod4::LevelFrameStepsCod4> level_frame_steps =
        std::make_unique<brov::game::cod4::RunningLevelStepsCod4>();
    // How a map change waits after sending the "loadingnewmap" notice, so
    // the clients see it before the load blocks the main loop; empty, the
    // main thread sleeps.
    std::function<void(std::chrono::nanoseconds)> pause;
    // The bots' world is told of each map change or restart (with whether
    // the map stayed the same); empty until bots are administered.
    std::function<void(bool same_map)> bots_level_change;
    // The bot administration the console's bot words reach; none until one
    // is installed.
    std::unique_ptr<BotAdminCod4> bot_admin;
};

// The per-tick cache of the message step; empty until the snapshot world
// fills it for the first due client.
struct SnapshotWorldCod4 {
    bool built = false;
    std::vector<brov::cod4::ClientStateCod4> clients;
    brov::cod4::EntityMapCod4 entities;
};

struct Cod4Host : engine::ServerHost, Cod4HostFields {
    static constexpr GameKind GAME = GameKind::Cod4;
    using WorkingSet = SnapshotWorldCod4;

    // `server` as `engine::build_server<GameKind::Cod4>` made it for
    // `install`; the level side is the served one (`Cod4CycleLevel`) unless
    // one is given.
    Cod4Host(engine::ServerHost server, brov::cod4::Cod4Install install,
             std::unique_ptr<Cod4LevelSide> level_side = nullptr);
    Cod4Host(Cod4Host&& other) noexcept;
    Cod4Host& operator=(Cod4Host&& other) noexcept;
    Cod4Host(const Cod4Host&) = delete;
    Cod4Host& operator=(const Cod4Host&) = delete;
    ~Cod4Host() = default;

    // Configstring 0, or none while it is empty (no level).
    std::optional<std::string_view> serverinfo() const;
    // `oob_forward_cod4`.
    void connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                        const engine::PacketTimes& times);
    // `client_command_forward_cod4`.
    void client_packet(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                       const engine::PacketTimes& times);
    void drop_sending_client(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes);
    void command_step();
    void frame(platform::Instant now, std::uint32_t frames);
    void after_send(platform::Instant) {}

    // The cvar store in use: the level's while a level runs.
    CvarStore& cvars_in_use();
    const CvarStore& cvars_in_use() const;
    // What the drop needs of the game.
    DropHostCod4 drop_side();

    // The frame driver's steps.
    void sync_info_configstrings();
    void run_bots_frame();
    void calc_pings();
    bool run_game_frame();
    void check_timeouts();
    std::size_t client_slots() const { return engine.clients.size(); }
    bool client_due(std::size_t slot) const;
    std::optional<engine::OutgoingPacket> next_fragment(std::size_t slot);
    void send_client_snapshot(std::size_t slot, SnapshotWorldCod4& world);
    void finish_messages(SnapshotWorldCod4&) {}
    void master_heartbeat();
    std::int32_t frame_msec() const;

    // The game step's view of the level (`run_game_frame_cod4`).
    bool level_running() const { return running_level != nullptr; }
    void set_level_rate(std::int32_t fps, std::int32_t frame_msec, std::int32_t level_time);
    void run_level_frame_cod4(std::int32_t server_time);
    void flush_game_commands_cod4();

  private:
    void bind_to_self();
};

static_assert(engine::LoopServer<Cod4Host>);
static_assert(engine::FrameHost<Cod4Host>);

// The two datagram entries: nothing while the killed flag is set; else the
// out-of-band handler gets the bytes after the four 0xFF of the marker, the
// connected-packet handler the datagram as received.
void oob_forward_cod4(Cod4Host& host, const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                      const engine::PacketTimes& times);
void client_command_forward_cod4(Cod4Host& host, const platform::SocketAddress& from,
                                 std::span<const std::uint8_t> bytes, const engine::PacketTimes& times);

// Writes the running level's queued game-log lines and "ShutdownGame:" at
// the time of its last frame (the server time without a level) and closes
// the game log; nothing without an open log.
void close_game_log_cod4(Cod4Host& host);

// The running level's queues for the game-command flush (none without a
// level); the level's console queue is moved into `console`, which must
// outlive the flush.
engine::GameOutbox level_outbox_cod4(Cod4Host& host, std::vector<std::string>& console);

// Frees a dropped connection's slot for a new one.
void free_connection_cod4(Cod4Host& host, std::size_t slot);

void install_sender_cod4(Cod4Host& host, platform::SendDatagramFn sender);
void set_script_dir_cod4(Cod4Host& host, std::filesystem::path dir);

// Lower-cases "fs_game" (in the game's cvars while a game record exists,
// else the host's; empty when absent) and writes it back, takes the mod
// from it into a copy of `install` that replaces the host's, and loads the
// level; the load's error is returned.
Status start_level_cod4_setup(Cod4Host& host, const brov::cod4::Cod4Install& install);

}  // namespace brov::hosts::cod4
