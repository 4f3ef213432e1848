/*
 * Replaces the host's running level with a new one. A load takes the old level down, moves the
 * server id on, gathers zones, archives and config cvars, builds the setup from them, starts the
 * level and runs its settle frames. Only then are the level's configstrings and baselines copied
 * to the host and the level handed over. The cvars make a round trip: the old level gives them
 * back to the host, the config changes them there, and the new level gets a copy. Zones that
 * several loads share stay in LevelLoadStateCod4. A host without game data stops early, with no
 * level.
 */
#include "hosts/cod4/cycle/level_load.h"

#include <fmt/format.h>

#include <chrono>

#include "base/command_text.h"
#include "base/float_text.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "cod4/install.h"
#include "cod4/zone.h"
#include "engine/cvars.h"
#include "engine/game_log.h"
#include "fs/read.h"
#include "game/cod4/level.h"
#include "game/host/level_state.h"
#include "hosts/cod4/bots/admin.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/cycle/level_start.h"
#include "hosts/cod4/par_section_host.h"
#include "math/game_random.h"

namespace brov::hosts::cod4 {

namespace {

constexpr std::string_view ZONE_LANGUAGE_COD4 = "english";
constexpr std::string_view MOD_ZONE_COD4 = "mod";
constexpr std::uint32_t MAX_EXEC_DEPTH_COD4 = 7;
// Files that exec one another several times over grow the text
// exponentially with the depth; past this many expanded files an exec line
// stays a plain line.
constexpr std::uint32_t MAX_EXEC_FILES_COD4 = 256;

// The zones the cache still lacks are read; the first failure ends the
// step, the zones read before it staying cached.
Status fill_common_zones(CommonZoneCacheCod4& cache, const brov::cod4::Cod4Install& install,
                         const ZoneOpenCod4& open_zone) {
    std::vector<std::string> names(COMMON_ZONES_COD4.begin(), COMMON_ZONES_COD4.end());
    const std::optional<std::filesystem::path> mod_ff = brov::cod4::find_mod_ff(install);
    if (mod_ff) names.emplace_back(MOD_ZONE_COD4);
    for (const std::string& name : names) {
        // Names cached by an earlier load that failed half-way are skipped, so only the rest is
        // read.
        const bool cached = std::any_of(cache.zones.begin(), cache.zones.end(),
                                        [&](const auto& zone) { return zone.first == name; });
        if (cached) continue;
        // Dereferencing mod_ff is valid here because the name "mod" enters the list only when the
        // file was found.
        const std::filesystem::path path =
            name == MOD_ZONE_COD4 ? *mod_ff : BROV_TRY(brov::cod4::resolve_zone_file(install, ZONE_LANGUAGE_COD4, name));
        brov::cod4::ZoneAssets zone = BROV_TRY(open_zone(path));
        cache.zones.emplace_back(name, std::make_shared<const brov::cod4::ZoneAssets>(std::move(zone)));
    }
    // Reached only once every name is cached; an earlier return leaves this false and the next
    // load tries again.
    cache.filled = true;
    return ok();
}

// Null when no "mod" zone was cached, as for an install without a mod.ff.
std::shared_ptr<const brov::cod4::ZoneAssets> cached_mod_zone(const CommonZoneCacheCod4& cache) {
    for (const auto& [name, zone] : cache.zones)
        if (name == MOD_ZONE_COD4) return zone;
    return nullptr;
}

std::string bracketed(const math::Vec3& v) {
    return fmt::format("[{}, {}, {}]", float_text(v[0]), float_text(v[1]), float_text(v[2]));
}

// Steps 2 and 3: the old level's log closed and its cvars back in the
// server record.
void tear_down_level(Cod4Host& host) {
    close_game_log_cod4(host);
    if (host.running_level) {
        // The level holds the live cvars while it runs, so they are moved out before reset
        // destroys it. Without this step, changes made during the level would be lost to the next
        // one.
        host.cvars = std::move(host.running_level->state->cvars());
        host.running_level.reset();
    }
    host.movement = game::cod4::RulesCod4{};
    host.shock_mask = 0;
    // The archived frames and the visibility list are the old level's: its
    // level times and entity numbers mean nothing on the new one.
    host.snapshot_archive.clear();
    host.restricted_visibility.clear();
}

// Takes the whole current table as the sent state, so only what changes after the load differs
// from it.
void mark_configstrings_sent(Cod4Host& host) { host.sent_configstrings.texts = host.configstrings.table; }

}  // namespace

Result<brov::cod4::ZoneAssets> open_common_zone_cod4(const std::filesystem::path& path) {
    // The open's errors carry the path already.
    brov::cod4::FastfileHeader header = BROV_TRY(brov::cod4::open_fastfile(path));
    // Only the map zone keeps its bulk data; the common zones' is skipped.
    return BROV_TRY_CONTEXT(brov::cod4::walk_zone_assets_srv(std::move(header), false), path.string());
}

namespace {

// `budget` counts the files still to be expanded in the whole expansion.
void expand_config_file(std::string_view name, std::uint32_t depth, const ConfigReaderCod4& read,
                        std::uint32_t& budget, std::string& out) {
    // Charged on entry, so the first file counts too: of 256, 255 remain for exec lines. The test
    // for a budget above 0 before each nested call keeps the unsigned count from wrapping.
    --budget;
    const std::string text = utf8_lossy(read(name).value_or(std::string()));
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a newline ends with the text and still gets one in the output:
        // "a\nb" becomes "a\nb\n".
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        const std::vector<std::string> tokens = tokenize_command_text(line);
        // The depth is that of the file holding the line. Counting from 0, a file at depth 7 may
        // still exec one at depth 8, whose own exec lines fail the test and are copied as text. A
        // replaced line goes as a whole, so tokens after the file name are dropped.
        if (tokens.size() >= 2 && equal_folded(tokens[0], "exec") && depth <= MAX_EXEC_DEPTH_COD4 && budget > 0) {
            expand_config_file(tokens[1], depth + 1, read, budget, out);
            continue;
        }
        out += line;
        out += '\n';
    }
}

}  // namespace

