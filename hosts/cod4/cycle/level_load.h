#pragma once
// The CoD4 level load: tears the running level down, reads the common zones
// (once per process) and the map zone (every time), mounts the iwds of the
// search path, runs "default_mp.cfg", builds the level setup, starts the
// level and lets it settle for three frames of 100 ms, then records the
// baselines, the referenced lists and the systeminfo. Main thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod4/map_zone.h"
#include "cod4/walk.h"
#include "game/cod4/client_record.h"
#include "game/cod4/level_setup.h"
#include "game/script/load.h"
#include "hosts/cod4/host.h"
#include "hosts/cod4/level_build.h"
#include "world/entity_text.h"

namespace brov::hosts::cod4 {

inline constexpr std::string_view CYCLE_TARGET_COD4 = "brov_server::cod4::cycle";

// A new level settles for three frames of 100 ms before clients see it.
inline constexpr int SETTLE_FRAMES_COD4 = 3;
inline constexpr std::int32_t SETTLE_FRAME_MS_COD4 = 100;

// The common zones in load order; "mod" follows them when the mod has a
// "mod.ff".
inline constexpr std::array<std::string_view, 5> COMMON_ZONES_COD4 = {
    "code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp", "common_mp", "localized_common_mp"};

// Opens a common zone's fastfile and walks it with its assets kept; the
// error gets the path as its context.
using ZoneOpenCod4 = std::function<Result<brov::cod4::ZoneAssets>(const std::filesystem::path& path)>;
Result<brov::cod4::ZoneAssets> open_common_zone_cod4(const std::filesystem::path& path);

// Finds, opens, walks and builds the map zone (`load_map_zone`).
using MapZoneLoadCod4 = std::function<Result<brov::cod4::LoadedMapZone>(
    const brov::cod4::Cod4Install& install, std::string_view language, std::string_view map)>;

// The common zones read so far, in load order. It counts as filled only
// when every zone was read: a load that failed half-way leaves the zones it
// read, and the next load reads the rest.
struct CommonZoneCacheCod4 {
    std::vector<std::pair<std::string, std::shared_ptr<const brov::cod4::ZoneAssets>>> zones;
    bool filled = false;
};

// What the loads of one process share.
struct LevelLoadStateCod4 {
    CommonZoneCacheCod4 common;
    // The running level's zones: the common ones, then its map zone.
    game::cod4::ZoneListCod4 zones;
    LevelLoadContextCod4 context;
    ZoneOpenCod4 open_zone = open_common_zone_cod4;
    MapZoneLoadCod4 load_map = [](const brov::cod4::Cod4Install& install, std::string_view language,
                                  std::string_view map) { return brov::cod4::load_map_zone(install, language, map); };
    // A map zone read while the old level still ran, with its map's name:
    // the next load of that map takes it instead of reading the zone again.
    std::optional<std::pair<std::string, brov::cod4::LoadedMapZone>> read_ahead;
};

// Reads the zone of `map` into `load.read_ahead` before the running level
// is torn down, so that a zone that does not read leaves that level
// running. The error is the load's own ("loading {map}: ...").
Status read_map_zone_ahead_cod4(const Cod4Host& host, LevelLoadStateCod4& load, std::string_view map);

// Reads a configuration file's text by name; none when there is none.
using ConfigReaderCod4 = std::function<std::optional<std::string>(std::string_view name)>;

// The text of `name` with every "exec {file}" line (the word in any case,
// with at least the file after it) replaced by that file's expansion, to
// eight files below the first; deeper exec lines stay as they are, and so
// do all exec lines once 256 files were expanded (files that exec each other
// several times would otherwise grow the text exponentially). Lines end in
// "\n"; a "\r" before one is dropped; a missing file is empty.
std::string expand_config_execs(std::string_view name, std::uint32_t depth, const ConfigReaderCod4& read);

// The first entity whose "classname" is exactly "mp_global_intermission":
// its origin and angles ((0, 0, 0) when missing or not parsing); none when
// there is no such entity or its origin does not parse.
std::optional<game::cod4::SpawnPointCod4> find_intermission_point(std::span<const world::SpawnArgs> entities);

// The common zones named "code_post_gfx_mp" or "common_mp" in cache order,
// then the map zone.
game::cod4::ZoneListCod4 select_setup_zones(const CommonZoneCacheCod4& common,
                                            std::shared_ptr<const brov::cod4::ZoneAssets> map_zone);

// A level load adds 16 to the id (32 when its high nibble is 15) in 8 bits,
// so the high nibble counts 1 to 15 and never 0, and the low nibble stays.
std::uint32_t next_server_id_cod4(std::uint32_t id);

// Loads the host's map with its gametype. Errors name the failing step: a
// common zone under its path, the map zone under "loading {map}", the
// archives', the level setup's, the level start's and the iwd lists'. After
// a failure before the level start no level runs.
Status level_load_cod4(Cod4Host& host, LevelLoadStateCod4& load, game::script::LevelCarry carry);

// Joins a started level to the host that runs it: the game reads its
// clients' GUIDs from the host's connections. The host must outlive the
// level.
void link_level_to_host_cod4(Cod4Host& host, game::script::Level& level);

// The level side of a served CoD4 server.
class Cod4CycleLevel : public Cod4LevelSide {
  public:
    // The running level's store: the level is the game record.
    CvarStore* game_cvars(Cod4Host& host) override;
    void write_serverinfo_cod4(Cod4Host& host, std::string_view name, std::string_view value) override;
    Status level_load_cod4(Cod4Host& host) override;
    void add_bots_at_start_cod4(Cod4Host& host, std::uint32_t count, bool shoot) override;
    const game::cod4::ZoneListCod4* zones() const override { return &load.zones; }

    LevelLoadStateCod4 load;
};

}  // namespace brov::hosts::cod4
