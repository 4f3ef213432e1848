/*
 * Turns model names and tags into hit-box bodies and answers the shared trace code's questions
 * about them. A request is folded into a key and looked up in the body cache; on a miss the parts
 * are placed one after another from the level's model tables and the result is entered. Trace
 * bodies then carry the body as an untyped pointer, which is cast back when a trace needs its
 * collision or bounds. The cast relies on the host answering through the one service object
 * defined here.
 */
#include "game/cod4/model_bodies.h"

#include <utility>

#include "base/text.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/level_setup.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {

namespace {

// Where a part of a body sits in the body's frame.
struct BodyPlacementCod4 {
    // The defaults place a part at the body's own origin, which is what an untagged part keeps.
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 position{};
};

// Null when there is no table or no entry. The entry found may itself be an empty pointer, so
// callers that read through it test both levels.
template <typename Table>
const typename Table::mapped_type* model_table_entry(const std::shared_ptr<const Table>& table,
                                                     std::string_view model) {
    if (!table) return nullptr;
    return find_folded(*table, model);
}

std::shared_ptr<const std::vector<world::CollisionPart>> model_collision_parts(ModelBodiesCod4& cache,
                                                                              std::string_view model) {
    if (const auto* kept = cache.parts.find(model)) return *kept;
    const auto* surfaces = model_table_entry(cache.models.collision, model);
    // A model without surfaces returns before the cache is touched, so each request for it looks
    // in the table again.
    if (surfaces == nullptr || !*surfaces || (*surfaces)->empty()) return nullptr;
    auto parts = std::make_shared<std::vector<world::CollisionPart>>();
    parts->reserve((*surfaces)->size());
    for (const brov::cod4::assets::model::XModelCollSurface& s : **surfaces) {
        world::CollisionPart p;
        p.triangles = s.triangles;
        p.mins = s.mins;
        p.maxs = s.maxs;
        // The word the part hangs on is its bone index, signed.
        p.bone = static_cast<std::int32_t>(s.value);
        p.contents = s.contents;
        p.surface_flags = s.surface_flags;
        parts->push_back(std::move(p));
    }
    return *cache.parts.try_emplace(model, std::move(parts)).first;
}

// The rest pose of `tag` on `model`, none when the model has no such bone.
std::optional<BodyPlacementCod4> model_tag_rest_pose(const ModelBodiesCod4& cache, std::string_view model,
                                                     std::string_view tag) {
    const auto* poses = model_table_entry(cache.models.bone_poses, model);
    if (poses == nullptr || !*poses) return std::nullopt;
    for (const BonePoseRecordCod4& bone : **poses) {
        if (equal_folded(bone.name, tag)) return BodyPlacementCod4{bone.rotation, bone.translation};
    }
    return std::nullopt;
}

std::shared_ptr<const HitBodyCod4> build_model_body(ModelBodiesCod4& cache, std::span<const TraceBodyPart> parts) {
    auto body = std::make_shared<HitBodyCod4>();
    // Runs in step with body->bodies: entry j is the placement of body j. A skipped part must be
    // added to neither, or later tags would be placed on the wrong parent.
    std::vector<BodyPlacementCod4> placements;
    for (const TraceBodyPart& part : parts) {
        std::shared_ptr<const std::vector<world::CollisionPart>> collision = model_collision_parts(cache, part.model);
        if (!collision) continue;
        BodyPlacementCod4 at;
        if (part.tag) {
            std::optional<BodyPlacementCod4> found;
            // Searches from the latest part back, so the nearest earlier one with the tag wins.
            // The decrement inside the test makes the unsigned index stop cleanly at 0 and handles
            // an empty list.
            for (std::size_t j = body->bodies.size(); j-- > 0 && !found;) {
                const std::optional<BodyPlacementCod4> tag =
                    model_tag_rest_pose(cache, body->bodies[j].model_name, *part.tag);
                if (!tag) continue;
                const BodyPlacementCod4& parent = placements[j];
                // The tag's offset is in the parent's frame, so it is rotated before the parent's
                // position is added. An unrotated parent at (0, 0, 10) with a tag at (5, 0, 0)
                // puts the part at (5, 0, 10).
                const math::Vec3 moved = math::rotate_by_quat(parent.rotation, tag->position);
                found = BodyPlacementCod4{
                    math::quat_mul(parent.rotation, tag->rotation),
                    {parent.position[0] + moved[0], parent.position[1] + moved[1], parent.position[2] + moved[2]}};
            }
            // A part left out here is no parent either: anything hung on its tags must find them
            // on another part or is left out too.
            if (!found) continue;
            at = *found;
        }
        PosedPartCod4 posed;
        posed.rotation = at.rotation;
        posed.position = at.position;
        // Must run before the collision list is moved into the hit body below.
        for (const world::CollisionPart& p : *collision) posed.boxes.push_back(world::ClipBounds{p.mins, p.maxs});
        body->parts.push_back(std::move(posed));

        EntityHitBodyCod4 hit;
        hit.rotation = at.rotation;
        hit.origin = at.position;
        hit.model_name = fold_name(part.model);
        // An empty name marks the entity's own model; the hidden part bits are later applied on
        // that test.
        hit.second_name = part.tag ? *part.tag : std::string();
        hit.parts = std::move(collision);
        if (const auto* names = model_table_entry(cache.models.bone_names, part.model)) hit.bone_names = *names;
        body->bodies.push_back(std::move(hit));
        placements.push_back(at);
    }
    if (body->bodies.empty()) return nullptr;
    return body;
}

}  // namespace