std::string expand_config_execs(std::string_view name, std::uint32_t depth, const ConfigReaderCod4& read) {
    std::string out;
    std::uint32_t budget = MAX_EXEC_FILES_COD4;
    expand_config_file(name, depth, read, budget, out);
    return out;
}

std::optional<game::cod4::SpawnPointCod4> find_intermission_point(std::span<const world::SpawnArgs> entities) {
    for (const world::SpawnArgs& entity : entities) {
        const std::string* classname = entity.first("classname");
        if (!classname || *classname != "mp_global_intermission") continue;
        const std::string* origin_text = entity.first("origin");
        const std::optional<math::Vec3> origin = origin_text ? world::parse_vec3(*origin_text) : std::nullopt;
        // The first matching entity decides: when its origin is missing or unreadable, later ones
        // are not tried.
        if (!origin) return std::nullopt;
        const std::string* angles_text = entity.first("angles");
        const std::optional<math::Vec3> angles = angles_text ? world::parse_vec3(*angles_text) : std::nullopt;
        return game::cod4::SpawnPointCod4{*origin, angles.value_or(math::Vec3{})};
    }
    return std::nullopt;
}

game::cod4::ZoneListCod4 select_setup_zones(const CommonZoneCacheCod4& common,
                                            std::shared_ptr<const brov::cod4::ZoneAssets> map_zone) {
    game::cod4::ZoneListCod4 zones;
    // The "mod" zone is left out here; the level load passes it to the weapon table separately.
    for (const auto& [name, zone] : common.zones)
        if (name == "code_post_gfx_mp" || name == "common_mp") zones.push_back(zone);
    zones.push_back(std::move(map_zone));
    return zones;
}

// 0x13 becomes 0x23, while 0xF3 + 32 = 0x113 is cut to 0x13, so the high nibble goes from 15 to 1
// without passing 0.
std::uint32_t next_server_id_cod4(std::uint32_t id) {
    const std::uint32_t step = ((id >> 4) & 0xF) == 0xF ? 32 : 16;
    return (id + step) & 0xFF;
}

Status read_map_zone_ahead_cod4(const Cod4Host& host, LevelLoadStateCod4& load, std::string_view map) {
    // A copy, so that naming the wanted map leaves the host's own install unchanged.
    brov::cod4::Cod4Install install = host.install;
    install.user_map = std::string(map);
    brov::cod4::LoadedMapZone zone =
        BROV_TRY_CONTEXT(load.load_map(install, ZONE_LANGUAGE_COD4, map), fmt::format("loading {}", map));
    // Replaces a zone read ahead for another map. A failed read returns before this line and keeps
    // the earlier entry.
    load.read_ahead.emplace(std::string(map), std::move(zone));
    return ok();
}

