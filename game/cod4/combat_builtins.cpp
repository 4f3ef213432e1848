/*
 * Answers the script calls that trace bullets, lines of sight and cones, deal radius damage and
 * announce kills. A call checks its arguments before it changes any host state. The bullet traces
 * gather the level into a `LevelBulletWorld` made for that one call and let
 * `cod4_bullet_trace_impl` ask it for hits; the sight trace needs only the world and the solid
 * entities' boxes, and the cones count how many sample points the world leaves in view. Radius
 * damage goes as a job through the shared host state and runs at once, while an obituary is queued
 * as a temp entity event.
 */
#include "game/cod4/combat_builtins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "game/area/area_tree.h"
#include "game/builtins/set.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/finish_damage.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/math_builtins.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/vehicle_models.h"
#include "game/cod4/view_geometry.h"
#include "game/cod4/weapon_builtins.h"
#include "game/damage/combat_records.h"
#include "game/host/game_host.h"
#include "game/temp_entity/temp_entity.h"
#include "game/traces/entity_traces.h"
#include "world/collision/shape_hit.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

namespace {

// The position in this list is the surface number taken from the flags, so the order must not
// change. Five bits can name 32 surfaces and 29 are listed; `surface_type_name_cod4` covers the
// rest.
constexpr std::array<std::string_view, 29> SURFACE_TYPE_NAMES = {
    "default", "bark",     "brick",  "carpet", "cloth", "concrete", "dirt",     "flesh",   "foliage", "glass",
    "grass",   "gravel",   "ice",    "metal",  "mud",   "paper",    "plaster",  "rock",    "sand",    "snow",
    "water",   "wood",     "asphalt", "ceramic", "plastic", "rubber", "cushion", "fruit", "paintedmetal"};

constexpr std::uint32_t TRACE_NO_ENTITY = world::ENTITY_NUM_NONE;
// Numbers above this are not handed to scripts as entities; the world's own number is the next
// one, 1022.
constexpr std::uint32_t TRACE_LAST_ENTITY = 1021;
// How far, in world units, the outer cone samples stand to either side of the middle one.
constexpr float CONE_SIDE = 15.0f;

// The arguments the three segment traces share.
struct SegmentArgs {
    math::Vec3 start{};
    math::Vec3 end{};
    std::uint32_t mask = 0;
    std::uint32_t pass = TRACE_NO_ENTITY;
};

// Only the first three arguments are required. A fourth that is absent or not an entity leaves
// `pass` at none, so nothing is ignored.
gsc::VmResult<SegmentArgs> segment_args(std::span<const gsc::Value> args, std::uint32_t mask) {
    if (args.size() < 3 || args[0].kind() != gsc::ValueKind::Vector || args[1].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type("takes start, end, hitCharacters and ignoreEnt");
    }
    const gsc::VmResult<bool> characters = builtins::bool_argument(args[2]);
    if (!characters) return characters.error();
    SegmentArgs out;
    out.start = args[0].as_vector();
    out.end = args[1].as_vector();
    // The caller's mask is the base, and hitCharacters only adds a bit to it. The combined mask
    // must be used for the whole trace, as it also decides which player bodies take part.
    out.mask = *characters ? mask | HIT_CHARACTERS_BIT_COD4 : mask;
    // The reference's generation plays no part.
    if (args.size() > 3 && args[3].kind() == gsc::ValueKind::Entity) out.pass = args[3].as_entity().number;
    return out;
}

// The linked entities of the area tree with contents, as the traces test
// them: boxes at their absolute bounds.
struct SolidEntity {
    std::uint32_t number = 0;
    std::optional<std::uint32_t> owner;
    std::uint32_t contents = 0;
    math::Vec3 absmin{};
    math::Vec3 absmax{};
};

// Takes a snapshot: the list holds copies of the bounds and contents, so entities that move or
// unlink later are not reflected in it. The index of a link is the entity's number, which leaves
// the list in rising order without duplicates.
std::vector<SolidEntity> solid_entities(const host::GameHost& host) {
    std::vector<SolidEntity> out;
    const std::vector<area::AreaLink>& links = host.geometry.area_tree.links;
    for (std::uint32_t n = 0; n < links.size() && n <= TRACE_LAST_ENTITY; ++n) {
        const area::AreaLink& link = links[n];
        if (!link.linked() || link.contents == 0) continue;
        // A link can be there with no entity to be found at its number; such a slot is left out.
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(n);
        if (!h) continue;
        SolidEntity e{n, std::nullopt, link.contents, link.absmin, link.absmax};
        // An entity without an entry among the owners keeps an empty owner, so it can be passed
        // over only by its own number.
        if (auto o = host.owners.find(h->packed()); o != host.owners.end()) e.owner = o->second.owner;
        out.push_back(e);
    }
    return out;
}

// The first solid entity the segment meets, neither `pass` nor owned by it.
std::optional<std::uint32_t> entity_on_segment(const std::vector<SolidEntity>& solids, const math::Vec3& start,
                                               const math::Vec3& end, std::uint32_t pass, std::uint32_t mask) {
    // The shared search takes shapes without bounds, so it gets the numbers, owners and contents,
    // and calls back with a shape when it needs the geometry.
    std::vector<SegmentShapeCod4> shapes;
    shapes.reserve(solids.size());
    for (const SolidEntity& e : solids) shapes.push_back({e.number, e.owner, e.contents, false});
    return first_entity_on_segment_cod4(shapes, pass, mask, [&](const SegmentShapeCod4& s) {
        for (const SolidEntity& e : solids) {
            // The shape is matched to its box by number. Numbers are unique in the list, so the
            // first match is the right one; the scan makes the cost grow with the square of the
            // number of solids at worst.
            if (e.number == s.number) return world::segment_meets_box_cod4(e.absmin, e.absmax, start, end, 1.0f);
        }
        return false;
    });
}

host::Cod4EntityShape solid_shape(const SolidEntity& e) {
    // The origin stays zero because the bounds are already absolute. Filling in the entity's
    // origin as well would move the box twice.
    return host::Cod4EntityShape{e.owner, e.number, {}, e.absmin, e.absmax, e.contents};
}

// The CoD4 level as the bullet traces see it: the world with its static
// and brush models; the solid entities, players among them, as boxes; the
// model collision of the script models and of the listed entity bounds;
// and the vehicles' hit parts. The client shapes are the players' bodies
// the level frame keeps for its traces whose contents meet the mask; the
// weapon models are the weapons lying in the world, at their linked bounds.
class LevelBulletWorld final : public host::Cod4BulletWorld {
public:
    // Everything copied here is as the level stands at construction, so an object serves one trace
    // and is then dropped. It keeps references to the host and the state, which must outlive it,
    // and its mask must be the one the trace is run with.
    LevelBulletWorld(host::GameHost& host, HostState& state, std::uint32_t mask)
        : host_(host), state_(state), mask_(mask), solids_(solid_entities(host)),
          collision_(level_trace_body_collision_cod4(host)) {
        for (const SolidEntity& e : solids_) shapes_.push_back(solid_shape(e));
        // The shared candidate test reads no contents, so a body the mask
        // does not meet (a trace without hitCharacters) is left out here.
        for (const TraceBody& body : state.frame.trace_bodies) {
            // Other kinds of body are skipped here; they are not client shapes.
            if (body.kind != TRACE_BODY_PLAYER || (body.contents & mask) == 0) continue;
            clients_.push_back(
                host::Cod4EntityShape{std::nullopt, body.number, body.origin, body.mins, body.maxs, body.contents});
        }
    }

