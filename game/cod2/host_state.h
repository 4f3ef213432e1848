#pragma once
// The CoD2 part of a level state: the mantle blocks, the shared random ring
// and the combat seed, the registered weapons, one entry per client slot,
// the values the player callbacks get, the hit poses, the corpses and the
// frees and item drops the frame carries out. The host variant holds it as
// an incomplete type (game/level/level_records.h); the shared game code
// reaches it only through the functions declared there, defined in
// game/cod2/host_state.cpp. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/corpse.h"
#include "game/entity/table.h"
#include "game/level/level_records.h"
#include "game/level/shared_random.h"
#include "game/mantle_block.h"
#include "game/weapon/weapon_file_cache.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"

namespace brov::game::builtins {
class Cod2BuiltinServices;
}

namespace brov::game::cod2 {

struct Cod2HitPoseSet;
struct Cod2HitPoseState;

// A death animation a CoD2 player may fall with, and how long it plays (ms).
struct Cod2DeathAnim {
    std::int32_t anim = 0;
    std::int32_t duration = 0;
};

// The CoD2 game's entry of one client slot beside its game state, which
// the builtins and the frame both read and write.
struct Cod2ClientEntry {
    // Valid only while pm_type is 3 or less.
    struct HitTest {
        bool valid = false;
        std::array<float, 3> origin{};
        std::array<float, 3> mins{};
        std::array<float, 3> maxs{};
        std::array<float, 3> eye{};
        std::array<float, 3> origin_again{};
    } hit_test;
    struct Identify {
        bool present = false;
        std::uint8_t client = 0;
        std::int32_t health = 0;
    } identify;
    // `current_origin` holds the player's origin of this frame.
    bool origin_valid = false;
    math::Vec3 current_origin{};
    // Level time of the last voice packet (ms); none before the first.
    std::optional<std::int32_t> last_voice_time;
    // The copy of the player's view angles: pitch, yaw, roll.
    math::Vec3 view_angles{};
    std::int32_t command_time_mark = 0;
    std::array<Cod2DeathAnim, 8> death_anims{};
    std::uint32_t death_anim_count = 0;
    // The legsAnim of the death animation last picked; 0 without variants.
    std::int32_t chosen_death_anim = 0;
    std::uint32_t spawn_counter = 0;
    // Bit 0 god mode, bit 1 demigod, bit 2 notarget, bit 17 stable missile.
    std::uint32_t flags = 0;
    bool noclip = false;
    bool ufo = false;
    // The current offhand weapon index; 0 none.
    std::uint32_t offhand = 0;
};

// A free the scripts asked for at a later time.
struct DeferredEntityFree {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    std::int32_t time = 0;
};

// An item dropped by a player, to be put at the player's tag.
struct ItemDropRequest {
    std::string tag;
    entity::EntityHandle item{};
    std::uint64_t client = 0;
};

inline constexpr std::uint32_t COD2_COMBAT_SEED = 0x89abcdefu;

// The CoD2 part of a level state, which the CoD2 game code fills. The
// special members are defined where the hit-pose records are whole
// (game/cod2/combat.cpp).
struct Cod2HostState {
    Cod2HostState();
    ~Cod2HostState();
    Cod2HostState(const Cod2HostState&) = delete;
    Cod2HostState& operator=(const Cod2HostState&) = delete;

    // The open mantle blocks, in opening order.
    MantleBlockList mantle_blocks;
    // The shared random source (seed 1 until a level seed is given) and
    // that seed.
    std::shared_ptr<level::SharedRandomCod2> random = std::make_shared<level::SharedRandomCod2>();
    std::optional<std::uint32_t> random_seed;
    // The second generator's state, which the missiles step.
    std::uint32_t combat_seed = COD2_COMBAT_SEED;
    // Values the scatter draws take before the generator's.
    std::deque<double> preset_values;
    // The registered weapon names in registration order (index 1 is the
    // first).
    std::vector<std::string> weapon_names;
    // The weapon files read this level.
    weapon::WeaponDefCache weapon_defs;
    // Beside `weapon_names`: whether each names an offhand weapon.
    std::vector<bool> offhand_flags;
    // One per client slot.
    std::vector<Cod2ClientEntry> client_entries = std::vector<Cod2ClientEntry>(64);
    // Per client slot, the death animations the game rules asked for, front
    // first.
    std::vector<std::deque<std::int32_t>> death_anim_requests = std::vector<std::deque<std::int32_t>>(64);
    level::PlayerCallbackValues callback_values;
    // The players' share of a blast.
    float radius_damage_scale = 1.0f;
    // Dropped items waiting for their player's tag, in arrival order.
    std::vector<ItemDropRequest> item_drops;
    // The level's damage table and hit-pose anims (never null), and one pose
    // state per client slot.
    std::unique_ptr<Cod2HitPoseSet> hit_pose_set;
    std::vector<Cod2HitPoseState> hit_poses;
    // The corpses the frame's corpse pass moves, beside the body queue.
    Cod2LevelCorpses corpses;
    std::vector<DeferredEntityFree> deferred_frees;
    // The level's file set, which weapon registration reads; none before
    // the level load hands it over.
    std::shared_ptr<fs::FileSet> files;
    // What the CoD2 game rules and traces do for the builtins; null for the
    // defaults.
    builtins::Cod2BuiltinServices* builtin_services = nullptr;
    // The boxes of the latest think's move, kept so that each usercmd fills
    // the same list.
    std::vector<world::EntityBox> move_boxes;
};
}  // namespace brov::game::cod2
