#pragma once
// The CoD4 level's answers to the model questions of the shared trace code:
// which models carry collision, the hit-box body of an entity's model and
// the models attached to its tags, and that body's box. Bodies are built
// from the level's model tables (the level setup's, shared) once per list
// of parts and kept in the host state's body cache; the trace bodies the
// shared code gathers carry them as their geometry, and the bullet and
// missile traces turn them back into the entity trace's collision. Main
// thread only.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod4/bullet_level.h"
#include "game/cod4/entity_hits.h"
#include "game/cod4/host_state.h"
#include "game/cod4/model_body_records.h"
#include "game/host_hooks/cod4_link_hooks.h"
#include "game/link_services.h"
#include "game/traces/entity_traces.h"

namespace brov::game::cod4 {

struct LevelSetupCod4;

// The level setup's model tables as a level reads them, sharing the setup.
LevelModelsCod4 level_models_cod4(const std::shared_ptr<const LevelSetupCod4>& setup);

// The model's bounding radius from the level's table
// (`cod4::lookup_name_value`); 0 without the table or the model.
double model_radius_of_table_cod4(const LevelModelsCod4& models, std::string_view name);

// Whether the model (compared with ASCII folding) has collision surfaces in
// the level's table.
bool model_collides_cod4(const ModelBodiesCod4& cache, std::string_view model);

// The model's collision surfaces as collision parts, built once and kept in
// the cache; null when the model has none.
std::shared_ptr<const std::vector<world::CollisionPart>> model_collision_parts_cod4(ModelBodiesCod4& cache,
                                                                                   std::string_view model);

// The body cache's key of a list of parts: each part's model, then its tag
// (empty for none).
std::vector<std::string> body_key_cod4(std::span<const TraceBodyPart> parts);

// The body of the parts from the cache, built and entered when missing. A
// part counts when its model has collision surfaces: the entity's own model
// (no tag) at the body's origin, an attached one placed by its tag's rest
// pose on the nearest earlier counted part's model that has that tag (names
// compared with ASCII folding), composed with that part's own placement. A
// tagged part whose tag no earlier part has is left out. The body is null,
// and kept null, when no part counts.
std::shared_ptr<const HitBodyCod4> model_body_cod4(ModelBodiesCod4& cache, std::span<const TraceBodyPart> parts);

// The entity trace's view of a trace body whose geometry is a `HitBodyCod4`:
// its origin, axis and bodies, the entity's hidden parts marked on the
// bodies of its own model. None without geometry.
std::optional<EntityCollisionCod4> hit_body_collision_cod4(const HostState& cod4, const host::TraceBody& body);

// What a CoD4 level answers: the model questions of the trace bodies and the
// turret records, from the host's CoD4 state; and
// the shared relink's and tags' CoD4 questions: the model table's radii and
// tag poses and the client records.
class LinkServicesCod4 final : public LinkServices, public host::Cod4LinkHooks {
public:
    // `cod4::lookup_name_value` over the level's model radii; 0 before a
    // level setup gave them.
    double cod4_model_radius(host::GameHost& host, std::string_view name) override;
    // A client slot whose game record has a player state; CoD4's movement
    // has no small box, so that byte is never set. The weapon model is the
    // "worldModel" entry the client's inventory names for its current
    // weapon, empty when there is none.
    std::optional<ClientLinkCod4> cod4_client_link(host::GameHost& host, entity::EntityHandle entity) override;
    // `model_tag_pose` over the host state's model map.
    std::optional<game::TagPose> cod4_model_tag(host::GameHost& host, std::string_view model,
                                                std::string_view tag) override;
    bool cod4_model_collides(host::GameHost& host, std::string_view model) override;
    std::shared_ptr<const void> cod4_trace_body(host::GameHost& host, std::span<const TraceBodyPart> parts) override;
    world::ModelBounds cod4_trace_body_bounds(const void* body) override;
    // `cod4::register_weapon` (game/cod4/weapon_registration.cpp).
    Status cod4_register_weapon(host::GameHost& host, std::string_view name) override;
    // A turret's model tags from the level's model tables
    // (`turret_model_tags_cod4`), and its record with the arcs (the map's
    // overrides first) and the gunner's yaw step of its definition, the rest
    // as `bare_turret_record` builds it. Both are defined with the turret code.
    std::optional<std::vector<world::ModelBone>> cod4_zone_model_tags(host::GameHost& host,
                                                                      std::string_view model) override;
    TurretRecord build_turret_record(std::string_view weapon, const TurretInfo& info,
                                     const TurretSpawnArgs& args, float rest_pitch) override;
    // A CoD4 player's tags would come from the zones' player models, which
    // this host does not pose: no shared rig key, chain or pose angles stand
    // for a CoD4 client.
    std::optional<HitRigKey> client_hit_rig_key(host::GameHost&, std::uint32_t) override { return std::nullopt; }
    std::optional<world::BonePose> pose_client_chain(host::GameHost&, std::uint32_t, const HitRig&,
                                                     std::span<const std::size_t>) override {
        return std::nullopt;
    }
    std::optional<math::Vec3> client_pose_angles(host::GameHost&, std::uint32_t) override { return std::nullopt; }
    // A CoD4 frame lasts 1000 / `sv_fps` ms, at least 1: none is paused.
    bool frame_paused(host::GameHost&) override { return false; }
    // The turret definition of the level's weapon table entry of the weapon
    // (its lower-cased name), read from the zone's weapon asset.
    std::optional<TurretInfo> stored_turret_info(host::GameHost& host, std::string_view weapon) override;
    // The entity's own loop sound and event ring, which the entity states
    // send.
    void set_loop_sound(host::GameHost& host, entity::EntityHandle entity, std::uint32_t sound) override {
        set_entity_loop_sound(host, entity, sound);
    }
    void add_entity_event(host::GameHost& host, entity::EntityHandle entity, std::int32_t event,
                          std::int32_t parameter) override {
        add_entity_event_of(host, entity, event, parameter);
    }
    // CoD4's removal of a used turret does not raise its user: the end
    // frame's dismount of turrets whose user left puts him back.
    void release_turret_user(host::GameHost&, const TurretRecord&) override {}
    // CoD4 traces through its own clip map in its own traces, never CoD2's.
    std::optional<float> cod2_clip_trace(const math::Vec3&, const math::Vec3&, std::uint32_t) override {
        return std::nullopt;
    }
    // CoD4's bullets meet models, bodies and players in its own bullet trace
    // (the hit damage and the trace bodies), which the shared entity trace
    // does not run.
    std::optional<EntityHit> bullet_trace_models_bodies(host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3&,
                                                        const math::Vec3&, const PassRecord&) override {
        return std::nullopt;
    }
};
LinkServicesCod4& link_services_cod4();

// The lookup of the trace bodies' collision the bullet and missile traces
// take: `hit_body_collision_cod4` over the host's CoD4 state while the host
// answers through `link_services_cod4()` (so its trace bodies carry bodies
// of the cache); an empty lookup, which hits no entity, otherwise.
TraceBodyCollisionFnCod4 level_trace_body_collision_cod4(host::GameHost& host);

}  // namespace brov::game::cod4
