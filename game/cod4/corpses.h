#pragma once
// The CoD4 corpse pass: every body-queue corpse plays its death animation
// (the legs animation of its state), is carried by that animation's root
// motion, falls and settles through the clip map, and keeps a pose for
// bullet hits. The level frame runs it first in "frame/entities", and only
// while the level has its collision world. Main thread only.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/rootmotion.h"
#include "game/bodies/body_queue.h"
#include "game/corpse.h"
#include "net/codec.h"
#include "world/collision/clip_world.h"

namespace brov::game::script {
struct Level;
}

namespace brov::game::cod4 {

// A death animation whose sum of fraction and step reaches this has ended.
inline constexpr double CORPSE_ANIM_END_COD4 = 0.9999999701976776;

// What one pass reads and changes.
struct CorpsePassCod4 {
    bodies::BodyQueue& bodies;
    CorpseMotions& motions;
    const world::ClipWorld& clip;
    net::NetFieldTable table;
    std::int32_t now = 0;
    std::int32_t previous = 0;
    // The level's animation names, indexed by the low 9 bits of an index.
    std::span<const std::string> anim_names;
    // The animation of an ASCII-lower-cased name, with its rate (clip
    // lengths per second) and whether it loops; null when there is none.
    std::function<const brov::cod4::RootMotionCod4*(std::string_view name)> animation;
    // Advances the pose a corpse keeps for bullet hits by `dt` seconds.
    std::function<void(std::uint32_t number, float dt)> advance_pose;
};

// The new fraction of an animation at `fraction` after `dt` seconds at
// `rate`: summed in double and stored as a single; at its end a looping one
// keeps the fractional part and any other stops at 1.
float advance_corpse_anim_cod4(float fraction, float rate, float dt, bool looping);

// One pass; gives the entity numbers of the corpses it released (their body
// records freed and their motions reset), in release order.
std::vector<std::uint32_t> corpse_pass_cod4(CorpsePassCod4& pass);

// The level frame's corpse step: the pass over the level's body queue with
// the level's collision world and animation names, nothing without a
// collision world; then the released corpses' entities are freed.
void run_level_corpses_cod4(script::Level& level);

}  // namespace brov::game::cod4
