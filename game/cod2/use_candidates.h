#pragma once
// What a CoD2 player near the use key could use: weapons on the ground,
// turrets and entities scripts made usable, each with a ranking key
// (smaller is better) so that what the player looks at comes first. The
// CoD2 host counts and sorts the list and picks the target and the hint.
// Reads only. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "game/entity/table.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::game::cod2 {

inline constexpr std::uint32_t USE_CANDIDATE_CONTENTS = 0x200000;
inline constexpr float USE_REACH = 128.0f;

// The use data CoD2 scripts give an entity; only an offered record (its
// use state byte is 2) takes part in the search.
struct EntityUseRecord {
    std::uint16_t kind = 0;
    std::uint16_t second = 0;
    std::uint32_t value = 0;
    std::uint8_t extra = 0;
    bool offered = false;
};

// The CoD2 game rules' records the search reads: the use record of an
// entity and a turret's use offset (in its own frame); none when the entity
// has none.
struct UseCandidateSources {
    std::function<std::optional<EntityUseRecord>(entity::EntityHandle)> use_record;
    std::function<std::optional<math::Vec3>(entity::EntityHandle)> turret_use_offset;
};

// The same sources as plain functions over the caller's `context`, for the
// search every player makes every frame; a function left null answers none
// for every entity.
struct UseCandidateLookups {
    const void* context = nullptr;
    std::optional<EntityUseRecord> (*use_record)(const void* context, entity::EntityHandle) = nullptr;
    std::optional<math::Vec3> (*turret_use_offset)(const void* context, entity::EntityHandle) = nullptr;
};

// Where a turret at `origin` turned by `angles` (degrees) is used: its use
// offset turned by its angles from the origin, bit for bit; a zero offset
// is not turned where that changes no bit.
math::Vec3 cod2_turret_use_point(const math::Vec3& origin, const math::Vec3& angles, const math::Vec3& offset);

// What a candidate is. Any other value is the use kind scripts gave the
// entity, carried through as it stands.
enum class UseCandidateKind : std::uint16_t { TouchedTrigger = 1, Item = 2, Turret = 3 };

struct UseCandidate {
    UseCandidateKind kind{};
    // An item: its weapon index and whether it is usable (0 or 1); else the
    // use record's data.
    std::uint16_t second = 0;
    std::uint32_t value = 0;
    bool touching = false;
    std::uint8_t extra = 0;
    entity::EntityHandle entity;
    float key = 0;
    math::Vec3 point{};
};

// The candidates of client `client` with eye point `eye`, box `player_mins`
// to `player_maxs` and unit view direction `view`, in the order the area
// query found them.
std::vector<UseCandidate> use_candidates_cod2(script::Level& level, std::uint32_t client, const math::Vec3& eye,
                                              const math::Vec3& player_mins, const math::Vec3& player_maxs,
                                              const math::Vec3& view, const UseCandidateSources& sources);
// The same written over `out`, whatever it held; `out` keeps its room.
void use_candidates_cod2_into(script::Level& level, std::uint32_t client, const math::Vec3& eye,
                              const math::Vec3& player_mins, const math::Vec3& player_maxs,
                              const math::Vec3& view, const UseCandidateSources& sources,
                              std::vector<UseCandidate>& out);
// The same through plain lookups.
void use_candidates_cod2_into(script::Level& level, std::uint32_t client, const math::Vec3& eye,
                              const math::Vec3& player_mins, const math::Vec3& player_maxs,
                              const math::Vec3& view, const UseCandidateLookups& lookups,
                              std::vector<UseCandidate>& out);

}  // namespace brov::game::cod2
