#pragma once
// The player builtins: weapons and ammunition by weapon-file and slot name,
// client cvars, menus, shell shock, view model, buttons, complaints,
// spectate permissions, demo and screenshot toggles and say; placement, the
// view clamp, the telefrag test and test clients. A builtin changes the
// client's `ClientGameState` at once and queues the matching change for the
// game frame (`ammo_changes`, `client_ops`, `pending_test_clients`,
// reliable commands), so later builtins of the same frame see the new state.
// Every check comes before the first change. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/configstrings.h"
#include "game/commands/say.h"
#include "game/host_types/client_queues.h"
#include "game/host_types/command_state.h"
#include "game/host_types/game_host_fwd.h"
#include "game/pickup.h"
#include "world/collision/move_trace.h"

namespace brov::game::builtins {

// x truncated toward zero into the signed 32-bit range; NaN gives 0.
std::int32_t saturating_i32(double x);

// Queues the reliable command `text` for client `client`.
void push_client_command(host::GameHost& host, std::uint32_t client, std::string text);
// `push_client_command` when the client number is below the level's client
// limit, the record count and 64; else the text is dropped.
void queue_client_command(host::GameHost& host, std::uint32_t client, std::string text);

// The text of a kind's not-precached error.
inline std::string not_precached_message(engine::ConfigStringKind kind, std::string_view name) {
    return engine::configstring_kind_name(kind, name);
}

// The level's weapon definitions by weapon index; empty before the level
// loaded them.
WeaponDefs level_weapon_defs(const host::GameHost& host);
// The weapon index of `name`: the 1-based position of the first equal token
// of the weapon list (on a CoD2 host, its registered weapons); none when
// none matches.
std::optional<std::uint32_t> weapon_index_by_name(const host::GameHost& host, std::string_view name);
// The name of an index: a weapon's for 1 to N, an item's for N + 1 to
// N + 5; none otherwise.
std::optional<std::string> item_name_by_index(const host::GameHost& host, std::uint32_t index);
// Applies an ammunition change of kind 0, 1 or 2 to the client's record
// (kinds 0 and 1 only below index 64) and queues it in every case.
void set_client_ammo(host::GameHost& host, const host::AmmoChange& change);
// Whether the weapon is a turret or non-player weapon outside CoD2.
bool weapon_is_turret_class(const weapon::WeaponDef& def, const host::GameHost& host);

// The weapon state of a client as the shared weapon rules see it, and its
// write-back, which queues an ammunition change for each count that moved.
WeaponState client_weapon_state(const host::ClientGameState& client);
void store_weapon_state(host::GameHost& host, std::uint32_t client, const WeaponState& before,
                        const WeaponState& after);

// The view clamp of a client applied to (pitch, yaw, roll).
math::Vec3 clamp_view_angles(const host::ViewClamp& clamp, const math::Vec3& angles);

// Links the player's entity into the area index with the absolute box from
// origin + mins - 1 to origin + maxs + 1 and `contents`; `wide` adds the
// square 64 units around the origin in x and y. Nothing for a number past
// the index.
void link_player_box(host::GameHost& host, std::uint32_t client, const math::Vec3& origin, const math::Vec3& mins,
                     const math::Vec3& maxs, std::uint32_t contents, bool wide);

// The bodies of the other clients in use that keep a saved state, as the
// spawning client's move meets them (body contents).
std::vector<world::EntityShape> collect_player_obstacles(const host::GameHost& host, std::uint32_t spawning);

// The client's next spawn directive, taken out of the host's queue; none
// without a queue, past its clients or when the client's queue is empty.
std::optional<host::SpawnDirective> take_spawn_directive(host::GameHost& host, std::uint32_t client);

// The spawn point a requested placement names: when exactly one live
// entity numbered 64 or above has an "origin" within half a unit of the
// sixth significant digit of `origin` on every axis, its exact origin, and
// its exact angles when their yaw lies within half a degree of the
// requested yaw and pitch and roll are equal; otherwise what was asked.
std::pair<math::Vec3, math::Vec3> snap_to_spawn_point(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      const math::Vec3& origin, const math::Vec3& angles);

// The text of the `sayall` and `sayteam` builtins: 0x14, then the message
// text of the arguments, its last characters dropped while it is longer
// than 1023 bytes.
std::string script_say_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const gsc::Value> args);
// That text said by the receiver to all, to its team or to its squad.
gsc::VmResult<gsc::Value> script_say(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const gsc::Value> args, commands::ChatMode mode);

