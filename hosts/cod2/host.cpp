#include "hosts/cod2/host.h"

#include "base/log.h"
#include "engine/cvars.h"
#include "engine/game.h"
#include "engine/main_loop.h"
#include "engine/oob.h"
#include "hosts/frame_steps.h"
#include "hosts/server_host.h"

namespace brov::hosts::cod2 {

namespace {
constexpr std::string_view LOG_TARGET = "brov_server";
constexpr std::int32_t FRAME_MS = 50;
}  // namespace

Status PlaceholderLevelCod2::cod2_start_level(Cod2Host&, std::shared_ptr<fs::FileSet>) {
    log::warn(LOG_TARGET, "cod2: the level start is not built yet; running without a level");
    return ok();
}

Cod2Host::Cod2Host(engine::ServerHost server, std::unique_ptr<Cod2LevelSide> level_side)
    : engine::ServerHost(std::move(server)),
      level(level_side ? std::move(level_side) : std::make_unique<PlaceholderLevelCod2>()) {}

std::optional<std::string_view> Cod2Host::serverinfo() const { return configstring_serverinfo(*this); }

void Cod2Host::connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                              const engine::PacketTimes& times) {
    // The packet entry only hands over datagrams that carry the marker.
    engine::oob_dispatch_cod2(*this, from, bytes.subspan(4), times.arrival);
}

void Cod2Host::command_step() { engine::run_quit_only(*this); }

void Cod2Host::frame(platform::Instant, std::uint32_t frames) { engine::empty_frames(server_time, frames, FRAME_MS); }

std::vector<std::string> iwd_names_of(const fs::FileSet& files) {
    std::vector<std::string> names;
    for (const fs::PakArchive& archive : files.archives) {
        if (archive.localized) continue;
        names.push_back(archive.dir_name + "/" + archive.base_name);
    }
    return names;
}

void set_host_cvar_cod2(Cod2Host& host, std::string_view name, std::string_view value) {
    engine::set_cvar(host.cvars, name, value);
    if (CvarStore* game = host.level->game_cvars()) engine::set_cvar(*game, name, value);
    if (equal_folded(name, "sv_hostname")) host.hostname = std::string(value);
    host.level->cod2_update_iwd_cvars(host);
}

void install_sender_cod2(Cod2Host& host, platform::SendDatagramFn sender) {
    host.sender.emplace(std::move(sender));
}

Status start_level_cod2_default(Cod2Host& host) { return host.level->cod2_start_level(host, host.files); }

}  // namespace brov::hosts::cod2
