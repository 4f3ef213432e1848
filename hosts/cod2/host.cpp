/*
 * Implements the CoD2 server host: it answers the calls of the shared engine code and passes them
 * on to the CoD2 client, console, snapshot and level code. Traffic from the front door goes
 * through a game-side object that points back at the host, while drops requested by the client
 * table come back through a hook. Both hold the host's address, so they are bound again after each
 * construction or move. Much of the work depends on `game_state`, which is null while no level
 * runs, and the steps that need it check for that first.
 */
#include "hosts/cod2/host.h"

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/log.h"
#include "engine/cvars.h"
#include "engine/flush.h"
#include "engine/frame.h"
#include "engine/game.h"
#include "engine/game_traits.h"
#include "engine/main_loop.h"
#include "engine/masters.h"
#include "engine/oob.h"
#include "game/cod2/host_state.h"
#include "game/host/game_host.h"
#include "game/level/shared_random.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/client_msg.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/configstrings.h"
#include "hosts/cod2/console.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/rules_level.h"
#include "hosts/cod2/snapshots.h"
#include "hosts/cod2/voice.h"
#include "hosts/frame_steps.h"
#include "hosts/server_host.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod2 {

namespace {

constexpr std::string_view LOG_TARGET = "brov_server";
constexpr std::int32_t TEST_CLIENT_PROTOCOL = 118;

// The front door's view of the CoD2 game: connects and releases run the
// host's client code; console lines and rcon reach the CoD2 console.
class Cod2GameSide final : public engine::GameSide {
  public:
    // Set by `bind_to_self`, not by the constructor, and renewed when the host moves. The client
    // and console calls below use it unchecked.
    Cod2Host* host = nullptr;

    bool has_game_state() const override { return host != nullptr && host->game_state != nullptr; }
    // A running level's challenges draw from its generator, the CoD2
    // state's shared ring.
    engine::RandomSource* level_random() override {
        // The cast also covers a host without a level, since a dynamic_cast of null gives null. A
        // null result from this method tells the caller that the level has no generator to offer.
        auto* rules = host != nullptr ? dynamic_cast<Cod2LevelRules*>(host->game_state.get()) : nullptr;
        if (rules == nullptr || !rules->level.state) return nullptr;
        game::cod2::Cod2HostState* cod2 = game::level::cod2_host_state(rules->level.state->host_variant);
        if (cod2 == nullptr || !cod2->random) return nullptr;
        // The wrapper is built anew on each call because the ring belongs to the current level and
        // a level change may replace it. The returned pointer is good until the next call and must
        // not outlive that level.
        level_source_.emplace(*cod2->random);
        return &*level_source_;
    }
    void client_connect(engine::ServerHost&, std::size_t slot) override { cod2_client_connect(*host, slot); }
    void release_client(engine::ServerHost&, std::size_t slot) override {
        // With no level there is no game-side client to disconnect, so the release does nothing
        // here.
        if (host->game_state) host->game_state->cod2_client_disconnect(slot);
    }
    void console_dispatch(engine::ServerHost&, std::string_view command, engine::ConsoleCapture& capture) override {
        cod2_console_dispatch(*host, command, capture);
    }
    void voice_packet(engine::ServerHost& server, const platform::SocketAddress& from,
                      std::span<const std::uint8_t> payload) override {
        Cod2VoiceGame voice(*host);
        // The relay still runs without a level, but gets null in place of the voice game.
        engine::relay_voice_cod2(server, from, payload, host->game_state ? &voice : nullptr);
    }
    // CoD2's status lines carry no score.
    std::int32_t client_score(const engine::ServerHost&, std::size_t) const override { return 0; }
    // CoD2 keeps only the permanent ban list.
    bool cod4_temporarily_banned(const engine::ServerHost&, std::string_view) const override { return false; }

  private:
    // One step of the shared ring a draw.
    class SharedRingSource final : public engine::RandomSource {
      public:
        // Holds a reference, so draws advance the level's own ring rather than a copy.
        explicit SharedRingSource(game::level::SharedRandomCod2& ring) : ring_(ring) {}
        std::uint32_t next_value() override { return ring_.draw(); }

      private:
        game::level::SharedRandomCod2& ring_;
    };
    std::optional<SharedRingSource> level_source_;
};
static_assert(engine::FrontDoorGame<Cod2GameSide>);

}  // namespace

