#pragma once
// Every read of a script-visible field of an entity, a client's entity or a
// HUD element: the script host's `read_field` and `get_field`, and the game's
// own code wherever it needs a value scripts see. A field lives in one of
// three places: an engine cell (a row of the game's field tables), a client
// cell, or the object's own script struct; thirteen names read the truth the
// engine keeps elsewhere (player health and view angles, packed HUD colours,
// icons held as configstring indexes).
//
// Reads never fail and never queue work: a gone object gives none and a
// missing piece of state its documented default. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/entity/hud_slab.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::fields {

// The value of the field; none when (number, generation) names no live
// entity (the world included) or HUD element.
std::optional<gsc::Value> read_script_field(host::GameHost& level, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                            std::uint32_t generation, gsc::Atom name);

// The packed colour Int of "color", "alpha", "glowcolor" or "glowalpha" of an
// element (through CoD4's HUD map on CoD4, the CoD1 map elsewhere, whose
// colour cell is CoD2's too); 0 when the map has no such field or the cell
// holds no Int.
std::int32_t hud_packed_color(const host::GameHost& level, const entity::HudElem& elem, std::string_view name);

// A packed colour channel as scripts see it: the byte times 0.003921569.
float color_byte_to_channel(std::uint32_t byte);

}  // namespace brov::game::fields
