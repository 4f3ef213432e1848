#pragma once
// The CoD4 effect and sound builtins. Effects: `playfx` queues a temp event
// (kind word 1) at a point, `playfxontag` raises event 56 on an entity with
// the configstring of its effect and tag, `spawnfx` and `playloopedfx` make
// effect entities (entries of the host state's script effect map) that
// `triggerfx` fires or that repeat by themselves. Sounds: `playsound`,
// `playsoundasmaster` and `playsoundtoteam` queue one temp event each at the
// receiver's origin, the last for the players of one team only (kind word 4
// with the client mask). Every check comes before anything changes, as the
// CoD4 builtin checks say. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "game/cod4/entity_state.h"
#include "game/cod4/host_state.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::int32_t PLAY_FX_EVENT_COD4 = 55;
inline constexpr std::int32_t PLAY_FX_ON_TAG_EVENT_COD4 = 56;
inline constexpr std::int32_t PLAY_SOUND_EVENT_COD4 = 3;
inline constexpr std::int32_t PLAY_SOUND_AS_MASTER_EVENT_COD4 = 4;

// The effect angles (pitch, yaw, roll in degrees) of an optional forward and
// an optional up, in single precision: no forward points straight up (270,
// 0, 0); a zero forward or up fails with Custom "forward called with (0 0 0)
// direction (effect {})" (or "up ..."), an up along forward with Custom
// "forward and up vectors are the same direction or exact opposite
// directions".
gsc::VmResult<math::Vec3> fx_axis_from_vectors(const std::optional<math::Vec3>& forward,
                                               const std::optional<math::Vec3>& up, std::int32_t effect);

// The network states of the live effect entities, by entity number; the
// entries of entities no longer live leave the map.
std::vector<std::pair<std::uint32_t, EntityStateCod4>> script_effect_states_cod4(ScriptEffectMap& effects,
                                                                                const entity::EntityTable& table);

gsc::VmResult<gsc::Value> builtin_playfx_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_spawnfx_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_playloopedfx_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_triggerfx_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_playfxontag_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                   std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_playsound_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_playsoundasmaster_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_playsoundtoteam_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       gsc::Receiver self, std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