// The server is moved into the base first; the table and the slots are then sized from the base's
// client list, which keeps all three indexed by the same slot number. Binding comes last because
// it needs the table and the installed game side.
Cod2Host::Cod2Host(engine::ServerHost server, std::unique_ptr<Cod2LevelSide> level_side)
    : engine::ServerHost(std::move(server)) {
    // A caller may pass its own level side; null selects the standard one, so `level` is set from
    // here on.
    level = level_side ? std::move(level_side) : std::make_unique<Cod2CycleLevel>();
    table = engine::new_client_table(engine.clients.size(), net::NETCHAN_COD2);
    slots.resize(engine.clients.size());
    engine::install_game_side<Cod2GameSide>(*this);
    bind_to_self();
}

// The two bases are moved one by one, each taking only its own part of `other`. The moved hook and
// game side still hold the address of the old host, which is why they are bound again here.
Cod2Host::Cod2Host(Cod2Host&& other) noexcept
    : engine::ServerHost(std::move(static_cast<engine::ServerHost&>(other))),
      Cod2HostFields(std::move(static_cast<Cod2HostFields&>(other))) {
    bind_to_self();
}

Cod2Host::~Cod2Host() = default;

Cod2Host& Cod2Host::operator=(Cod2Host&& other) noexcept {
    static_cast<engine::ServerHost&>(*this) = std::move(static_cast<engine::ServerHost&>(other));
    static_cast<Cod2HostFields&>(*this) = std::move(static_cast<Cod2HostFields&>(other));
    bind_to_self();
    return *this;
}

// Points everything that stores the host's address at this object. It has to run after any
// operation that puts the fields into a new host; skipping it would leave drops and console lines
// acting on the old one.
void Cod2Host::bind_to_self() {
    table.hooks.drop = [this](std::size_t slot, std::string_view reason) { cod2_drop_client(*this, slot, reason); };
    if (auto* side = dynamic_cast<Cod2GameSide*>(game_side.get())) side->host = this;
    rebind_bot_admin_cod2(*this);
}

std::optional<std::string_view> Cod2Host::serverinfo() const { return configstring_serverinfo(*this); }

void Cod2Host::connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                              const engine::PacketTimes& times) {
    // The packet entry only hands over datagrams that carry the marker.
    engine::oob_dispatch_cod2(*this, from, bytes.subspan(4), times.arrival);
}

void Cod2Host::client_packet(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                             const engine::PacketTimes& times) {
    cod2_client_packet(*this, from, bytes, times.arrival);
}

void Cod2Host::drop_sending_client(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes) {
    drop_client_by_packet_cod2(*this, from, bytes, "server error");
}

void Cod2Host::command_step() {
    // The old level is destroyed before the console lines run. A level that one of those lines
    // retires is therefore left alone until the next command step, rather than being destroyed
    // while the command is still at work.
    if (retired_game) {
        platform::ProfileScope span("drop level");
        retired_game.reset();
    }
    engine::run_console_lines_cod2(*this, [this](std::string_view command, engine::ConsoleCapture& capture) {
        cod2_console_dispatch(*this, command, capture);
    });
}

void Cod2Host::frame(platform::Instant, std::uint32_t frames) { engine::server_frame(*this, frames); }

void Cod2Host::sync_info_configstrings() {
    cod2_sync_cvar_mirror(*this);
    cod2_update_info_configstrings(*this);
}

void Cod2Host::run_bots_frame() {
    platform::tick_trace("SV_BotFrame time {}", server_time);
    SV_BotFrame_cod2(*this);
}

void Cod2Host::calc_pings() { engine::calc_pings_cod2(*this, table); }

bool Cod2Host::run_game_frame() {
    // The game frame changes what the client entries read.
    frame_cache_room.clients_fresh = false;
    cod2_game_frame(*this);
    return true;
}

