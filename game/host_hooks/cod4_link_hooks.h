#pragma once
// What the shared relink, tag, turret and trace code asks of the CoD4 host
// alone: its model table's radii, tag poses, zone tags and collision bodies,
// and its client records. A CoD4 level state
// holds its answers (`GameHost::cod4_links`); the other games hold none,
// since their relink and tags take other roads (the model box cache, the hit
// rigs). Main thread only.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/link_services.h"
#include "world/xmodel.h"

namespace brov::game::host {

class Cod4LinkHooks {
  public:
    virtual ~Cod4LinkHooks() = default;

    // The radius of a model of the CoD4 model table, the name's 'A'..'Z'
    // lower-cased; 0 when the table has no such model.
    virtual double cod4_model_radius(GameHost& host, std::string_view name) = 0;
    // The CoD4 client record bound to an entity (present clients only): its
    // small-box byte and the model name of its weapon record.
    struct ClientLinkCod4 {
        bool small_box = false;
        std::string weapon_model;
    };
    virtual std::optional<ClientLinkCod4> cod4_client_link(GameHost& host, entity::EntityHandle entity) = 0;
    // The pose of a tag (compared ignoring ASCII case) on a model of the CoD4
    // model table, by the model's lower-cased name; none when the model or
    // the tag is not there.
    virtual std::optional<TagPose> cod4_model_tag(GameHost& host, std::string_view model, std::string_view tag) = 0;
    // The tags of a model the CoD4 zones provide, by its lower-cased name,
    // each at its place in the model's rest pose; none for a model the zones
    // lack.
    virtual std::optional<std::vector<world::ModelBone>> cod4_zone_model_tags(GameHost& host,
                                                                              std::string_view model) = 0;
    // Whether the model table holds the model (lower-cased name) with
    // collision parts.
    virtual bool cod4_model_collides(GameHost& host, std::string_view model) = 0;
    // The shared geometry of a body of these parts from the CoD4 body cache,
    // built when missing; null when it is not valid.
    virtual std::shared_ptr<const void> cod4_trace_body(GameHost& host, std::span<const TraceBodyPart> parts) = 0;
    // The box of a body `cod4_trace_body` gave, relative to the body's
    // origin; the radius damage bounds an entity by it.
    virtual world::ModelBounds cod4_trace_body_bounds(const void* body) = 0;
    // Registers a CoD4 weapon and its alternates, as a turret spawn does;
    // its error's text when that fails.
    virtual Status cod4_register_weapon(GameHost& host, std::string_view name) = 0;
};

// The CoD4 level's answers (defined with the CoD4 model bodies, in
// game/cod4/model_bodies.cpp, so the shared level state does not include
// the CoD4 code); a CoD4 level state holds them from its start.
Cod4LinkHooks& level_cod4_link_hooks();

// The host's CoD4 answers; the internal error "CoD4 host state on a non-CoD4
// host" on a host that has none.
Cod4LinkHooks& cod4_link_hooks(GameHost& host);

}  // namespace brov::game::host
