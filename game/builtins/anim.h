#pragma once
// The animation and model queries of the scripts: an animation's length,
// its notetracks and the root motion between two fractions of it, and a
// model's parts (its bones) by count and index.
//
// Anims and models are read from the level's files: through the host's asset
// source when it has one, else through its file set ("xanim/{name}",
// "xmodel/{name}" with the model's parts file). Each name is loaded once per
// level and kept in the host's hit-rig cache, a failed load as well, so a
// missing or damaged file fails every call with the same error and is never
// read again. A level without files knows no anim and no model. Nothing is
// changed by any of these builtins. Main thread only.

#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::builtins {

#define BROV_ANIM_BUILTIN(name)                                                                               \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)

// The anim argument (first) is a String or an Anim value, else `BadType`
// "takes an anim"; its text is ASCII-lower-cased, and an anim that does not
// load fails with `Custom` "unknown anim '{}'" with that name.

// anim: the length in seconds as a Float ((frames - 1) / frame rate).
BROV_ANIM_BUILTIN(getanimlength);
// anim, notetrack: Int 1 when a notetrack of the anim has that name ignoring
// ASCII case, else 0; a second argument that is not a String fails with
// `BadType` "animHasNotetrack takes a notetrack".
BROV_ANIM_BUILTIN(animhasnotetrack);
// anim [, start [, end]]: the root's move from fraction `start` (default 0)
// to `end` (default 1) of the anim, as a Vector in the frame of the root at
// `start`; the zero vector for an anim without root motion. A fraction that
// is not a number from 0 to 1 fails with `BadType` "getMoveDelta takes
// fractions from 0 to 1".
BROV_ANIM_BUILTIN(getmovedelta);
// As getmovedelta: the root's turn about the vertical in degrees, from -180
// to 180, as a Float; "getAngleDelta takes fractions from 0 to 1".
BROV_ANIM_BUILTIN(getangledelta);

// The model argument (first) is a String, with or without a leading
// "xmodel/" (ignoring case), else `BadType` "getNumParts takes a model name"
// (or "getPartName takes a model name"); a model whose bones do not load
// fails with `Custom` "unknown model '{}'" with the name as given.

// model: the number of the model's bones as an Int.
BROV_ANIM_BUILTIN(getnumparts);
// model, index: the name of the bone at `index` (an Int, else `BadType`
// "getPartName takes an index") as a String; an index outside the bones
// fails with `Custom` "part {} is out of range for '{}' ({} parts)".
BROV_ANIM_BUILTIN(getpartname);

#undef BROV_ANIM_BUILTIN

}  // namespace brov::game::builtins