    std::optional<host::Cod4TraceResult> trace_world(const math::Vec3& start, const math::Vec3& end,
                                                      std::uint32_t pass_entity, std::uint32_t mask,
                                                      std::span<const host::Cod4EntityShape> shapes) const override {
        // Both traces use an empty box, so this is a line and not a swept volume.
        std::optional<host::Cod4TraceResult> r = trace_world_cod4(state_, start, {}, {}, end, mask);
        if (!r) return r;
        const std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(state_.brush_models);
        // Dereferences the level's trace world, so a `LevelBulletWorld` may be asked for this only
        // when `state.trace_world` is set. Both bullet builtins check that before they make one.
        const host::Cod4TraceResult placed = host::cod4_trace(host::Cod4TraceContext{*state_.trace_world, shapes, models},
                                                              start, end, {}, {}, pass_entity, mask);
        // The second trace takes over when it is strictly nearer or when it alone starts solid; a
        // tie keeps the first. With 0.6 from the first and 0.4 from the second, the result is the
        // whole second record, not a mix of fields.
        if (placed.fraction < r->fraction || (placed.start_solid && !r->start_solid)) {
            // Kept aside because the assignment overwrites it: a start inside something in the
            // first trace must survive a nearer hit from the second.
            const bool solid = r->start_solid;
            *r = placed;
            r->start_solid = r->start_solid || solid;
        }
        return r;
    }
    std::span<const host::Cod4EntityShape> entity_shapes() const override { return shapes_; }
    std::optional<std::uint32_t> entity_blocking(const math::Vec3& start, const math::Vec3& end,
                                                 std::uint32_t pass_entity, std::uint32_t mask) const override {
        return entity_on_segment(solids_, start, end, pass_entity, mask);
    }
    std::vector<host::BulletCandidate> model_bounds(std::uint32_t mask) const override {
        std::vector<host::BulletCandidate> out;
        // Taken by non-const reference so that the body can be moved out of the record instead of
        // copied.
        for (EntityBoundsRecord& r : collect_entity_bounds_cod4(host_, mask)) {
            host::BulletCandidate c;
            c.number = r.handle.number;
            if (r.has_owner) c.owner = r.owner;
            // The entity's contents as they stand now, none once it is gone.
            const entity::GameEntity* e = host_.table().get(r.handle.number, r.handle.generation);
            c.contents = e != nullptr ? e->contents : 0;
            c.body = std::move(r.body);
            out.push_back(std::move(c));
        }
        return out;
    }
    std::optional<host::BulletHit> entity_test(const host::BulletCandidate& candidate, const math::Vec3& start,
                                               const math::Vec3& end) const override {
        // No body on the candidate, no collision function or no collision for that body all count
        // as no hit rather than as an error.
        if (!candidate.body || !collision_) return std::nullopt;
        const std::optional<EntityCollisionCod4> collision = collision_(*candidate.body);
        if (!collision) return std::nullopt;
        // The interface passes no mask to this test, so the one given at construction is used.
        const std::optional<EntityHitCod4> hit = trace_entities_cod4(*collision, start, end, 1.0f, mask_);
        if (!hit) return std::nullopt;
        return host::BulletHit{hit->fraction, hit->normal, hit->surface_flags, candidate.number};
    }
    std::span<const host::Cod4EntityShape> client_shapes() const override { return clients_; }
    void candidate_test(const host::Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                        host::Cod4TraceResult& result) const override {
        // The empty box makes this a line against the player's box. The result is changed in
        // place, and only a hit within its present fraction replaces it.
        trace_clip_filter_hit_cod4(shape, start, end, {}, {}, result);
    }
    std::vector<host::WeaponModelEntity> weapon_model_entities() const override {
        std::vector<host::WeaponModelEntity> out;
        const std::vector<area::AreaLink>& links = host_.geometry.area_tree.links;
        for (const ItemRecordCod4& item : state_.items) {
            const std::uint32_t n = item.entity.number;
            // An item record can outlast its entity. Looking up the generation too keeps a reused
            // number from being taken for the weapon.
            if (host_.table().get(n, item.entity.generation) == nullptr) continue;
            if (n >= links.size() || !links[n].linked()) continue;
            // As with the solid shapes, the origin is zero and the bounds are absolute, so the sum
            // in `segment_overlaps` gives them back unchanged.
            out.push_back(host::WeaponModelEntity{n, {}, links[n].absmin, links[n].absmax});
        }
        // The order then depends on the entity numbers alone and not on how the item list happens
        // to be arranged.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
        return out;
    }
    bool segment_overlaps(const host::WeaponModelEntity& e, const math::Vec3& start,
                          const math::Vec3& end) const override {
        const math::Vec3 lo{e.origin[0] + e.mins[0], e.origin[1] + e.mins[1], e.origin[2] + e.mins[2]};
        const math::Vec3 hi{e.origin[0] + e.maxs[0], e.origin[1] + e.maxs[1], e.origin[2] + e.maxs[2]};
        return world::segment_meets_box_cod4(lo, hi, start, end, 1.0f);
    }
    // The hit parts: the vehicles' collision parts, the live pass entity
    // passed over.
    std::optional<host::BulletHit> player_hit_test(const math::Vec3& start, const math::Vec3& end, float fraction,
                                                   std::uint32_t mask,
                                                   const std::optional<host::PassEntity>& pass) const override {
        // A pass entity that is no longer live is not put on the list, so its old handle excludes
        // nothing.
        std::vector<entity::EntityHandle> passed;
        if (pass && pass->live) passed.push_back(pass->handle);
        // The fraction reached so far goes along, as do the passed handles and the mask.
        const std::optional<VehicleHitCod4> hit =
            level_vehicle_part_cod4(host_.table(), state_, start, end, fraction, passed, mask);
        if (!hit) return std::nullopt;
        // The surface flags are 0, which `surface_type_name_cod4` turns into "default".
        return host::BulletHit{hit->fraction, hit->normal, 0, hit->entity};
    }

private:
    host::GameHost& host_;
    HostState& state_;
    std::uint32_t mask_;
    // Filled before the constructor's body runs, which builds `shapes_` from it in the same order.
    // `entity_blocking` reads this list directly, so both views describe the same moment.
    std::vector<SolidEntity> solids_;
    std::vector<host::Cod4EntityShape> shapes_;
    std::vector<host::Cod4EntityShape> clients_;
    TraceBodyCollisionFnCod4 collision_;
};

// The unit vector from start towards end in double, each part rounded to
// single; the zero vector for a segment of no length.
math::Vec3 segment_direction(const math::Vec3& start, const math::Vec3& end) {
    // Both ends are widened before the subtraction, so the difference is not rounded to single
    // first.
    const std::array<double, 3> d{static_cast<double>(end[0]) - start[0], static_cast<double>(end[1]) - start[1],
                                  static_cast<double>(end[2]) - start[2]};
    const double length_sq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Written as a negated comparison so that a NaN length also leaves here, before the division.
    // For a segment from (0, 0, 0) to (3, 4, 0) the length is 5 and the result (0.6, 0.8, 0).
    if (!(length_sq > 0.0)) return {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
    const double length = std::sqrt(length_sq);
    return {static_cast<float>(d[0] / length), static_cast<float>(d[1] / length), static_cast<float>(d[2] / length)};
}

// Gives the share of the receiver that can be seen from the origin argument. The sight and damage
// builtins differ only in the mask they pass. The receiver is checked before the arguments, so a
// wrong receiver is the error reported when both are wrong.
gsc::VmResult<gsc::Value> cone_trace(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const gsc::Value> args, std::uint32_t mask) {
    const gsc::VmResult<entity::EntityHandle> receiver = cod4_entity_receiver(self);
    if (!receiver) return receiver.error();
    if (args.empty() || args[0].kind() != gsc::ValueKind::Vector) return gsc::VmError::bad_type("takes an origin");
    const math::Vec3 origin = args[0].as_vector();
    const math::Vec3 at = gsc::vm::read_vector_field(host, ctx, receiver->ent_id(), "origin");
    const HostState& state = cod4_host_state(host);
    // Stays empty for anything but a live player with a client record, and `cone_samples_cod4`
    // then gives the receiver's origin as the only sample.
    std::optional<math::Vec3> eye;
    // The size check must come before the index, as the number of client records is not tied to
    // the entity number.
    if (is_live_player(host, *receiver) && receiver->number < state.client_records.size()) {
        if (const auto& player = state.client_records[receiver->number].player) {
            const ViewFieldsCod4 view = view_fields_from_slots_cod4(player->ps);
            eye = math::Vec3{view.origin[0], view.origin[1], view.origin[2] + view.viewHeightCurrent};
        }
    }
    const std::vector<math::Vec3> samples = cone_samples_cod4(at, eye, origin);
    std::uint32_t visible = 0;
    for (const math::Vec3& p : samples) {
        const std::optional<host::Cod4TraceResult> r = trace_world_cod4(state, origin, {}, {}, p, mask);
        // A trace that gives no result counts as a clear view. Any fraction short of 1 hides the
        // sample, even one that stops just in front of it.
        if (!r || r->fraction == 1.0f) ++visible;
    }
    // The number of samples goes along because one visible sample means full view when it is the
    // only one, but a third when there are five.
    return gsc::Value::number(cone_share_cod4(visible, static_cast<std::uint32_t>(samples.size())));
}

}  // namespace

std::string_view surface_type_name_cod4(std::uint32_t surface_flags) {
    // The surface number sits in bits 20 to 24. Flags of 0x00D00000 give 13, "metal"; the numbers
    // 29 to 31 have no name and fall back to "default".
    const std::uint32_t index = (surface_flags >> 20) & 31u;
    return index < SURFACE_TYPE_NAMES.size() ? SURFACE_TYPE_NAMES[index] : SURFACE_TYPE_NAMES[0];
}

std::optional<std::uint32_t> trace_pass_owner_cod4(const host::GameHost& host, const HostState& state,
                                                   std::uint32_t ignored) {
    // Missile records are asked first, and a match settles the answer: a missile with neither an
    // override nor an owner of kind 1 has no owner here, even if the general owner table lists
    // one.
    for (const MissileRecordCod4& m : state.missiles) {
        if (m.entity.number != ignored) continue;
        // The override wins over the missile's recorded owner when its lowest bit is set.
        if ((m.owner_override & 1u) != 0) return m.override_owner;
        if (m.owner_kind == 1) return m.owner;
        return std::nullopt;
    }
    const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(ignored);
    if (!h) return std::nullopt;
    if (auto o = host.owners.find(h->packed()); o != host.owners.end()) return o->second.owner;
    return std::nullopt;
}

// Gives the middle of the line from the origin to the eye, then the four corners of an upright
// rectangle around it that faces `o`. With e = (0, 0, 0), eye (0, 0, 60) and o = (100, 0, 0), the
// middle is (0, 0, 30) and the corners are (0, ±15, 60) and (0, ±15, 0).
std::vector<math::Vec3> cone_samples_cod4(const math::Vec3& e, const std::optional<math::Vec3>& eye,
                                          const math::Vec3& o) {
    if (!eye) return {e};
    const math::Vec3& p = *eye;
    const math::Vec3 m{(e[0] + p[0]) / 2.0f, (e[1] + p[1]) / 2.0f, (e[2] + p[2]) / 2.0f};
    // Half the height from origin to eye, so the corners lie level with the eye and with the
    // origin.
    const float h = (p[2] - e[2]) / 2.0f;
    const float dx = o[0] - e[0];
    const float dy = o[1] - e[1];
    const float inv = 1.0f / std::sqrt(dx * dx + dy * dy);
    float rx = 0.0f;
    float ry = 0.0f;
    // When `o` is straight above or below `e` the horizontal distance is 0 and its inverse
    // infinite. The sideways offset then stays zero: five samples still come back, but the corners
    // fall together in pairs.
    if (inv > 0.0f && std::isfinite(inv)) {
        // The horizontal direction turned by a quarter, (−dy, dx), scaled to the side length; it
        // has no z part.
        rx = -CONE_SIDE * (dy * inv);
        ry = CONE_SIDE * (dx * inv);
    }
    return {m,
            {m[0] + rx, m[1] + ry, m[2] + h},
            {m[0] + rx, m[1] + ry, m[2] - h},
            {m[0] - rx, m[1] - ry, m[2] + h},
            {m[0] - rx, m[1] - ry, m[2] - h}};
}

float cone_share_cod4(std::uint32_t visible, std::uint32_t count) {
    if (visible == 0) return 0.0f;
    // Of five samples, one visible gives 1/3, two give 2/3 and three or more give 1. The
    // comparison with `count` lets a lone visible sample give 1 instead of 1/3.
    if (visible < 4 && visible != count) return static_cast<float>(visible) / 3.0f;
    return 1.0f;
}

gsc::VmResult<gsc::Value> builtin_bullettrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                   std::span<const gsc::Value> args) {
    const gsc::VmResult<SegmentArgs> a = segment_args(args, BULLET_TRACE_MASK_COD4);
    if (!a) return a.error();
    HostState& state = cod4_host_state(host);
    // The ignored entity's owner is looked up too, so a trace that ignores a missile also carries
    // the missile's owner in its pass record.
    const std::optional<std::uint32_t> owner = trace_pass_owner_cod4(host, state, a->pass);
    const PassRecord pass{owner.has_value(), owner.value_or(0), a->pass};
    std::optional<host::Cod4TraceResult> r;
    // Without a collision world `r` stays empty, and the array is filled as for a trace that met
    // nothing.
    if (state.trace_world) {
        const LevelBulletWorld world(host, state, a->mask);
        r = host::cod4_bullet_trace_impl(host, ctx, world, a->start, a->end, pass, a->mask, false);
    }
    const float fraction = r ? r->fraction : 1.0f;
    gsc::Value hit_entity;
    // A hit on the world, or none, leaves the entity key at a default value, as does a number with
    // no entity behind it any more.
    if (r && r->entity <= TRACE_LAST_ENTITY) {
        if (const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(r->entity)) {
            hit_entity = gsc::Value::entity(h->ent_id());
        }
    }
    // On a miss the normal is the direction of the trace itself and the surface is "none": from
    // (0, 0, 100) to (0, 0, 0) the script reads (0, 0, −1). A hit replaces both.
    math::Vec3 normal = segment_direction(a->start, a->end);
    std::string_view surface = "none";
    if (r && fraction < 1.0f) {
        normal = r->normal;
        surface = surface_type_name_cod4(r->surface_flags);
    }
    const gsc::Value surface_value = gsc::Value::string(ctx.intern_exact(surface));
    const gsc::ArrayId array = ctx.new_array();
    const auto put = [&](std::string_view key, const gsc::Value& v) {
        ctx.array_set(array, gsc::ArrayKey::str_key(ctx.intern_exact(key)), v);
    };
    put("fraction", gsc::Value::number(fraction));
    put("position", gsc::Value::vector(trace_point_at_cod4(a->start, a->end, fraction)));
    put("entity", hit_entity);
    put("normal", gsc::Value::vector(normal));
    put("surfacetype", surface_value);
    return gsc::Value::array(array);
}