void Cod2Host::archive_snapshot() {
    platform::tick_trace("SV_ArchiveSnapshot");
    // Without a level there is no archive to write to, and the cached entries stay as they are.
    if (!game_state) return;
    platform::ProfileScope span("archive");
    // After the message step the entries are the list its messages were
    // built from: nothing between the two changes what the list reads.
    FrameCacheRoomCod2& room = frame_cache_room;
    // The cached list counts only if it was marked fresh, was built for this server time and
    // belongs to this very level. The time alone would not do, since another level could be
    // running at the same value.
    const bool fresh =
        room.clients_fresh && room.clients_time == server_time && room.clients_game == game_state.get();
    // Cleared whether or not the list is used, so one list serves at most one archive step.
    room.clients_fresh = false;
    if (fresh) {
        game_state->cod2_archive_snapshot(room.clients, server_time);
        return;
    }
    // The archive copies the entries it keeps, so one list of the thread
    // serves every frame.
    thread_local std::vector<brov::cod2::ClientState> entries;
    cod2_client_entries_into(*this, 0, game_state.get(), entries);
    game_state->cod2_archive_snapshot(entries, server_time);
}

void Cod2Host::flush_game_commands() {
    platform::tick_trace("flush_game_commands");
    cod2_flush_game_commands(*this);
}

void Cod2Host::check_timeouts() { check_timeouts_cod2(*this); }

bool Cod2Host::client_due(std::size_t slot) const { return engine::client_due_cod2_cod4(*this, table, slot); }

std::optional<engine::OutgoingPacket> Cod2Host::next_fragment(std::size_t slot) {
    return engine::next_fragment_cod2(*this, table, slot);
}

void Cod2Host::send_client_snapshot(std::size_t slot, FrameCacheCod2& cache) {
    SV_SendClientSnapshot_cod2(*this, slot, cache);
}

void Cod2Host::finish_messages(FrameCacheCod2& cache) {
    // The archive step takes the frame cache's own lists (its room), so no
    // snapshot of the messages is kept for it: a frame cache made each tick
    // holds no 10 KB snapshot for the step to zero and drop.
    kept_snapshot.reset();
    cod2_keep_frame_cache_room(*this, cache);
}

void Cod2Host::master_heartbeat() {
    // Queued log lines belong to the level and are written out before the heartbeat; without a
    // level there are none.
    if (game_state) engine::flush_game_log(game_log, game_state->queued_log_lines);
    engine::master_heartbeat_cod2(*this, false);
}

// Sends out what the game has queued in its outbox. Configstring changes come back through the
// callback, so they pass through the host's own setter instead of going straight to clients.
void cod2_flush_game_commands(Cod2Host& host) {
    if (!host.game_state) return;
    engine::flush_game_commands_cod2(host, host.table, host.game_state->outbox(),
                                     [&host](std::size_t index, std::string_view text) {
                                         cod2_set_configstring(host, index, text);
                                     });
}

// Builds the info string a real client would send, as key and value pairs split by backslashes.
// Only the name varies: "bot0" gives a string ending in name, bot0, protocol, 118.
std::string test_client_userinfo(std::string_view name) {
    return fmt::format(
        "\\cg_predictItems\\1\\cl_punkbuster\\0\\cl_anonymous\\0\\color\\4\\head\\default\\model\\multi\\snaps\\20"
        "\\rate\\5000\\name\\{}\\protocol\\{}",
        name, TEST_CLIENT_PROTOCOL);
}

// Runs the level for one frame and then gives client slots to the test clients it queued. The game
// comes first, so a client queued during the frame is installed in the same call.
void cod2_game_frame(Cod2Host& host) {
    host.kept_snapshot.reset();
    if (host.game_state) {
        Cod2Rules& game = *host.game_state;
        game.frame_time = host.server_time;
        // Keeps the frame counter from going backwards over a level change. If the last level
        // stopped at 500 and the new one starts at 0, it is raised to 500 before the frame; a
        // counter already higher is left alone. The value is stored again after the frame.
        if (host.carried_frame_counter > game.frame_counter) game.frame_counter = host.carried_frame_counter;
        platform::tick_trace("G_RunFrame time {}", host.server_time);
        game.cod2_run_frame(host.server_time);
        host.carried_frame_counter = host.game_state->frame_counter;
    }
    platform::tick_trace("install_test_clients");
    if (!host.game_state) return;
    host.game_state->cod2_run_test_clients();
    // The queue is taken out before the loop, so anything queued while the records are made cannot
    // disturb the iteration and waits for the next frame. A moved-from vector has no guaranteed
    // content, hence the explicit clear.
    std::vector<QueuedTestClient> queued = std::move(host.game_state->queued_test_clients);
    host.game_state->queued_test_clients.clear();
    for (const QueuedTestClient& entry : queued) {
        // An entry without a name ends the whole batch, while a slot out of range below skips just
        // that entry.
        if (entry.name.empty()) break;
        // Valid slots run from 0 to size - 1: with 8 clients, slot 8 is logged and skipped. The
        // check must precede the indexing of the client list and the table.
        if (entry.slot >= host.engine.clients.size()) {
            log::warn(COD2_TARGET, "cod2: test client {} past sv_maxclients in slot {}", entry.name, entry.slot);
            continue;
        }
        const auto slot = static_cast<std::size_t>(entry.slot);
        cod2_new_client_record(host, slot, platform::SocketAddress::v4(0, entry.tag), 0, 0,
                               test_client_userinfo(entry.name));
        // The record is made first and marked afterwards, so creating it cannot reset these
        // fields. The client is set to Active at once, without passing through the other
        // connection states here.
        engine::ClientConn& conn = host.engine.clients[slot];
        conn.bot = true;
        conn.state = engine::ConnState::Active;
        host.table.slots[slot].test_client = true;
        log::info(COD2_TARGET, "cod2: test client {} in slot {}", entry.name, slot);
    }
}

