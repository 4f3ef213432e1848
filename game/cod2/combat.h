#pragma once
// What CoD2 hit detection and damage read at a level load besides the
// weapons: the per-location damage multipliers of "info/mp_lochit_dmgtable"
// and the player animations that pose players for hit tests; and the
// per-slot hit-pose records the level keeps. Nothing here stops a level
// load: a missing or malformed table means full damage everywhere (without
// a message, unlike CoD1), and the anim faults are warnings. Main thread
// only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/asset_source.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_hit_pose.h"
#include "game/combat/combat_tables.h"

namespace brov::game::cod2 {

struct Cod2HitRig;

using LocDamageTable = combat::LocationDamageTable;

// Every location 1.0, the gun too.
LocDamageTable full_loc_damage_table();

// Walks a text's backslash-separated pieces: empty pieces before the first
// non-empty one are skipped, every later piece counts, empty ones too.
class BackslashFields {
public:
    explicit BackslashFields(std::string_view text) : rest_(text) {}
    // The next piece, or none at the end.
    std::optional<std::string_view> split_backslash_fields();

private:
    std::string_view rest_;
    bool started_ = false;
    bool done_ = false;
};

// The table of a text that starts with "LOCDMGTABLE" exactly, or none for
// a shorter text or another header. Keys and values are trimmed; keys match
// the location names ignoring ASCII case, the later pair winning; a value
// that is not wholly a number gives 1.0; a lone last key is ignored.
std::optional<LocDamageTable> parse_loc_damage_table(std::string_view text);

// One half of the body's animation pose.
struct Cod2AnimHalf {
    std::vector<anim::AnimFrame> slots;
    float scale = 1.0f;
    float rate_scale = 1.0f;
};

// What a slot's cached hit boxes cover: the bones a shot asked for, every
// bone, or nothing (no boxes cached).
enum class HitBoxCacheCod2 : std::uint8_t { SomeBones = 0, AllBones = 1, Empty = 2 };

// The per-slot record that poses a player for hit tests. The cached rig and
// boxes are held whenever `cached_mode` is not `Empty`.
struct Cod2HitPoseState {
    Cod2AnimHalf legs;
    Cod2AnimHalf torso;
    std::array<float, 8> stored_input{};
    std::shared_ptr<const Cod2HitRig> cached_rig;
    std::shared_ptr<const void> cached_boxes;
    std::uint32_t frame_stamp = 0;
    HitBoxCacheCod2 cached_mode = HitBoxCacheCod2::Empty;
    bool posable = false;
};

inline constexpr std::size_t COD2_POSE_SLOTS = 64;

// The level's hit-pose data: the damage table, the anim script installed
// for the hit poses, and the anim types, each none when it did not load.
struct Cod2HitPoseSet {
    LocDamageTable damage = full_loc_damage_table();
    std::optional<anim::PlayerAnimHandle> hit_anims;
    std::shared_ptr<const anim::PlayerAnimTypes> anim_types;
};

// The damage table and the hit-pose anim script of `files`; without one the
// full table and no script. A table read or header fault is silent; an anim
// script fault warns "cod2: no player anims for the hit poses: {}".
struct LochitAndHitAnims {
    LocDamageTable damage = full_loc_damage_table();
    std::optional<anim::PlayerAnimHandle> hit_anims;
};
LochitAndHitAnims load_lochit_and_hit_anims_cod2(const fs::AssetSource* files);

// The level's hit-pose set, read with `assets` installed as the thread's
// asset source for the call (the previous one is back on every path). An
// anim types fault warns "cod2: no player anim script: {}".
Cod2HitPoseSet cod2_load_hit_pose_anims(std::shared_ptr<const fs::AssetSource> assets,
                                        const fs::AssetSource* files);

// Appends `n` copies of `state` (the copies share its handles).
void fill_client_poses(std::vector<Cod2HitPoseState>& poses, std::size_t n, Cod2HitPoseState state);

// Puts the default record in `client`'s place, releasing what the old one
// cached. A client beyond the list is an internal error.
void reset_client_pose_cod2(std::vector<Cod2HitPoseState>& poses, std::size_t client);

}  // namespace brov::game::cod2