gsc::VmResult<gsc::Value> builtin_bullettracepassed_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         gsc::Receiver, std::span<const gsc::Value> args) {
    const gsc::VmResult<SegmentArgs> a = segment_args(args, BULLET_TRACE_MASK_COD4);
    if (!a) return a.error();
    HostState& state = cod4_host_state(host);
    // Has to come before the `LevelBulletWorld`, whose world trace dereferences this pointer. With
    // no world nothing can block, so the trace passes.
    if (!state.trace_world) return gsc::Value::integer(1);
    const LevelBulletWorld world(host, state, a->mask);
    const std::optional<host::Cod4TraceResult> r = host::cod4_bullet_trace_impl(
        host, ctx, world, a->start, a->end, PassRecord{false, 0, a->pass}, a->mask, true);
    if (!r) return gsc::Value::integer(1);
    // A trace that begins inside something fails even if its fraction is 1.
    return gsc::Value::integer(r->fraction >= 1.0f && !r->start_solid ? 1 : 0);
}

gsc::VmResult<gsc::Value> builtin_sighttracepassed_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                        std::span<const gsc::Value> args) {
    const gsc::VmResult<SegmentArgs> a = segment_args(args, SIGHT_TRACE_MASK_COD4);
    if (!a) return a.error();
    const HostState& state = cod4_host_state(host);
    const std::optional<host::Cod4TraceResult> r = trace_world_cod4(state, a->start, {}, {}, a->end, a->mask);
    // No result from the world counts as clear, as in the cone trace.
    bool clear = !r || (r->fraction >= 1.0f && !r->start_solid);
    // The solid entities can only take the view away, never give it back. They are tested as
    // boxes, with the ignored entity and what it owns left out.
    if (entity_on_segment(solid_entities(host), a->start, a->end, a->pass, a->mask)) clear = false;
    return gsc::Value::integer(clear ? 1 : 0);
}

