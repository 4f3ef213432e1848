/*
 * Lets a test run link, tag, turret and trace code without game files. LinkFixture owns both
 * doubles and hands them to the host, through which the code under test reaches them. A test fills
 * the public maps and optionals before the call and reads the counters and recorded lists after
 * it. A lookup that finds nothing answers none or, for a model, an error.
 */
#pragma once
// Test doubles of the links, tags, turrets and traces: an asset source that
// holds tiny synthetic models by name (and counts their loads), services
// that answer from tables the test fills and record what they are told, and
// a host fixture wired to both.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/configstrings.h"
#include "fs/asset_source_testing.h"
#include "game/host/game_host_testing.h"
#include "game/host_hooks/cod4_link_hooks_testing.h"
#include "game/link_services.h"
#include "game/link_services_testing.h"
#include "world/xmodel.h"

namespace brov::game::testing {

// A bone of a synthetic model: its name, parent (negative at a root) and
// translation relative to the parent; rotations stay the identity.
struct BoneSpec {
    std::string name;
    std::int32_t parent = -1;
    math::Vec3 offset{};
};

// A parent has to come before its children: its world position is looked up among the bones
// already built, and at() throws for a later index or the bone's own. A root at {1, 0, 0} and a
// child offset of {0, 0, 5} put the child at {1, 0, 5}.
inline std::vector<world::ModelBone> make_bones(std::span<const BoneSpec> specs) {
    std::vector<world::ModelBone> bones;
    for (const BoneSpec& s : specs) {
        world::ModelBone b;
        b.name = s.name;
        b.parent = s.parent;
        b.local_translation = s.offset;
        b.world_translation = s.offset;
        if (s.parent >= 0) {
            const math::Vec3& p = bones.at(static_cast<std::size_t>(s.parent)).world_translation;
            // Plain addition is enough only while rotations are the identity. p refers into the
            // vector and is finished with before push_back can move its elements.
            b.world_translation = {p[0] + s.offset[0], p[1] + s.offset[1], p[2] + s.offset[2]};
        }
        bones.push_back(std::move(b));
    }
    return bones;
}

// Models by exact name; any other name fails with "{} not in the test set".
class ModelSource : public fs::testing::MemorySource {
public:
    std::map<std::string, std::shared_ptr<const world::XModelV14>, std::less<>> models;
    // Mutable because the lookups are const. Models and clips share this table, so a model and a
    // clip of the same name add to one count.
    mutable std::map<std::string, int, std::less<>> loads;

    // Adding a name again replaces the model for later lookups, while a holder of the earlier
    // shared_ptr keeps the earlier model.
    void add(const std::string& name, std::initializer_list<BoneSpec> bones) {
        auto m = std::make_shared<world::XModelV14>();
        m->name = name;
        m->bones = make_bones(std::vector<BoneSpec>(bones));
        models[name] = std::move(m);
    }
    std::optional<fs::XModelResult> xmodel_by_name(std::string_view name) const override {
        // Counted before the lookup, so failed requests count too and a test can tell whether a
        // missing name was asked for again.
        ++loads[std::string(name)];
        const auto it = models.find(name);
        // Built in place: g++ 12 under the sanitizers takes a moved-from
        // answer for an uninitialised one.
        std::optional<fs::XModelResult> answer;
        if (it == models.end()) {
            // The outer optional is filled even for an unknown name; the failure is the error
            // inside it.
            answer.emplace(make_error("{} not in the test set", name));
        } else {
            answer.emplace(it->second);
        }
        return answer;
    }
    // Fails with the same error whatever the name, adding the clip's path as context, so a test
    // can reach the failure path but cannot load a clip.
    std::optional<fs::XAnimResult> xanim_by_name(std::string_view name) const override {
        ++loads[std::string(name)];
        std::optional<fs::XAnimResult> answer;
        answer.emplace(Error("clip file damaged").context(std::string("loading xanim/") + std::string(name)));
        return answer;
    }
};

struct EventRecord {
    entity::EntityHandle entity;
    std::int32_t event = 0;
    std::int32_t parm = 0;
    friend bool operator==(const EventRecord&, const EventRecord&) = default;
};

// Answers from its members; records events and loop sounds.
class FakeServices : public game::testing::LinkServicesTesting, public host::testing::Cod4LinkHooksTesting {
public:
    std::map<std::uint32_t, HitRigKey> client_keys;
    std::map<std::uint32_t, math::Vec3> pose_angles;
    // CoD4 model table: lower-cased model name to tag (lower-cased) poses.
    std::map<std::string, std::map<std::string, TagPose>, std::less<>> cod4_models;
    std::map<std::string, std::vector<world::ModelBone>, std::less<>> zone_tags;
    std::optional<TurretInfo> turret_info;
    std::vector<EventRecord> events;
    // Keyed by packed handle and holding just the last sound set for an entity; events, in
    // contrast, gets one entry per call, in call order.
    std::map<std::uint64_t, std::uint32_t> loop_sounds;
    // model_hit and clip_fraction are the fixed answers of the two traces, whatever the ray. The
    // trace counters rise on each call, even when the answer is none.
    std::optional<EntityHit> model_hit;
    std::optional<float> clip_fraction;
    int clip_traces = 0;
    int model_traces = 0;
    bool paused = false;

