#pragma once
// The CoD1-family use button and cursor hint of one client. A fresh press
// of use (0x40 set now and clear in the previous command) leaves the UO
// vehicle seat that allows it, lets go of the turret in use, or uses what
// the player looks at: a turret, a use trigger, a vehicle, a door, an item
// or any other entity. The cursor hint is what the client shows for the
// same target while nothing is pressed, with the mount spots of the CoD1
// frame's content boxes and of the mount triggers.
//
// The UO vehicle records and their seat services belong to the vehicle
// code and are reached through `UseKeyVehicles`, whose defaults know no
// vehicle. Whatever a step queues on its throwaway script context is
// dropped. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/configstrings.h"
#include "game/entity/table.h"
#include "game/item_use_target.h"
#include "game/mover/mover_kinds.h"
#include "game/script/load.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::script {

inline constexpr std::uint8_t USE_BUTTON = 0x40;
// A vehicle seat whose exit flags have this bit lets its occupant out by the
// use key.
inline constexpr std::uint8_t VEHICLE_EXIT_BY_USE = 0x20;
// Contents that make a mount spot by themselves.
inline constexpr std::uint32_t MOUNT_CONTENTS = 0x404000;
// The contents the mount trigger query asks for.
inline constexpr std::uint32_t MOUNT_QUERY_CONTENTS = 0x405C0008;
// The locked-door sound slot.
inline constexpr std::uint8_t DOOR_LOCKED_SOUND = 7;

// The cursor hint of a client: `set` 0 leaves the player state's hint
// fields as they are.
struct CursorHint {
    std::uint32_t set = 0;
    std::int32_t hint_string = -1;
    std::int32_t cursor_hint = 0;
    std::int32_t value = 0;
    friend bool operator==(const CursorHint&, const CursorHint&) = default;
};

// The game's static item data: weapon slots W, the health hint H and the
// first weapon hint F.
struct ItemData {
    std::uint32_t weapon_slots = 64;
    std::int32_t health_hint = 7;
    std::int32_t first_weapon_hint = 9;
    std::int32_t protocol = 1;
};
// CoD 1.1 and 1.5: (64, 7, 9); UO: (128, 8, 10).
ItemData item_data_cod1(const level::LevelState& state);

// A content box of the CoD1 frame: bounds and contents mask.
struct ContentBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = 0;
};

// The cursor hint's mount check: made; made with the sight up, which clears
// the hint; or skipped.
enum class MountState : std::uint8_t { Check = 0, SightUp = 1, Skipped = 2 };

// What the cursor hint's mount check takes.
struct MountInput {
    std::span<const ContentBox> boxes;
    // The client's weapon hint text; none when it has none.
    std::optional<std::string_view> weapon_hint;
    math::Vec3 origin{};
    float yaw = 0.0f;
    MountState mount_state = MountState::Check;
};

// The seat a client holds: its vehicle and that vehicle's exit flags.
struct VehicleSeat {
    entity::EntityHandle vehicle;
    std::uint8_t exit_flags = 0;
};

// What the use key asks of the UO vehicles.
class UseKeyVehicles {
public:
    virtual ~UseKeyVehicles() = default;
    virtual std::optional<VehicleSeat> seat_of(level::LevelState& state, std::uint64_t client) = 0;
    // The vehicle record's hint string index; none without a record.
    virtual std::optional<std::int32_t> hint_string(level::LevelState& state, entity::EntityHandle vehicle) = 0;
    // Takes the client out of his seat at his "origin" in the standing
    // player box (the UO vehicle exit).
    virtual void vehicle_exit_by_use(Level& level, std::uint64_t client) = 0;
    // Puts the client into a free seat (`VEH_LinkPlayer`).
    virtual void link_player(Level& level, entity::EntityHandle vehicle, std::uint64_t client, std::uint8_t team) = 0;
    // Sets the client's 32-bit member of his per-client vehicle entry to 0,
    // making the entry when he has none.
    virtual void clear_client_entry(level::LevelState& state, std::uint64_t client) = 0;
};