gsc::VmResult<gsc::Value> builtin_sightconetrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args) {
    return cone_trace(host, ctx, self, args, SIGHT_CONE_MASK_COD4);
}

gsc::VmResult<gsc::Value> builtin_damageconetrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       gsc::Receiver self, std::span<const gsc::Value> args) {
    return cone_trace(host, ctx, self, args, DAMAGE_CONE_MASK_COD4);
}

gsc::VmResult<gsc::Value> builtin_radiusdamage_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                    std::span<const gsc::Value> args) {
    if (args.size() < 4 || args[0].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type("radiusDamage takes an origin, a range, a max damage and a min damage");
    }
    // The count is tested first, so `args[4]` is read only when it exists. A missing or undefined
    // attacker stands for the world; any other value that is not an entity is an error.
    const bool world_attacker = args.size() == 4 || args[4].is_undefined();
    if (!world_attacker && args[4].kind() != gsc::ValueKind::Entity) return gsc::VmError::bad_type("not an entity");
    std::string means_of_death = "MOD_EXPLOSIVE";
    if (args.size() > 5 && args[5].kind() == gsc::ValueKind::String) means_of_death = ctx.atoms().text(args[5].as_atom());
    HostState& state = cod4_host_state(host);
    RadiusDamageJob job;
    if (args.size() > 6 && args[6].kind() == gsc::ValueKind::String) {
        job.has_weapon = true;
        // A name the weapon table does not know still marks the job as having a weapon, with index
        // 0. Without a string here the job has none.
        job.weapon = find_weapon_index_cod4(state.weapon_table, ctx.atoms().text(args[6].as_atom())).value_or(0);
    }
    // The order max, min, range decides which error a script sees when several of these are wrong;
    // it is not the order of the arguments.
    const gsc::VmResult<float> max_damage = cod4_number_arg(args[2], "expected a number");
    if (!max_damage) return max_damage.error();
    const gsc::VmResult<float> min_damage = cod4_number_arg(args[3], "expected a number");
    if (!min_damage) return min_damage.error();
    const gsc::VmResult<float> range = cod4_number_arg(args[1], "expected a number");
    if (!range) return range.error();

    // Every check is behind; the world entity is set up only now.
    const entity::EntityHandle attacker =
        world_attacker ? host.table().spawn_worldspawn(ctx) : entity::EntityHandle::of(args[4].as_entity());
    RadiusDamageParams params;
    params.origin = args[0].as_vector();
    params.max_damage = *max_damage;
    params.min_damage = *min_damage;
    // The range is at least 1. Zero, a negative number and NaN all fail the comparison and become
    // 1, while 250 stays 250.
    params.range = *range >= 1.0f ? *range : 1.0f;
    std::uint32_t ignored = TRACE_NO_ENTITY;
    // Called on an entity, that entity becomes the inflictor, and its number is the one ignored
    // when targets are gathered. Called without one, nothing is ignored.
    if (self.is_entity()) {
        params.has_inflictor = true;
        params.inflictor = entity::EntityHandle::of(self.entity_id());
        ignored = params.inflictor.number;
    }
    RadiusPointCod4 point{params.origin, std::nullopt};
    // The point remembers the attacker only when it is a live player; otherwise `extra` stays
    // empty.
    if (is_live_player(host, attacker)) point.extra = static_cast<std::uint8_t>(attacker.number);
    state.end_frame.radius_points.push_back(point);
    // Brought up to date before the gathering below, which is handed `state`.
    state.players_ignore_radius_damage = damage::combat_state(host).ignore_radius_damage;

    // Targets are fixed at this moment, from the clamped range in `params` and not from the raw
    // argument.
    job.targets = gather_damage_candidates_cod4(host, state, params, ignored);
    job.means_of_death = std::move(means_of_death);
    job.attacker = attacker;
    job.origin = params.origin;
    job.range = params.range;
    job.max_damage = params.max_damage;
    job.min_damage = params.min_damage;
    job.has_inflictor = params.has_inflictor;
    job.inflictor = params.inflictor;
    // The script call sets no cone, so both cone values are the defaults of `RadiusDamageParams`.
    job.cone_cos = params.cone_cos;
    job.cone_axis = params.cone_axis;
    // The damage routine is given no job as an argument, so the job must be in this list before
    // the call. It is moved from and must not be read afterwards.
    state.radius_jobs.push_back(std::move(job));
    cod4_radius_damage_impl(host, ctx);
    return gsc::Value();
}

