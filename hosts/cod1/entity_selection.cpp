#include "hosts/cod1/entity_selection.h"

namespace brov::hosts::cod1 {

SnapshotEntitiesCod1 collect_snapshot_entities(const FrameEntityStates&, std::uint32_t, const math::Vec3&,
                                               const SnapshotWorldCod1&, std::int32_t,
                                               const game::wire::WireProtocol&) {
    return {};
}

bool cull_entity_for_client(const ClientViewCod1&, const FrameEntityState&) { return true; }

world::Viewer viewer_at(const world::MapWorld& map, const math::Vec3& origin) {
    return world::Viewer{origin, world::point_cluster(map, origin), world::point_area(map, origin)};
}

bool entity_visible_from(const world::MapWorld&, const world::Viewer&, const world::EntityVisibility&, bool, bool,
                         float) {
    return true;
}

FrameEntityState shift_archived_state(std::int32_t, const FrameEntityState& state, const game::wire::WireProtocol&) {
    return state;
}

PlayerStateValues shift_archived_state_times(const PlayerStateValues& state, std::int32_t,
                                             const game::wire::WireProtocol&) {
    return state;
}

}  // namespace brov::hosts::cod1
