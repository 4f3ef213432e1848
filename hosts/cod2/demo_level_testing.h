#pragma once
// Test and benchmark support: the CoD2 demo level started in code, on a
// server host of `max_clients` slots, with `files` in a later archive that
// wins over the demo install's own (a `_callbacksetup.gsc`, weapon files, a
// map of the same name).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fs/file_set.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/cycle/map_change.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/rules_level.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2::testing {

struct Cod2DemoLevel {
    explicit Cod2DemoLevel(std::vector<tools::ZipEntry> files, std::uint64_t max_clients = 8)
        : host(new_server(max_clients), std::make_unique<Cod2CycleLevel>()) {
        started = start(std::move(files));
    }
    // Client `slot` connects as `name`; its connect callback runs in the
    // next frame.
    void connect(std::size_t slot, std::string_view name) {
        rules->set_client_name(slot, name);
        rules->cod2_init_client_record(slot, host.intermission_view);
    }
    // Connects `count` clients, runs their connects and lets them begin.
    void connect_all(std::size_t count, std::string_view name_prefix = "player") {
        for (std::size_t slot = 0; slot < count; ++slot) connect(slot, std::string(name_prefix) + std::to_string(slot));
        frame();
        for (std::size_t slot = 0; slot < count; ++slot) rules->queue_client_begin(slot);
        frame();
    }
    void frame() {
        host.server_time += 50;
        rules->cod2_run_frame(host.server_time);
    }

    brov::testing::TempDir dir;
    Cod2Host host;
    Cod2LevelRules* rules = nullptr;
    // Whether the install was written and the level started.
    Status started = ok();

  private:
    Status start(std::vector<tools::ZipEntry> files) {
        BROV_TRY(tools::make_cod2_demo_install(dir.path()));
        BROV_TRY(tools::write_zip(dir / "main" / "iw_01.iwd", files));
        auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
        if (!mounted) return std::move(mounted).error();
        host.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
        host.map_name = "mp_demo";
        host.gametype = "dm";
        BROV_TRY(cod2_start_level(host, host.files, Cod2LevelCarry{}));
        rules = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
        if (rules == nullptr) return make_error("the demo level has no CoD2 level rules");
        return ok();
    }
};

}  // namespace brov::hosts::cod2::testing
