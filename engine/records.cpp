/*
 * Builds the state a server record starts with. `build_server` clamps the client count, copies the
 * game's stock cvars, writes the settings over them, has `new_engine_state` make the client
 * records and the generator, then draws the server id from that generator. Message codes and stock
 * cvars are built on first use and shared by the whole process, as are the counters behind the
 * revisions. The rest tests spawn and archive names and supplies the `GameSide` used until a game
 * installs its own.
 */
#include "engine/records.h"

#include <algorithm>
#include <atomic>

#include "engine/cvars.h"
#include "engine/stock_cvars.h"
#include "fs/install.h"

namespace brov::engine {

std::shared_ptr<const net::HuffmanCode> shared_huffman_code() {
    static const std::shared_ptr<const net::HuffmanCode> code =
        std::make_shared<const net::HuffmanCode>(net::build_huffman_code());
    return code;
}

std::shared_ptr<const cod4::Cod4HuffmanCode> shared_huffman_code_cod4() {
    static const std::shared_ptr<const cod4::Cod4HuffmanCode> code =
        std::make_shared<const cod4::Cod4HuffmanCode>(cod4::build_huffman_cod4());
    return code;
}

std::uint64_t next_userinfo_revision() {
    static std::atomic<std::uint64_t> last{0};
    // `fetch_add` returns the count before the addition, so the first revision is 1 and 0 stays
    // with the default text. Relaxed order is enough, since callers need distinct numbers and no
    // ordering of other memory.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void renew_client_keys(EngineState& engine) {
    static std::atomic<std::uint64_t> revisions{0};
    engine.client_keys_revision = revisions.fetch_add(1, std::memory_order_relaxed) + 1;
}

template <GameKind G>
EngineState new_engine_state(std::size_t client_count, std::uint64_t seed, MasterList masters) {
    EngineState state;
    if constexpr (G == GameKind::Cod1) {
        state.version = &cs_layout_cod11();
        state.huffman = shared_huffman_code();
    } else {
        state.version = &GameTraits<G>::layout();
        state.huffman = GameTraits<G>::shared_code();
    }
    state.clients.resize(client_count);
    // A xorshift generator in state 0 would stay at 0, so the low bit is forced on. Seeds 42 and
    // 43 therefore both start from 43.
    state.random = std::make_shared<math::GameRandom>(math::GameRandom::xorshift(seed | 1));
    state.masters = std::move(masters);
    state.resolver = platform_master_resolver();
    return state;
}

// The template's body is in this source file, so other sources can link only to the games
// instantiated here.
template EngineState new_engine_state<GameKind::Cod1>(std::size_t, std::uint64_t, MasterList);
template EngineState new_engine_state<GameKind::Cod2>(std::size_t, std::uint64_t, MasterList);
template EngineState new_engine_state<GameKind::Cod4>(std::size_t, std::uint64_t, MasterList);

MasterList master_list_for(std::string_view default_host, std::string_view host, std::uint16_t port) {
    MasterList list = default_master_list(default_host);
    // Set before the comparisons, so a list with the default host and port also comes back with
    // every flag set.
    list.changed.fill(true);
    if (host != default_host) set_master_name(list, 0, host);
    if (port != 20510) {
        list.master_port = port;
        list.changed.fill(true);
    }
    return list;
}

namespace {

std::uint64_t clamp_clients(StartSettings& settings) {
    // A request for 0 becomes 1 and one for 80 becomes 64; the caller's settings take the result
    // as well.
    settings.max_clients = std::clamp<std::uint64_t>(settings.max_clients, 1, 64);
    return settings.max_clients;
}

// The game's stock store is built once: every server record starts from a
// copy, as the CoD1 seeds do, and copying the finished store costs a
// fraction of registering and setting its rows.
template <GameKind G>
const CvarStore& stock_store() {
    // Each game has its own store, filled once even when several threads ask first. The game's
    // rows go on after the CoD1 seeds.
    static const CvarStore store = [] {
        CvarStore cvars = seed_retail_cvars_cod1(1);
        GameTraits<G>::apply_stock_cvars(cvars);
        return cvars;
    }();
    return store;
}

}  // namespace

template <GameKind G>
ServerHost build_server(StartSettings& settings, std::uint64_t seed, std::vector<std::string> iwd_names) {
    using Traits = GameTraits<G>;
    // Clamped first, because both `sv_maxclients` and the number of client records come from this
    // value and must agree.
    std::uint64_t clients = clamp_clients(settings);
    ServerHost host;
    host.game = G;
    host.cvars = stock_store<G>();
    set_cvar(host.cvars, "sv_hostname", settings.host_name);
    if constexpr (G == GameKind::Cod4) set_cvar(host.cvars, "ui_hostname", settings.host_name);
    set_cvar(host.cvars, "sv_maxclients", std::to_string(clients));
    set_cvar(host.cvars, "g_gametype", settings.gametype);
    set_cvar(host.cvars, "mapname", settings.map_name);
    host.engine = new_engine_state<G>(clients, seed | 1,
                                      master_list_for(Traits::DEFAULT_MASTER, Traits::DEFAULT_MASTER, Traits::MASTER_PORT));
    host.configstrings = ConfigStrings(Traits::layout().table_length);
    if constexpr (G == GameKind::Cod4) host.cvar_bounds.emplace("sv_fps", CvarBound{1, 10, 1000});
    // The generator's first draw here, so equal seeds give equal ids; another draw placed before
    // it would change the id of every seed.
    host.engine.server_id = math::game_random(*host.engine.random);
    host.iwd_names = std::move(iwd_names);
    return host;
}

template ServerHost build_server<GameKind::Cod2>(StartSettings&, std::uint64_t, std::vector<std::string>);
template ServerHost build_server<GameKind::Cod4>(StartSettings&, std::uint64_t, std::vector<std::string>);

bool is_spawn_classname(std::string_view text) {
    // The length test keeps `size() - 6` from wrapping. The two parts may share an underscore:
    // "mp_spawn" passes.
    return text.size() >= 6 && text.substr(0, 3) == "mp_" && text.substr(text.size() - 6) == "_spawn";
}

bool is_usermap_archive(std::string_view file_name) {
    std::string lower = fs::ascii_lower(file_name);
    // A view into `lower`, which has to live as long as `name` is read.
    std::string_view name = lower;
    return name.size() >= 4 && name.substr(name.size() - 4) == ".iwd" && name.substr(0, 10) != "localized_";
}

std::optional<std::string> first_usermap_archive(const std::filesystem::path& directory) {
    std::error_code ec;
    // With an error code the iterator does not throw when the directory can't be opened; a missing
    // directory simply gives no archive.
    std::filesystem::directory_iterator it(directory, ec);
    if (ec) return std::nullopt;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        std::string name = it->path().filename().string();
        // Skips a name that `utf8_lossy` would alter, so a returned name is exactly the one on
        // disk.
        if (utf8_lossy(name) != name) continue;
        if (is_usermap_archive(name)) return name;
    }
    return std::nullopt;
}

namespace {

class LevelLessGameSide final : public GameSide {
public:
    bool has_game_state() const override { return false; }
    RandomSource* level_random() override { return nullptr; }
    void client_connect(ServerHost&, std::size_t) override {}
    void release_client(ServerHost&, std::size_t) override {}
    void console_dispatch(ServerHost&, std::string_view, ConsoleCapture&) override {}
    std::int32_t client_score(const ServerHost&, std::size_t) const override { return 0; }
    bool cod4_temporarily_banned(const ServerHost&, std::string_view) const override { return false; }
    void voice_packet(ServerHost& host, const platform::SocketAddress& from,
                      std::span<const std::uint8_t> payload) override {
        relay_voice_for(host, from, payload, nullptr);
    }
};

}  // namespace

std::unique_ptr<GameSide> level_less_game_side() { return std::make_unique<LevelLessGameSide>(); }

}  // namespace brov::engine