Status level_load_cod4(Cod4Host& host, LevelLoadStateCod4& load, game::script::LevelCarry carry) {
    host.killed = false;
    tear_down_level(host);

    host.engine.server_id = next_server_id_cod4(host.engine.server_id & 0xFF);
    // Flipped rather than set, so the bit differs between any two loads in a row.
    host.snapshot_flags ^= 0x04;
    host.last_level_start = host.server_time;
    // Set again only after the new level has started, so a load that fails before that leaves no
    // setup behind.
    host.setup.reset();
    engine::set_cvar(host.cvars, "sv_serverid", std::to_string(host.engine.server_id));

    if (!host.has_game_data) {
        // Adds the same 3 * 100 = 300 ms that the settle frames would.
        host.server_time += SETTLE_FRAMES_COD4 * SETTLE_FRAME_MS_COD4;
        write_systeminfo_cod4(host);
        mark_configstrings_sent(host);
        return ok();
    }

    const auto began = std::chrono::steady_clock::now();
    brov::cod4::Cod4Install install = host.install;
    install.user_map = host.map_name;

    if (!load.common.filled) BROV_TRY(fill_common_zones(load.common, install, load.open_zone));

    // A zone read ahead counts only for this very map; otherwise the map is read now, after the
    // old level is gone.
    if (!load.read_ahead || load.read_ahead->first != host.map_name)
        BROV_TRY(read_map_zone_ahead_cod4(host, load, host.map_name));
    // The optional surely holds a value here, and the exchange empties it, so loading the same map
    // again reads its zone afresh.
    brov::cod4::LoadedMapZone map = std::move(std::exchange(load.read_ahead, std::nullopt)->second);
    auto map_zone = std::make_shared<const brov::cod4::ZoneAssets>(std::move(map.zone));
    game::cod4::ZoneListCod4 zones;
    for (const auto& entry : load.common.zones) zones.push_back(entry.second);
    zones.push_back(map_zone);
    // The previous map zone's share in this list ends here, once the new list is complete.
    load.zones = std::move(zones);

    const std::vector<std::filesystem::path> dirs = brov::cod4::file_search_dirs_cod4(install);
    if (dirs.empty()) internal_error("a CoD4 search path without main");
    std::unique_ptr<fs::FileSet> archives = BROV_TRY(
        brov::cod4::open_iwd_archives_cod4(dirs.front(), std::span<const std::filesystem::path>(dirs).subspan(1)));

    // The config is read from the archives just opened; a file they lack expands to nothing.
    const std::string config = expand_config_execs("default_mp.cfg", 0, [&](std::string_view name) {
        std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(*archives, name);
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    });
    engine::exec_config_text(host.cvars, config, true);
    // Set after the config ran, so that a line in it cannot replace the gametype or map the host
    // chose.
    engine::set_cvar(host.cvars, "g_gametype", host.gametype);
    engine::set_cvar(host.cvars, "mapname", host.map_name);
    // A map without a usable point leaves the earlier view in place.
    if (std::optional<game::cod4::SpawnPointCod4> point = find_intermission_point(map.map.entities))
        host.intermission_view = *point;

    // The archives move into the setup, so later steps reach them through it.
    std::shared_ptr<const game::cod4::LevelSetupCod4> setup =
        std::make_shared<const game::cod4::LevelSetupCod4>(BROV_TRY(game::cod4::cod4_build_weapon_table(
            install, select_setup_zones(load.common, map_zone), cached_mod_zone(load.common), std::move(archives))));

    // Opened after the config, because it works from cvars the config may have set.
    engine::open_game_log(host.game_log, host.cvars, engine::cvar_string_or(host.cvars, "fs_game", ""),
                          serverinfo_text_cod4(host.cvars), host.server_time);
    // With a fixed seed the engine's random stream is not drawn from and does not advance.
    const std::uint32_t seed =
        host.fixed_level_seed ? *host.fixed_level_seed : math::game_random(*host.engine.random);

    LevelStartCod4 start;
    start.setup = setup;
    start.install = install;
    start.map_name = host.map_name;
    start.gametype = host.gametype;
    host.entity_text = map.map.entity_string;
    start.entity_text = map.map.entity_string;
    // Copied, not moved: the host's record stays whole if the start fails.
    start.cvars = host.cvars;
    start.server_time = host.server_time;
    start.carry = std::move(carry);
    start.seed = seed;
    start.script_dir = host.script_dir;
    StartedLevelCod4 started = BROV_TRY(start_level_cod4(load.context, std::move(start)));
    host.setup = setup;

    game::script::Level& level = started.level;
    // Done before the first frame, so that a GUID asked for while the level settles is already
    // answered.
    link_level_to_host_cod4(host, level);
    const game::cod4::ScopedFrameSectionCod4 section(par_section_host_cod4());
    for (int frame = 0; frame < SETTLE_FRAMES_COD4; ++frame) {
        // Time moves before each frame: starting at 1000, the frames run at 1100, 1200 and 1300.
        host.server_time += SETTLE_FRAME_MS_COD4;
        game::cod4::run_level_frame_cod4(level, host.server_time, *host.level_frame_steps);
    }
    // Connecting clients learn the settled state from the gamestate.
    game::level::LevelState& state = *level.state;
    state.own.configstrings.changes.clear();
    state.own.configstrings.change_sequences.clear();
    state.outgoing.commands.clear();

    host.baselines = entity_baselines_cod4(level);
    const std::vector<std::string>& level_table = state.own.configstrings.table;
    // Entries 0 and 1 keep the host's own text, and the shorter table sets the end.
    for (std::size_t i = 2; i < level_table.size() && i < host.configstrings.table.size(); ++i)
        host.configstrings.table[i] = level_table[i];

    // The baselines and configstrings were taken before this move; from here on the host owns the
    // level.
    host.running_level = std::make_unique<game::script::Level>(std::move(level));
    host.movement = std::move(started.movement);
    host.shock_mask = started.shock_mask;

    host.referenced_zones = brov::cod4::referenced_ff_list_cod4(install, ZONE_LANGUAGE_COD4, host.map_name);
    // This step can still fail, and by then the new level is already running.
    host.iwd_lists = BROV_TRY(brov::cod4::iwd_lists_cod4(dirs, host.checksum_feed));
    if (install.mod_name) {
        host.referenced_iwds = brov::cod4::referenced_iwds_cod4(
            *host.setup->archives, *install.mod_name, brov::cod4::usermap_dir_cod4(install, host.map_name),
            host.map_name);
    }
    // Comes before the table is marked as sent, so that the new systeminfo belongs to that state
    // too.
    write_systeminfo_cod4(host);
    mark_configstrings_sent(host);

    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
    log::info(COD4_TARGET, "cod4: {} {} up in {:.0f} ms, {} iwds, {} baselines, intermission at {}", host.map_name,
              host.gametype, took.count(), host.iwd_lists.names.size(), host.baselines.size(),
              bracketed(host.intermission_view.origin));
    return ok();
}

