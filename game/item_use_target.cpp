#include "game/item_use_target.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "game/area/mask_list.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/spawn.h"
#include "game/stable_merge_sort.h"
#include "game/trigger/trigger_record.h"
#include "game/turret.h"
#include "math/math.h"
#include "net/codec.h"

namespace brov::game {

namespace {

using entity::EntityHandle;
using Kind = UseTarget::Kind;

constexpr float REACH = 128.0f;
constexpr float CONE_COSINE = 0.76f;
constexpr std::uint32_t USABLE_CONTENTS = 0x200000;

struct Candidate {
    Kind kind = Kind::None;
    EntityHandle entity;
    float score = 0.0f;
    math::Vec3 centre{};
};

float rad_f32(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * (std::numbers::pi / 180.0));
}

// The searcher reads these for every player near a turret each frame.
thread_local host::FieldNameAtom use_origin_field("origin");
thread_local host::FieldNameAtom use_angles_field("angles");

std::optional<math::Vec3> use_target_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                  EntityHandle h, host::FieldNameAtom& name) {
    const std::optional<gsc::Value> v = host.read_field(ctx, h.number, h.generation, name.get(ctx));
    if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

// Whether the player stands within the turret's yaw range.
bool within_turret_arc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle turret, const TurretRecord& record,
                       const math::Vec3& player_origin) {
    const math::Vec3 origin =
        use_target_vector_field(host, ctx, turret, use_origin_field).value_or(math::Vec3{0, 0, 0});
    const math::Vec3 angles =
        use_target_vector_field(host, ctx, turret, use_angles_field).value_or(math::Vec3{0, 0, 0});
    const float dx = origin[0] - player_origin[0];
    const float dy = origin[1] - player_origin[1];
    const float w = std::sqrt(dx * dx + dy * dy);
    if (w == 0.0f) return true;
    const float half = (std::fabs(record.yaw_limits.min) + std::fabs(record.yaw_limits.max)) / 2.0f;
    float centre = angles[1] + record.yaw_limits.min + half;
    const std::uint32_t short_angle = static_cast<std::uint32_t>(net::trunc_to_i32(centre * 182.04444885253906f)) & 0xFFFFu;
    centre = static_cast<float>(short_angle) * 0.0054931640625f;
    if (centre > 180.0f) centre -= 360.0f;
    const float c = rad_f32(centre);
    const double dot = static_cast<double>(dx / w) * math::cos(c) + static_cast<double>(dy / w) * math::sin(c);
    const double angle = math::acos(std::clamp(dot, -1.0, 1.0)) * (180.0 / std::numbers::pi);
    return static_cast<double>(half) >= angle;
}

// The searching player's origin on the ground plane, read once and only when
// a turret's arc asks for it.
class PlayerGroundOrigin {
  public:
    PlayerGroundOrigin(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client)
        : host_(host), ctx_(ctx), client_(client) {}

    const math::Vec3& get() {
        if (!read_) {
            read_ = true;
            if (const std::optional<EntityHandle> me = host_.table().entity_handle_at(client_)) {
                origin_ =
                    use_target_vector_field(host_, ctx_, *me, use_origin_field).value_or(math::Vec3{0, 0, 0});
                origin_[2] = 0.0f;
            }
        }
        return origin_;
    }

  private:
    host::GameHost& host_;
    gsc::vm::ScriptCtx& ctx_;
    std::uint32_t client_;
    bool read_ = false;
    math::Vec3 origin_{0, 0, 0};
};

// What an entity is to the search. A free turret the player may take is
// `TurretArc`: whether he stands within its arc is asked only of a turret
// within reach and view, as the answer matters for no other.
enum class Class : std::uint8_t { Not, Usable, TurretArc };

struct Classified {
    Class of = Class::Not;
    Kind kind = Kind::None;
};

// The searching player's weapons, from their source on first use.
class SearchWeapons {
  public:
    explicit SearchWeapons(const UseSearchPlayer& player) : player_(player) {}

    const WeaponState& get() {
        if (player_.weapons_source == nullptr) return player_.weapons;
        if (!read_) read_ = player_.weapons_source->read();
        return *read_;
    }

