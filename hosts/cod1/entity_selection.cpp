#include "hosts/cod1/entity_selection.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/internal_error.h"
#include "net/codec.h"
#include "net/named_rows.h"
#include "world/entity_numbers.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::uint32_t ETYPE_FOLLOWS_OTHER = 265;
constexpr std::uint32_t RULE_EVERYBODY_UNTESTED = 0;
constexpr std::uint32_t RULE_EVERYBODY = 1;
constexpr std::uint32_t RULE_ONLY = 3;
constexpr std::uint32_t RULE_MASK = 4;

// The two fields the cull reads of every state for every client.
constexpr net::FieldNames<2> SELECTION_FIELD_NAMES{{"otherEntityNum", "eType"}};

// The view's brush models without its leaf walk, which the map world's own
// walk replaces.
class BoundsOnly final : public brov::cod1::EntityWorldView {
public:
    explicit BoundsOnly(const brov::cod1::EntityWorldView& inner) : inner_(inner) {}
    std::span<const brov::cod1::InlineModelBounds> inline_models() const override { return inner_.inline_models(); }
    brov::cod1::BoxLeafs collect_box_leafs(const math::Vec3&, const math::Vec3&) const override { return {}; }

private:
    const brov::cod1::EntityWorldView& inner_;
};

// The box of a state from its words alone, and the map world's own leaf walk
// of it, so that the PVS test sees every cluster the box touches; written
// over `out` in the room its cluster list has.
void state_visibility_into(const world::MapWorld& map, const brov::cod1::EntityWorldView& view,
                           const net::Cod1NetfieldSet& set, net::Words words, std::int32_t time,
                           world::EntityVisibility& out, std::vector<std::uint32_t>& walk) {
    const BoundsOnly bounds(view);
    brov::cod1::EntityCore core;
    brov::cod1::read_entity_core_fields(core, bounds, set, words, time);
    world::collect_box_leafs_into(map, core.absmin, core.absmax, out.links, walk);
    out.mins = core.absmin;
    out.maxs = core.absmax;
}

// The box and leafs of `state` at the view's time, computed once a frame for
// all the clients that test it.
const StateVisibilityCod1& cached_visibility(const ClientViewCod1& view, const FrameEntityState& state) {
    auto& cache = view.world->visibility_cache;
    if (state.number >= cache.size()) cache.resize(std::size_t{state.number} + 1);
    std::array<StateVisibilityCod1, 2>& ways = cache[state.number];
    for (const StateVisibilityCod1& way : ways) {
        if (way.words == state.built && way.time == view.time) return way;
    }
    // The older way goes, and its room takes the new one.
    std::swap(ways[0], ways[1]);
    StateVisibilityCod1& way = ways[0];
    way.words = state.built;
    way.time = view.time;
    state_visibility_into(*view.world->map, *view.world->entity_view, *view.protocol->cod1_set, *state.built,
                          view.time, way.visibility, view.world->box_scratch.walk);
    return way;
}

// The test of one entity on its own box: the view's box for it when it has
// one, else the box of its state.
bool judge_by_itself(const ClientViewCod1& view, std::uint32_t number, const FrameEntityState& state) {
    const world::MapWorld& map = *view.world->map;
    const bool limit_on = view.states->cull_distance_on;
    const float limit = view.states->cull_distance_squared;
    if (const auto box = view.world->boxes.find(number); box != view.world->boxes.end()) {
        return world::check_box_visibility(map, view.viewer, box->second.mins, box->second.maxs, limit_on,
                                           limit, view.world->box_scratch);
    }
    if (view.world->entity_view == nullptr) internal_error("a snapshot map world without its entity view");
    if (view.protocol->cod1_set == nullptr) internal_error("a CoD1 snapshot cull on a protocol without CoD1 tables");
    if (!state.built) internal_error("a frame entity state without words");
    return world::check_entity_visibility(map, view.viewer, cached_visibility(view, state).visibility, limit_on, limit);
}

