#pragma once
// The seam between the navigation graph build and a game's player movement:
// the build walks a generic player body by generic commands and never sees a
// game's movement state, so each game moves the body through its own
// `MoveProbe` (in game/codN/) and the navigation code stays free of game
// state.
//
// A probe may keep its own movement state between two steps of one body in
// the walker's cache slot; the walker only carries the slot from one step to
// the next and never looks inside.

#include <any>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "math/vec3.h"
#include "world/entity_numbers.h"
#include "world/stance.h"

namespace brov::world {
class CollisionWorld;
}

namespace brov::nav {

// The generic player body of a navigation walk test.
struct ProbeBody {
    std::optional<math::Vec3> ground_normal;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    float yaw = 0;    // radians
    float pitch = 0;  // radians
    std::int32_t ground_entity = world::ENTITY_NUM_WORLD;
    bool has_ground = false;
    float move_timer = 0;  // ms
    bool timer_flag = false;
    float speed = 190;
    float gravity = 800;
    math::Vec3 ladder{};
    bool on_ladder = false;
    float time_since_jump = std::numeric_limits<float>::infinity();  // ms
    float jump_origin_height = 0;
    bool jump_held = false;
    bool crouched = false;
    world::Stance stance = world::Stance::Stand;
    // The variant of the game's player move the body was made for (the
    // thread's game-version byte when the walk began).
    std::uint8_t move_flavour = 0;
};

// The generic user command of a navigation walk test.
struct ProbeCmd {
    std::int32_t time = 0;
    std::array<std::int32_t, 3> angles{};  // 16-bit angle units
    std::uint8_t buttons = 0;
    std::uint8_t buttons2 = 0;
    std::int8_t forward = 0;
    std::int8_t right = 0;
    std::int8_t up = 0;
};

// The numbers the navigation graph builder uses for its player; a game's
// move takes them as its settings. The probe switch is off unless set.
struct MoveParams {
    float half_width = 15;
    float height = 70;
    float step_height = 18;
    float speed = 190;
    float gravity = 800;
    std::optional<bool> drop_probe;
};

// The walker's cache slot: any shared value, or nothing.
using ProbeStateCache = std::shared_ptr<std::any>;

// A weapon a probe made for a walk's speed scale (`MoveProbe::speed_weapon`),
// opaque to the walker; empty when the body carries none.
using ProbeWeapon = std::shared_ptr<const std::any>;

// What a walk hands the probe besides the body: the world the walk runs in
// and the weapon the body carries.
struct ProbeInputs {
    const world::CollisionWorld* world = nullptr;
    const ProbeWeapon* weapon = nullptr;
};

// A player box: the body's extents about its origin.
struct ProbeBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// The standing, crouching or prone box of a body by its stance alone:
// (-15, -15, 0) to (15, 15, 70, 50 or 30).
inline ProbeBox stance_box(const ProbeBody& body) {
    const float height = body.stance == world::Stance::Prone    ? 30.0f
                         : body.stance == world::Stance::Crouch ? 50.0f
                                                                : 70.0f;
    return {{-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, height}};
}

// A game's player movement as the walk tests call it. Called from the
// navigation job's thread, so an implementation holds what it reads by
// `std::shared_ptr` and changes nothing but its arguments.
class MoveProbe {
public:
    virtual ~MoveProbe() = default;
    // Moves `body` one command. `delta_angles` (angle units) are the body's
    // view offsets, read and written back; `previous_time` is when the
    // body's last command ended; `cache` is the body's slot, which the probe
    // may read, replace or empty (a value it did not put there is ignored).
    virtual void probe_move(ProbeBody& body, std::array<std::int32_t, 3>& delta_angles,
                            ProbeStateCache& cache, std::int32_t previous_time,
                            const ProbeCmd& cmd) const = 0;
    // The same with the walk's world and weapon; a probe that holds its own
    // world (a game's movement hook) ignores them.
    virtual void probe_move_in(const ProbeInputs& inputs, ProbeBody& body, std::array<std::int32_t, 3>& delta_angles,
                               ProbeStateCache& cache, std::int32_t previous_time, const ProbeCmd& cmd) const = 0;
    // A weapon whose "moveSpeedScale" is `move_speed_scale` (decimal text),
    // or empty when the probe's move has no use for one.
    virtual ProbeWeapon speed_weapon(const std::string& move_speed_scale) const = 0;
    // The body's player box as the game's move sees it; `cache` is the
    // body's slot.
    virtual ProbeBox player_box(const ProbeBody& body, const ProbeStateCache& cache) const = 0;
    // The text the navigation cache folds into its key, so that graphs built
    // with different movement inputs are kept apart.
    virtual std::string key() const = 0;
};

}  // namespace brov::nav
