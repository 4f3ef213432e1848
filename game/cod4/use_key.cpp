#include "game/cod4/use_key.h"

#include <utility>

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

}  // namespace brov::game::cod4