bool rule_counts(const TargetRule& rule, std::uint32_t client) {
    switch (rule.kind) {
        case RULE_EVERYBODY_UNTESTED:
        case RULE_EVERYBODY: return true;
        case RULE_ONLY: return rule.argument == client;
        case RULE_MASK: return client < 64 && ((rule.argument >> client) & 1) != 0;
        default: return rule.argument != client;
    }
}

using SelectionRows = net::NamedRows<SELECTION_FIELD_NAMES.size()>;

// The cull with the two rows found by the caller, once for all the states
// it tests.
bool cull_with_rows(const ClientViewCod1& view, const SelectionRows& rows, const FrameEntityState& state) {
    if (view.world == nullptr || view.world->map == nullptr) return true;
    if (!state.built) internal_error("a frame entity state without words");
    const std::uint32_t other =
        rows.get(*state.built, SELECTION_FIELD_NAMES.id("otherEntityNum")).value_or(world::ENTITY_NUM_NONE);
    const std::uint32_t etype = rows.get(*state.built, SELECTION_FIELD_NAMES.id("eType")).value_or(0);
    if (other == world::ENTITY_NUM_NONE || etype != ETYPE_FOLLOWS_OTHER)
        return judge_by_itself(view, state.number, state);
    if (view.states->always.contains(other)) return true;
    const auto followed = view.states->culled.find(other);
    if (followed == view.states->culled.end()) return false;
    return judge_by_itself(view, other, followed->second);
}

// Puts the frame's own state where it needs no shift, sparing a copy of it.
void put_shifted(SnapshotEntitiesCod1& result, std::uint32_t number, const FrameEntityState& state,
                 std::int32_t time_offset, const game::wire::WireProtocol& protocol) {
    if (time_offset == 0) {
        result.insert_or_assign(number, state);
    } else {
        result.insert_or_assign(number, shift_archived_state(time_offset, state, protocol));
    }
}

// The verdicts the views of `viewer`'s cluster and area share on `states`,
// made empty on first use; none when the world shares none or a distance
// limit makes the view's origin count.
CullVerdictsCod1* shared_verdicts(const SnapshotWorldCod1& world, const FrameEntityStates& states,
                                  const world::Viewer& viewer) {
    if (!world.share_verdicts || world.map == nullptr || states.cull_distance_on) return nullptr;
    for (std::size_t i = 0; i < world.verdicts_used; ++i) {
        CullVerdictsCod1& v = world.verdicts[i];
        if (v.states == &states && v.cluster == viewer.cluster && v.area == viewer.area) return &v;
    }
    if (world.verdicts_used == world.verdicts.size()) world.verdicts.emplace_back();
    CullVerdictsCod1& made = world.verdicts[world.verdicts_used++];
    made.states = &states;
    made.cluster = viewer.cluster;
    made.area = viewer.area;
    made.culled.assign(states.culled.size(), 0);
    made.targeted.assign(states.targeted.size(), 0);
    return &made;
}

constexpr std::uint8_t SEEN = 1;
constexpr std::uint8_t UNSEEN = 2;

// The cull of one state through its kept verdict, when there is one.
template <typename Cull>
bool judged(std::uint8_t* verdict, Cull cull) {
    if (verdict == nullptr) return cull();
    if (*verdict == 0) *verdict = cull() ? SEEN : UNSEEN;
    return *verdict == SEEN;
}

}  // namespace

void forget_cull_verdicts(SnapshotWorldCod1& world) { world.verdicts_used = 0; }

bool cull_entity_for_client(const ClientViewCod1& view, const FrameEntityState& state) {
    return cull_with_rows(view, net::named_rows<SELECTION_FIELD_NAMES>(view.protocol->entity), state);
}

SnapshotEntitiesCod1::const_iterator SnapshotEntitiesCod1::find(std::uint32_t number) const {
    const auto at = std::lower_bound(begin(), end(), number,
                                     [](const value_type& e, std::uint32_t n) { return e.first < n; });
    return at != end() && at->first == number ? at : end();
}

const FrameEntityState& SnapshotEntitiesCod1::at(std::uint32_t number) const {
    const const_iterator it = find(number);
    if (it == end()) throw std::out_of_range("no snapshot state of that number");
    return it->second;
}

