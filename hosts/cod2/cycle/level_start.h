#pragma once
// What happens around every CoD2 level: the stock configuration, the server
// id and snapshot bit, the referenced marks, the load, the baselines and
// pure lists, the configstring copy and the summary line. Main thread only.

#include <cstdint>
#include <memory>

#include "base/error.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"
#include "hosts/cod2/cycle/map_change.h"
#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

// A level start adds 16 and skips a high nibble of 0: the high nibble counts
// level starts 1 to 15, the low one keeps the fast restarts.
std::uint32_t next_level_server_id(std::uint32_t id);

// Runs "default_mp.cfg" once at set-up; missing, it warns and changes
// nothing.
void cod2_exec_default_cfg(Cod2Host& host, const fs::AssetSource& source);

// Starts the level on `files` (none: nothing loads, yet the id moves on).
// The load's error is returned unchanged.
Status cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files, Cod2LevelCarry carry);

// The level side of a served CoD2 server.
class Cod2CycleLevel : public Cod2LevelSide {
  public:
    void cod2_exec_default_cfg(Cod2Host& host, fs::FileSet& files, const fs::AssetSource& source) override;
    Status cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files) override;
    void cod2_update_iwd_cvars(Cod2Host& host) override;
    void add_bots_at_start_cod2(Cod2Host& host, std::uint32_t count, bool shoot) override;
};

}  // namespace brov::hosts::cod2
