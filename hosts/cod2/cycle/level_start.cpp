/*
 * Takes the server from one level to the next in an order its steps rely on. The server id and
 * snapshot bit move before anything can fail, the referenced marks are cleared before the load
 * sets new ones, and the baselines and pure lists are built from what the load leaves behind.
 * Cod2CycleLevel only forwards to the free functions, so the map cycle can reach them through its
 * interface.
 */
#include "hosts/cod2/cycle/level_start.h"

#include <chrono>
#include <cmath>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "fs/raw_file_cache.h"
#include "fs/read.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/configstrings.h"
#include "hosts/cod2/cycle/rotation.h"
#include "hosts/cod2/rules_level.h"
#include "hosts/cod2/snapshots.h"

namespace brov::hosts::cod2 {

namespace {

constexpr std::string_view HOST_TARGET = "brov_server::cod2";
constexpr std::string_view DEFAULT_CFG = "default_mp.cfg";

// The running level has its own cvar store, apart from the host's, so a value meant for both is
// written twice. Before the first level there is only the host's.
void set_in_host_and_game(Cod2Host& host, std::string_view name, std::string_view value) {
    engine::set_cvar(host.cvars, name, value);
    if (host.game_state) engine::set_cvar(host.game_state->cvars, name, value);
}

// Sound alias tables are not read here; touching them marks their iwds
// referenced so clients are told to have them.
void mark_sound_aliases(fs::FileSet& files) {
    // The size check comes first because size() - 4 would wrap round for a shorter path.
    for (const std::string& path : fs::list_game_files(files, "soundaliases/"))
        if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0) fs::mark_file_referenced(files, path);
}

// The marks half of the level reset: the parsed assets stay for the next
// level on the same iwds.
void clear_referenced_marks(fs::FileSet& files) {
    for (auto& flag : files.referenced) flag.store(0, std::memory_order_relaxed);
}

// Empty entries are unused slots, so the table's size alone would say nothing in the summary line.
std::size_t non_empty(const std::vector<std::string>& table) {
    std::size_t count = 0;
    for (const std::string& text : table) count += text.empty() ? 0 : 1;
    return count;
}

}  // namespace

// Works within 8 bits. 0x23 gives 0x33; 0xF3 + 0x10 wraps to 0x03, whose high nibble is 0, so 16
// is added again for 0x13. The low nibble never changes.
std::uint32_t next_level_server_id(std::uint32_t id) {
    const std::uint32_t high = (id >> 4) & 0xF;
    std::uint32_t next = (id + 16) & 0xFF;
    if (high == 0xF) next = (next + 16) & 0xFF;
    return next;
}

void cod2_exec_default_cfg(Cod2Host& host, const fs::AssetSource& source) {
    Result<std::shared_ptr<const fs::RawFileBytes>> bytes = fs::load_cached_asset(source, DEFAULT_CFG);
    if (!bytes) {
        log::warn(CYCLE_TARGET, "default_mp.cfg not in the iwds; stock scr_* defaults lost");
        return;
    }
    const std::size_t applied = engine::exec_config_text(host.cvars, fs::raw_file_text(**bytes), false);
    log::debug(CYCLE_TARGET, "default_mp.cfg: {} dvars set", applied);
    // The file may set g_gametype itself, so the host's choice is written back over it.
    set_in_host_and_game(host, "g_gametype", host.gametype);
    cod2_update_iwd_cvars(host);
}

Status cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files, Cod2LevelCarry carry) {
    host.files = std::move(files);
    if (const Cvar* gametype = cvar_find(host.cvars, "g_gametype"); gametype && !gametype->value.empty())
        host.gametype = gametype->value;
    // Both move before the check for files and before the load, so a start that loads nothing or
    // fails still counts. The xor flips the bit each time: 0, 4, 0.
    host.engine.server_id = next_level_server_id(host.engine.server_id);
    host.snap_flag_server_bit ^= 0x04;
    if (!host.files) {
        cod2_update_iwd_cvars(host);
        host.sent_configstrings = host.configstrings.table;
        return ok();
    }
    const std::shared_ptr<fs::FileSet> mounted = host.files;
    const fs::FileSetSource source(mounted);
    // The rerun passes true where set-up passes false, which lets a cvar set by hand outlive the
    // file's value. Gametype and map name are then restored, since the file could have changed
    // them.
    if (Result<std::shared_ptr<const fs::RawFileBytes>> bytes = fs::load_cached_asset(source, DEFAULT_CFG)) {
        engine::exec_config_text(host.cvars, fs::raw_file_text(**bytes), true);
        engine::set_cvar(host.cvars, "g_gametype", host.gametype);
        engine::set_cvar(host.cvars, "mapname", host.map_name);
    }
    // Has to precede the load: the load marks the iwds it uses, and cod2_build_pure_lists reads
    // those marks afterwards.
    clear_referenced_marks(*mounted);
    fs::set_xmodelsurfs_unreferenced(*mounted, true);
    mark_sound_aliases(*mounted);

    const auto start = std::chrono::steady_clock::now();
    BROV_TRY(cod2_load_level(host, mounted, std::move(carry)));

    auto* game = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
    if (game == nullptr) internal_error("a loaded level");
    // Commands the scripts queued while spawning were meant for clients
    // that are not there yet; their configstrings reach the table anyway.
    game->drop_queued_commands();
    host.baselines = cod2_build_baselines(game->cod2_build_frame_snapshot(host.server_time).entities);
    host.pure = cod2_build_pure_lists(*mounted, host.checksum_feed);

    cod2_sync_cvar_mirror(host);
    cod2_update_iwd_cvars(host);
    // Copied last, so that it includes whatever the calls above put into the table.
    host.sent_configstrings = host.configstrings.table;

    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    log::info(HOST_TARGET, "cod2: {} {} up in {} ms, {} configstrings, {} baselines, {} iwds referenced",
              host.map_name, host.gametype, static_cast<long long>(std::llround(took.count())),
              non_empty(host.configstrings.table), host.baselines.size(), host.pure.referenced_checksums.size());
    return ok();
}

void Cod2CycleLevel::cod2_exec_default_cfg(Cod2Host& host, fs::FileSet&, const fs::AssetSource& source) {
    hosts::cod2::cod2_exec_default_cfg(host, source);
}

// With an empty carry there is no map read ahead and no previous data, so the load reads the map
// itself.
Status Cod2CycleLevel::cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files) {
    return hosts::cod2::cod2_start_level(host, std::move(files), Cod2LevelCarry{});
}

// The full qualification is needed: the member hides the free function, and a plain call would
// call itself without end.
void Cod2CycleLevel::cod2_update_iwd_cvars(Cod2Host& host) { hosts::cod2::cod2_update_iwd_cvars(host); }

void Cod2CycleLevel::add_bots_at_start_cod2(Cod2Host& host, std::uint32_t count, bool shoot) {
    (void)hosts::cod2::add_bots_at_start_cod2(host, count, shoot);
}

}  // namespace brov::hosts::cod2
