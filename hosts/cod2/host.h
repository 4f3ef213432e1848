#pragma once
// The CoD2 server as the main loop drives it: the engine's `ServerHost` with
// what the CoD2 set-up hands over (the mounted iwds, the settings, the
// datagram sender) and the level side that brings a level up on it.
//
// Connectionless datagrams go to the CoD2 out-of-band dispatcher; connected
// datagrams and the drop of their sender do nothing yet, the command step
// runs only "quit", and a frame advances the server time by 50 ms. The level
// side is one interface so that a level start can be slotted in without the
// set-up knowing what it does; until then the placeholder runs the server
// without a level.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/text.h"
#include "engine/host.h"
#include "engine/records.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"
#include "platform/receive.h"

namespace brov::hosts::cod2 {

struct Cod2Host;

// A gametype script given on the command line, overlaying `game_path`
// ("maps/mp/gametypes/{name}").
struct ScriptOverlay {
    std::string game_path;
    std::string text;
};

// What the level brings to the host. Every operation runs on the main thread
// during set-up, level changes and restarts.
class Cod2LevelSide {
  public:
    virtual ~Cod2LevelSide() = default;
    // The running game's own cvars, or none while no game record exists.
    virtual CvarStore* game_cvars() { return nullptr; }
    // Runs default_mp.cfg from the mounted iwds.
    virtual void cod2_exec_default_cfg(Cod2Host& host, fs::FileSet& files, const fs::AssetSource& source) = 0;
    // Starts the level on `files`; the error says why it could not.
    virtual Status cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files) = 0;
    // Rebuilds the referenced-iwd cvars from the mounted iwds.
    virtual void cod2_update_iwd_cvars(Cod2Host& host) = 0;
    // Adds `count` bots in public slots.
    virtual void add_bots_at_start_cod2(Cod2Host& host, std::uint32_t count, bool shoot) = 0;
};

// The level side until the level start exists: the start warns "cod2: the
// level start is not built yet; running without a level" and succeeds; the
// other operations do nothing.
class PlaceholderLevelCod2 : public Cod2LevelSide {
  public:
    void cod2_exec_default_cfg(Cod2Host&, fs::FileSet&, const fs::AssetSource&) override {}
    Status cod2_start_level(Cod2Host& host, std::shared_ptr<fs::FileSet> files) override;
    void cod2_update_iwd_cvars(Cod2Host&) override {}
    void add_bots_at_start_cod2(Cod2Host&, std::uint32_t, bool) override {}
};

struct Cod2Host : engine::ServerHost {
    static constexpr GameKind GAME = GameKind::Cod2;

    // `server` as `engine::build_server<GameKind::Cod2>` made it; the level
    // side is the placeholder unless one is given.
    explicit Cod2Host(engine::ServerHost server, std::unique_ptr<Cod2LevelSide> level_side = nullptr);

    std::string map_name;
    // Kept beside "sv_hostname", which `set_host_cvar_cod2` keeps it equal to.
    std::string hostname;
    std::uint64_t max_clients = 0;
    std::string gametype;
    std::optional<ScriptOverlay> overlay;
    platform::Instant start_instant{};
    std::uint64_t seed = 0;
    // Shared with default_mp.cfg and the level start.
    std::shared_ptr<fs::FileSet> files;
    std::optional<platform::SendDatagramFn> sender;
    std::unique_ptr<Cod2LevelSide> level;

    // Configstring 0, or none while it is empty (no level).
    std::optional<std::string_view> serverinfo() const;
    void connectionless(const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                        const engine::PacketTimes& times);
    void client_packet(const platform::SocketAddress&, std::span<const std::uint8_t>,
                       const engine::PacketTimes&) {}
    void drop_sending_client(const platform::SocketAddress&, std::span<const std::uint8_t>) {}
    void command_step();
    void frame(platform::Instant now, std::uint32_t frames);
    void after_send(platform::Instant) {}
};

static_assert(engine::LoopServer<Cod2Host>);

// The mounted archives as the record's `iwd_names` list them ("main/iw_00"),
// in mount order; localized archives are left out.
std::vector<std::string> iwd_names_of(const fs::FileSet& files);

// Sets the cvar in the host's store and, while a game record exists, in the
// game's; "sv_hostname" (ASCII case ignored) also replaces the hostname copy.
// Then the referenced-iwd cvars are rebuilt.
void set_host_cvar_cod2(Cod2Host& host, std::string_view name, std::string_view value);

void install_sender_cod2(Cod2Host& host, platform::SendDatagramFn sender);

// Starts the level on the host's file set with nothing carried over.
Status start_level_cod2_default(Cod2Host& host);

}  // namespace brov::hosts::cod2
