#pragma once
// Every write of a script-visible field of an entity, a client's entity or a
// HUD element: script assignments (`host_set_field`, behind the read-only
// guard) and the game's own writes (`host_set_field_unchecked`, which adds
// the placement side effects of "origin" and "angles"). A refused write
// returns the `VmError` scripts see (`BadType` with a fixed text, `Custom`
// with a built one) and changes nothing. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/configstrings.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::fields {

// Stores `v` where the engine keeps the field, or refuses it.
std::optional<gsc::VmError> write_script_field(host::GameHost& level, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                               std::uint32_t generation, gsc::Atom name, const gsc::Value& v);

// `write_script_field`, then, below 1024 and on success, the placement side
// effects of "origin" (relinked whatever the value) and "angles".
std::optional<gsc::VmError> host_set_field_unchecked(host::GameHost& level, gsc::vm::ScriptCtx& ctx,
                                                     std::uint32_t number, std::uint32_t generation, gsc::Atom name,
                                                     const gsc::Value& v);

// `host_set_field_unchecked` of "origin" with a vector on `handle`, a live
// client entity, when the entity descriptor's cell takes a vector; false,
// with nothing changed, when it does not, which leaves the write to the
// general path.
bool write_live_client_origin(host::GameHost& level, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                              const math::Vec3& origin);

// `host_set_field_unchecked` of "angles" with a vector on `handle`, a live
// client entity, when the rules keep no view angles in the player record and
// the entity descriptor's cell takes a vector; false, with nothing changed,
// otherwise, which leaves the write to the general path.
bool write_live_client_angles(host::GameHost& level, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                              const math::Vec3& angles);

// Below 1024 "model", "classname", "spawnflags" and, where the rules say so
// (UO), "vehicletype" are refused with Custom "Tried to set a read only
// entity field"; anything else is `host_set_field_unchecked`.
std::optional<gsc::VmError> host_set_field(host::GameHost& level, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                           std::uint32_t generation, gsc::Atom name, const gsc::Value& v);

// Whether a field of `kind` (0 to 9) takes the value; Undefined always fits.
bool value_fits_kind(std::uint32_t kind, const gsc::Value& v);

// The head icon number of a text: 0 for "", else 1 + the position of the
// first head icon configstring equal to it ignoring ASCII case.
gsc::VmResult<std::int32_t> field_set_headicon(const engine::ConfigStrings& cs, const engine::ConfigStringLayout& layout,
                                               const gsc::AtomTable& atoms, const gsc::Value& v);
// The precached status icon's own text ("" for "").
gsc::VmResult<std::string> field_set_statusicon(const engine::ConfigStrings& cs,
                                                const engine::ConfigStringLayout& layout, const gsc::AtomTable& atoms,
                                                const gsc::Value& v);
// 0 "none", 1 "axis", 2 "allies", 3 "spectator"; any other text 3, or the
// illegal-string error when `strict`.
gsc::VmResult<std::int32_t> field_set_headiconteam(const gsc::AtomTable& atoms, const gsc::Value& v, bool strict);

// Stores `v` in the element's "label" cell (through CoD4's HUD map on CoD4,
// the CoD1 map elsewhere). BadType "no such HUD field" when the map has no
// cell for it, "no such entity" when the handle is not live.
std::optional<gsc::VmError> hud_label_field(host::GameHost& level, std::uint32_t number, std::uint32_t generation,
                                            const gsc::Value& v);

}  // namespace brov::game::fields