std::shared_ptr<const std::vector<world::CollisionPart>> model_collision_parts_cod4(ModelBodiesCod4& cache,
                                                                                   std::string_view model) {
    return model_collision_parts(cache, model);
}

// Each pointer aims at one table but shares ownership of the whole setup, so the setup lives as
// long as any of them is held. Without a setup the tables are all null, which the lookups here
// accept.
LevelModelsCod4 level_models_cod4(const std::shared_ptr<const LevelSetupCod4>& setup) {
    if (!setup) return {};
    return LevelModelsCod4{std::shared_ptr<const ModelCollisionTableCod4>(setup, &setup->model_collision),
                           std::shared_ptr<const BoneNameTableCod4>(setup, &setup->bone_names),
                           std::shared_ptr<const BonePoseTableCod4>(setup, &setup->bone_poses),
                           std::shared_ptr<const ModelBoundsTableCod4>(setup, &setup->model_bounds),
                           std::shared_ptr<const ModelBoneTableCod4>(setup, &setup->model_poses),
                           std::shared_ptr<const ModelSkeletonBonesTableCod4>(setup, &setup->skeleton_bones)};
}

// Answers from the table alone, without building parts or filling the cache.
bool model_collides_cod4(const ModelBodiesCod4& cache, std::string_view model) {
    const auto* surfaces = model_table_entry(cache.models.collision, model);
    return surfaces != nullptr && *surfaces && !(*surfaces)->empty();
}

// Every part adds exactly two strings, so a model and a tag cannot trade places: a body with a
// helmet on tag_head gives "body", "", "helmet", "tag_head". Part order is kept because placement
// depends on it.
std::vector<std::string> body_key_cod4(std::span<const TraceBodyPart> parts) {
    std::vector<std::string> key;
    key.reserve(2 * parts.size());
    for (const TraceBodyPart& part : parts) {
        key.push_back(fold_name(part.model));
        key.push_back(part.tag ? fold_name(*part.tag) : std::string());
    }
    return key;
}

std::shared_ptr<const HitBodyCod4> model_body_cod4(ModelBodiesCod4& cache, std::span<const TraceBodyPart> parts) {
    std::vector<std::string> key = body_key_cod4(parts);
    // Compared with end() and not tested for null, because a stored null is a valid answer: no
    // part of that list counts.
    if (const auto kept = cache.bodies.find(key); kept != cache.bodies.end()) return kept->second;
    return merge_body_table_cod4(cache.bodies, key, build_model_body(cache, parts));
}

std::optional<EntityCollisionCod4> hit_body_collision_cod4(const HostState& cod4, const host::TraceBody& body) {
    // The geometry has no type of its own, so this is valid just for trace bodies whose geometry
    // came from model_body_cod4.
    const auto* hit_body = static_cast<const HitBodyCod4*>(body.geometry.get());
    if (hit_body == nullptr) return std::nullopt;
    EntityCollisionCod4 collision = trace_body_collision_cod4(body, hit_body->bodies);
    const auto hidden = cod4.hidden_parts.find(body.number);
    // Entity numbers can be used again. The generation check keeps bits stored for an earlier
    // entity from hiding parts of the one now in the slot.
    if (hidden != cod4.hidden_parts.end() && hidden->second.owner.generation == body.generation) {
        for (EntityHitBodyCod4& b : collision.bodies) {
            // Attached models have their own bones, so the entity's bits are not applied to them.
            if (b.second_name.empty()) b.hidden = hidden->second.bits;
        }
    }
    return collision;
}

bool LinkServicesCod4::cod4_model_collides(host::GameHost& host, std::string_view model) {
    return model_collides_cod4(cod4_host_state(host).model_bodies, model);
}

std::shared_ptr<const void> LinkServicesCod4::cod4_trace_body(host::GameHost& host,
                                                              std::span<const TraceBodyPart> parts) {
    return model_body_cod4(cod4_host_state(host).model_bodies, parts);
}

// Undoes the type erasure of cod4_trace_body, so the pointer must come from there; null gives
// default bounds.
world::ModelBounds LinkServicesCod4::cod4_trace_body_bounds(const void* body) {
    if (body == nullptr) return {};
    return hit_body_bounds_cod4(*static_cast<const HitBodyCod4*>(body));
}

std::optional<game::TagPose> LinkServicesCod4::cod4_model_tag(host::GameHost& host, std::string_view model,
                                                              std::string_view tag) {
    const std::optional<TagPose> pose = model_tag_pose(cod4_host_state(host).models, model, tag);
    if (!pose) return std::nullopt;
    return game::TagPose{pose->rotation, pose->position};
}

LinkServicesCod4& link_services_cod4() {
    // One object for the whole program. Its address matters, since level_trace_body_collision_cod4
    // compares against it.
    static LinkServicesCod4 services;
    return services;
}

TraceBodyCollisionFnCod4 level_trace_body_collision_cod4(host::GameHost& host) {
    // Under other services the geometry could be of another type, and the cast in
    // hit_body_collision_cod4 would misread it.
    if (host.link_services != &link_services_cod4()) return {};
    const HostState& cod4 = cod4_host_state(host);
    // Holds the host's state by reference, so the lookup must not outlive that state.
    return [&cod4](const host::TraceBody& body) { return hit_body_collision_cod4(cod4, body); };
}

}  // namespace brov::game::cod4
