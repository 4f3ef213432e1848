#pragma once
// The CoD2 server as the main loop drives it: the engine's `ServerHost` with
// what the CoD2 set-up hands over (the mounted iwds, the settings, the
// datagram sender), the client records beside the front door's, the game
// state of the running level, and the level side that brings a level up.
//
// The host is the `FrameHost` of the frame driver: per tick the
// configstring step, the bots and pings, the game frames (each with its
// scripted test clients and command flush), the time-outs, each due
// client's message, the snapshot archive and the heartbeat. Connectionless
// datagrams go to the CoD2 out-of-band dispatcher, voice to the relay; a
// connected datagram is read by the client-message step, and each due
// client gets its message and queued voice. The command step runs the
// console lines through the CoD2 console. The level side is one interface
// so that tests can slot in their own without the set-up knowing what it
// does; the served one is `Cod2CycleLevel`.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/text.h"
#include "bots/host_state.h"
#include "cod2/net/delta.h"
#include "cod2/player_state.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/downloads.h"
#include "engine/game_log.h"
#include "engine/host.h"
#include "engine/records.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"
#include "hosts/cod2/rules.h"
#include "platform/receive.h"

namespace brov::bots::cod2 {
struct Cod2BotHostState;
}

namespace brov::hosts::cod2 {

struct Cod2Host;
class BotAdminCod2;

// The CoD2 bots' host state: the common state, the CoD2 tables, the
// administration.
using BotHostStateCod2 = bots::BotHostState<bots::cod2::Cod2BotHostState>;

// A gametype script given on the command line, overlaying `game_path`
// ("maps/mp/gametypes/{name}").
struct ScriptOverlay {
    std::string game_path;
    std::string text;
};

// What the level brings to the host. Every operation runs on the main thread
// during set-up, level changes and restarts.
class Cod2LevelSide {
  public:
    virtual ~Cod2LevelSide() = default;
    // Runs default_mp.cfg from the mounted iwds.
    virtual void cod2_exec_default_cfg(Cod2Host& host, fs::FileSet& files, const fs::AssetSource& source) = 0;
    // Starts the level on `files`; the error says why it could not.
    virtual Status cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files) = 0;
    // Rebuilds the referenced-iwd cvars from the mounted iwds.
    virtual void cod2_update_iwd_cvars(Cod2Host& host) = 0;
    // Adds `count` bots in public slots.
    virtual void add_bots_at_start_cod2(Cod2Host& host, std::uint32_t count, bool shoot) = 0;
};

// The pure lists of a level: the archives' checksums, names and pure
// checksums in mount order (localized archives left out), and the archives
// the level referenced with their paths.
struct PureListsCod2 {
    std::vector<std::uint32_t> checksums;
    std::vector<std::string> names;
    std::vector<std::uint32_t> pure_checksums;
    std::vector<std::uint32_t> referenced_checksums;
    std::vector<std::string> referenced_paths;
};

// What a CoD2 connection holds beside the front door's `ClientConn` and the
// engine's `ClientNet`.
struct Cod2Slot {
    // The number of the last reliable client command run.
    std::int32_t last_client_command = 0;
    // Flood protection: a game command before this server time is refused.
    std::int32_t next_reliable_time = 0;
    std::int32_t timeout_count = 0;
    // When the last datagram arrived (monotonic clock).
    platform::Instant last_datagram{};
    // The player the client has before the game gives it one.
    brov::cod2::Cod2PlayerState seed;
    std::array<std::uint8_t, 128> preset_bytes{};
    std::int32_t last_usercmd_time = 0;
    bool www_download = false;
    engine::DownloadState download;
    // The userinfo's "name", taken when the userinfo was last read, and the
    // revision of the userinfo text it was taken from: a frame's client
    // entries read the name here while the record's userinfo is still of
    // that revision, rather than comparing every slot's text each tick.
    std::string userinfo_name;
    std::uint64_t name_revision = 0;
};