namespace {

constexpr std::int32_t OBITUARY_EVENT_COD4 = 66;
// Tells a means of death apart from a weapon index, as both travel in the same event parameter.
constexpr std::uint32_t REPORTED_BY_MEANS_BIT = 0x80;
// The position in this list is the number sent, and the list of positions below depends on it, so
// a name may not be inserted or moved.
constexpr std::array<std::string_view, 16> MEANS_OF_DEATH_COD4 = {
    "MOD_UNKNOWN",    "MOD_PISTOL_BULLET",     "MOD_RIFLE_BULLET", "MOD_GRENADE",      "MOD_GRENADE_SPLASH",
    "MOD_PROJECTILE", "MOD_PROJECTILE_SPLASH", "MOD_MELEE",        "MOD_HEAD_SHOT",    "MOD_CRUSH",
    "MOD_TELEFRAG",   "MOD_FALLING",           "MOD_SUICIDE",      "MOD_TRIGGER_HURT", "MOD_EXPLOSIVE",
    "MOD_IMPACT",
};
// Melee, head shot, crush, falling, suicide and impact: the kill feed shows
// the means rather than the weapon.
constexpr std::array<std::uint32_t, 6> REPORTED_BY_MEANS_COD4 = {7, 8, 9, 11, 12, 15};

}  // namespace

