#pragma once
// The CoD4 server as the main loop drives it: the engine's `ServerHost` with
// what the CoD4 set-up hands over (the install the game's data is read
// through, the script directory, the datagram sender) and the level side that
// brings a level up on it.
//
// Datagrams, connected or not, do nothing yet; the command step runs only
// "quit", and a frame advances the server time by 1000 / "sv_fps" ms (at
// least 1), so the frame length follows the cvars as the main loop's
// schedule does. Until a level start exists the placeholder level side runs
// the server without a level.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/text.h"
#include "cod4/install.h"
#include "engine/host.h"
#include "engine/records.h"
#include "platform/receive.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// What the level brings to the host; main thread only.
class Cod4LevelSide {
  public:
    virtual ~Cod4LevelSide() = default;
    // The running game's own cvars, or none while no game record exists.
    virtual CvarStore* game_cvars() { return nullptr; }
    // Sets a cvar as the serverinfo and ui cvars require.
    virtual void write_serverinfo_cod4(Cod4Host& host, std::string_view name, std::string_view value) = 0;
    // Loads the level the host's cvars name; the error says why it could not.
    virtual Status level_load_cod4(Cod4Host& host) = 0;
    // Adds `count` bots in public slots.
    virtual void add_bots_at_start_cod4(Cod4Host& host, std::uint32_t count, bool shoot) = 0;
};

// The level side until the level load exists: cvars are set in the host's
// store, the load warns "cod4: the level start is not built yet; running
// without a level" and succeeds, and no bots are added.
class PlaceholderLevelCod4 : public Cod4LevelSide {
  public:
    void write_serverinfo_cod4(Cod4Host& host, std::string_view name, std::string_view value) override;
    Status level_load_cod4(Cod4Host& host) override;
    void add_bots_at_start_cod4(Cod4Host&, std::uint32_t, bool) override {}
};

struct Cod4Host : engine::ServerHost {
    static constexpr GameKind GAME = GameKind::Cod4;

    // `server` as `engine::build_server<GameKind::Cod4>` made it for
    // `install`; the level side is the placeholder unless one is given.
    Cod4Host(engine::ServerHost server, brov::cod4::Cod4Install install,
             std::unique_ptr<Cod4LevelSide> level_side = nullptr);

    std::uint64_t seed = 0;
    brov::cod4::Cod4Install install;
    std::optional<std::filesystem::path> script_dir;
    std::optional<platform::SendDatagramFn> sender;
    std::unique_ptr<Cod4LevelSide> level;

    // Configstring 0, or none while it is empty (no level).
    std::optional<std::string_view> serverinfo() const;
    void connectionless(const platform::SocketAddress&, std::span<const std::uint8_t>,
                        const engine::PacketTimes&) {}
    void client_packet(const platform::SocketAddress&, std::span<const std::uint8_t>,
                       const engine::PacketTimes&) {}
    void drop_sending_client(const platform::SocketAddress&, std::span<const std::uint8_t>) {}
    void command_step();
    void frame(platform::Instant now, std::uint32_t frames);
    void after_send(platform::Instant) {}
};

static_assert(engine::LoopServer<Cod4Host>);

void install_sender_cod4(Cod4Host& host, platform::SendDatagramFn sender);
void set_script_dir_cod4(Cod4Host& host, std::filesystem::path dir);

// Lower-cases "fs_game" (in the game's cvars while a game record exists,
// else the host's; empty when absent) and writes it back, takes the mod
// from it into a copy of `install` that replaces the host's, and loads the
// level; the load's error is returned.
Status start_level_cod4_setup(Cod4Host& host, const brov::cod4::Cod4Install& install);

}  // namespace brov::hosts::cod4
