#pragma once
// What the CoD2 bots read and write of the game, in one interface that the
// CoD2 host implements once over its server (hosts/cod2/bots/world.h): the
// administration's side (`BotGameSide`: slots, settings, connecting and
// kicking bots, their userinfo), the frame's side (`Cod2BotHost`: the
// connections, their reliable commands, test clients and the client think)
// and what the bots' tick reads of the running level (client records,
// missiles, weapons, configstrings, cvars, the collision world, the
// gametype's state, the session teams) and writes (client commands and
// usercmds). The tick in bots/cod2/driver.h holds a `BotWorld&` instead of
// the server, so it is tested over a double (bots/cod2/world_testing.h).
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/cod2/gametype.h"
#include "bots/cod2/hooks.h"
#include "bots/cod2/lobs.h"
#include "bots/cod2/state.h"
#include "bots/cod2/turrets_pickups.h"
#include "bots/host_state.h"
#include "cod2/net/usercmd.h"
#include "game/cod2/pmove.h"
#include "game/cod2/records.h"
#include "game/cod2/weapon_records.h"
#include "nav/level_source.h"

namespace brov::world {
class CollisionWorld;
}  // namespace brov::world

namespace brov::bots::cod2 {

class BotWorld : public BotGameSide, public Cod2BotHost {
  public:
    ~BotWorld() override = default;

    // The bots' state beside the game; null before the first bot.
    virtual BotHostStateCod2* bot_state() const = 0;
    // Whether the client slot is in use; false past the table.
    virtual bool slot_in_use(std::uint64_t slot) const = 0;
    // Whether the client slot is free or its client dropped; `slot` below
    // `connection_count()`.
    virtual bool slot_free_or_dropped(std::uint64_t slot) const = 0;
    // The server id, whose low byte names the level and which the menu
    // responses carry whole.
    virtual std::uint32_t server_id() const = 0;
    // Among the game's menu configstrings; none without a game state.
    virtual std::optional<std::uint32_t> menu_index(std::string_view name) const = 0;
    // The server's menu configstrings in order, menu 0 first, at most the
    // first 32 and none past its table: what a bot's team move looks among.
    virtual std::span<const std::string> menu_configstrings() const = 0;
    // The game's own level time; 0 without a game state.
    virtual std::int32_t game_level_time() const = 0;
    // The map the server runs, the label of its navigation job.
    virtual std::string_view map_name() const = 0;

    // The running level's client record of a slot; null without a level,
    // past its records or for a slot without one.
    virtual const game::cod2::Cod2ClientRecord* client_record(std::uint64_t slot) const = 0;
    // The level's collision world; null without a level or before one is
    // installed.
    virtual const world::CollisionWorld* collision_world() const = 0;
    // The level's weapon records; null without a level.
    virtual const game::cod2::Cod2WeaponRecords* weapon_records() const = 0;
    // The views of the running level that the hooks, the lobs and the
    // turret and pickup hook read, made for one tick; none without a level.
    virtual std::optional<Cod2HookGame> hook_game() const = 0;
    virtual std::optional<Cod2LobGame> lob_game() const = 0;
    virtual std::optional<Cod2UseGame> use_game() const = 0;
    // What the gametype readers read: the level's game view (none without a
    // level), the game's cvars and level time. Only asked with a game state.
    virtual Cod2GametypeGame gametype_game() = 0;
    // Each client's health as the scripts keep it, by slot over the level's
    // records (zero for a slot the scripts keep nothing for); empty without
    // a level.
    virtual std::vector<BotGameState> client_game_states() const = 0;
    // Per client slot over the level's records, its "sessionteam": 0 none,
    // 1 axis, 2 allies, 3 other or absent; none without the level's state.
    virtual std::optional<std::vector<std::int32_t>> session_teams() = 0;
    // What the navigation build of the level reads: its collision world
    // (lent, not shared: the job copies it), spawn origins and map entry;
    // none without a level world.
    virtual std::optional<nav::LevelNavSource> level_nav_source() const = 0;
    // The level's movement settings, for the build's mantle probe; only
    // asked with a level.
    virtual game::cod2::Cod2PmoveSettings pmove_settings() const = 0;

    // `text` through the game's reliable-command path as the slot's next
    // client command. `slot` is in use.
    virtual void client_command(std::uint64_t slot, std::string_view text) = 0;
    // The usercmds landed on the slot through the client think (each later
    // than the slot's last, in order, while the slot stays in use). A slot
    // past the table is an internal error.
    virtual void land_usercmds(std::uint64_t slot, std::span<const brov::cod2::Cod2UserCmd> usercmds) = 0;
    // The game's level frame counter, while a game state exists.
    virtual void count_level_frame() = 0;
};

}  // namespace brov::bots::cod2