void SnapshotEntitiesCod1::let_go() {
    for (value_type& entry : entries_) entry.second = FrameEntityState{};
    used_ = 0;
}

void SnapshotEntitiesCod1::insert_or_assign(std::uint32_t number, const FrameEntityState& state) {
    // The culled states come in ascending order, so most go at the end, over
    // the entry the last fill had there.
    if (used_ == 0 || entries_[used_ - 1].first < number) {
        if (used_ == entries_.size()) {
            entries_.emplace_back(number, state);
        } else {
            entries_[used_].first = number;
            entries_[used_].second = state;
        }
        ++used_;
        return;
    }
    const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(used_);
    const auto at = std::lower_bound(entries_.begin(), last, number,
                                     [](const value_type& e, std::uint32_t n) { return e.first < n; });
    if (at != last && at->first == number) {
        at->second = state;
    } else if (used_ < entries_.size()) {
        // The first entry past the end gives its room: the list keeps its
        // length, so a selection with entries between others, frame after
        // frame, neither grows the list nor moves ever more of it.
        std::rotate(at, last, last + 1);
        at->first = number;
        at->second = state;
        ++used_;
    } else {
        entries_.emplace(at, number, state);
        ++used_;
    }
}

void collect_snapshot_entities(const FrameEntityStates& states, std::uint32_t client, const math::Vec3& view_origin,
                               const SnapshotWorldCod1& world, std::int32_t time_offset,
                               const game::wire::WireProtocol& protocol, SnapshotEntitiesCod1& result) {
    result.clear();
    ClientViewCod1 view{&states, &world, &protocol, world::Viewer{view_origin, -1, -1}, states.game_time};
    if (world.map != nullptr) {
        view.viewer = viewer_at(*world.map, view_origin);
        if (view.viewer.cluster < 0) return;
    }
    const SelectionRows rows = net::named_rows<SELECTION_FIELD_NAMES>(protocol.entity);
    CullVerdictsCod1* verdicts = shared_verdicts(world, states, view.viewer);
    std::size_t k = 0;
    for (const auto& [number, state] : states.culled) {
        std::uint8_t* verdict = verdicts != nullptr ? &verdicts->culled[k] : nullptr;
        ++k;
        // A lambda may not name a structured binding under every compiler
        // the tree is checked with, so it gets the state by its own name.
        const auto& culled = state;
        if (number == client || !judged(verdict, [&] { return cull_with_rows(view, rows, culled); })) continue;
        put_shifted(result, number, state, time_offset, protocol);
    }
    k = 0;
    for (const TargetedState& entry : states.targeted) {
        std::uint8_t* verdict = verdicts != nullptr ? &verdicts->targeted[k] : nullptr;
        ++k;
        if (!rule_counts(entry.rule, client)) continue;
        if (entry.rule.kind != RULE_EVERYBODY_UNTESTED &&
            !judged(verdict, [&] { return cull_with_rows(view, rows, entry.state); }))
            continue;
        put_shifted(result, entry.state.number, entry.state, time_offset, protocol);
    }
    for (const auto& [number, state] : states.always) {
        if (number == client) continue;
        put_shifted(result, number, state, time_offset, protocol);
    }
}

SnapshotEntitiesCod1 collect_snapshot_entities(const FrameEntityStates& states, std::uint32_t client,
                                               const math::Vec3& view_origin, const SnapshotWorldCod1& world,
                                               std::int32_t time_offset, const game::wire::WireProtocol& protocol) {
    SnapshotEntitiesCod1 result;
    collect_snapshot_entities(states, client, view_origin, world, time_offset, protocol, result);
    return result;
}

bool entity_visible_from(const world::MapWorld& map, const world::Viewer& viewer,
                         const world::EntityVisibility& entity, bool skip_unlinked, bool distance_on,
                         float distance_squared) {
    if (entity.links.clusters.empty()) return skip_unlinked;
    return world::check_entity_visibility(map, viewer, entity, distance_on, distance_squared);
}

}  // namespace brov::hosts::cod1
