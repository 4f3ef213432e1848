/*
 * Builds trigger records from map spawn keys and answers whether entities, boxes and trigger
 * volumes touch. Set-up starts with a class name mapped to a kind; spawn_trigger then derives the
 * shape, stores one record per packed handle in the host's trigger map, and copies bounds and
 * contents onto the entity. The touch tests later look up that record to decide whether an entity
 * is tested by its brush planes or by its box. Brush planes are kept relative to the model, so
 * each plane test first moves the other volume by the entity's origin. Cheap box checks and shape
 * choices come first, and the capsule, plane and trace tests settle what is left.
 */
#include "game/trigger/trigger.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "game/area/entity_queries.h"
#include "game/damage/damage_trigger.h"
#include "game/host/game_host.h"
#include "net/codec.h"

namespace brov::game::trigger {

namespace {

constexpr std::string_view TARGET = "brov_server::game::trigger";

using gsc::Value;

// Seconds to whole milliseconds, truncated and saturated; NaN gives 0.
std::int32_t seconds_to_ms(float seconds) { return net::trunc_f64_to_i32(static_cast<double>(seconds) * 1000.0); }

// An absent key reads as 0, so callers that need another default, such as the 500 ms wait, must
// test the pointer before calling this.
float key_float(const std::string* value) {
    return value ? static_cast<float>(parse_float_lenient(*value)) : 0.0f;
}

// "*N": one optional "+", then decimal digits only, fitting 32 bits.
std::optional<std::uint32_t> inline_model_number(std::string_view model) {
    if (model.size() < 2 || model[0] != '*') return std::nullopt;
    std::string_view digits = model.substr(1);
    // std::from_chars does not accept a leading plus sign, so it has to be dropped here: "*+12"
    // gives 12, while "*+" leaves nothing and is refused by the next test.
    if (digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Overflow shows up here as an error code: "*4294967296" is all digits but does not fit 32
    // bits, so it names no model instead of wrapping to 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Every failure (no "model" key, a key that is not an inline model, a number past the level's
// list) returns the default shape: brush_model 0 and zero bounds. The trigger still spawns, but as
// a single point at its origin.
TriggerShape model_shape(const world::SpawnArgs& args, std::span<const world::InlineModelBoxes> models) {
    TriggerShape shape;
    const std::string* model = world::spawn_arg(args, "model");
    if (!model) return shape;
    const std::optional<std::uint32_t> n = inline_model_number(*model);
    if (!n || *n >= models.size()) return shape;
    shape.brush_model = 1;
    shape.model = *n;
    shape.mins = models[*n].first;
    shape.maxs = models[*n].second;
    return shape;
}

// Only builds the error, quoting the origin key's raw text so the entity can be found in the map;
// without an origin the brackets stay empty.
Error missing_key(std::string_view key, const world::SpawnArgs& args) {
    const std::string* origin = world::spawn_arg_exact(args, "origin");
    return Error(fmt::format("{} not specified for trigger_radius at ({})", key, origin ? *origin : std::string()));
}

// Null means "treat this trigger as a box": its shape is not a brush model, its number is outside
// the plane lists, or its list is empty. The pointer refers into the host's geometry and must not
// outlive a change to those lists.
const std::vector<BrushPlanes>* brush_planes_of(const host::GameHost& host, const TriggerRecord& r) {
    if (r.shape.brush_model != 1 || r.shape.model >= host.geometry.brush_plane_lists.size()) return nullptr;
    const std::vector<BrushPlanes>& planes = host.geometry.brush_plane_lists[r.shape.model];
    return planes.empty() ? nullptr : &planes;
}

// Null also covers entities that have no trigger record, so callers can pass any entity and fall
// back to its bounds.
const std::vector<BrushPlanes>* brush_record(const host::GameHost& host, entity::EntityHandle h) {
    const auto it = host.triggers.find(h.packed());
    return it == host.triggers.end() ? nullptr : brush_planes_of(host, it->second);
}

// A handle that no longer resolves, or an origin cell that does not hold a vector, gives the world
// origin instead of an error.
math::Vec3 origin_of(const host::GameHost& host, entity::EntityHandle h) {
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (!e) return {0.0f, 0.0f, 0.0f};
    const Value& v = at(e->cells, entity::CELL_ORIGIN);
    return v.kind() == gsc::ValueKind::Vector ? v.as_vector() : math::Vec3{0.0f, 0.0f, 0.0f};
}

// Bounds are inclusive, so boxes that share only a face touch. The comparison is written
// positively and then negated so that a NaN coordinate fails it and counts as no touch.
bool boxes_touch(const math::Vec3& a_mins, const math::Vec3& a_maxs, const math::Vec3& b_mins,
                 const math::Vec3& b_maxs) {
    for (int i = 0; i < 3; ++i) {
        if (!(a_mins[i] <= b_maxs[i] && a_maxs[i] >= b_mins[i])) return false;
    }
    return true;
}

// For example, z from 0 to 70 gives centre 35 and half extent 35.
void centre_and_half(const math::Vec3& mins, const math::Vec3& maxs, math::Vec3& centre, math::Vec3& half) {
    for (int i = 0; i < 3; ++i) {
        centre[i] = (mins[i] + maxs[i]) * 0.5f;
        half[i] = (maxs[i] - mins[i]) * 0.5f;
    }
}

bool is_live_client(const host::GameHost& host, entity::EntityHandle h) {
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    return e && e->is_client();
}

}  // namespace

// Three class names fold into Multiple, so the kind alone cannot tell a radius or disk trigger
// from a brush one; spawn_trigger needs the class name as well for that. Mount and DoorOrPlatform
// are never returned here.
std::optional<TriggerKind> classify_trigger_cod2(std::string_view classname) {
    if (classname == "trigger_use" || classname == "trigger_use_touch") return TriggerKind::Use;
    if (classname == "trigger_disk" || classname == "trigger_radius" || classname == "trigger_multiple") {
        return TriggerKind::Multiple;
    }
    if (classname == "trigger_once") return TriggerKind::Once;
    if (classname == "trigger_hurt") return TriggerKind::Hurt;
    if (classname == "trigger_lookat") return TriggerKind::LookAt;
    if (classname == "trigger_damage") return TriggerKind::Damage;
    return std::nullopt;
}

void insert_trigger(TriggerMap& map, entity::EntityHandle handle, const TriggerShape& shape, TriggerKind kind,
                    bool kind_flag, std::int32_t wait) {
    TriggerRecord r;
    r.shape = shape;
    r.kind = kind;
    r.kind_flag = kind_flag;
    r.wait = wait;
    if (kind == TriggerKind::Use) r.cursor_hint = 2;
    map.insert_or_assign(handle.packed(), r);
}

// The radius is what sets this record apart from a brush Multiple: the shape keeps brush_model 0,
// and its bounds are only the box around the cylinder.
void insert_radius_trigger(TriggerMap& map, entity::EntityHandle handle, const TriggerShape& shape, std::int32_t wait,
                           float radius) {
    TriggerRecord r;
    r.shape = shape;
    r.kind = TriggerKind::Multiple;
    r.wait = wait;
    r.radius = radius;
    map.insert_or_assign(handle.packed(), r);
}

void insert_hurt_trigger(TriggerMap& map, entity::EntityHandle handle, const TriggerShape& shape,
                         std::uint32_t sound_index, std::int32_t spawnflags, float life) {
    TriggerRecord r;
    r.shape = shape;
    r.kind = TriggerKind::Hurt;
    // A fixed 100 ms, not taken from a map key.
    r.wait = 100;
    r.life = life;
    r.sound_index = sound_index;
    // For hurt triggers this field means switched off, so spawnflags bit 0 makes the trigger start
    // inactive.
    r.fired_or_off = (spawnflags & 1) != 0;
    map.insert_or_assign(handle.packed(), r);
}

void insert_damage_trigger(TriggerMap& map, entity::EntityHandle handle, const TriggerShape& shape,
                           const DamageTriggerData& damage) {
    TriggerRecord r;
    r.shape = shape;
    r.kind = TriggerKind::Damage;
    // The record's own wait stays 0; the delay read from the spawn keys travels in the damage
    // data, in its own field.
    r.wait = 0;
    r.damage = damage;
    map.insert_or_assign(handle.packed(), r);
}

std::uint32_t register_sound_alias(engine::ConfigStringAllocator& alloc, engine::ConfigStrings& cs,
                                   std::string_view alias) {
    const gsc::VmResult<std::uint64_t> index =
        engine::configstring_index_for(alloc, cs, engine::ConfigStringKind::SoundAlias, alias);
    if (!index) {
        log::warn(TARGET, "gsc: sound alias {} not indexed: {}", alias, index.error().text());
        return 0;
    }
    if (alloc.layout == nullptr) internal_error("configstring allocator without a layout");
    // Adding 1 keeps 0 free to mean "no sound": if the range began at 500, index 500 would give 1
    // and index 503 would give 4.
    return static_cast<std::uint32_t>(*index - alloc.layout->range(engine::ConfigStringKind::SoundAlias).first + 1);
}

void default_hurt_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle) {
    const gsc::Atom dmg = ctx.intern_exact("dmg");
    const std::optional<Value> v = host.read_field(ctx, handle.number, handle.generation, dmg);
    // Only the integer 0 counts as unset. A float 0 or the string "0" is a value the map or a
    // script chose, and it is kept.
    if (v && !v->is_undefined() && !(v->is_int() && v->as_int() == 0)) return;
    (void)host.set_field(ctx, handle.number, handle.generation, dmg, Value::integer(5));
}

std::uint32_t trigger_link_contents(TriggerKind kind, bool kind_flag, std::int32_t spawnflags,
                                    bool brush_model) {
    switch (kind) {
    case TriggerKind::Use:
        return 0x200000u;
    case TriggerKind::LookAt:
        return 0x20000000u;
    case TriggerKind::Hurt:
    case TriggerKind::Damage:
        return 0x405c0008u;
    case TriggerKind::Mount: {
        // The two adjustments are independent sums on the base. With kind_flag the result is
        // 0x405c0008, the same as for hurt and damage triggers; with a brush model it is
        // 0x40004000; with both it is 0x40400000. Changing the base means working all four results
        // out again, because add and subtract carry between bits.
        std::uint32_t c = 0x401c4008u;
        if (kind_flag) c += 0x3fc000u;
        if (brush_model) c -= 0x1c0008u;
        return c;
    }
    case TriggerKind::DoorOrPlatform:
        return 0x40000000u;
    case TriggerKind::Multiple:
    case TriggerKind::Once:
        break;
    }
    const auto flags = static_cast<std::uint32_t>(spawnflags);
    // Spawnflags bits 0 to 2 move up to bits 18 to 20, and bit 3 removes 0x40000000 instead of
    // adding anything. So spawnflags 0 gives 0x40000000, 1 gives 0x40040000, and 9 gives just
    // 0x40000.
    return ((flags & 7u) << 18) | ((flags & 8u) != 0 ? 0u : 0x40000000u);
}

// Runs in three steps: build the shape and store the record, write the script field defaults for
// damage or hurt, then copy bounds and contents to the entity. The missing-key errors return
// before anything is stored.
Status spawn_trigger(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle, TriggerKind kind,
                     bool kind_flag, std::string_view classname, const world::SpawnArgs& args,
                     const TriggerSpawnLevel& level) {
    const RulesProfile& rules = host.rules();
    const std::int32_t spawnflags = [&] {
        const std::string* v = world::spawn_arg(args, "spawnflags");
        return v ? parse_int_lenient(*v) : 0;
    }();
    TriggerShape shape;
    switch (kind) {
    case TriggerKind::Multiple: {
        const bool radius = classname == "trigger_radius";
        const bool disk = classname == "trigger_disk";
        if (radius || disk) {
            const std::string* wait = world::spawn_arg(args, "wait");
            // A missing wait means 500 ms, but a wait that is present and reads as zero stays 0;
            // "0.25" becomes 250.
            const std::int32_t wait_ms = wait ? seconds_to_ms(key_float(wait)) : 500;
            const std::string* r = world::spawn_arg_exact(args, "radius");
            if (!r) return missing_key("radius", args);
            float rv = key_float(r);
            if (radius) {
                const std::string* h = world::spawn_arg_exact(args, "height");
                if (!h) return missing_key("height", args);
                shape.mins = {-rv, -rv, 0.0f};
                shape.maxs = {rv, rv, key_float(h)};
            } else {
                // The widened value goes into both the bounds and the stored radius: a disk with
                // radius 100 is kept as 164. The huge z range makes its height irrelevant in
                // practice, which is why no height key is asked for.
                rv += 64.0f;
                shape.mins = {-rv, -rv, -100000.0f};
                shape.maxs = {rv, rv, 100000.0f};
            }
            insert_radius_trigger(host.triggers, handle, shape, wait_ms, rv);
            break;
        }
        shape = model_shape(args, level.inline_models);
        const std::string* wait = world::spawn_arg_exact(args, "wait");
        insert_trigger(host.triggers, handle, shape, kind, kind_flag, wait ? seconds_to_ms(key_float(wait)) : 500);
        break;
    }
    case TriggerKind::Once:
        shape = model_shape(args, level.inline_models);
        // The negative wait marks a trigger that fires once; no "wait" key is read for this kind.
        insert_trigger(host.triggers, handle, shape, kind, kind_flag, -1000);
        break;
    case TriggerKind::Hurt: {
        shape = model_shape(args, level.inline_models);
        std::uint32_t sound = 0;
        // Index 0, no sound, is kept when the rules have no hurt sound or the level supplies no
        // callback. The callback must be tested first, since calling an empty std::function
        // throws.
        if (rules.hurt_trigger_sound && level.register_sound) {
            const std::string* alias = world::spawn_arg_exact(args, "sound");
            sound = level.register_sound(alias ? std::string_view(*alias) : std::string_view("world_hurt_me"));
        }
        insert_hurt_trigger(host.triggers, handle, shape, sound, spawnflags,
                            key_float(world::spawn_arg_exact(args, "life")));
        break;
    }
    case TriggerKind::Damage:
        shape = model_shape(args, level.inline_models);
        insert_damage_trigger(host.triggers, handle, shape, damage::spawn_trigger_damage(args, rules.damage_trigger_teamname));
        break;
    case TriggerKind::Use:
    case TriggerKind::LookAt:
    case TriggerKind::Mount:
    case TriggerKind::DoorOrPlatform:
        shape = model_shape(args, level.inline_models);
        insert_trigger(host.triggers, handle, shape, kind, kind_flag, 0);
        break;
    }

    if (kind == TriggerKind::Damage) {
        // The record is already in the map at this point. A failed write ends the set-up with an
        // error before the entity gets its bounds and contents.
        const Outcome<void, gsc::VmError> written =
            host.set_field(ctx, handle.number, handle.generation, ctx.intern_exact("health"), Value::integer(32000));
        if (!written) return Error(std::string(written.error().text()));
    } else if (kind == TriggerKind::Hurt) {
        default_hurt_damage(host, ctx, handle);
    }

    // If the handle does not resolve, this step is skipped and the call still succeeds. The bounds
    // copied here are relative to the entity's origin. Radius and disk triggers get the brush
    // entity shape too, and differ only in their contents.
    if (entity::GameEntity* e = host.table().entity_by_handle(handle.number, handle.generation)) {
        e->mins = shape.mins;
        e->maxs = shape.maxs;
        e->shape = entity::EntityShape::BrushEntity;
        e->contents = trigger_link_contents(kind, kind_flag, spawnflags, shape.brush_model == 1);
    }
    return {};
}

bool box_touches_brush_model(const math::Vec3& centre, const math::Vec3& half, const math::Vec3& origin,
                             std::span<const BrushPlanes> brushes) {
    // The planes are relative to the model, so moving the box into model space once saves shifting
    // every plane. This holds only because the model is not rotated.
    const math::Vec3 c = math::sub(centre, origin);
    for (const BrushPlanes& brush : brushes) {
        const bool touches = std::all_of(brush.begin(), brush.end(), [&](const world::CollisionPlane& p) {
            // The box's extent along the plane normal. Subtracting it from the centre's distance
            // gives the corner deepest behind the plane; if even that corner is in front of one
            // plane, the box misses this brush. Example: normal (1,0,0), dist 10, centre x 20:
            // half extent 15 gives 20 - 15 = 5, which passes, while half extent 5 gives 15, which
            // does not.
            const float reach =
                std::fabs(p.normal[0]) * half[0] + std::fabs(p.normal[1]) * half[1] + std::fabs(p.normal[2]) * half[2];
            return p.dist >= math::dot_xy_then_z(p.normal, c) - reach;
        });
        if (touches) return true;
    }
    return false;
}

bool capsules_touch(const math::Vec3& a_mins, const math::Vec3& a_maxs, const math::Vec3& b_mins,
                    const math::Vec3& b_maxs) {
    struct Capsule {
        math::Vec3 centre;
        float radius;
        float segment;
    };
    const auto capsule = [](const math::Vec3& mins, const math::Vec3& maxs) {
        math::Vec3 centre{};
        math::Vec3 half{};
        centre_and_half(mins, maxs, centre, half);
        // The radius comes from x alone, so the box is taken to be square in x and y. Capping it
        // at the half height keeps the segment from going negative. A box of -15..15 by 0..70
        // gives radius 15 and segment 20, so the end spheres sit at z 15 and 55.
        const float radius = std::min(half[0], half[2]);
        return Capsule{centre, radius, half[2] - radius};
    };
    const Capsule a = capsule(a_mins, a_maxs);
    const Capsule b = capsule(b_mins, b_maxs);
    const float reach = a.radius + b.radius;
    const float reach2 = reach * reach;
    const float dx = a.centre[0] - b.centre[0];
    const float dy = a.centre[1] - b.centre[1];
    const float horizontal2 = dx * dx + dy * dy;
    // Tests each end sphere of one capsule against each of the other. The comparison is strict, so
    // capsules that just meet do not touch, unlike boxes.
    for (const float sa : {a.segment, -a.segment}) {
        for (const float sb : {b.segment, -b.segment}) {
            const float dz = (a.centre[2] + sa) - (b.centre[2] + sb);
            if (reach2 > horizontal2 + dz * dz) return true;
        }
    }
    // Covers what the end spheres miss: two tall capsules side by side whose straight parts
    // overlap in height while their ends are far apart. There only the horizontal distance counts.
    return std::fabs(a.centre[2] - b.centre[2]) <= a.segment + b.segment && reach2 > horizontal2;
}

// Picks the test by how many of the two have brush planes: two use plain boxes, one uses the
// planes against the other's box, none uses boxes or capsules. An entity whose absolute bounds are
// unavailable touches nothing. The order of the arguments matters, because the link check in the
// last case looks at `b` only.
bool entities_touching(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle a,
                       entity::EntityHandle b) {
    host::GameHostHooks& hooks = host.hooks();
    const std::vector<BrushPlanes>* brush_a = brush_record(host, a);
    const std::vector<BrushPlanes>* brush_b = brush_record(host, b);
    if (brush_a && brush_b) {
        const auto box_a = hooks.entity_absolute_bounds(host, ctx, a);
        const auto box_b = hooks.entity_absolute_bounds(host, ctx, b);
        return box_a && box_b && boxes_touch(box_a->first, box_a->second, box_b->first, box_b->second);
    }
    if (brush_a || brush_b) {
        const entity::EntityHandle model = brush_a ? a : b;
        const entity::EntityHandle other = brush_a ? b : a;
        const auto box = hooks.entity_absolute_bounds(host, ctx, other);
        if (!box) return false;
        math::Vec3 centre{};
        math::Vec3 half{};
        centre_and_half(box->first, box->second, centre, half);
        const math::Vec3 origin = origin_of(host, model);
        const std::vector<BrushPlanes>& planes = brush_a ? *brush_a : *brush_b;
        // A client is tested as a capsule rather than as its box, so the box's corners do not
        // count as touching.
        if (is_live_client(host, other)) return hooks.client_capsule_touches_brushes(centre, half, origin, planes);
        return box_touches_brush_model(centre, half, origin, planes);
    }
    const auto box_a = hooks.entity_absolute_bounds(host, ctx, a);
    const auto box_b = hooks.entity_absolute_bounds(host, ctx, b);
    if (!box_a || !box_b) return false;
    const entity::GameEntity* eb = host.table().get(b.number, b.generation);
    // Without a nonzero collision model, `b` must be linked in the area tree with nonzero
    // contents, otherwise it cannot be touched even where the boxes overlap. The size check comes
    // first because the link array is indexed by entity number.
    if (!(eb && eb->collision_model.value_or(0) != 0)) {
        const area::AreaTree& tree = host.geometry.area_tree;
        if (b.number >= tree.links.size() || !tree.links[b.number].linked() || tree.links[b.number].contents == 0) {
            return false;
        }
    }
    // Capsules are used only when both are clients; a client against anything else here is
    // compared box to box.
    if (is_live_client(host, a) && is_live_client(host, b)) {
        return capsules_touch(box_a->first, box_a->second, box_b->first, box_b->second);
    }
    return boxes_touch(box_a->first, box_a->second, box_b->first, box_b->second);
}

bool entity_shape_touches_box(host::GameHost& host, gsc::vm::ScriptCtx&, entity::EntityHandle handle,
                              const ShapeQuery& shape, const math::Vec3& box_mins, const math::Vec3& box_maxs,
                              bool capsule_test) {
    const math::Vec3 origin = origin_of(host, handle);
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        lo[i] = origin[i] + shape.mins[i];
        hi[i] = origin[i] + shape.maxs[i];
    }
    // Rejects on bounds before the costlier tests. It is also the only height check for radius
    // shapes, as the test below works in x and y alone.
    if (!boxes_touch(lo, hi, box_mins, box_maxs)) return false;
    if (shape.radius) {
        // An inverted (or NaN) box has no point to clamp to: no touch.
        if (!(box_mins[0] <= box_maxs[0] && box_mins[1] <= box_maxs[1])) return false;
        // The clamped point is the part of the box nearest the axis of the cylinder. With origin
        // (0,0), radius 50 and a box spanning 40..70 in x and y, the nearest point is (40,40):
        // 3200 exceeds 2500, so there is no touch although the bounds overlap.
        const float cx = std::clamp(origin[0], box_mins[0], box_maxs[0]);
        const float cy = std::clamp(origin[1], box_mins[1], box_maxs[1]);
        const float dx = origin[0] - cx;
        const float dy = origin[1] - cy;
        return *shape.radius * *shape.radius >= dx * dx + dy * dy;
    }
    // With neither a radius nor a model the shape is just its bounds, which have already passed.
    if (!shape.model) return true;
    math::Vec3 centre{};
    math::Vec3 half{};
    centre_and_half(box_mins, box_maxs, centre, half);
    if (*shape.model == 0 && host.geometry.collision_world) {
        const math::Vec3 neg{-half[0], -half[1], -half[2]};
        // Start and end are the same point, so the trace has no length and simply asks whether the
        // box already lies in solid matter of this one entity. With no collision world loaded,
        // model 0 goes through the plane lists like other models.
        const world::TraceResult r = area::trace_one_entity(*host.geometry.collision_world,
                                                            area::EntitySelector::of_entity(handle.number), centre,
                                                            centre, neg, half, 0xFFFFFFFFu);
        return r.startsolid != 0 || r.allsolid != 0;
    }
    // With no planes to refine the answer, the bounds overlap found above stands as a touch.
    if (*shape.model >= host.geometry.brush_plane_lists.size() || host.geometry.brush_plane_lists[*shape.model].empty()) return true;
    const std::vector<BrushPlanes>& planes = host.geometry.brush_plane_lists[*shape.model];
    return capsule_test ? host.hooks().client_capsule_touches_brushes(centre, half, origin, planes)
                        : box_touches_brush_model(centre, half, origin, planes);
}

// The receiver becomes `a` and the argument `b`, so the argument is the one that must be linked or
// have a collision model. Swapping them would change script results.
gsc::VmResult<gsc::Value> builtin_istouching(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const gsc::Value> args) {
    if (!self.is_entity()) return gsc::VmError::bad_type("needs an entity receiver");
    if (args.empty() || args[0].kind() != gsc::ValueKind::Entity) return gsc::VmError::bad_type("isTouching takes an entity");
    const bool touching = entities_touching(host, ctx, entity::EntityHandle::of(self.entity_id()),
                                            entity::EntityHandle::of(args[0].as_entity()));
    return Value::integer(touching ? 1 : 0);
}

}  // namespace brov::game::trigger
