#pragma once
// The connection engine's part of the server records (`EngineState`), the
// shared head of every game's server record (`ServerHost`, which the CoD2/CoD4
// front door works on), and their construction.
//
// The game-side work the front door calls (running a console command for
// rcon, connecting and releasing a client in the game, scores, temporary
// CoD4 bans, voice) goes through `GameSide`, which the game hosts fill with a
// `FrontDoorGame` (engine/host.h); the defaults do what a server without a
// level would: nothing, except that voice still reaches the clients that are
// not yet in the game.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/game_kind.h"
#include "base/text.h"
#include "engine/bans.h"
#include "engine/challenges.h"
#include "engine/configstrings.h"
#include "engine/conn_state.h"
#include "engine/game.h"
#include "engine/game_traits.h"
#include "engine/host.h"
#include "engine/masters.h"
#include "engine/rcon.h"
#include "engine/voice.h"
#include "math/game_random.h"

namespace brov::engine {

// A fresh userinfo revision, never handed out before in this process (never
// 0).
std::uint64_t next_userinfo_revision();

// A client's userinfo text with its revision: every new text it is given
// takes a fresh revision (`next_userinfo_revision`), and a copy keeps the
// text's own, so two texts of one revision are the same text. A game reads
// what it needs of a userinfo once and keeps it by the revision, which
// tells an unchanged text without comparing the texts. Only whole texts are
// given: the writes in place that `std::string` has are not offered. The
// empty text made by default has revision 0.
class UserinfoText : public std::string {
public:
    UserinfoText() = default;
    UserinfoText(std::string text) : std::string(std::move(text)), revision_(next_userinfo_revision()) {}
    UserinfoText(std::string_view text) : UserinfoText(std::string(text)) {}
    UserinfoText(const char* text) : UserinfoText(std::string(text)) {}
    UserinfoText(const UserinfoText&) = default;
    UserinfoText(UserinfoText&&) = default;
    UserinfoText& operator=(const UserinfoText&) = default;
    UserinfoText& operator=(UserinfoText&&) = default;
    UserinfoText& operator=(std::string text) {
        std::string::operator=(std::move(text));
        revision_ = next_userinfo_revision();
        return *this;
    }
    UserinfoText& operator=(std::string_view text) { return *this = std::string(text); }
    UserinfoText& operator=(const char* text) { return *this = std::string(text); }

    std::uint64_t revision() const { return revision_; }

