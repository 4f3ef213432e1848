#pragma once
// The bots' objective inputs of a CoD1/UO frame, read from the running
// level's script state and entities: search and destroy's bomb zones and
// plant, retrieval's objectives with where they started, Behind Enemy
// Lines' objective slots, the United Offensive objectives (with the bases'
// health memory), the weapon pickups by kind and the health pickups.
// Nothing is written into the scripts; a missing value, a wrong type or a
// stale entity leaves its part out. Gametypes are the name the level was
// started with, compared byte for byte. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bots/gametype_objectives.h"
#include "bots/objective_views.h"
#include "game/weapon/weapon_def.h"
#include "bots/cod1/objective_memory.h"
#include "math/vec3.h"

namespace brov::world {
class CollisionWorld;
}  // namespace brov::world

namespace brov::bots::cod1 {

class BotWorld;

inline constexpr std::uint32_t NO_TEAM_U32 = 255;
inline constexpr std::int32_t NO_TEAM_I32 = -1;
inline constexpr std::uint8_t NO_TEAM_BYTE = 255;

// 1 for "axis", 2 for "allies", else none (`NO_TEAM_BYTE`).
std::uint8_t objective_team_code(std::string_view team);

struct ObjectiveSlotSnapshot {
    std::uint64_t slot = 0;
    std::uint32_t team = 0;
    math::Vec3 position{};
    bool operator==(const ObjectiveSlotSnapshot&) const = default;
};

// One retrieval objective, as the deal phase turns it into each bot's entry.
struct RetrievalObjectiveInput {
    std::uint64_t carrier_tag = 0;
    std::uint64_t carrier_slot = 0;
    bool has_box = false;
    math::Vec3 box_centre{};
    // The carrier names a slot in use past connecting; `carrier_point` is
    // its position.
    bool carrier_valid = false;
    math::Vec3 carrier_point{};
    bool slot_active = false;
    math::Vec3 slot_origin{};
    bool home_known = false;
    math::Vec3 home_point{};
    float return_seconds_left = 0.0f;
    math::Vec3 walk_point{};
    float reach = 0.0f;
    std::uint16_t post_slots = 0;
    std::uint8_t held = 0;
    bool probe_ok = false;
    std::uint32_t team = 0;
    bool operator==(const RetrievalObjectiveInput&) const = default;
};

struct RetrievalInputs {
    std::uint8_t attackers = NO_TEAM_BYTE;
    std::uint8_t defenders = NO_TEAM_BYTE;
    std::vector<RetrievalObjectiveInput> objectives;
};

struct WeaponPickupItem {
    math::Vec3 position{};
    std::uint8_t weapon = 0;
    bool excluded = false;
};

struct Cod1ObjectiveInputs {
    std::uint32_t sd_attackers = NO_TEAM_U32;
    std::int32_t sd_defenders = NO_TEAM_I32;
    // Tag 0 when the search-and-destroy state was read; the deal phase fills
    // the per-bot fields.
    bots::SdObjectiveView sd;
    std::vector<math::Vec3> launcher_pickups;
    std::vector<math::Vec3> gun_pickups;
    std::optional<std::vector<ObjectiveSlotSnapshot>> bel_slots;
    std::optional<RetrievalInputs> retrieval_inputs;
    bots::GametypeObjectives gametype_objectives;
};

// What the readers take of the game, so that a level can be read without
// a server.
struct ObjectiveScene {
    // Null between levels.
    game::script::Level* level = nullptr;
    // The gametype the level was started with; none without one.
    std::optional<std::string_view> gametype;
    std::int32_t now = 0;
    std::uint32_t client_count = 0;
    const world::CollisionWorld* world = nullptr;
    const nav::NavGraph* graph = nullptr;
    std::uint64_t nav_generation = 0;
    std::span<const std::optional<game::weapon::WeaponDef>> weapons;
    // The position of a slot in use past connecting; none otherwise.
    std::function<std::optional<math::Vec3>(std::uint64_t)> client_position;
};

// Every reader over the scene's level; empty inputs without a level or a
// level state.
Cod1ObjectiveInputs read_objective_inputs(const ObjectiveScene& scene, ObjectiveMemoryCod1& memory);
// The same over a script context, the scripts' level object and a level
// state (the scene's level is not read).
Cod1ObjectiveInputs read_objective_inputs_in(gsc::vm::ScriptCtx& ctx, gsc::StructId level,
                                             game::level::LevelState& state, const ObjectiveScene& scene,
                                             ObjectiveMemoryCod1& memory);
std::vector<math::Vec3> health_pickup_points(game::script::Level& level);

// The world's scene this frame: its level, the gametype the level was
// started with, the level's time (the server's between levels), the client
// count, collision world, graph and weapons, and where each held player
// stands. It points into the game's records and is good until the next
// change of level.
ObjectiveScene objective_scene_of(BotWorld& world);
// `read_objective_inputs` over the world's scene and objective memory.
Cod1ObjectiveInputs build_objective_inputs(BotWorld& world);
// The health pickups of the world's level; empty without one.
std::vector<math::Vec3> health_pickup_points_of(BotWorld& world);

}  // namespace brov::bots::cod1
