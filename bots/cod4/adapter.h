#pragma once
// What the shared bot brain learns of a CoD4 game each bot tick: the
// server commands the game sent a bot become its client commands (team
// menus answered through `join_bot_menus`, class menus with the class the
// fewest bots hold) and its weapon-switch orders; players firing, explosive
// projectiles in flight and blasts become the tick's noises; a bot's damage
// counter and the damage memory tell who hit it last. The tables these keep
// from tick to tick are fields of the CoD4 bot host state, handed in by the
// host; the game is read through `Cod4AdapterGame`, a view made for one
// tick. Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bots/record.h"
#include "game/cod4/player_state.h"
#include "game/entity/table.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::bots::cod4 {

// A CoD4 client's player state as the bots read it, its fields under their
// netfield names (decoded through `read_ps_slots_cod4`).
using ClientView = game::cod4::PlayerStateCod4;
using ClientViews = std::unordered_map<std::uint64_t, ClientView>;

// The view of `client`; none without one.
const ClientView* client_view_of(const ClientViews& views, std::uint64_t client);

// A live player: `pm_type` at most 1 and `otherFlags` bit value 4.
bool playing_view(const ClientView& view);

// The class menu answers by class index.
inline constexpr std::array<std::string_view, 5> CLASS_RESPONSES = {
    "assault_mp,0", "specops_mp,0", "heavygunner_mp,0", "demolitions_mp,0", "sniper_mp,0"};

// The ticks a weapon-switch order of the game lives while the bot does not
// own the weapon.
inline constexpr std::uint8_t WEAPON_SWITCH_TICKS = 20;

struct WeaponSwitchOrder {
    std::uint32_t weapon = 0;
    std::uint8_t ticks = 0;
    bool operator==(const WeaponSwitchOrder&) const = default;
};

// The pending server commands of a bot split for its answers: an "a N"
// order (N unsigned decimal within 32 bits after trimming, an optional "+")
// becomes the bot's weapon-switch order (N, 20) and goes no further; a
// "t N" (N its first word, unsigned decimal within 64 bits, an optional
// "+") below the number of `menu_names` whose name begins "changeclass_"
// or "class_" makes a class answer due when some menu is named exactly
// "changeclass", and goes no further; one naming another menu passes on
// after "v g_scriptMainMenu {name}"; an empty name, a number that does not
// parse or lies past the names, and every other text pass on unchanged.
struct Cod4MenuPass {
    std::vector<std::string> items;
    bool class_due = false;
};
Cod4MenuPass pass_menu_commands_cod4(std::map<std::uint64_t, WeaponSwitchOrder>& pending_weapon_switch,
                                     std::uint64_t bot, std::span<const std::string> pending,
                                     std::span<const std::string> menu_names);

// The bot's client commands for its pending server commands (`pending`,
// none when it has no entry: nothing happens), appended to `out` in order,
// after `pass_menu_commands_cod4`. Without `record` nothing is answered
// (the orders stay recorded); else what `join_bot_menus` answers to the
// passed-on texts (every weapon allowed), then, when a class answer is due,
// "mr {server id} {index of "changeclass"} {class answer}": the bot's class
// of `bot_classes`, else the index held by the fewest entries (ties to the
// lowest), stored for the bot.
void bot_adapter_cod4(std::map<std::uint64_t, WeaponSwitchOrder>& pending_weapon_switch,
                      std::map<std::uint64_t, std::uint32_t>& bot_classes, BotRecord* record,
                      std::uint64_t bot, const std::vector<std::string>* pending,
                      std::span<const std::string> menu_names, std::uint32_t server_id,
                      std::vector<BotCommand>& out);

// A projectile of the level as the noises read it: its source (none for
// some), entity handle, weapon index, position, `lerp.eFlags` and state
// word (0 from its spawn until the projectile code changes it).
struct Cod4ProjectileRow {
    std::optional<std::uint64_t> source;
    game::entity::EntityHandle handle{};
    std::uint32_t weapon = 0;
    math::Vec3 position{};
    std::uint32_t eflags = 0;
    std::int32_t state = 0;
    // `eFlags` bit value 0x20 with a state word that is not 0.
    bool audible_in_flight() const;
    bool operator==(const Cod4ProjectileRow&) const = default;
};

// A blast record of the level (each lives 61 s).
struct Cod4BlastRow {
    game::entity::EntityHandle handle{};
    std::uint32_t weapon = 0;
    math::Vec3 position{};
    bool operator==(const Cod4BlastRow&) const = default;
};

// What the noises read of a weapon cache entry.
struct Cod4NoiseWeapon {
    std::int32_t explosion_radius = 0;
    // 0 none, 1 frag, 2 smoke, 3 flash.
    std::int32_t offhand_class = 0;
};