    std::optional<HitRigKey> client_hit_rig_key(host::GameHost&, std::uint32_t client) override {
        const auto it = client_keys.find(client);
        if (it == client_keys.end()) return std::nullopt;
        return it->second;
    }
    // Answers with the rig's bind pose whichever client and bone chain are asked for.
    std::optional<world::BonePose> pose_client_chain(host::GameHost&, std::uint32_t, const HitRig& rig,
                                                     std::span<const std::size_t>) override {
        return world::bind_pose(rig.skeleton, true, 1);
    }
    std::optional<math::Vec3> client_pose_angles(host::GameHost&, std::uint32_t client) override {
        const auto it = pose_angles.find(client);
        if (it == pose_angles.end()) return std::nullopt;
        return it->second;
    }
    std::optional<TagPose> cod4_model_tag(host::GameHost&, std::string_view model, std::string_view tag) override {
        const auto m = cod4_models.find(model);
        if (m == cod4_models.end()) return std::nullopt;
        // The tag is folded here but the model name is not, so a caller has to pass the model
        // already in lower case to match.
        const auto t = m->second.find(fold_name(tag));
        if (t == m->second.end()) return std::nullopt;
        return t->second;
    }
    std::optional<std::vector<world::ModelBone>> cod4_zone_model_tags(host::GameHost&,
                                                                      std::string_view model) override {
        const auto it = zone_tags.find(model);
        if (it == zone_tags.end()) return std::nullopt;
        return it->second;
    }
    std::optional<TurretInfo> parse_turret_info(std::string_view) override { return turret_info; }
    bool frame_paused(host::GameHost&) override { return paused; }
    void set_loop_sound(host::GameHost&, entity::EntityHandle e, std::uint32_t sound) override {
        loop_sounds[e.packed()] = sound;
    }
    void add_entity_event(host::GameHost&, entity::EntityHandle e, std::int32_t event, std::int32_t parm) override {
        events.push_back({e, event, parm});
    }
    std::optional<EntityHit> bullet_trace_models_bodies(host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3&,
                                                        const math::Vec3&, const PassRecord&) override {
        ++model_traces;
        return model_hit;
    }
    std::optional<float> cod2_clip_trace(const math::Vec3&, const math::Vec3&, std::uint32_t) override {
        ++clip_traces;
        return clip_fraction;
    }
};

struct LinkFixture : host::testing::HostFixture {
    explicit LinkFixture(const RulesProfile& rules) : HostFixture(rules), source(std::make_shared<ModelSource>()) {
        host->assets.source = source;
        // One object serves both interfaces. The host gets its address and not a copy, so the
        // fixture must stay in place while the host is in use.
        host->link_services = &services;
        host->cod4_links = &services;
        // The same layout is used whatever the rules profile. The table is sized before the
        // allocator is created over it, and the server then points at the host's own table.
        const engine::ConfigStringLayout& layout = engine::cs_layout_cod11();
        host->own.configstrings = engine::ConfigStrings(layout.table_length);
        host->own.configstring_cursors = engine::ConfigStringAllocator::create(host->own.configstrings, layout);
        host->server.configstrings = &host->own.configstrings;
        host->server.layout = &layout;
    }
    // The 1-based position of a sound alias, registering it.
    std::uint32_t sound(std::string_view alias) {
        const auto index = engine::configstring_index_for(host->own.configstring_cursors, host->own.configstrings,
                                                          engine::ConfigStringKind::SoundAlias, alias);
        // Position within the sound alias range, counted from 1: if the range began at 100, an
        // alias stored at 102 would give 3.
        return static_cast<std::uint32_t>(
            *index - host->configstring_layout().range(engine::ConfigStringKind::SoundAlias).first + 1);
    }
    entity::EntityHandle entity_with(std::optional<std::string_view> model, math::Vec3 origin = {},
                                     math::Vec3 angles = {}) {
        const entity::EntityHandle h = spawn();
        place(h, origin, angles);
        // Without a model the field is not written at all, which is how tests get a parent that
        // has no model.
        if (model) set(h, "model", str(*model));
        return h;
    }
    void place(entity::EntityHandle h, math::Vec3 origin, math::Vec3 angles) {
        set(h, "origin", gsc::Value::vector(origin));
        set(h, "angles", gsc::Value::vector(angles));
    }
    void set(entity::EntityHandle h, std::string_view field, const gsc::Value& v) {
        host->set_field_unchecked(ctx, h.number, h.generation, atom(field), v);
    }
    gsc::Value get(entity::EntityHandle h, std::string_view field) {
        return host->get_field(ctx, h.number, h.generation, atom(field));
    }
    entity::EntityHandle client(std::uint32_t slot) { return *table().init_client_entity(ctx, slot, nullptr); }

    // Kept by its concrete type so that tests can still add models and read loads once the host
    // holds it.
    std::shared_ptr<ModelSource> source;
    FakeServices services;
};

}  // namespace brov::game::testing