  private:
    const UseSearchPlayer& player_;
    std::optional<WeaponState> read_;
};

Classified classify(host::GameHost& host, const EntityHandle h, const entity::GameEntity& e,
                    std::uint32_t client, const UseSearchPlayer& player, SearchWeapons& weapons,
                    WeaponDefs defs) {
    const Classified no{};
    if (e.kind_state) {
        const entity::KindState& item = *e.kind_state;
        if (item.not_networked) return no;
        const std::uint32_t t = item_index_of(item);
        const bool own = item.client && *item.client == client;
        switch (item_kind(host.weapon_list, t)) {
        case ItemKind::Health:
            if (!own && weapons.get().health < weapons.get().max_health) return {Class::Usable, Kind::Item};
            return no;
        case ItemKind::Weapon:
            if (!own && (t >= HELD_WEAPON_LIMIT || !weapons.get().holds(t) ||
                         ammo_room(weapons.get(), defs, t) > 0)) {
                return {Class::Usable, Kind::Item};
            }
            return no;
        default:
            return no;
        }
    }
    if (const auto turret = host.linking.turrets.find(h); turret != host.linking.turrets.end()) {
        if (player.use_block == 0 && player.turret_allowed && turret->second.in_use == TurretUse::Free) {
            return {Class::TurretArc, Kind::Turret};
        }
        return no;
    }
    if (const auto trigger = host.triggers.find(h.packed());
        trigger != host.triggers.end() && trigger->second.kind == trigger::TriggerKind::Use) {
        return {Class::Usable, Kind::Trigger};
    }
    if (spawn_services(host).mover_usable(host, h)) return {Class::Usable, Kind::Mover};
    return no;
}

// Every player searches every frame for its cursor hint, so the two lists
// keep their room on the thread from one search to the next. A search
// started inside another (none does today) takes fresh lists.
struct SearchLists {
    std::vector<std::uint32_t> found;
    std::vector<Candidate> candidates;
};

SearchLists& spare_search_lists() {
    thread_local SearchLists spare;
    return spare;
}

class KeptSearchLists {
  public:
    KeptSearchLists() : lists(std::move(spare_search_lists())) {
        lists.found.clear();
        lists.candidates.clear();
    }
    ~KeptSearchLists() { spare_search_lists() = std::move(lists); }
    KeptSearchLists(const KeptSearchLists&) = delete;
    KeptSearchLists& operator=(const KeptSearchLists&) = delete;

    SearchLists lists;
};

}  // namespace

math::Vec3 use_view_forward(const math::Vec3& view_angles) {
    const float p = rad_f32(view_angles[0]);
    const float y = rad_f32(view_angles[1]);
    const float sp = static_cast<float>(math::sin(p));
    const float cp = static_cast<float>(math::cos(p));
    const float sy = static_cast<float>(math::sin(y));
    const float cy = static_cast<float>(math::cos(y));
    return math::Vec3{cp * cy, cp * sy, -sp};
}