    const char& operator[](size_type i) const { return std::string::operator[](i); }
    const char* data() const { return std::string::data(); }
    const_iterator begin() const { return std::string::begin(); }
    const_iterator end() const { return std::string::end(); }
    void operator+=(std::string_view) = delete;
    void append(std::string_view) = delete;
    void push_back(char) = delete;
    void pop_back() = delete;
    void insert() = delete;
    void erase() = delete;
    void replace() = delete;
    void resize(size_type) = delete;
    void clear() = delete;
    void assign() = delete;
    void swap(std::string&) = delete;

private:
    std::uint64_t revision_ = 0;
};

// Who a client is on the wire, in every game's client record: the address
// it talks from, the qport and challenge it connected with, its userinfo,
// when it was last heard from (server time) and when its connect datagram
// arrived.
struct ClientIdentity {
    platform::SocketAddress remote;
    std::uint16_t qport = 0;
    std::int32_t challenge = 0;
    std::int32_t last_packet_time = 0;
    platform::Instant connect_arrival{};
    UserinfoText userinfo;
};

// Whether `from` is the client: its IP, and its qport or its port.
inline bool same_client(const ClientIdentity& client, const platform::SocketAddress& from, std::uint16_t qport) {
    return client.remote.same_ip(from) && (client.qport == qport || client.remote.port == from.port);
}

// The engine's record of a client: the fields the front door reads and the
// connect fills, in every game; the game hosts keep the rest of a client
// beside it, at the same index of their own tables. A CoD1 record is in use
// while its slot holds a live client or a zombie, which is `Dropped`.
struct ClientConn : ClientIdentity {
    bool in_use = false;
    ConnState state = ConnState::Dropped;
    bool bot = false;
    bool lan = false;
    std::int32_t last_connect_time = 0;
    std::int32_t ping = 0;
    std::string guid;  // CoD4
    ClientVoice voice;
};

struct ConsoleCapture;
struct ServerHost;

// The game's side of the front door. Each game answers every call in its
// own side; a server record starts with `level_less_game_side`.
class GameSide {
public:
    virtual ~GameSide() = default;
    // Whether a level's game state exists.
    virtual bool has_game_state() const = 0;
    // The running level's generator, or none (then the server's draws).
    virtual RandomSource* level_random() = 0;
    // Connects the client of `slot` in the game, after the connect filled
    // its `ClientConn`.
    virtual void client_connect(ServerHost& host, std::size_t slot) = 0;
    // Releases the game's client of `slot` before the slot is taken over.
    virtual void release_client(ServerHost& host, std::size_t slot) = 0;
    // Runs one console command, its output going to `capture`.
    virtual void console_dispatch(ServerHost& host, std::string_view command, ConsoleCapture& capture) = 0;
    // The client's score (CoD4 status lines).
    virtual std::int32_t client_score(const ServerHost& host, std::size_t slot) const = 0;
    // Whether a CoD4 GUID is under a temporary ban.
    virtual bool cod4_temporarily_banned(const ServerHost& host, std::string_view guid) const = 0;
    // Handles a voice payload.
    virtual void voice_packet(ServerHost& host, const platform::SocketAddress& from,
                              std::span<const std::uint8_t> payload) = 0;
};

// The side of a server record before its game installs its own: a server
// without a level, which has no game state, draws from the server's
// generator, connects, releases and runs nothing, scores 0, bans no GUID
// for a while and relays only the voice of clients not yet active.
std::unique_ptr<GameSide> level_less_game_side();

// The connection engine part of every server record.
struct EngineState {
    const ConfigStringLayout* version = nullptr;
    // The message code of the record's game.
    MessageCode huffman;
    std::shared_ptr<math::GameRandom> random;
    std::vector<ClientConn> clients;
    // Renewed by every write that fills a client record or gives one in use
    // another qport or address (`renew_client_keys`), to a value no record
    // of the process held before: the CoD2/CoD4 match of connected
    // datagrams keeps a list of the records' keys by it.
    std::uint64_t client_keys_revision = 0;
    ChallengeTable challenges;
    MasterList masters;
    MasterResolver resolver;
    std::uint32_t server_id = 0;
    RateLimiter limiter;
    RconGuard rcon;
    BanList bans;
    KickBanList kick_bans{};
};

// Marks the keys of `engine`'s client records changed: a record filled, or
// one in use given another qport or address.
void renew_client_keys(EngineState& engine);

// The fixed message code, built once per process and shared.
std::shared_ptr<const net::HuffmanCode> shared_huffman_code();
// The CoD4 message code, built once per process and shared.
std::shared_ptr<const cod4::Cod4HuffmanCode> shared_huffman_code_cod4();

// The game's layout and message code, a xorshift generator in state
// `seed` | 1, `client_count` free records, a fresh challenge table, the list
// and the platform resolver. CoD1 takes the CoD 1.1 layout; its host keeps
// the rest of each client in its slot table beside these records.
template <GameKind G>
EngineState new_engine_state(std::size_t client_count, std::uint64_t seed, MasterList masters);

// The default list of `default_host`; a host text other than it takes slot 0
// (changed flag set); a port other than 20510 replaces the port, every
// changed flag set.
MasterList master_list_for(std::string_view default_host, std::string_view host, std::uint16_t port);

struct StartSettings {
    std::string map_name;
    std::string host_name;
    std::string gametype;
    std::uint64_t max_clients = 0;  // clamped by the constructors
    std::uint64_t bots = 0;
    bool bots_shoot = true;
    std::uint64_t seed = 0;
};

struct CvarBound {
    std::uint32_t kind = 0;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
};

// The head every game's server record starts with: the loop fields, the
// cvars, the configstrings and the engine's state; each game's host adds its
// own part beside it. The CoD2 and CoD4 front door works on this record.
struct ServerHost : LoopFields {
    ServerHost() = default;
    // A `kind` record whose configstring table starts `configstring_count`
    // long.
    ServerHost(GameKind kind, std::size_t configstring_count) : game(kind), configstrings(configstring_count) {}

    GameKind game = GameKind::Cod2;
    CvarStore cvars;
    ConfigStrings configstrings{2048};
    EngineState engine;
    // The mounted iwd archives as "main/iw_00" (CoD2).
    std::vector<std::string> iwd_names;
    // The second word of the last console line, packet or client command.
    std::string last_command_arg;
    std::unordered_map<std::string, CvarBound> cvar_bounds;  // CoD4
    std::unique_ptr<GameSide> game_side = level_less_game_side();

    // Queues an out-of-band reply to `to`.
    void send(const platform::SocketAddress& to, std::vector<std::uint8_t> bytes) {
        outgoing.push_back(OutgoingPacket{to, std::move(bytes)});
    }
};

// Gives `host` a new game side built from `args` and returns it; the host
// owns it.
template <FrontDoorGame Side, typename... Args>
Side& install_game_side(ServerHost& host, Args&&... args) {
    auto side = std::make_unique<Side>(std::forward<Args>(args)...);
    Side& installed = *side;
    host.game_side = std::move(side);
    return installed;
}

// Clamps `settings.max_clients` to 1 to 64 and writes it back, seeds the
// game's stock cvars and the settings' names (CoD4 also `ui_hostname` and
// the `sv_fps` bound), and draws the server id. `iwd_names` are the mounted
// iwd archives (CoD2).
template <GameKind G>
ServerHost build_server(StartSettings& settings, std::uint64_t seed, std::vector<std::string> iwd_names = {});

// "mp_" at the start and "_spawn" at the end.
bool is_spawn_classname(std::string_view text);
// Ends in ".iwd" and does not begin with "localized_", ASCII case ignored.
bool is_usermap_archive(std::string_view file_name);
// The first readable entry of `directory` that passes `is_usermap_archive`.
std::optional<std::string> first_usermap_archive(const std::filesystem::path& directory);

}  // namespace brov::engine