// The last serverinfo text and what it was made of, so that a frame whose
// serverinfo pairs are unchanged neither sorts nor formats them again.
struct ServerinfoMemoCod2 {
    bool valid = false;
    std::string inputs;
    std::string text;
    // The next frame's inputs, kept for its buffer.
    std::string scratch;
};

// What the last walks of the cvars gave the serverinfo's inputs and the cvar
// mirror, kept while the stores' revisions (and the host fields the initgame
// pairs read) are the ones they were made under, so that a frame in which no
// cvar was touched walks neither store nor writes the mirror again.
struct CvarWalkMemoCod2 {
    // The game cvars' revision at their walk (0: none yet), the input pieces
    // of their serverinfo pairs, and the mirrored ones in key order.
    std::uint64_t game_cvars = 0;
    std::string game_pieces;
    std::vector<engine::MirroredCvar> mirrored;
    // The host cvars' revision and the host fields at the initgame pieces'
    // making (0: none yet), and those pieces.
    std::uint64_t host_cvars = 0;
    std::string map_name;
    std::string gametype;
    std::string hostname;
    std::uint64_t max_clients = 0;
    std::string initgame_pieces;
    // Whether the mirror's slots hold what it last wrote, and the game
    // cvars' and the host table's revisions then.
    bool mirror_intact = false;
    std::uint64_t mirrored_game = 0;
    std::uint64_t mirrored_host = 0;
};

// What the configstring step knows of the tables since it last ran, so that
// a frame in which nothing could have changed neither copies nor compares
// all 2,048 texts.
struct ConfigstringMarksCod2 {
    // The revisions of the game's table and of the host's own at the last
    // copy of the one into the other; while both hold, the host's entries
    // from index 2 on (but the cvar mirror's) are the game's already.
    std::uint64_t copied_game = 0;
    std::uint64_t copied_host = 0;
    // The host's revision at the last comparison with the sent copy, and
    // whether a copy came after it; while the one holds and the other is
    // false, only configstrings 0 and 1 and the cvar mirror's can differ.
    std::uint64_t compared_host = 0;
    bool copied_since_compare = true;
};

// The fields the CoD2 host keeps beside the engine's record; apart so that
// moving the host can hand them over whole and then re-aim what points back
// at the host.
// The lists of a tick's frame cache, handed on to the next tick's so that
// they keep their room from frame to frame.
struct FrameCacheRoomCod2 {
    std::vector<brov::cod2::ClientState> clients;
    FrameSnapshotCod2 frame;
    std::vector<EntityCoreCod2> cores;
    std::vector<std::uint64_t> revisions;
    // What gives the cores their revisions, tick after tick; it stays here
    // while the lists go to a cache and back.
    brov::cod2::EntityRevisionsCod2 revision_giver;
    // The same for the client entries' list.
    brov::cod2::ClientListRevisionsCod2 client_revision_giver;
    // The same for the objectives of the frames' player states.
    brov::cod2::ObjectivesRevisionsCod2 objectives_revision_giver;
    // The same for the two arrays of the frames' player states.
    brov::cod2::PsArraysRevisionsCod2 ps_arrays_revision_giver;
    // The same for their HUD arrays.
    brov::cod2::HudsRevisionsCod2 huds_revision_giver;
    // The lists the ticks' frames share, the last tick's first; one no
    // frame holds any more is written over by a later tick rather than
    // made again.
    std::vector<std::shared_ptr<std::vector<brov::cod2::ClientState>>> shared_clients;
    // Lists of tick states that the frames shared and hold no more, for
    // later ticks to fill rather than make again.
    std::vector<std::shared_ptr<std::vector<brov::cod2::EntityState>>> free_core_states;
    // The revision of the list `shared_clients` begins with, 0 for none.
    std::uint64_t shared_clients_revision = 0;
    // Whether `clients` is the list the last message step made, at
    // `clients_time` under the game `clients_game`: the archive after it
    // takes that list, as nothing between the two changes what it reads.
    bool clients_fresh = false;
    std::int32_t clients_time = 0;
    const void* clients_game = nullptr;
};

