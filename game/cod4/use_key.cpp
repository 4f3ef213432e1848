#include "game/cod4/use_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/turret_math.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "game/turret.h"
#include "math/math.h"

#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

constexpr math::Vec3 BOX_MINS{-1.0f, -1.0f, -1.0f};
constexpr math::Vec3 BOX_MAXS{1.0f, 1.0f, 1.0f};
constexpr std::uint32_t SWAP_MASK = 0x491;

bool in_solid(const host::Cod4TraceResult& r) { return r.all_solid || r.start_solid; }

}  // namespace

math::Vec3 swapped_item_position_cod4(const BoxTraceCod4* trace, const math::Vec3& o) {
    if (!trace) return o;
    const math::Vec3 top{o[0], o[1], o[2] + 2.0f};
    const host::Cod4TraceResult up = (*trace)(o, top, BOX_MINS, BOX_MAXS, world::ENTITY_NUM_NONE, SWAP_MASK);
    if (in_solid(up)) return o;
    const double oz = o[2];
    const auto z1 = static_cast<float>(oz + (static_cast<double>(top[2]) - oz) * static_cast<double>(up.fraction));
    const math::Vec3 lifted{o[0], o[1], z1};
    const host::Cod4TraceResult down = (*trace)(lifted, o, BOX_MINS, BOX_MAXS, world::ENTITY_NUM_NONE, SWAP_MASK);
    if (in_solid(down)) return o;
    const auto z = static_cast<float>(static_cast<double>(z1) +
                                      (oz - static_cast<double>(z1)) * static_cast<double>(down.fraction));
    return {o[0], o[1], z};
}

std::optional<entity::EntityHandle> cod4_use_key_update(UseKeySwapHostCod4& host, std::uint32_t client,
                                                        const PickedUpItemCod4& item, std::uint32_t weapon) {
    const UseKeySwapHostCod4::Drop drop = host.drop_weapon(client, weapon, item.entity);
    const std::optional<entity::EntityHandle> dropped = drop.ok ? drop.item : std::nullopt;

    WeaponEventQueueCod4 queue = std::move(host.pending_weapon_events());
    host.pending_weapon_events().clear();
    host.take_weapon(client, weapon, queue);
    host.pending_weapon_events() = std::move(queue);

    if (!dropped) return std::nullopt;
    const math::Vec3 position = swapped_item_position_cod4(host.world_trace(), item.origin);
    if (!host.place_item(*dropped, position, item.angles, item.value)) return std::nullopt;
    return dropped;
}

namespace {

constexpr std::size_t UK_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t UK_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t UK_GRENADE_TIME_LEFT = ps_slot_cod4("grenadeTimeLeft");
constexpr std::size_t UK_GROUND_ENTITY = ps_slot_cod4("groundEntityNum");
constexpr std::size_t UK_VIEWLOCKED = ps_slot_cod4("viewlocked");
constexpr std::size_t UK_VIEWLOCKED_ENTNUM = ps_slot_cod4("viewlocked_entNum");
constexpr std::array<std::size_t, 3> UK_ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                               ps_slot_cod4("origin[2]")};
constexpr std::array<std::size_t, 3> UK_VIEWANGLES{ps_slot_cod4("viewangles[0]"), ps_slot_cod4("viewangles[1]"),
                                                   ps_slot_cod4("viewangles[2]")};
constexpr std::array<std::size_t, 2> UK_CLAMP_BASE{ps_slot_cod4("viewAngleClampBase[0]"),
                                                   ps_slot_cod4("viewAngleClampBase[1]")};
constexpr std::array<std::size_t, 2> UK_CLAMP_RANGE{ps_slot_cod4("viewAngleClampRange[0]"),
                                                    ps_slot_cod4("viewAngleClampRange[1]")};
constexpr std::uint32_t UK_NO_GROUND = 1023;
// 1/360 as the single the game multiplies by, widened.
constexpr double UK_INV_360 = 0.0027777778450399637;

math::Vec3 uk_slot_vec(const brov::cod4::PlayerStateSlots& ps, const std::array<std::size_t, 3>& at) {
    return {std::bit_cast<float>(ps[at[0]]), std::bit_cast<float>(ps[at[1]]), std::bit_cast<float>(ps[at[2]])};
}

// An angle wrapped to -180 .. 180, and to 0 .. 360.
double uk_wrap_centred(double x) {
    const double y = x * UK_INV_360;
    return (y - std::floor(y + 0.5)) * 360.0;
}
double uk_wrap_positive(double x) {
    const double y = x * UK_INV_360;
    return (y - std::floor(y)) * 360.0;
}

// The angle as the 16-bit short the game keeps it in, back in degrees
// above -180 .. 180.
double uk_short_angle(float degrees) {
    const double scaled = static_cast<double>(degrees) * 182.04444;
    std::int32_t whole = 0;
    if (!std::isnan(scaled)) {
        whole = static_cast<std::int32_t>(std::clamp(std::trunc(scaled), -2147483648.0, 2147483647.0));
    }
    double a = static_cast<double>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole))) * 0.0054931640625;
    if (a > 180.0) a -= 360.0;
    return a;
}