// Finds the sender by remote address and qport together and drops that client. Free slots offer no
// key and so cannot match; a packet that matches nobody changes nothing.
void drop_client_by_packet_cod2(Cod2Host& host, const platform::SocketAddress& from,
                                std::span<const std::uint8_t> bytes, std::string_view reason) {
    std::optional<std::size_t> slot = engine::match_sending_client(
        host.engine.clients,
        [](const engine::ClientConn& c) -> std::optional<engine::ClientKey> {
            if (!c.in_use) return std::nullopt;
            return engine::ClientKey{c.remote, c.qport};
        },
        from, bytes);
    if (slot) cod2_drop_client(host, *slot, reason);
}

std::vector<std::vector<std::uint8_t>> cod2_finish_client_message(Cod2Host& host, std::size_t slot,
                                                                   const net::MsgBuf& message) {
    // A message for a free or missing slot is a mistake in the server's own code, not bad network
    // input, so it is raised as an internal error.
    if (slot >= host.engine.clients.size() || !host.engine.clients[slot].in_use) {
        internal_error("a message to a free CoD2 slot");
    }
    using Traits = engine::GameTraits<GameKind::Cod2>;
    const Traits::HuffmanCode* code = engine::message_code<GameKind::Cod2>(host.engine.huffman);
    if (!code) internal_error(Traits::NO_CODE);
    // Uses the slot's own channel, along with the number of the last command received from that
    // client. The message is encoded with the Huffman code checked just above.
    return Traits::finish_message(host.table.slots[slot].chan,
                                  static_cast<std::uint32_t>(host.slots[slot].last_client_command), message.bytes,
                                  *code);
}

// Lists the archives in the order of the file set, leaving out localized ones, so positions in the
// result need not match positions in `files.archives`.
std::vector<std::string> iwd_names_of(const fs::FileSet& files) {
    std::vector<std::string> names;
    for (const fs::PakArchive& archive : files.archives) {
        if (archive.localized) continue;
        names.push_back(archive_game_path(archive));
    }
    return names;
}

// Joins directory and base name with a slash: "main" and "iw_01" give "main/iw_01".
std::string archive_game_path(const fs::PakArchive& archive) { return archive.dir_name + "/" + archive.base_name; }

// Host and running level keep separate cvar sets, so a value is written to both; setting only one
// would let them drift apart. The host name is also held as a plain field and is refreshed when
// that cvar changes, in any letter case. The level side is called last, once the new value is in
// place.
void set_host_cvar_cod2(Cod2Host& host, std::string_view name, std::string_view value) {
    engine::set_cvar(host.cvars, name, value);
    if (host.game_state) engine::set_cvar(host.game_state->cvars, name, value);
    if (equal_folded(name, "sv_hostname")) host.hostname = std::string(value);
    host.level->cod2_update_iwd_cvars(host);
}

void install_sender_cod2(Cod2Host& host, platform::SendDatagramFn sender) {
    // Replaces any sender installed earlier.
    host.sender.emplace(std::move(sender));
}

// Starts the level from the files the host already holds, through whichever level side the
// constructor was given.
Status start_level_cod2_default(Cod2Host& host) { return host.level->cod2_start_level(host, host.files); }

}  // namespace brov::hosts::cod2
