#pragma once
// The small per-level records a level state holds beside its entity table:
// the per-game host variant, the UO vehicles' state, the body queue, the
// objective slots, the queued client life-cycle events and the forced
// outcomes that tests and replays put ahead of the random sources. Each
// starts in the empty form `new_level_state` gives it; the subsystems that
// own them fill them. The records only one game reads are declared here and
// defined in that game's folder, so this header, which most of the game code
// reads, does not rebuild with them.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/internal_error.h"
#include "game/bodies/body_queue.h"
#include "game/corpse.h"
#include "game/entity/table.h"
#include "game/mantle_block.h"
#include "game/vehicle/records.h"
#include "game/weapon/weapon_file_cache.h"
#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game::builtins {
class Cod2BuiltinServices;
}
namespace brov::game::cod2 {
struct Cod2HitPoseSet;
struct Cod2HitPoseState;
}  // namespace brov::game::cod2
namespace brov::game::cod4 {
struct HostState;
}

namespace brov::game::level {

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
    std::uint8_t noclip = 0;
    std::uint8_t ufo = 0;
    // The current offhand weapon index; 0 none.
    std::uint32_t offhand = 0;
};

// The CoD2 game's shared random record: a lagged ring lent to one user at a
// time, counting its draws. A draw while it is lent is the internal error
// "already borrowed".
class SharedRandomCod2 {
public:
    explicit SharedRandomCod2(math::LaggedState ring = math::seed_crt_random(1)) : ring_(ring) {}

    // The lent record, returned when the guard ends.
    class Borrow {
    public:
        explicit Borrow(SharedRandomCod2& owner);
        ~Borrow() { owner_.borrowed_ = false; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        math::LaggedState& ring() { return owner_.ring_; }
        std::uint64_t& uses() { return owner_.uses_; }

    private:
        SharedRandomCod2& owner_;
    };

    Borrow borrow() { return Borrow(*this); }
    // One 31-bit step of the ring, counted, for the game code that draws
    // without its own guard.
    std::uint32_t draw();
    std::uint64_t uses() const { return uses_; }
    bool borrowed() const { return borrowed_; }
    // A level seed starts the ring again; the handles stay the same.
    void reseed(math::LaggedState ring) {
        Borrow lent(*this);
        ring_ = ring;
    }

private:
    math::LaggedState ring_;
    std::uint64_t uses_ = 0;
    bool borrowed_ = false;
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

// What the damage and kill paths hand the player callbacks beyond their
// arguments: set just before CodeCallback_PlayerDamage or
// CodeCallback_PlayerKilled starts and 0 again once it has.
struct Cod2CallbackValues {
    // The shot's lag in milliseconds; 0 for the kill command.
    std::int32_t lag_ms = 0;
    // The chosen death animation's duration (ms).
    std::int32_t death_anim_duration = 0;
};

// The CoD2 and CoD4 parts of a level state; the games' own code fills them.
// The special members are defined where the hit-pose records are whole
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
    std::shared_ptr<SharedRandomCod2> random = std::make_shared<SharedRandomCod2>();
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
    Cod2CallbackValues callback_values;
    // The players' share of a blast.
    float radius_damage_scale = 1.0f;
    // Dropped items waiting for their player's tag, in arrival order.
    std::vector<ItemDropRequest> item_drops;
    // The level's damage table and hit-pose anims (never null), and one pose
    // state per client slot.
    std::unique_ptr<cod2::Cod2HitPoseSet> hit_pose_set;
    std::vector<cod2::Cod2HitPoseState> hit_poses;
    // The corpses the frame's corpse pass moves, beside the body queue.
    Cod2LevelCorpses corpses;
    std::vector<DeferredEntityFree> deferred_frees;
    // The level's file set, which weapon registration reads; none before
    // the level load hands it over.
    std::shared_ptr<fs::FileSet> files;
    // What the CoD2 game rules and traces do for the builtins; null for the
    // defaults.
    builtins::Cod2BuiltinServices* builtin_services = nullptr;
};
// A fresh CoD2 host state: its source from seed 1 and no seed given.
std::unique_ptr<Cod2HostState> new_cod2_host_state();
using Cod4HostState = cod4::HostState;

// Ends a CoD4 host state in game/cod4/host_state.cpp, where its type is
// whole, so the holders of a level state need not see it. It takes over
// from the default deleter, so a state from `cod4::new_cod4_host_state`
// goes straight into a host variant.
struct Cod4HostStateDelete {
    Cod4HostStateDelete() = default;
    Cod4HostStateDelete(std::default_delete<Cod4HostState>) {}
    void operator()(Cod4HostState* state) const;
};
using Cod4HostStatePtr = std::unique_ptr<Cod4HostState, Cod4HostStateDelete>;
// A fresh CoD4 host state, as `cod4::new_cod4_host_state` makes it.
Cod4HostStatePtr new_cod4_variant_state();

// None for the CoD1 family (host variant 0), CoD2 (1), CoD4 (2).
using HostVariant = std::variant<std::monostate, std::unique_ptr<Cod2HostState>, Cod4HostStatePtr>;

// The host variant number: 0 the CoD1 family, 1 CoD2, 2 CoD4.
inline std::uint32_t host_variant_number(const HostVariant& v) { return static_cast<std::uint32_t>(v.index()); }

// The UO vehicles' per-level state.
using VehicleWorld = vehicle::VehicleWorld;

using BodyQueue = bodies::BodyQueue;

// One objective slot; state 0 is inactive.
struct Objective {
    std::uint32_t state = 0;
    math::Vec3 position{};
    std::uint32_t icon = 0;
    std::uint32_t entity = world::ENTITY_NUM_NONE;
    std::uint32_t team = 0;
};
inline constexpr std::size_t OBJECTIVE_COUNT = 16;

enum class ClientEventKind : std::uint8_t { Connect = 0, Begin = 1, Disconnect = 2 };
struct ClientEvent {
    ClientEventKind kind = ClientEventKind::Connect;
    std::uint32_t client = 0;
    // Connect: the player's name exactly as the client sent it.
    std::string name;
};

inline SharedRandomCod2::Borrow::Borrow(SharedRandomCod2& owner) : owner_(owner) {
    if (owner_.borrowed_) internal_error("already borrowed");
    owner_.borrowed_ = true;
}

inline std::uint32_t SharedRandomCod2::draw() {
    Borrow lent(*this);
    ++lent.uses();
    return math::random_next_lagged(lent.ring());
}

// Outcomes a consumer pops before it draws from a random source.
struct ForcedOutcomes {
    std::deque<bool> tracers;
    std::deque<std::int32_t> integers;
    std::deque<std::array<std::uint8_t, 12>> values;
    // Points an artillery shell falls at in place of its random one.
    std::deque<math::Vec3> shell_positions;
};

}  // namespace brov::game::level