// A weapon index of a cache entry with a positive explosion radius that is
// not a smoke grenade; false past the entries.
bool explosive_audible(std::span<const Cod4NoiseWeapon> weapons, std::uint32_t weapon);

// The rows of `remembered` whose handle is not in `current`, in order.
std::vector<Cod4ProjectileRow> vanished_projectiles(std::span<const Cod4ProjectileRow> remembered,
                                                    std::span<const Cod4ProjectileRow> current);

// The tick's game as the adapter reads it. Per client slot (a slot past a
// list has nothing): the game's dead flag, the player-state slots (empty
// without a player state) and the direction of the last hit taken (none
// when the game has none); the projectiles and blasts in list order; the
// weapon cache by weapon index.
struct Cod4AdapterGame {
    std::vector<std::uint8_t> dead;
    std::vector<std::span<const std::uint32_t>> player_states;
    std::vector<std::optional<math::Vec3>> damage_directions;
    std::vector<Cod4ProjectileRow> projectiles;
    std::vector<Cod4BlastRow> blasts;
    std::vector<Cod4NoiseWeapon> weapons;
};

// The view of a CoD4 level (its player-state spans point into the level's
// client records); removed projectiles are left out. Another game is the
// internal error "CoD4 host state on a non-CoD4 host".
Cod4AdapterGame adapter_game_cod4(game::script::Level& level);

// Whether the game marks `client` dead.
bool client_dead(const Cod4AdapterGame& game, std::uint64_t client);

// The noises of explosive projectiles and blasts, each reported once
// through `seen_blast_ids` (pruned first to the handles still listed): a
// blast of an audible weapon at its position, with the source of the
// nearest projectile of its weapon that vanished since `remembered` (the
// earlier on a tie; a blast without one, or whose projectile has no source,
// makes none but counts as seen); then each audible projectile in flight
// with a source at its position. All 1500 units.
std::vector<NoiseEvent> blast_noises_cod4(std::vector<game::entity::EntityHandle>& seen_blast_ids,
                                          std::span<const Cod4ProjectileRow> remembered,
                                          std::span<const Cod4ProjectileRow> projectiles,
                                          std::span<const Cod4BlastRow> blasts,
                                          std::span<const Cod4NoiseWeapon> weapons);

// The tick's noises: per live player of `views` (ascending client number;
// the others are forgotten in `fire_event_seen`) that raised weapon-fire
// event 26 or 27 since the last look (at most its last four events; a
// first look hears nothing), one 2000-unit noise at two thirds of its view
// height; then `blast_noises_cod4`. `remembered_projectiles` then holds the
// projectiles whose state word is 0.
std::vector<NoiseEvent> gather_noises_cod4(std::unordered_map<std::uint64_t, std::int32_t>& fire_event_seen,
                                           std::vector<game::entity::EntityHandle>& seen_blast_ids,
                                           std::vector<Cod4ProjectileRow>& remembered_projectiles,
                                           const ClientViews& views, const Cod4AdapterGame& game);

// A bot's memory of its damage counter and the hit it took from it.
struct AttackerTracker {
    std::int32_t damage_event = 0;
    bool direction_known = false;
    std::uint64_t attacker = 0;
    std::int32_t time = 0;
    math::Vec3 direction{};
    bool operator==(const AttackerTracker&) const = default;
};

// Who hit the bot last as the driver reads it: the attacker is reported
// (`present`) while the hit is at most 1999 ms old and the attacker plays.
struct AttackerNote {
    std::uint64_t victim = 0;
    bool present = false;
    std::uint64_t attacker = 0;
    std::uint32_t age = 0;
    math::Vec3 direction{};
    bool operator==(const AttackerNote&) const = default;
};

// The last hit the game remembers for a victim: attacker and level time.
struct RememberedHit {
    std::uint64_t attacker = 0;
    std::int32_t time = 0;
};

// The player-state slot of `damageEvent`, found by name.
std::size_t damage_event_slot_cod4();

// The bot's attacker note at `bot_clock`. A `damageEvent` (read from the
// bot's player-state slots; none: no attacker) that changed since the last
// look is attributed to `hit` when the hit is less than 1000 ms old, with
// the game's hit direction made unit length (zero when it has none or it is
// not finite); a first look only takes the counter. A player-state span too
// short for the slot is an internal error.
AttackerNote note_attacker_cod4(std::map<std::uint64_t, AttackerTracker>& attacker_trackers,
                                const ClientViews& views, const Cod4AdapterGame& game,
                                std::optional<RememberedHit> hit, std::int32_t bot_clock, std::uint64_t bot);

}  // namespace brov::bots::cod4
