#pragma once
// The pusher of CoD1/UO movers: one move of one mover carries the players
// and the pushable items standing on it or caught in its swept box along,
// frees players it would leave inside something by trying spots round
// where they would land, and either goes through (naming the players to
// crush) or is blocked by a player, when everything it moved is put back.
//
// Candidates are out of the area index while the move runs, so they do not
// obstruct one another; players still waiting for their turn are no
// obstacle either, the others are. Whether the move goes through or not,
// every candidate is back in the area index when the call returns: a
// blocked move that left the blocker and the rest unlinked would hide a
// resting item from every touch, pickup and snapshot for good.
//
// The geometry (touch, clearance and walk traces) and the mover record's
// crush flag are reached through `PushServicesCod1`, whose default form
// works on the level's area index and collision world; tests override it.
// Main thread only, inside the game frame.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "game/entity/table.h"
#include "game/cod1/push.h"
#include "math/vec3.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"
#include "world/entity_numbers.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::game::cod1 {

struct LevelCod1;

// One move of one mover, as the mover code makes it.
struct PushMove {
    // Touched by the move's swept box, in the order the mover code found them.
    std::vector<std::uint32_t> entities;
    // What the move's walk traces pass through.
    world::TracePass pass = world::TracePass::nothing();
    game::entity::EntityHandle pusher{};
    PusherMotion motion;
    bool swept_valid = false;
    math::Vec3 swept_mins{};
    math::Vec3 swept_maxs{};
    // What standing entities store as their ground entity.
    std::uint32_t pusher_number = 0;
};

// One moved candidate, so a blocked move can put it back.
struct PushRestore {
    enum class Kind : std::uint32_t { Player = 0, Entity = 1 };
    Kind kind = Kind::Player;
    math::Vec3 position{};
    std::uint32_t yaw_delta = 0;
    std::uint64_t slot = 0;
    game::entity::EntityHandle entity{};
};

struct PushResult {
    bool blocked = false;
    // Pushed: the players that could not be moved and are crushed.
    std::vector<std::uint64_t> crushed;
    // Blocked: the player that stops the mover.
    std::uint64_t blocker = 0;
};

// A player in the world, by slot number.
using LivePlayers = std::span<const std::pair<std::uint64_t, PlayerCod1*>>;

// A player seated in a UO vehicle, with the vehicle's entity number.
struct SeatedPlayer {
    std::uint64_t slot = 0;
    std::uint32_t vehicle = 0;
};

// What the push reads of a pushable entity.
struct PushEntityInfo {
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t mask = 0;
    std::uint32_t ground_entity = 0;
};

// A box the player traces treat as solid: another player already placed.
struct PushObstacle {
    std::uint32_t client = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = 0;
};

inline constexpr std::uint32_t PUSH_PLAYER_MASK = 0x2810011u;
inline constexpr std::uint32_t PUSH_DEFAULT_MASK = 0x11u;

// The services of the push over a level and its collision world (null: no
// world geometry; only entities obstruct). The served level's answers are
// `LevelPushServicesCod1`'s.
class PushServicesCod1 {
public:
    PushServicesCod1(LevelCod1& level, const world::CollisionWorld* world, std::uint8_t mode = 0)
        : level_(level), world_(world), mode_(mode) {}
    virtual ~PushServicesCod1() = default;

    LevelCod1& level() { return level_; }
    // The arithmetic mode of pushed points (0 double finish, 1 and 2 single).
    std::uint8_t mode() const { return mode_; }

