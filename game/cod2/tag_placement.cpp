/*
 * Moves each queued item to a bone of its player's posed body. place_one takes the bounds and
 * origin from the hit-test record, gets a pose from the host, turns the bone's position by the
 * view yaw into a world point, and traces a box towards it. Any missing piece ends that one
 * request before the write, so the rest of the queue still runs.
 */
#include "game/cod2/tag_placement.h"

#include <utility>
#include <vector>

#include "game/cod2/hit_boxes.h"
#include "game/cod2/missile.h"
#include "math/x87.h"
#include "world/collision/query.h"
#include "world/skeleton.h"

namespace brov::game::cod2 {

namespace {

constexpr std::uint32_t ITEM_PATH_MASK = 0x491u;

void place_one(Cod2CombatHost& host, const cod2::ItemDropRequest& request) {
    const std::vector<Cod2ClientEntry>& entries = host.cod2_state().client_entries;
    if (request.client >= entries.size()) return;
    // A copy, so origin and bounds stay the same through the host calls below.
    const Cod2ClientEntry::HitTest record = entries[static_cast<std::size_t>(request.client)].hit_test;
    if (!record.valid) return;
    const math::Vec3 origin = record.origin;
    HitPoseInput input;
    const StoredHitPoseInput* stored = host.stored_hit_pose_input(request.client);
    if (stored != nullptr && stored->flag) {
        input = stored->input;
        input.origin = origin;
    } else {
        const Cod2ClientRecord* rec = host.client_record(request.client);
        if (rec == nullptr || !host.cod2_state().hit_pose_set->hit_anims) return;
        input = hit_pose_input(rec->ps, origin, static_cast<std::uint32_t>(request.client));
    }
    const std::optional<std::shared_ptr<const PosedHitBoxes>> posed =
        host.pose_hit_boxes(request.client, input, true);
    if (!posed || !*posed || !(*posed)->rig) return;
    const std::optional<std::size_t> bone = world::bone_index_by_name((*posed)->rig->skeleton, request.tag);
    if (!bone || *bone >= (*posed)->poses.size()) return;
    const std::array<float, 3>& local = (*posed)->poses[*bone].t;
    // Looked up here for both branches, since the stored-input branch has not fetched it.
    const Cod2ClientRecord* rec = host.client_record(request.client);
    if (rec == nullptr) return;
    // Yaw alone turns the body; looking up or down does not move the tag.
    const math::Axis axis = math::angles_to_entity_axis(0.0f, rec->ps.viewangles[1], 0.0f);
    const std::array<math::Ext80, 3> l{math::x87_from_f32(local[0]), math::x87_from_f32(local[1]),
                                       math::x87_from_f32(local[2])};
    math::Vec3 tag{};
    math::Vec3 start{};
    for (std::size_t j = 0; j < 3; ++j) {
        tag[j] = transform_point_x87(l, axis, origin, j);
        // The middle of the bounds: mins z 0 and maxs z 70 start the path 35 above the origin.
        start[j] = origin[j] + static_cast<float>((static_cast<double>(record.mins[j]) + record.maxs[j]) * 0.5);
    }
    // 1 is an open path, and also the result without a collision world: the item then lands on the
    // tag.
    float fraction = 1.0f;
    if (const world::CollisionWorld* collision = host.collision()) {
        fraction = world::trace_box_world(*collision, start, tag, {-1, -1, -1}, {1, 1, 1}, ITEM_PATH_MASK).fraction;
    }
    math::Vec3 at{};
    for (std::size_t j = 0; j < 3; ++j)
        at[j] = static_cast<float>(double(start[j]) + double(fraction) * (double(tag[j]) - double(start[j])));
    host.write_item_origin(request.item, at);
}

}  // namespace

void place_items_at_tags(Cod2CombatHost& host) {
    // The queue is emptied before the loop, so a request added meanwhile waits for the next call.
    for (const cod2::ItemDropRequest& request : std::exchange(host.cod2_state().item_drops, {}))
        place_one(host, request);
}

}  // namespace brov::game::cod2
