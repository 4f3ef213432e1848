/*
 * Lists what a player could use from where they stand: items, turrets and offered use triggers,
 * each with a sort key. Both forms of use_candidates_cod2_into wrap their callbacks in a small
 * adaptor and run the same search, which takes the entities in a box round the eye, sorts out what
 * each one is, and measures distance and view angle to its use point. Smaller keys are better, but
 * the list is left in the order the entities were found. The search keeps its list of found
 * numbers per thread.
 */
#include "game/cod2/use_candidates.h"

#include <bit>
#include <cmath>

#include "game/area/area_tree.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/pickup.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/spawn.h"
#include "game/wire/wire_protocol.h"
#include "math/quat.h"

namespace brov::game::cod2 {
namespace {

math::Vec3 centre_of(const area::AreaLink& link) {
    return {(link.absmin[0] + link.absmax[0]) * 0.5f, (link.absmin[1] + link.absmax[1]) * 0.5f,
            (link.absmin[2] + link.absmax[2]) * 0.5f};
}

// Boxes that only share a face touch: a top of 10 against a bottom of 10 passes both comparisons.
bool boxes_touch(const math::Vec3& amin, const math::Vec3& amax, const math::Vec3& bmin, const math::Vec3& bmax) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (amin[i] > bmax[i] || amax[i] < bmin[i]) return false;
    }
    return true;
}

}  // namespace

math::Vec3 cod2_turret_use_point(const math::Vec3& origin, const math::Vec3& angles, const math::Vec3& offset) {
    // A zero offset turned by finite angles is a zero of either sign, and
    // adding a zero leaves a coordinate as it stands unless it is itself -0
    // (then the turn's zero decides) or a NaN (which the add may quiet): only
    // then is the offset turned.
    bool as_origin = true;
    // The tests work on the bits with the sign masked off: the offset is zero of either sign, the
    // angle is below the infinity pattern and so finite, and the origin is not NaN. The last one,
    // on the unmasked bits, rules out -0. All three axes must pass, since turning the offset mixes
    // them.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t o = std::bit_cast<std::uint32_t>(offset[i]) & 0x7fffffffu;
        const std::uint32_t a = std::bit_cast<std::uint32_t>(angles[i]) & 0x7fffffffu;
        const std::uint32_t p = std::bit_cast<std::uint32_t>(origin[i]);
        as_origin = as_origin && o == 0 && a < 0x7f800000u && (p & 0x7fffffffu) <= 0x7f800000u && p != 0x80000000u;
    }
    if (as_origin) return origin;
    const math::Vec3 turned = math::rotate_by_quat(math::angles_to_vectors_deg(angles), offset);
    return {origin[0] + turned[0], origin[1] + turned[1], origin[2] + turned[2]};
}