// The CoD1 family's answers, from the level's vehicle world (a level
// without vehicles has no seats).
class UseKeyVehiclesCod1 final : public UseKeyVehicles {
public:
    std::optional<VehicleSeat> seat_of(level::LevelState& state, std::uint64_t client) override;
    std::optional<std::int32_t> hint_string(level::LevelState& state, entity::EntityHandle vehicle) override;
    void vehicle_exit_by_use(Level& level, std::uint64_t client) override;
    void link_player(Level& level, entity::EntityHandle vehicle, std::uint64_t client, std::uint8_t team) override;
    void clear_client_entry(level::LevelState& state, std::uint64_t client) override;
};
UseKeyVehicles& use_key_vehicles_cod1();

// What the use-target search and the mover code need beyond the level.
class UseKeySteps {
public:
    virtual ~UseKeySteps() = default;
    virtual UseTarget find_use_target(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                      const math::Vec3& eye, const math::Vec3& view_angles) = 0;
    virtual void pickup_item(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item,
                             std::uint32_t client) = 0;
    // Plays the mover's sound of `slot` (event 172 on its entity).
    virtual void play_mover_sound(level::LevelState& state, entity::EntityHandle mover, std::uint8_t slot) = 0;
    virtual void trigger_mover_chain(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover,
                                     entity::EntityHandle activator) = 0;
    // Whether either of the mover's trajectories is of a moving kind.
    virtual bool mover_moving(const level::LevelState& state, entity::EntityHandle mover) = 0;
};

// The CoD1 family's answers: the search and the pickup over the host's
// spawn services, the door sounds, the host's mover chain, the mover
// records' trajectories.
class UseKeyStepsCod1 final : public UseKeySteps {
public:
    UseTarget find_use_target(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                              const math::Vec3& eye, const math::Vec3& view_angles) override;
    void pickup_item(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item,
                     std::uint32_t client) override;
    void play_mover_sound(level::LevelState& state, entity::EntityHandle mover, std::uint8_t slot) override;
    void trigger_mover_chain(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover,
                             entity::EntityHandle activator) override;
    bool mover_moving(const level::LevelState& state, entity::EntityHandle mover) override;
};
UseKeySteps& use_key_steps_cod1();

// One press of the client's use button; see the file comment.
void use_key_cod1(Level& level, std::uint64_t client, std::uint8_t buttons, const math::Vec3& eye,
                  const math::Vec3& view_angles, UseKeyVehicles& vehicles = use_key_vehicles_cod1(),
                  UseKeySteps& steps = use_key_steps_cod1());

// The client's cursor hint for this frame.
CursorHint update_cursor_hint_cod1(Level& level, std::uint64_t client, const math::Vec3& eye,
                                   const math::Vec3& view_angles, const MountInput& mount,
                                   UseKeyVehicles& vehicles = use_key_vehicles_cod1(),
                                   UseKeySteps& steps = use_key_steps_cod1());

// A mover's use facts; none without a record, with one marked absent or
// without a mover kind.
struct MoverUseState {
    bool usable_when_open = false;
    mover::MoverKind kind = mover::MoverKind::TwoPosition;
    mover::DoorState state = mover::DoorState::Closed;
    bool locked = false;
};
std::optional<MoverUseState> mover_use_state(const level::LevelState& state, entity::EntityHandle mover);
// A two-position door that is closed (or open when usable open); a rotating
// one that is closed (or open when usable open).
bool mover_usable(const MoverUseState& use);

// A press on a mover that is not moving: a locked one only sounds; else
// "trigger" on it and its team master (when "teamname" is a string) or it
// is started.
void use_mover(Level& level, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover, entity::EntityHandle user,
               UseKeySteps& steps = use_key_steps_cod1());

// `VEH_LinkPlayer`, then the client's per-client vehicle member cleared.
void enter_vehicle_by_use(Level& level, entity::EntityHandle vehicle, std::uint64_t client, std::uint8_t team,
                          UseKeyVehicles& vehicles = use_key_vehicles_cod1());

// The slot (0 to 31) of the first hint-string configstring equal to `text`
// byte for byte; none when no slot is; slots past the list are skipped.
std::optional<std::int32_t> find_hint_string(const engine::ConfigStrings& cs, std::uint32_t base,
                                             std::string_view text);

// The mount flag of a mount spot at `point`, or none.
std::optional<std::int32_t> mount_spot_check(level::LevelState& state, std::span<const ContentBox> boxes,
                                             const math::Vec3& point);

}  // namespace brov::game::script
