#include "engine/records.h"

#include <algorithm>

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

EngineState new_engine_state(const ConfigStringLayout& version, std::size_t client_count, std::uint64_t seed,
                             MasterList masters) {
    EngineState state;
    state.version = &version;
    state.huffman = shared_huffman_code();
    state.random = std::make_shared<math::GameRandom>(math::GameRandom::xorshift(seed | 1));
    state.clients.resize(client_count);
    state.masters = std::move(masters);
    state.resolver = platform_master_resolver();
    return state;
}

MasterList master_list_for(std::string_view default_host, std::string_view host, std::uint16_t port) {
    MasterList list = default_master_list(default_host);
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
    settings.max_clients = std::clamp<std::uint64_t>(settings.max_clients, 1, 64);
    return settings.max_clients;
}

}  // namespace

ServerHost build_server_cod2(StartSettings& settings, std::uint64_t seed, std::vector<std::string> iwd_names) {
    std::uint64_t clients = clamp_clients(settings);
    ServerHost host;
    host.game = GameKind::Cod2;
    host.cvars = seed_retail_cvars_cod1(1);
    apply_cod2_stock_cvars(host.cvars);
    set_cvar(host.cvars, "sv_hostname", settings.host_name);
    set_cvar(host.cvars, "sv_maxclients", std::to_string(clients));
    set_cvar(host.cvars, "g_gametype", settings.gametype);
    set_cvar(host.cvars, "mapname", settings.map_name);
    host.engine = new_engine_state(cs_layout_cod2(), clients, seed | 1,
                                   master_list_for(DEFAULT_MASTER_COD2, DEFAULT_MASTER_COD2, 20710));
    host.configstrings = ConfigStrings(2048);
    host.engine.server_id = math::game_random(*host.engine.random);
    host.iwd_names = std::move(iwd_names);
    return host;
}

ServerHost build_server_cod4(StartSettings& settings, std::uint64_t seed) {
    std::uint64_t clients = clamp_clients(settings);
    ServerHost host;
    host.game = GameKind::Cod4;
    host.cvars = seed_retail_cvars_cod1(1);
    apply_cod4_stock_cvars(host.cvars);
    set_cvar(host.cvars, "sv_hostname", settings.host_name);
    set_cvar(host.cvars, "ui_hostname", settings.host_name);
    set_cvar(host.cvars, "sv_maxclients", std::to_string(clients));
    set_cvar(host.cvars, "g_gametype", settings.gametype);
    set_cvar(host.cvars, "mapname", settings.map_name);
    host.engine = new_engine_state(cs_layout_cod4(), clients, seed | 1,
                                   master_list_for(DEFAULT_MASTER_COD4, DEFAULT_MASTER_COD4, 20810));
    host.engine.huffman_cod4 = shared_huffman_code_cod4();
    host.configstrings = ConfigStrings(cs_layout_cod4().table_length);
    host.cvar_bounds.emplace("sv_fps", CvarBound{1, 10, 1000});
    host.engine.server_id = math::game_random(*host.engine.random);
    return host;
}

bool is_spawn_classname(std::string_view text) {
    return text.size() >= 6 && text.substr(0, 3) == "mp_" && text.substr(text.size() - 6) == "_spawn";
}

bool is_usermap_archive(std::string_view file_name) {
    std::string lower = fs::ascii_lower(file_name);
    std::string_view name = lower;
    return name.size() >= 4 && name.substr(name.size() - 4) == ".iwd" && name.substr(0, 10) != "localized_";
}

std::optional<std::string> first_usermap_archive(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    if (ec) return std::nullopt;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        std::string name = it->path().filename().string();
        if (utf8_lossy(name) != name) continue;
        if (is_usermap_archive(name)) return name;
    }
    return std::nullopt;
}

}  // namespace brov::engine