namespace {

// The sources as the search asks them, whichever form the caller gave.
struct FunctionSources {
    // Only a reference is held, so the adaptor must not outlive the caller's sources; here it
    // lives for one search call.
    const UseCandidateSources& sources;
    std::optional<EntityUseRecord> use_record(entity::EntityHandle h) const {
        // An unset callback answers like one that knows nothing of the entity, so a caller may
        // supply only one of the two.
        return sources.use_record ? sources.use_record(h) : std::nullopt;
    }
    std::optional<math::Vec3> turret_use_offset(entity::EntityHandle h) const {
        return sources.turret_use_offset ? sources.turret_use_offset(h) : std::nullopt;
    }
};

// Gives the same answers as FunctionSources, from callbacks that take the caller's context as
// their first argument.
struct PlainSources {
    const UseCandidateLookups& lookups;
    std::optional<EntityUseRecord> use_record(entity::EntityHandle h) const {
        return lookups.use_record ? lookups.use_record(lookups.context, h) : std::nullopt;
    }
    std::optional<math::Vec3> turret_use_offset(entity::EntityHandle h) const {
        return lookups.turret_use_offset ? lookups.turret_use_offset(lookups.context, h) : std::nullopt;
    }
};

// The view should have unit length, as the score below reads its dot product with the direction as
// a cosine.
template <class Sources>
void search_into(script::Level& level, std::uint32_t client, const math::Vec3& eye, const math::Vec3& player_mins,
                 const math::Vec3& player_maxs, const math::Vec3& view, const Sources& sources,
                 std::vector<UseCandidate>& out) {
    out.clear();
    level::LevelState& state = *level.state;
    // What an item is judged by is read at the first item met: most players
    // have none in reach.
    std::optional<WeaponState> weapons;
    WeaponDefs defs;
    std::uint32_t weapon_count = 0;
    script::ThrowawayCtx scratch(level.vm);

    // The search runs for every player every frame; the found list keeps
    // its room on the thread.
    thread_local std::vector<std::uint32_t> found;
    // The list still holds the numbers of the last search on this thread. For the same reason a
    // callback must not start another search through the same adaptor, as that would change the
    // list under the loop.
    found.clear();
    // The box is only a first sieve; the distance to the use point decides below.
    area::area_entities_in_box(state.geometry.area_tree, 0, {eye[0] - 192, eye[1] - 192, eye[2] - 96},
                               {eye[0] + 192, eye[1] + 192, eye[2] + 96}, USE_CANDIDATE_CONTENTS, found);
    for (const std::uint32_t number : found) {
        if (number == client) continue;
        const std::optional<entity::EntityHandle> h = state.table().entity_handle_at(number);
        // The links are indexed by entity number, so the bound is checked before the access.
        if (!h || number >= state.geometry.area_tree.links.size()) continue;
        const area::AreaLink& link = state.geometry.area_tree.links[number];
        if (!link.linked()) continue;
        const entity::GameEntity* e = state.table().get(h->number, h->generation);
        if (e == nullptr) continue;

        UseCandidate c;
        c.entity = *h;
        bool usable_item = true;
        if (e->kind_state) {
            const entity::KindState& item = *e->kind_state;
            if (item.not_networked) continue;
            if (!weapons) {
                SpawnServices& services = spawn_services(state);
                // A client without weapon state is judged by a default one.
                weapons = services.client_weapons(state, client).value_or(WeaponState{});
                defs = services.weapon_defs(state);
                weapon_count = state.weapon_list.weapon_count();
            }
            const std::uint32_t w = item_index_of(item);
            // An index of 0 or beyond the weapon list leaves the item unusable, but it is still
            // listed, with value 0.
            usable_item = false;
            if (w >= 1 && w <= weapon_count) {
                // An item tied to this very client is not usable by them. A weapon already held
                // counts only while there is room for its ammo; one not held needs no room, and
                // indices above 63 skip the question.
                usable_item = !(item.client && *item.client == client);
                if (usable_item && w <= 63 && weapons->holds(w)) usable_item = ammo_room(*weapons, defs, w) > 0;
            }
            c.kind = UseCandidateKind::Item;
            c.second = static_cast<std::uint16_t>(w);
            c.value = usable_item ? 1 : 0;
            c.point = centre_of(link);
        } else if (std::optional<math::Vec3> offset = sources.turret_use_offset(*h)) {
            // Read through the search's own context: a turret is near every
            // player beside it each frame.
            const auto [origin, angles] = script::read_origin_angles_for_turret(scratch.ctx, state, *h);
            c.kind = UseCandidateKind::Turret;
            // The offset turns with the turret, so the point can lie well away from the centre of
            // its box.
            c.point = cod2_turret_use_point(origin, angles, *offset);
        } else if (std::optional<EntityUseRecord> use = sources.use_record(*h); use && use->offered) {
            c.second = use->second;
            c.value = use->value;
            c.extra = use->extra;
            c.point = centre_of(link);
            // Asked for every use trigger near every player each frame: the
            // boxes first, as the class name is a field read.
            thread_local host::FieldNameAtom classname_name = host::FieldNameAtom::folded("classname");
            if (boxes_touch(player_mins, player_maxs, link.absmin, link.absmax)) {
                const gsc::Value classname =
                    state.get_field(scratch.ctx, h->number, h->generation, classname_name.get(scratch.ctx));
                if (classname.kind() == gsc::ValueKind::String &&
                    scratch.ctx.atoms().text(classname.as_atom()) == "trigger_use_touch") {
                    c.kind = UseCandidateKind::TouchedTrigger;
                    c.touching = true;
                    // A touched trigger skips the distance and view tests. Its key is the lowest
                    // there is: with a unit view, the best score below is -256 and the distance is
                    // added to that.
                    c.key = -256.0f;
                    out.push_back(c);
                    continue;
                }
            }
            // Whatever is not a touched trigger of that class keeps the kind from its record and
            // is scored like the rest.
            c.kind = static_cast<UseCandidateKind>(use->kind);
        } else {
            continue;
        }

        const math::Vec3 diff{c.point[0] - eye[0], c.point[1] - eye[1], c.point[2] - eye[2]};
        const float d = std::sqrt(diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2]);
        if (d > USE_REACH) continue;
        // At zero distance the zero vector avoids 0 / 0 and gives the middle score of 128.
        const math::Vec3 u = d != 0.0f ? math::Vec3{diff[0] / d, diff[1] / d, diff[2] / d} : math::Vec3{};
        // The view term runs from 0 straight ahead through 128 at a right angle to 256 behind.
        // Something 50 units away thus gets 50 ahead but 178 to the side.
        float score = ((u[0] * view[0] + u[1] * view[1] + u[2] * view[2] + 1.0f) * -0.5f + 1.0f) * 256.0f;
        const std::uint16_t kind = static_cast<std::uint16_t>(c.kind);
        // Kinds 0, 1 and 4 are favoured by the whole span of the view term: one right behind the
        // player ranks level with another kind straight ahead at the same distance.
        if (kind < 2 || kind == 4) score -= 256.0f;
        // An unusable item stays in the list but far outweighs the view term, so it falls behind
        // the usable ones.
        if (c.kind == UseCandidateKind::Item && !usable_item) score += 10000.0f;
        c.key = d + score;
        out.push_back(c);
    }
}

}  // namespace

// Builds a new vector on each call; the forms below clear and refill the caller's, which keeps its
// room between frames.
std::vector<UseCandidate> use_candidates_cod2(script::Level& level, std::uint32_t client, const math::Vec3& eye,
                                              const math::Vec3& player_mins, const math::Vec3& player_maxs,
                                              const math::Vec3& view, const UseCandidateSources& sources) {
    std::vector<UseCandidate> out;
    use_candidates_cod2_into(level, client, eye, player_mins, player_maxs, view, sources, out);
    return out;
}

void use_candidates_cod2_into(script::Level& level, std::uint32_t client, const math::Vec3& eye,
                              const math::Vec3& player_mins, const math::Vec3& player_maxs,
                              const math::Vec3& view, const UseCandidateSources& sources,
                              std::vector<UseCandidate>& out) {
    search_into(level, client, eye, player_mins, player_maxs, view, FunctionSources{sources}, out);
}

void use_candidates_cod2_into(script::Level& level, std::uint32_t client, const math::Vec3& eye,
                              const math::Vec3& player_mins, const math::Vec3& player_maxs,
                              const math::Vec3& view, const UseCandidateLookups& lookups,
                              std::vector<UseCandidate>& out) {
    search_into(level, client, eye, player_mins, player_maxs, view, PlainSources{lookups}, out);
}

}  // namespace brov::game::cod2