void link_level_to_host_cod4(Cod4Host& host, game::script::Level& level) {
    // The host is captured by reference, so each call reads the GUID the connection has at that
    // moment. A client number past the table gives an empty string.
    level.state->server.cod4_guid = [&host](std::uint32_t client) {
        return client < host.engine.clients.size() ? host.engine.clients[client].guid : std::string();
    };
}

// Null while no level runs. The pointer is into the level, so it must not be kept across a load.
CvarStore* Cod4CycleLevel::game_cvars(Cod4Host& host) {
    return host.running_level ? &host.running_level->state->cvars() : nullptr;
}

void Cod4CycleLevel::write_serverinfo_cod4(Cod4Host& host, std::string_view name, std::string_view value) {
    set_cvar_cod4(host, name, value);
}

Status Cod4CycleLevel::level_load_cod4(Cod4Host& host) {
    // The qualified name picks the free function over this method of the same name. The empty
    // carry means nothing is handed over from the old level.
    return hosts::cod4::level_load_cod4(host, load, game::script::LevelCarry{});
}

// This interface returns nothing, so the result is dropped on purpose.
void Cod4CycleLevel::add_bots_at_start_cod4(Cod4Host& host, std::uint32_t count, bool shoot) {
    (void)hosts::cod4::add_bots_at_start_cod4(host, count, shoot);
}

}  // namespace brov::hosts::cod4
