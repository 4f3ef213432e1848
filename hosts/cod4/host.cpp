#include "hosts/cod4/host.h"

#include <algorithm>

#include "base/log.h"
#include "engine/cvars.h"
#include "engine/main_loop.h"
#include "hosts/frame_steps.h"
#include "hosts/server_host.h"

namespace brov::hosts::cod4 {

namespace {
constexpr std::string_view LOG_TARGET = "brov_server";
}  // namespace

void PlaceholderLevelCod4::write_serverinfo_cod4(Cod4Host& host, std::string_view name,
                                                 std::string_view value) {
    engine::set_cvar(host.cvars, name, value);
}

Status PlaceholderLevelCod4::level_load_cod4(Cod4Host&) {
    log::warn(LOG_TARGET, "cod4: the level start is not built yet; running without a level");
    return ok();
}

Cod4Host::Cod4Host(engine::ServerHost server, brov::cod4::Cod4Install install_record,
                   std::unique_ptr<Cod4LevelSide> level_side)
    : engine::ServerHost(std::move(server)),
      install(std::move(install_record)),
      level(level_side ? std::move(level_side) : std::make_unique<PlaceholderLevelCod4>()) {}

std::optional<std::string_view> Cod4Host::serverinfo() const { return configstring_serverinfo(*this); }

void Cod4Host::command_step() { engine::run_quit_only(*this); }

void Cod4Host::frame(platform::Instant, std::uint32_t frames) {
    engine::empty_frames(server_time, frames,
                 std::max<std::int32_t>(1, engine::frame_msec_and_remainder_cod4(cvars).first));
}

void install_sender_cod4(Cod4Host& host, platform::SendDatagramFn sender) {
    host.sender.emplace(std::move(sender));
}

void set_script_dir_cod4(Cod4Host& host, std::filesystem::path dir) { host.script_dir = std::move(dir); }

Status start_level_cod4_setup(Cod4Host& host, const brov::cod4::Cod4Install& install) {
    CvarStore* game = host.level->game_cvars();
    CvarStore& store = game ? *game : host.cvars;
    const Cvar* fs_game = cvar_find(store, "fs_game");
    std::string lowered = fs_game ? fold_name(fs_game->value) : std::string();
    engine::set_cvar(store, "fs_game", lowered);
    brov::cod4::Cod4Install with_mod = install;
    brov::cod4::fs_game_mod_name(lowered, with_mod);
    host.install = std::move(with_mod);
    return host.level->level_load_cod4(host);
}

}  // namespace brov::hosts::cod4
