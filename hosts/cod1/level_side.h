#pragma once
// The CoD1 and UO server's level side: starts a level on the mounted data
// (the level's cvars, the forced cvars, the gametype, the pure lists, the
// weapon and damage tables, the scripts, the configstrings, the serverinfo
// and systeminfo and the game log), holds the running level, and closes and
// tears it down for quit and killserver. A failed start leaves the record's
// cvars, configstrings and running level as they were.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fs/pak_checksum.h"
#include "game/anim/player_anim.h"
#include "game/cod1/combat.h"
#include "game/cod1/player.h"
#include "game/host/client_records.h"
#include "game/script/load.h"
#include "game/weapon/level_weapons.h"
#include "hosts/cod1/info.h"
#include "hosts/cod1/server_state.h"

namespace brov::hosts::cod1 {

// What a level start fixes for the running level besides the level itself
// and what the record keeps of it (the pak lists, the applied gametype).
struct LevelTablesCod1 {
    std::shared_ptr<const game::weapon::LevelWeapons> weapons;
    game::combat::LocationDamageTable damage{};
    std::optional<game::anim::PlayerAnimHandle> player_anims;
    fs::PureCheckCod1 pure_check;
    // "g_gametype" and "sv_maxclients" as the level was started with.
    std::pair<std::string, std::string> latched;
};

// The running level's view of its clients' angles: the view angles of the
// player record in the server's slot (`viewangles`), as the CoD1 family's
// "angles" field of a client reads and writes them. A slot without a
// player record reads (0, 0, 0) and a write to it changes nothing.
class SlotViewAnglesCod1 final : public game::host::PlayerViewAngles {
public:
    math::Vec3 view_angles(std::uint32_t client) const override;
    void set_view_angles(std::uint32_t client, const math::Vec3& angles) override;

    // The server's slots, set by the level start and again by every entry
    // that can run scripts (frames, restarts, map changes, configs),
    // since the record may move between them.
    std::vector<std::optional<ClientSlotCod1>>* slots = nullptr;

private:
    game::cod1::PlayerCod1* player(std::uint32_t client) const;
};

// The level side of a record that runs levels. The level itself is the
// record's `level`.
class LevelSideCod1 final : public Cod1LevelSide {
public:
    Status start_level_cod1(ServerStateCod1& server, std::shared_ptr<fs::FileSet> files) override;
    std::optional<InfoPairs> stance_cvar_defaults(ServerStateCod1& server) override;
    void exec_config(ServerStateCod1& server, std::string_view file_name) override;
    LevelChangeResult map_restart(ServerStateCod1& server) override;
    LevelChangeResult change_level(ServerStateCod1& server, std::string_view map_name) override;
    Result<GameFrameOutput> run_game_frame(ServerStateCod1& server,
                                           const ClientCommandListCod1& client_commands) override;
    void rebuild_bot_world_on_map_load(ServerStateCod1& server) override;
    void refresh_info_configstrings(ServerStateCod1& server) override;
    void run_settle_frames_cod1(ServerStateCod1& server) override;
    void tear_down_level(ServerStateCod1& server) override;
    std::vector<EntityStateEntryCod1> run_entity_state_pass(ServerStateCod1& server) override;
    void adjust_entity_state_for_protocol(const brov::cod1::Cod1Protocol& profile, EntityWordsCod1& words) override;
    bool has_game_record() const override;
    std::optional<std::string> game_gametype() const override;
    // Releases the scripts compiled at the running level's start (and any
    // carried into the next start), so the next start compiles its scripts
    // again and a gametype overlay given since takes effect.
    void forget_previous_level_start(ServerStateCod1& server) override;

    const LevelTablesCod1& tables() const { return tables_; }
    const fs::PureCheckCod1* pure_check() const override { return &tables_.pure_check; }

private:
    LevelTablesCod1 tables_;
    SlotViewAnglesCod1 view_angles_;
    // Set by a level start that succeeded, until the level is torn down.
    bool running_ = false;
};

}  // namespace brov::hosts::cod1