// Gives either a means with the high bit set or a plain weapon index. "MOD_MELEE" is at 7 and
// gives 7 | 0x80 = 135 whatever the weapon; "MOD_RIFLE_BULLET" with weapon 12 gives 12.
std::uint32_t obituary_parameter_cod4(std::string_view means, std::optional<std::uint32_t> weapon) {
    const auto named = std::find(MEANS_OF_DEATH_COD4.begin(), MEANS_OF_DEATH_COD4.end(), means);
    // An unknown or empty name counts as position 0, which is not reported by means, so the weapon
    // is sent.
    const auto position = static_cast<std::uint32_t>(named == MEANS_OF_DEATH_COD4.end() ? 0 : named - MEANS_OF_DEATH_COD4.begin());
    if (std::find(REPORTED_BY_MEANS_COD4.begin(), REPORTED_BY_MEANS_COD4.end(), position) !=
        REPORTED_BY_MEANS_COD4.end()) {
        return position | REPORTED_BY_MEANS_BIT;
    }
    // Without a weapon the parameter is 0.
    return weapon.value_or(0);
}

gsc::VmResult<gsc::Value> builtin_obituary_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                std::span<const gsc::Value> args) {
    if (args.size() < 4 || args[0].kind() != gsc::ValueKind::Entity || args[2].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("obituary takes a victim, an attacker, a weapon name and a means of death");
    }
    // An attacker that is not an entity is reported as the world instead of being refused.
    const std::uint32_t attacker =
        args[1].kind() == gsc::ValueKind::Entity ? args[1].as_entity().number : world::ENTITY_NUM_WORLD;
    // The means may be of any type; one that is not a string becomes an empty name, and the
    // obituary then shows the weapon.
    const std::string means = args[3].kind() == gsc::ValueKind::String ? std::string(ctx.atoms().text(args[3].as_atom()))
                                                                        : std::string();
    gsc::VmResult<std::optional<std::uint32_t>> weapon = weapon_index_arg_cod4(host, ctx, args, 2);
    // Returns before anything is queued, so a bad weapon argument leaves no event behind.
    if (!weapon) return weapon.error();
    temp_entity::TempEntityEvent e;
    e.header[0] = 0;
    e.event = OBITUARY_EVENT_COD4;
    e.eventParm = static_cast<std::int32_t>(obituary_parameter_cod4(means, *weapon));
    // The event carries bare entity numbers without their generations.
    e.otherEntityNum = static_cast<std::int32_t>(args[0].as_entity().number);
    e.attackerEntityNum = static_cast<std::int32_t>(attacker);
    temp_entity::queue_temp_entity(host, ctx, e);
    return gsc::Value();
}

}  // namespace brov::game::cod4