#define BROV_CLIENT_BUILTIN(name)                                                                               \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_CLIENT_BUILTIN(giveweapon);
BROV_CLIENT_BUILTIN(givemaxammo);
BROV_CLIENT_BUILTIN(setspawnweapon);
BROV_CLIENT_BUILTIN(switchtoweapon);
BROV_CLIENT_BUILTIN(takeallweapons);
BROV_CLIENT_BUILTIN(takeweapon);
BROV_CLIENT_BUILTIN(getweaponslotweapon);
BROV_CLIENT_BUILTIN(setweaponslotweapon);
BROV_CLIENT_BUILTIN(setweaponslotammo);
BROV_CLIENT_BUILTIN(setweaponslotclipammo);
BROV_CLIENT_BUILTIN(getcurrentweapon);
BROV_CLIENT_BUILTIN(dropitem);
BROV_CLIENT_BUILTIN(setclientcvar);
BROV_CLIENT_BUILTIN(openmenu);
BROV_CLIENT_BUILTIN(openmenunomouse);
BROV_CLIENT_BUILTIN(shellshock);
BROV_CLIENT_BUILTIN(stopshellshock);
BROV_CLIENT_BUILTIN(setviewmodel);
BROV_CLIENT_BUILTIN(getviewmodel);
BROV_CLIENT_BUILTIN(usebuttonpressed);
BROV_CLIENT_BUILTIN(isonground);
BROV_CLIENT_BUILTIN(islookingat);
BROV_CLIENT_BUILTIN(closemenu);
BROV_CLIENT_BUILTIN(closeingamemenu_cod2);
BROV_CLIENT_BUILTIN(freezecontrols);
BROV_CLIENT_BUILTIN(pingplayer);
BROV_CLIENT_BUILTIN(getguid);
BROV_CLIENT_BUILTIN(disableweapon);
BROV_CLIENT_BUILTIN(enableweapon);
BROV_CLIENT_BUILTIN(updatescores);
BROV_CLIENT_BUILTIN(kick);
BROV_CLIENT_BUILTIN(ban);
BROV_CLIENT_BUILTIN(hasweapon);
BROV_CLIENT_BUILTIN(givestartammo);
BROV_CLIENT_BUILTIN(getfractionstartammo);
BROV_CLIENT_BUILTIN(getfractionmaxammo);
BROV_CLIENT_BUILTIN(meleebuttonpressed);
BROV_CLIENT_BUILTIN(showscoreboard);
BROV_CLIENT_BUILTIN(setentertime);
BROV_CLIENT_BUILTIN(saysquad);
BROV_CLIENT_BUILTIN(getclanid);
BROV_CLIENT_BUILTIN(getclantext);
BROV_CLIENT_BUILTIN(playerads);
BROV_CLIENT_BUILTIN(isplayernumber);
BROV_CLIENT_BUILTIN(isads);
BROV_CLIENT_BUILTIN(viewkick);
BROV_CLIENT_BUILTIN(giveclipammo);
BROV_CLIENT_BUILTIN(getfatigue);
BROV_CLIENT_BUILTIN(setfatigue);
BROV_CLIENT_BUILTIN(geteye);
BROV_CLIENT_BUILTIN(getweaponmodel);
BROV_CLIENT_BUILTIN(getweaponclassname);
// `enableaimassist` and `disableaimassist`.
BROV_CLIENT_BUILTIN(aimassist);
BROV_CLIENT_BUILTIN(allowcomplaint);
BROV_CLIENT_BUILTIN(allowspectateteam);
BROV_CLIENT_BUILTIN(autodemostart);
BROV_CLIENT_BUILTIN(autodemostop);
BROV_CLIENT_BUILTIN(autoscreenshot);
BROV_CLIENT_BUILTIN(sayall);
BROV_CLIENT_BUILTIN(sayteam);
BROV_CLIENT_BUILTIN(setorigin);
BROV_CLIENT_BUILTIN(setplayerangles);
BROV_CLIENT_BUILTIN(positionwouldtelefrag);
BROV_CLIENT_BUILTIN(cloneplayer);
BROV_CLIENT_BUILTIN(addtestclient);
#undef BROV_CLIENT_BUILTIN

}  // namespace brov::game::builtins
