/*
 * Moves every body in the queue forward by one level frame. For each one the pass first advances
 * the animation and derives its root motion, then lets the corpse think move or release it, then
 * restarts the animation if the legs index changed, and last advances the hit pose. A body's
 * record and its motion share a slot, which is the entity number less FIRST_BODY_NUMBER. The level
 * step wraps the pass and frees the entities of released bodies afterwards.
 */
#include "game/cod4/corpses.h"

#include <cmath>
#include <string>

#include "fs/install.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"
#include "game/script/load.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::cod4 {

namespace {

constexpr std::uint32_t CORPSE_ANIM_INDEX_BITS = 0x1FFu;
constexpr std::uint32_t CORPSE_PLAYING = 1;

const brov::cod4::RootMotionCod4* corpse_animation(const CorpsePassCod4& pass, std::int32_t legs_anim) {
    if (!pass.animation) return nullptr;
    // Going through unsigned keeps a negative index from becoming a huge one: the mask leaves 0 to
    // 511, and the size check handles short name lists.
    const std::size_t index = static_cast<std::uint32_t>(legs_anim) & CORPSE_ANIM_INDEX_BITS;
    if (index >= pass.anim_names.size()) return nullptr;
    return pass.animation(fs::ascii_lower(pass.anim_names[index]));
}

}  // namespace

float advance_corpse_anim_cod4(float fraction, float rate, float dt, bool looping) {
    const double sum = static_cast<double>(fraction) + static_cast<double>(rate) * static_cast<double>(dt);
    // The end bound is 1 - 2^-25, from where a cast to single gives 1.0f, so a sum under it is
    // stored below 1. Looping, 0.98 + 1 * 0.05 = 1.03 becomes 0.03.
    if (sum < CORPSE_ANIM_END_COD4) return static_cast<float>(sum);
    if (!looping) return 1.0f;
    return static_cast<float>(sum - std::floor(sum));
}

std::vector<std::uint32_t> corpse_pass_cod4(CorpsePassCod4& pass) {
    const float dt = static_cast<float>(pass.now - pass.previous) * 0.001f;
    std::vector<std::uint32_t> released;
    for (const auto& [number, legs_anim] : collect_corpse_legs_anims(pass.bodies, pass.motions, pass.table)) {
        // Must come before the subtraction, which would wrap for a smaller number.
        if (number < bodies::FIRST_BODY_NUMBER) continue;
        const std::size_t slot = number - bodies::FIRST_BODY_NUMBER;
        if (slot >= pass.bodies.records.size()) continue;
        std::optional<bodies::BodyRecord>& body = pass.bodies.records[slot];
        CorpseMotion& motion = pass.motions[slot];
        if (!body || motion.anim_state == CORPSE_REMOVED) continue;

        math::Vec3 displacement{};
        if (const brov::cod4::RootMotionCod4* anim = corpse_animation(pass, legs_anim);
            anim != nullptr && motion.anim_state == CORPSE_PLAYING) {
            const float old = motion.anim_fraction;
            motion.anim_fraction = advance_corpse_anim_cod4(old, anim->frequency, dt, anim->looping);
            displacement = brov::cod4::apply_root_motion_cod4(*anim, old, motion.anim_fraction);
        }
        if (corpse_think_cod4(pass.clip, {*body, motion}, pass.now, displacement, pass.table)) {
            released.push_back(number);
            continue;
        }
        // The restart comes after the advance, so a new animation starts its next frame from 0.
        // The whole index is compared, including bits above the low nine.
        if (motion.anim_state != CORPSE_PLAYING || motion.anim_index != static_cast<std::uint32_t>(legs_anim)) {
            motion.anim_state = CORPSE_PLAYING;
            motion.anim_index = static_cast<std::uint32_t>(legs_anim);
            motion.anim_fraction = 0.0f;
        }
        if (corpse_hit_data(*body, motion, pass.table) && pass.advance_pose) pass.advance_pose(number, dt);
    }
    // These numbers passed the slot checks above. Record and motion are cleared together, so the
    // slot's next body does not inherit an old animation.
    for (const std::uint32_t number : released) {
        const std::size_t slot = number - bodies::FIRST_BODY_NUMBER;
        pass.bodies.records[slot].reset();
        pass.motions[slot] = CorpseMotion{};
    }
    return released;
}

void run_level_corpses_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    if (!cod4.trace_world) return;
    // The pass only views the names, so this empty list has to outlive it.
    const std::vector<std::string> no_names;
    const std::vector<std::string>& names = cod4.motion.anim_names ? *cod4.motion.anim_names : no_names;
    CorpsePassCod4 pass{state.body_queue,
                        cod4.corpses,
                        cod4.trace_world->world(),
                        wire::cod2_wire_protocol().entity,
                        state.level_clock.time,
                        cod4.previous_level_time,
                        names,
                        {},
                        [&level](std::uint32_t number, float dt) { advance_corpse_pose_cod4(level, number, dt); }};
    const std::vector<std::uint32_t> released = corpse_pass_cod4(pass);
    if (released.empty()) return;
    host::WorldRecordHooks hooks(state);
    for (const std::uint32_t n : released) {
        // A released number with no live entity is skipped.
        if (const std::optional<entity::EntityHandle> h = state.table().entity_handle_at(n)) {
            entity::free_entity(state.table(), hooks, h->number, h->generation);
        }
    }
}

}  // namespace brov::game::cod4
