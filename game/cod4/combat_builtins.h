#pragma once
// The CoD4 builtins that ask the collision world whether a line is clear and
// set off explosions. `bullettrace` gives the script a five-element array
// (fraction, position, entity, normal, surfacetype), `bullettracepassed` and
// `sighttracepassed` a truth value, and the cone traces the share of an
// entity seen from a point (five samples of a player, one of anything
// else). `radiusdamage` pushes one job onto the host state's radius damage
// jobs and works it off at once; a player hit resumes it after his damage
// callback. A level without a collision world sees every segment clear.
// Every check comes before anything is traced or changed. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/cod4/radius.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::uint32_t BULLET_TRACE_MASK_COD4 = 0x806831;
inline constexpr std::uint32_t SIGHT_TRACE_MASK_COD4 = 0x801803;
inline constexpr std::uint32_t SIGHT_CONE_MASK_COD4 = 0x801;
inline constexpr std::uint32_t DAMAGE_CONE_MASK_COD4 = 0x802011;
inline constexpr std::uint32_t HIT_CHARACTERS_BIT_COD4 = 0x2000000;

// The surface type name of a hit's surface flags (bits 20 to 24); indexes
// past the named 29 read "default".
std::string_view surface_type_name_cod4(std::uint32_t surface_flags);

// The owner `bullettrace` passes beside `ignored`: a missile's override
// owner when its flag bit is set, else its owner client; else the owner the
// host keeps for the live entity; none otherwise.
std::optional<std::uint32_t> trace_pass_owner_cod4(const host::GameHost& host, const HostState& state,
                                                   std::uint32_t ignored);

// The cone trace's samples of the receiver seen from `origin`: a player's
// five (middle, then the four corners of a 30-wide column from its origin
// to its eye), one (the origin) for anything else.
std::vector<math::Vec3> cone_samples_cod4(const math::Vec3& entity_origin, const std::optional<math::Vec3>& eye,
                                          const math::Vec3& origin);
// n visible of c samples: 0 for none, n / 3 below 4 unless all, else 1.
float cone_share_cod4(std::uint32_t visible, std::uint32_t count);

gsc::VmResult<gsc::Value> builtin_bullettrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                   std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_bullettracepassed_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_sighttracepassed_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                        gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_sightconetrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_damageconetrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       gsc::Receiver self, std::span<const gsc::Value> args);
// As a method the receiver is the inflictor and takes nothing itself.
gsc::VmResult<gsc::Value> builtin_radiusdamage_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                    std::span<const gsc::Value> args);

// The parameter of an obituary: the means' position in the means-of-death
// list with bit 0x80 for the means the kill feed names itself, else the
// weapon index (0 for none). A means named by no entry, case counting, is
// position 0.
std::uint32_t obituary_parameter_cod4(std::string_view means, std::optional<std::uint32_t> weapon);
// Queues the temp event that tells every client who killed whom with what;
// an attacker that is no entity is the world.
gsc::VmResult<gsc::Value> builtin_obituary_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
