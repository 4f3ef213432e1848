#pragma once
// The game's draws built directly on the host's `GameRandom`: draws that a
// host may force (a queue of values, an inverted flag, an installed
// override), the CoD1 tracer decision, the CoD1 view kick of a shot and the
// artillery barrage schedule.
//
// The host is seen through small views declared here, so the game records
// can supply them without these draws knowing their layout. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/text.h"
#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game {

// What the forced draws read of the host.
class ForcedDrawHost {
public:
    virtual ~ForcedDrawHost() = default;
    virtual math::GameRandom& random() = 0;
    // Removes and returns the front of the forced i32 queue; none when empty.
    virtual std::optional<std::int32_t> take_forced_value() = 0;
    virtual bool inverted_draws() const = 0;
    // The installed override's answer for a draw; none when no override is
    // installed. `extra` is the variant's additional word.
    virtual std::optional<float> draw_override(std::int32_t client_num, std::int32_t position,
                                               std::optional<std::uint32_t> extra) = 0;
};

// The client a draw is made for.
struct DrawContext {
    std::int32_t client_num = 0;
};

// [-1, 1): 2u - 1 with u = v * 2^-31, negated under the inverted flag; v is
// the forced front value or a fresh draw.
double crandom_forced(ForcedDrawHost& host);
// The override's answer, or the f32 of u * 0.5 + 0.5 (u as above).
float flrand_forced(ForcedDrawHost& host, const DrawContext& context, std::int32_t position);
float flrand_forced(ForcedDrawHost& host, const DrawContext& context, std::int32_t position,
                    std::uint32_t extra);

// One kick range of a weapon.
struct KickRange {
    float min = 0.0f;
    float max = 0.0f;
};

// What the draws read of one weapon table entry.
struct DrawWeaponEntry {
    bool in_use = false;
    std::string class_name;
    // Two (min, max) pairs, one per kick angle, for aiming and for the hip.
    std::array<KickRange, 2> aimed_kick{};
    std::array<KickRange, 2> hip_kick{};
};

// An entity's ring of four event slots.
struct EntityEventSlots {
    std::array<std::int32_t, 4>* events = nullptr;
    std::int32_t event_sequence = 0;
};

inline constexpr std::int32_t TRACER_EVENT = 171;
inline constexpr std::int32_t TRACER_EVENT_BIT = 0x80;

// What the tracer decision reads of the CoD1 host.
class TracerHost {
public:
    virtual ~TracerHost() = default;
    virtual math::GameRandom& random() = 0;
    // Removes and returns the front of the forced tracer-decision queue.
    virtual std::optional<std::uint8_t> take_forced_tracer() = 0;
    // The current weapon name of a connected client; none otherwise.
    virtual std::optional<std::string> client_weapon_name(std::int32_t client_num) const = 0;
    // The game's weapon names separated by single spaces.
    virtual std::string_view weapon_name_list() const = 0;
    virtual std::span<const DrawWeaponEntry> weapon_table() const = 0;
    virtual const CvarStore& cvars() const = 0;
    // The event slots of the client's entity; none without one.
    virtual std::optional<EntityEventSlots> client_entity_events(std::int32_t client_num) = 0;
    virtual void emit_temp_entity(std::int32_t event, std::int32_t parameter, const math::Vec3& end,
                                  const math::Vec3& start) = 0;
};

// The 1-based position of `name` in a space-separated list; 0 when absent.
std::int32_t weapon_number_in_list(std::string_view list, std::string_view name);

// Decides and emits the tracers of the bullets one client fired this frame:
// one float draw per end point, forced decisions first, else chance > draw.
// Without end points the latest event slot of the client's entity gets the
// tracer bit.
void tracer_chance(TracerHost& host, std::int32_t client_num, const math::Vec3& start,
                   std::span<const math::Vec3> ends);

// What the CoD1 view kick reads and changes of a client's think.
struct Cod1ThinkState {
    bool kick_enabled = false;
    std::int32_t weapon = 0;
    float aim_fraction = 0.0f;
    std::array<float, 2> kick_angles{};
};

// The view kick of one shot: two discarded draws, then one draw per angle
// scaled into the aimed or hip range and added to the kick angles.
void cod1_think_random_step(Cod1ThinkState& state, std::span<const DrawWeaponEntry> weapon_table,
                            math::GameRandom& source);

// A barrage in progress; times are level times in ms.
struct ArtilleryBarrage {
    math::Vec3 target{};
    float radius = 0.0f;
    std::int32_t count = 0;
    std::int32_t min_delay = 0;
    std::int32_t max_delay = 0;
    std::int32_t next_step_time = 0;
    std::int32_t next_marker_time = 0;
    std::int32_t next_shell_time = 0;
    std::int32_t markers_emitted = 0;
    std::int32_t shells_fired = 0;
    bool finished = false;
};

// What a step asks the caller to spawn.
struct BarrageSpawns {
    std::optional<math::Vec3> marker;
    std::optional<math::Vec3> shell;
};

inline constexpr std::uint32_t BARRAGE_SEED_MUL = 214013u;
inline constexpr std::uint32_t BARRAGE_SEED_ADD = 2531011u;

// One frame of a barrage: at most one marker and one shell, paced in 50 ms
// steps; `rand_seed` is the level's linear congruential seed.
BarrageSpawns artillery_barrage_step(ArtilleryBarrage& barrage, std::int32_t level_time, std::uint32_t& rand_seed,
                                     math::GameRandom& source);

}  // namespace brov::game