struct Cod2HostFields {
    std::string map_name;
    // Kept beside "sv_hostname", which `set_host_cvar_cod2` keeps it equal to.
    std::string hostname;
    std::uint64_t max_clients = 0;
    std::string gametype;
    std::optional<ScriptOverlay> overlay;
    platform::Instant start_instant{};
    std::uint64_t seed = 0;
    // Shared with default_mp.cfg and the level start.
    std::shared_ptr<fs::FileSet> files;
    std::optional<platform::SendDatagramFn> sender;
    // How a restart lets its loading notice reach the clients before the
    // load blocks the main loop; a slot so that a test need not sleep.
    std::function<void(std::chrono::nanoseconds)> packet_wait = platform::PacketWaitFn{};
    // The bots' world, told after each restart whether the map name stayed
    // the same byte for byte; none while the bots have no world.
    std::function<void(bool same_map)> bots_level_change;
    std::unique_ptr<Cod2LevelSide> level;

    // One network record and one CoD2 record per client slot.
    engine::ClientTable table;
    std::vector<Cod2Slot> slots;
    // The running level's game state; none between levels.
    std::unique_ptr<Cod2Rules> game_state;
    // The game state of the level just left, dropped by the next console step.
    std::unique_ptr<Cod2Rules> retired_game;
    // The frame snapshot the last message step built, for the archive step.
    std::optional<brov::cod2::SnapshotFrame> kept_snapshot;
    // The last message step's frame cache lists, for the next one to fill.
    FrameCacheRoomCod2 frame_cache_room;
    // The game's frame counter, which must not run backwards over a level load.
    std::uint32_t carried_frame_counter = 0;
    // The configstrings as the clients last heard them.
    std::vector<std::string> sent_configstrings;
    ConfigstringMarksCod2 configstring_marks;
    ServerinfoMemoCod2 serverinfo_memo;
    CvarWalkMemoCod2 cvar_walk_memo;
    PureListsCod2 pure;
    brov::cod2::Baselines baselines;
    std::uint8_t snap_flag_server_bit = 0;
    std::uint32_t checksum_feed = 0;
    ViewPoint intermission_view;
    std::optional<engine::GameLog> game_log;
    // The console's way to the bots; none while the bots have no administration.
    std::shared_ptr<BotAdminCod2> bot_admin;
    // The bots' host state; none while no bots are in use, which stops the
    // bot step after the test clients' commands. Held by pointer so that the
    // host record needs none of the CoD2 bot tables' definitions.
    std::unique_ptr<BotHostStateCod2> bot_state;
};

// The per-tick frame cache of the message step: filled by the first
// snapshot of a tick and reused by the others.
struct FrameCacheCod2 {
    // Filled by the first message of the tick: the client entries of all
    // slots, the game's frame snapshot and its entity cores.
    bool filled = false;
    std::vector<brov::cod2::ClientState> clients;
    // The client list revision of `clients`, 0 for none.
    std::uint64_t clients_revision = 0;
    // The very states of `clients` in a list the messages' frames share;
    // none when `clients` has no revision.
    std::shared_ptr<const std::vector<brov::cod2::ClientState>> shared_clients;
    std::optional<FrameSnapshotCod2> frame;
    std::vector<EntityCoreCod2> cores;
    // The entity source the snapshots culled from `cores` carry; 0 when the
    // cores give no number a single state.
    std::uint64_t cores_source = 0;
    // By entity number, the revision of the core of that number (0: none, or
    // no core); filled when `cores_source` is.
    std::vector<std::uint64_t> revisions;
    // The states of `cores`, one for each in order, made once for the tick
    // when `cores_source` is and shared by the frames culled from them.
    std::shared_ptr<const std::vector<brov::cod2::EntityState>> core_states;
};

struct Cod2Host : engine::ServerHost, Cod2HostFields {
    static constexpr GameKind GAME = GameKind::Cod2;
    using WorkingSet = FrameCacheCod2;