UseTarget find_use_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                          const math::Vec3& view_origin, const math::Vec3& view_angles, const UseSearchPlayer& player,
                          WeaponDefs defs) {
    const math::Vec3 o{std::trunc(view_origin[0]), std::trunc(view_origin[1]), std::trunc(view_origin[2])};
    // The view line is asked of an entity within reach only, and most
    // searches find none.
    std::optional<math::Vec3> view_line;
    PlayerGroundOrigin player_origin(host, ctx, client);
    SearchWeapons weapons(player);

    KeptSearchLists kept;
    std::vector<std::uint32_t>& found = kept.lists.found;
    if (!host.geometry.area_tree.nodes.empty()) {
        // Every player searches every frame, most between two changes of
        // the tree, so the usable entities are drawn from it once.
        thread_local area::AreaMaskList usable;
        usable.entities_in_box(host.geometry.area_tree, USABLE_CONTENTS, {o[0] - 192, o[1] - 192, o[2] - 96},
                               {o[0] + 192, o[1] + 192, o[2] + 96}, found);
    }
    std::vector<Candidate>& candidates = kept.lists.candidates;
    for (const std::uint32_t n : found) {
        if (n == client || n >= host.geometry.area_tree.links.size()) continue;
        const std::optional<EntityHandle> h = host.table().entity_handle_at(n);
        const area::AreaLink& link = host.geometry.area_tree.links[n];
        if (!h || !link.linked()) continue;
        const entity::GameEntity* e = host.table().get(h->number, h->generation);
        math::Vec3 centre{};
        for (int i = 0; i < 3; ++i) centre[i] = (link.absmin[i] + link.absmax[i]) * 0.5f;
        const math::Vec3 v{centre[0] - o[0], centre[1] - o[1], centre[2] - o[2]};
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const bool in_reach = !(length == 0.0f || length > REACH);
        if (in_reach && !view_line) view_line = use_view_forward(view_angles);
        const float k = in_reach ? ((*view_line)[0] * v[0] + (*view_line)[1] * v[1] + (*view_line)[2] * v[2]) / length
                                 : 0.0f;
        const bool in_view = in_reach && !(k < CONE_COSINE);
        // An item out of reach or view is passed over whatever it is to the
        // player, so it is not weighed: weighing one reads his weapons.
        if (!in_view && e->kind_state) continue;
        const Classified what = classify(host, *h, *e, client, player, weapons, defs);
        if (what.of == Class::Not) continue;
        Candidate c{what.kind, *h, 0.0f, centre};
        if (what.of == Class::TurretArc) {
            // Out of view only the names the arc reads are interned, so
            // that the atom table ends as the reads would leave it; the
            // reads themselves change nothing. The player's origin is read
            // before the turret's fields, as the arc reads them.
            if (!in_view) {
                (void)use_origin_field.get(ctx);
                (void)use_angles_field.get(ctx);
                continue;
            }
            const math::Vec3& standing = player_origin.get();
            if (!within_turret_arc(host, ctx, *h, host.linking.turrets.find(*h)->second, standing)) continue;
        }
        if (!in_view) continue;
        c.score = length + ((k - CONE_COSINE) / -0.24f + 1.0f) * 256.0f;
        candidates.push_back(c);
    }
    const std::optional<std::pair<EntityHandle, float>> vehicle =
        spawn_services(host).vehicle_use_target(host, ctx, client, view_origin, view_angles);
    stable_merge_sort(candidates, [](const Candidate& l, const Candidate& r) { return net::trunc_to_i32(l.score - r.score); });

    const Candidate* chosen = nullptr;
    SpawnServices& services = spawn_services(host);
    for (const Candidate& c : candidates) {
        const std::optional<world::TraceResult> sight = services.trace_line(host, o, c.centre, 0x11);
        if (!sight || sight->fraction >= 1.0f || services.trace_hit_entity(host, *sight) != world::ENTITY_NUM_WORLD) {
            chosen = &c;
            break;
        }
    }
    if (vehicle && (!chosen || chosen->score > vehicle->second)) return UseTarget{Kind::Vehicle, vehicle->first};
    if (!chosen) return {};
    return UseTarget{chosen->kind, chosen->entity};
}

std::optional<float> ray_box_entry(const math::Vec3& start, const math::Vec3& dir, const math::Vec3& mins,
                                   const math::Vec3& maxs) {
    float near = 0.0f;
    float far = std::numeric_limits<float>::max();
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(dir[i]) < 1e-6f) {
            if (start[i] < mins[i] || start[i] > maxs[i]) return std::nullopt;
            continue;
        }
        const float t1 = (mins[i] - start[i]) / dir[i];
        const float t2 = (maxs[i] - start[i]) / dir[i];
        near = std::max(near, std::min(t1, t2));
        far = std::min(far, std::max(t1, t2));
        if (near > far) return std::nullopt;
    }
    return near;
}

bool vehicle_usable_by(const VehicleUseFacts& vehicle, bool player_in_vehicle, std::uint32_t use_block,
                       std::string_view team) {
    if (player_in_vehicle) return false;
    if (!vehicle.has_free_seat || (vehicle.flags & 0x20u) == 0 || vehicle.state > 100) return false;
    if (vehicle.health <= 0 || use_block != 0) return false;
    for (const std::string& occupant : vehicle.occupant_teams) {
        if (occupant != team) return false;
        if (team != "allies" && team != "axis") return false;
    }
    return true;
}

}  // namespace brov::game
