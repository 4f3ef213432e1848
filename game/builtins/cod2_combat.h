#pragma once
// The CoD2 handlers of damage, obituaries, radius damage, bullet traces and
// turrets, of effects with forward and up vectors, of team scores, `int`
// and the use triggers' team and claim. `finishplayerdamage` keeps CoD2's
// god and demigod cheats, death animations and damage yaw; radius damage
// and the bullet trace belong to the CoD2 game rules, reached through
// `Cod2BuiltinServices`. Main thread only.

#include <cstdint>
#include <optional>

#include "game/builtins/cod2.h"

namespace brov::game::builtins {

// The death animation a killed client falls with (drawn from its
// candidates, a requested one taking its place when listed), stored as its
// chosen animation; its duration, 0 without candidates.
std::int32_t cod2_pick_death_anim(host::GameHost& host, std::uint32_t client);
// The yaw of a hit in whole degrees: towards the attacking player when one
// other than the victim has an entity state with the victim, else the
// victim's view yaw.
std::int32_t cod2_damage_yaw(host::GameHost& host, std::uint32_t victim, bool attacker_is_player,
                             std::uint32_t attacker_client);

// (pitch, yaw, roll) of the axis whose forward is `forward` and whose left
// is `left`, both unit vectors.
math::Vec3 axis_to_angles(const math::Vec3& forward, const math::Vec3& left);

// What the CoD2 game rules and traces do for the handlers: the loading
// level's and the running level's each answer both.
class Cod2BuiltinServices {
public:
    virtual ~Cod2BuiltinServices() = default;
    // The blast of `radiusdamage` from `origin` over `range`, `max_damage`
    // at the centre falling to `min_damage` at the edge.
    virtual void cod2_radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& origin,
                                    float range, float max_damage, float min_damage) = 0;
    // Whether the bullet path is clear.
    virtual bool bullet_trace_cod1(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                                   const math::Vec3& end, bool with_bodies,
                                   std::optional<entity::EntityHandle> pass) = 0;
};
// The services of a CoD2 state no level has lent its own: no blast lands and
// every bullet path counts as blocked.
Cod2BuiltinServices& default_cod2_builtin_services();
// The CoD2 state's services, or the defaults.
Cod2BuiltinServices& cod2_builtin_services(host::GameHost& host);

BROV_COD2_BUILTIN(finishplayerdamage_cod2);
BROV_COD2_BUILTIN(obituary_cod2);
BROV_COD2_BUILTIN(radiusdamage_cod2);
BROV_COD2_BUILTIN(bullettracepassed_cod2);
// The line of sight through the clip map and, with hitCharacters, the
// entities; the point where a moving point stops in the clip map.
BROV_COD2_BUILTIN(sighttracepassed_cod2);
BROV_COD2_BUILTIN(physicstrace_cod2);
BROV_COD2_BUILTIN(spawnturret);
BROV_COD2_BUILTIN(playfx_cod2);
BROV_COD2_BUILTIN(playloopedfx_cod2);
BROV_COD2_BUILTIN(setteamscore_cod2);
BROV_COD2_BUILTIN(int);
BROV_COD2_BUILTIN(setteamfortrigger);
BROV_COD2_BUILTIN(releaseclaimedtrigger);
BROV_COD2_BUILTIN(clientclaimtrigger);
BROV_COD2_BUILTIN(clientreleasetrigger);

}  // namespace brov::game::builtins