    // `server` as `engine::build_server<GameKind::Cod2>` made it; the level
    // side is the served one (`Cod2CycleLevel`) unless one is given.
    explicit Cod2Host(engine::ServerHost server, std::unique_ptr<Cod2LevelSide> level_side = nullptr);
    Cod2Host(Cod2Host&& other) noexcept;
    Cod2Host& operator=(Cod2Host&& other) noexcept;
    Cod2Host(const Cod2Host&) = delete;
    Cod2Host& operator=(const Cod2Host&) = delete;
    ~Cod2Host();

    // Configstring 0, or none while it is empty (no level).
    std::optional<std::string_view> serverinfo() const;
    void connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                        const engine::PacketTimes& times);
    void client_packet(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                       const engine::PacketTimes& times);
    // `cod2_engine_drop_client` with "server error".
    void drop_sending_client(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes);
    void command_step();
    void frame(platform::Instant now, std::uint32_t frames);
    void after_send(platform::Instant) {}

    // The frame driver's steps.
    void sync_info_configstrings();
    void run_bots_frame();
    void calc_pings();
    bool run_game_frame();
    void archive_snapshot();
    void flush_game_commands();
    void check_timeouts();
    std::size_t client_slots() const { return engine.clients.size(); }
    bool client_due(std::size_t slot) const;
    std::optional<engine::OutgoingPacket> next_fragment(std::size_t slot);
    void send_client_snapshot(std::size_t slot, FrameCacheCod2& cache);
    void finish_messages(FrameCacheCod2& cache);
    void master_heartbeat();

  private:
    // Points the client table's drop hook and the game side at this record.
    void bind_to_self();
};

static_assert(engine::LoopServer<Cod2Host>);
static_assert(engine::FrameHost<Cod2Host>);

// The mounted archives as the record's `iwd_names` list them ("main/iw_00"),
// in mount order; localized archives are left out.
std::vector<std::string> iwd_names_of(const fs::FileSet& files);

// The archive's directory and base name joined by "/" ("main/iw_00").
std::string archive_game_path(const fs::PakArchive& archive);

// Sets the cvar in the host's store and, while a game record exists, in the
// game's; "sv_hostname" (ASCII case ignored) also replaces the hostname copy.
// Then the referenced-iwd cvars are rebuilt.
void set_host_cvar_cod2(Cod2Host& host, std::string_view name, std::string_view value);

void install_sender_cod2(Cod2Host& host, platform::SendDatagramFn sender);

// Starts the level on the host's file set with nothing carried over.
Status start_level_cod2_default(Cod2Host& host);

// `cod2_engine_drop_client`: drops, with `reason`, the first slot in use
// whose address has the sender's IP (any port) and whose qport is bytes 4
// and 5 of the datagram; nothing below 6 bytes or without a match.
void drop_client_by_packet_cod2(Cod2Host& host, const platform::SocketAddress& from,
                                std::span<const std::uint8_t> bytes, std::string_view reason);

// `cod2_game_frame`: drops the kept snapshot, runs the game's frame at the
// server time (its frame counter raised to the carried one first, and
// carried on after), then installs the test clients the game queued.
void cod2_game_frame(Cod2Host& host);

// `cod2_finish_client_message`: the framed datagrams of one message to the
// slot, scrambled with its last client command. A free slot is an internal
// error.
std::vector<std::vector<std::uint8_t>> cod2_finish_client_message(Cod2Host& host, std::size_t slot,
                                                                   const net::MsgBuf& message);

// `flush_game_commands_cod2`: with a game state, its queued configstring
// sets and server commands to the clients, in the order it queued them.
void cod2_flush_game_commands(Cod2Host& host);

// The bot step of a frame (`cod2_bot_frame` over the host's connections):
// each active test client runs a random command, then the bots' tick while
// the host has a bot state (hosts/cod2/bots/world.h).
void SV_BotFrame_cod2(Cod2Host& host);

// The userinfo of a scripted test client.
std::string test_client_userinfo(std::string_view name);

}  // namespace brov::hosts::cod2