    // The push data of a live, pushable entity: its push box (±1 for a
    // weapon item, else (−1, −1, 0)..(1, 1, 2)), its "origin" (zero when no
    // vector), its mask (17 when 0) and ground entity; none otherwise.
    virtual std::optional<PushEntityInfo> entity_push_info(game::entity::EntityHandle entity) = 0;
    // Whether the box at `origin` touches the pusher: never from inside
    // world solid; else the pusher must be among the entities the area index
    // holds round the box.
    virtual bool entity_touches_pusher(const PushMove& move, const math::Vec3& origin, const math::Vec3& mins,
                                       const math::Vec3& maxs, std::uint32_t mask, std::span<const SeatedPlayer> seated) = 0;
    // True when the box at `point` is obstructed by the world or by a linked
    // entity of the mask other than the pusher.
    virtual bool box_clear_of_world_and_entities(const PushMove& move, const math::Vec3& point,
                                                 const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) = 0;
    // A box trace from the point to itself through the world and the
    // obstacles, skipping `self`: start-solid or all-solid.
    virtual bool box_solid_among(const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs,
                                 std::uint32_t mask, std::span<const PushObstacle> obstacles, std::uint32_t self) = 0;
    // The world-only form of the same.
    virtual bool box_solid_in_world(const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs,
                                    std::uint32_t mask) = 0;
    // The walk from `from` to `to` is not start-solid and reaches its end.
    virtual bool walk_clear(const PushMove& move, const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins,
                            const math::Vec3& maxs, std::uint32_t mask) = 0;
    // The pusher's mover record says to crush a player it cannot move
    // instead of being blocked by it (`game::mover::mover_crushes`); a pusher
    // without a record never crushes.
    virtual bool mover_crushes(game::entity::EntityHandle pusher) = 0;

    // The entity's "origin" field write (which relinks it) and the base of
    // its position trajectory when it has one.
    virtual void move_entity(game::entity::EntityHandle entity, const math::Vec3& position) = 0;
    virtual void set_ground_entity(game::entity::EntityHandle entity, std::uint32_t ground) = 0;
    virtual void relink_entity(game::entity::EntityHandle entity) = 0;
    virtual void unlink(std::uint32_t number) = 0;

protected:
    const world::CollisionWorld* collision_world() const { return world_; }

private:
    LevelCod1& level_;
    const world::CollisionWorld* world_;
    std::uint8_t mode_;
};

// The served CoD1/UO level's push: the level's entities, area index, mover
// records and script fields, and its collision world. Test doubles override
// the steps they change.
class LevelPushServicesCod1 : public PushServicesCod1 {
public:
    using PushServicesCod1::PushServicesCod1;

    std::optional<PushEntityInfo> entity_push_info(game::entity::EntityHandle entity) override;
    bool entity_touches_pusher(const PushMove& move, const math::Vec3& origin, const math::Vec3& mins,
                               const math::Vec3& maxs, std::uint32_t mask, std::span<const SeatedPlayer> seated) override;
    bool box_clear_of_world_and_entities(const PushMove& move, const math::Vec3& point, const math::Vec3& mins,
                                         const math::Vec3& maxs, std::uint32_t mask) override;
    bool box_solid_among(const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask,
                         std::span<const PushObstacle> obstacles, std::uint32_t self) override;
    bool box_solid_in_world(const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs,
                            std::uint32_t mask) override;
    bool walk_clear(const PushMove& move, const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins,
                    const math::Vec3& maxs, std::uint32_t mask) override;
    bool mover_crushes(game::entity::EntityHandle pusher) override;
    void move_entity(game::entity::EntityHandle entity, const math::Vec3& position) override;
    void set_ground_entity(game::entity::EntityHandle entity, std::uint32_t ground) override;
    void relink_entity(game::entity::EntityHandle entity) override;
    void unlink(std::uint32_t number) override;
};

// The player's push box: (−15, −15, 0) or (−8, −8, −8) with the small box,
// to the stance's maxs.
std::pair<math::Vec3, math::Vec3> pushed_player_box(const PlayerCod1& player);

// Links the player under its slot: its box grown by 1, its contents, and a
// 128-unit placement square round it; the origin truncated first unless the
// player is linked to an entity or was placed.
void relink_pushed_player(LevelCod1& level, const PlayerCod1& player, std::uint64_t slot);

// Carries `move` out against the players and entities it touches, appending
// a record to `restores` for every candidate it moved (the caller empties
// the list). Blocked: every moved candidate is back where it was.
PushResult push_entity_move(PushServicesCod1& services, const PushMove& move, LivePlayers players,
                            std::vector<PushRestore>& restores);

}  // namespace brov::game::cod1