void uk_notify(level::LevelState& state, std::string event, entity::EntityHandle receiver,
               std::vector<gsc::Value> args) {
    state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), receiver, std::move(args)});
}

void mount_turret(script::Level& level, std::uint32_t client, entity::EntityHandle turret) {
    level::LevelState& state = *level.state;
    ClientRecordCod4& record = cod4_host_state(state).client_records.at(client);
    const auto found = state.linking.turrets.find(turret);
    if (!record.player || found == state.linking.turrets.end()) return;
    TurretRecord& gun = found->second;
    brov::cod4::PlayerStateSlots& ps = record.player->ps;
    const math::Vec3 angles = script::read_origin_angles_for_turret(level.vm, state, turret).second;
    const math::Vec3 aim = turret_aim_clamp_cod4(gun, uk_slot_vec(ps, UK_VIEWANGLES), angles);
    gun.aim_pitch = aim[0];
    gun.aim_yaw = aim[1];
    const std::uint32_t pm_flags = ps[UK_PM_FLAGS];
    gun.user_stance = (pm_flags & 0x1) != 0   ? world::Stance::Prone
                      : (pm_flags & 0x2) != 0 ? world::Stance::Crouch
                                              : world::Stance::Stand;
    gun.user_position = uk_slot_vec(ps, UK_ORIGIN);
    gun.toggle[0] = 1;
    gun.mount_latch = 1;
    gun.in_use = TurretUse::InUse;
    gun.user = client;
    const double half_pitch =
        uk_wrap_centred(static_cast<double>(gun.pitch_limits.max) - static_cast<double>(gun.pitch_limits.min)) / 2.0;
    const double half_yaw =
        uk_wrap_centred(static_cast<double>(gun.yaw_limits.max) - static_cast<double>(gun.yaw_limits.min)) / 2.0;
    const auto put = [&ps](std::size_t slot, double v) { ps[slot] = std::bit_cast<std::uint32_t>(static_cast<float>(v)); };
    put(UK_CLAMP_BASE[0], uk_wrap_positive(static_cast<double>(angles[0]) + gun.pitch_limits.max - half_pitch));
    put(UK_CLAMP_RANGE[0], half_pitch);
    put(UK_CLAMP_BASE[1], uk_wrap_positive(static_cast<double>(angles[1]) + gun.yaw_limits.max - half_yaw));
    put(UK_CLAMP_RANGE[1], half_yaw);
    ps[UK_E_FLAGS] = (ps[UK_E_FLAGS] | 0x300u) - 256u * gun.mount_pose;
    ps[UK_VIEWLOCKED] = 1;
    ps[UK_VIEWLOCKED_ENTNUM] = turret.number;
    record.turret = 1;
}

}  // namespace

bool can_use_turret_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle turret) {
    level::LevelState& state = *level.state;
    if (!script::entity_origin_if_live(level, turret.number, turret.generation)) return false;
    const HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return false;
    const auto found = state.linking.turrets.find(turret);
    if (found == state.linking.turrets.end()) return false;
    const TurretRecord& gun = found->second;
    const brov::cod4::PlayerStateSlots& ps = cod4.client_records[client].player->ps;
    if (gun.in_use != TurretUse::Free || ps[UK_GRENADE_TIME_LEFT] != 0 || ps[UK_GROUND_ENTITY] == UK_NO_GROUND ||
        gun.mount_latch != 0) {
        return false;
    }
    const auto [origin, angles] = script::read_origin_angles_for_turret(level.vm, state, turret);
    const math::Vec3 player = uk_slot_vec(ps, UK_ORIGIN);
    const float dx = origin[0] - player[0];
    const float dy = origin[1] - player[1];
    const float d = math::hypotf(dx, dy);
    if (d == 0.0f) return true;
    const float e = (std::fabs(gun.yaw_limits.min) + std::fabs(gun.yaw_limits.max)) / 2.0f;
    const double a = uk_short_angle(angles[1] + gun.yaw_limits.min + e) * (3.14159265358979323846 / 180.0);
    const double c = std::clamp((dx * math::cos(a) + dy * math::sin(a)) / d, -1.0, 1.0);
    return static_cast<double>(e) >= static_cast<double>(static_cast<float>(math::acos(c) * 57.29578));
}

void use_key_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle target) {
    level::LevelState& state = *level.state;
    const std::optional<entity::EntityHandle> user = host::live_client_handle(state, client);
    if (!user || !script::resolve_entity_or_hud_handle(level, target.number, target.generation)) return;
    const gsc::Value user_value = script::entity_value(*user);
    if (state.linking.turrets.contains(target)) {
        if (!can_use_turret_cod4(level, client, target)) return;
        uk_notify(state, "trigger", target, {user_value});
        mount_turret(level, client, target);
        return;
    }
    const HostState& cod4 = cod4_host_state(state);
    // The pickup of a dropped weapon is the item code's own use.
    if (std::any_of(cod4.items.begin(), cod4.items.end(),
                    [&](const ItemRecordCod4& item) { return item.entity == target; })) {
        return;
    }
    uk_notify(state, "trigger", target, {user_value});
}

}  // namespace brov::game::cod4
