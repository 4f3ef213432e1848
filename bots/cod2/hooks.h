#pragma once
// The CoD2 bots' hooks into the game: what the bots' tick reads of the CoD2
// game each tick (the noises bots may hear and the grenades in flight, the
// menus the scripts open for a bot, who last hurt a bot, what a bot sees,
// each client's summary) and the end of the tick that clears what lasts one
// tick. Each hook reads the game through `Cod2HookGame`, a view over the
// level's records that the bots' world makes for one tick
// (bots/cod2/world.h); a null game (no level) makes a hook do nothing
// or answer none. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "bots/cod2/adapter.h"
#include "bots/cod2/state.h"
#include "bots/host_state.h"
#include "bots/menus.h"
#include "bots/record.h"
#include "bots/self_view.h"
#include "game/cod2/missile_record.h"
#include "game/cod2/pmove.h"
#include "game/cod2/records.h"
#include "game/cod2/weapon_records.h"
#include "world/collision/world.h"

namespace brov::bots::cod2 {

// The bot host state of the CoD2 bots.
using BotHostStateCod2 = BotHostState<Cod2BotHostState>;

// What the hooks read of the CoD2 game in one tick. Client records are by
// slot, an empty optional a slot not in use; `game_clients` holds, by slot,
// the game's flag word whose bit 0 marks a client dead (a slot past it is
// not dead). `configstrings` is the whole table (menu names from 1246 on).
struct Cod2HookGame {
    std::span<const std::optional<game::cod2::Cod2ClientRecord>> clients;
    std::span<const BotGameState> game_clients;
    std::span<const game::cod2::Cod2Missile> missiles;
    // None: no weapon is known, so missiles make no noise.
    const game::cod2::Cod2WeaponLookup* weapons = nullptr;
    std::span<const std::string> configstrings;
    // None: every weapon allow cvar reads as missing.
    const CvarStore* cvars = nullptr;
    // None: no level world, so no line of sight.
    const world::CollisionWorld* world = nullptr;
    std::int32_t level_time = 0;
};

// The first menu configstring and the event numbers the noise scan hears.
inline constexpr std::uint64_t COD2_MENU_CONFIGSTRING = 1246;
inline constexpr std::int32_t COD2_EV_FIRE_WEAPON = 158;
inline constexpr std::int32_t COD2_EV_FOOTSTEP_RUN_GLASS = 10;
// How long a grenade stays in `live_grenades` (ms).
inline constexpr std::int32_t COD2_GRENADE_MEMORY_MS = 35000;

// The noises of this tick: one 2000-unit noise per client in the game that
// fired or ran on glass since the last scan (at two thirds of its view
// height; a client first seen makes none), and one 1500-unit noise per live
// explosive missile launched since the previous tick. Grenades launched
// since then join `live_grenades`, and those 35 s old or older leave it in
// order. Also takes the tick's level time into the hook tables. Empty
// without a game.
std::vector<NoiseEvent> gather_noises_cod2(Cod2BotHostState& state, const Cod2HookGame* game);

// A weapon-menu choice for a menu suffix ("american"): the weapons other
// bots took this tick, the game's allow test and the bot's random state
// (read, not advanced). None: no weapon for this menu.
using Cod2WeaponMenuChooser =
    std::function<std::optional<std::string>(std::string_view suffix, std::span<const std::string> taken,
                                             const WeaponAllowed& allowed, std::uint64_t rng)>;

// The menu commands of one bot rewritten for `join_bot_menus`: each "t N"
// whose configstring 1246 + N names a menu is preceded by
// "v g_scriptMainMenu {name}"; one naming a "serverinfo_" menu becomes a
// close "mr {server id} {N} close" in `closes` and nothing else; every
// other text passes unchanged. N is digits with an optional "+", without
// overflow of 64 bits.
struct Cod2MenuRewrite {
    std::vector<std::string> items;
    std::vector<std::string> closes;
};
Cod2MenuRewrite rewrite_menu_commands_cod2(std::span<const std::string> commands,
                                           std::span<const std::string> configstrings,
                                           std::uint32_t server_id);

// The menu answers of the bot in `slot` to its pending server commands,
// appended to `out` as its client commands: the server-info closes, then
// what `join_bot_menus` answers. A weapon menu with a new suffix is chosen
// through `choose` first (none chooses nothing) and the choice noted in
// `weapon_choices` and the bot's record. Nothing for a bot without pending
// commands, without a record, or without a game.
void answer_bot_menus_cod2(BotHostStateCod2& state, const Cod2HookGame* game, std::uint64_t slot,
                           std::uint32_t server_id, std::vector<BotCommand>& out,
                           const Cod2WeaponMenuChooser& choose = {});

// Refreshes the bot's attacker memory from its damage counter and publishes
// `attacker_note` for it: valid while the note is at most 1999 ms old and
// the attacker is in the game. None for a slot not in use; nothing without
// a game.
void note_attacker_cod2(Cod2BotHostState& state, const Cod2HookGame* game, std::uint64_t slot);

// Whom the bot in `slot` sees: the CoD2 sight pass from its eye, in the
// cone of its profile's `view_cone` (120 without a record), with its
// remembered enemy and the attacker of the published note. No sighting
// with `br_bot_shoot` off (the state's shoot flag), for a slot not in use
// or not in the game, or without a game or a world. `teams` holds the
// tick's team code per client slot (0 past its end).
Sighting bot_sight_cod2(const BotHostStateCod2& state, const Cod2HookGame* game, std::uint64_t slot,
                        std::span<const std::int32_t> teams);

// A client's summary for the shared bot code: none without a game, past
// the records or for a slot not in use; else origin and velocity, alive
// for move type 0 or 1 when the game has not marked it dead, on ground
// when its ground entity is not 1023, and `move_flag` from pm flag 0x20.
std::optional<PlayerView> bot_view_source_cod2(const Cod2HookGame* game, std::uint64_t slot);

// The brain adapter's view of a client record: its current weapon and
// weapon state, mantle flags, pm flags, ground entity, move type, origin,
// aim-down fraction, breath time, event ring and delta angles, and the
// move's hold-breath test of its current weapon (false without `weapons`).
Cod2AdapterClient adapter_client_cod2(const game::cod2::Cod2ClientRecord& record,
                                      const game::cod2::Cod2WeaponRecords* weapons);

// The adapter's standing test: a standing player box (mins (-15, -15, 0),
// maxs (15, 15, 70)) at `origin` does not start in the solid of `world`
// (contents 0x2810011). Without a world nothing holds a player down.
bool stand_clear_cod2(const world::CollisionWorld* world, const math::Vec3& origin);

// The last step of the tick: `last_noise_time` takes the tick's level
// time; the pending server commands, weapon choices and turrets are
// emptied; the lob aim goes inactive, the attacker note and the use request
// to none, the level time to 0 and the "dm" flag to false.
void end_bot_tick_cod2(Cod2BotHostState& state);

}  // namespace brov::bots::cod2
