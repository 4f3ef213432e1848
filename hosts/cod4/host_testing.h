#pragma once
// Test helpers of the CoD4 host: the level side of tests that need a host
// with no level.

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/log.h"
#include "engine/cvars.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

// Cvars are set in the host's store (there is no game record), the load warns "cod4: this test's
// level side starts no level" and succeeds, and no bots are added.
class PlaceholderLevelCod4 : public Cod4LevelSide {
  public:
    // No game record and no zones: nothing is ever loaded.
    CvarStore* game_cvars(Cod4Host&) override { return nullptr; }
    const brov::game::cod4::ZoneListCod4* zones() const override { return nullptr; }
    void write_serverinfo_cod4(Cod4Host& host, std::string_view name, std::string_view value) override {
        engine::set_cvar(host.cvars, name, value);
    }
    Status level_load_cod4(Cod4Host&) override {
        log::warn("brov_server", "cod4: this test's level side starts no level");
        return ok();
    }
    void add_bots_at_start_cod4(Cod4Host&, std::uint32_t, bool) override {}
};

namespace testing {

inline std::unique_ptr<Cod4LevelSide> no_level() { return std::make_unique<PlaceholderLevelCod4>(); }

}  // namespace testing

}  // namespace brov::hosts::cod4
