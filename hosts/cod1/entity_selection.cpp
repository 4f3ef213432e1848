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
#include "net/entity_core_fields.h"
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
    void collect_box_leafs_into(const math::Vec3&, const math::Vec3&, brov::cod1::BoxLeafs& out) const override {
        out.clear();
    }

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
    // Room for the most clusters a walk lists, taken once per cached way.
    out.links.clusters.reserve(world::LEAF_LINKS_MAX_CLUSTERS);
    world::collect_box_leafs_into(map, core.absmin, core.absmax, out.links, walk);
    out.mins = core.absmin;
    out.maxs = core.absmax;
}

// Grows the cache past `number` by half again, at most to the entity
// numbers' end, each new way with room for the most clusters a walk lists:
// the numbers a level uses creep upward (a temp entity takes a fresh number
// while freed ones wait out their delay), and each new number would
// otherwise cost its ways' room on first use, frame after frame.
void grow_visibility_cache(std::vector<std::array<StateVisibilityCod1, 2>>& cache, std::uint32_t number) {
    const std::size_t held = cache.size();
    const std::size_t numbers_end = std::size_t{world::ENTITY_NUM_NONE} + 1;
    cache.resize(std::max(std::size_t{number} + 1, std::min(held + held / 2 + 8, numbers_end)));
    for (std::size_t i = held; i < cache.size(); ++i) {
        for (StateVisibilityCod1& way : cache[i])
            way.visibility.links.clusters.reserve(world::LEAF_LINKS_MAX_CLUSTERS);
    }
}

// The eTypes whose box is placed by its trajectories at the time.
constexpr std::uint32_t ETYPE_ON_TRAJECTORY_A = 5;
constexpr std::uint32_t ETYPE_ON_TRAJECTORY_B = 8;
// The trajectory types that stay at their base.
constexpr std::uint32_t TR_STATIONARY = 0;
constexpr std::uint32_t TR_INTERPOLATE = 1;

bool stays_at_base(std::uint32_t trajectory_type) {
    return trajectory_type == TR_STATIONARY || trajectory_type == TR_INTERPOLATE;
}

// What the box of `words` is made from when it holds at every time; false
// for a box that moves with the time.
bool box_key(const net::Cod1NetfieldSet& set, net::Words words, BoxKeyCod1& key) {
    const std::uint32_t etype = net::netfield_get_core(set, words, net::EntityCoreField::EType);
    std::array<std::uint32_t, 3> pos{};
    std::array<std::uint32_t, 3> apos{};
    std::uint32_t pos_type = 0;
    std::uint32_t apos_type = 0;
    if (etype == ETYPE_ON_TRAJECTORY_A || etype == ETYPE_ON_TRAJECTORY_B) {
        const std::array<std::uint32_t, 9> p = net::netfield_get_trajectory(set, words, false);
        const std::array<std::uint32_t, 9> a = net::netfield_get_trajectory(set, words, true);
        if (!stays_at_base(p[0]) || !stays_at_base(a[0])) return false;
        pos = {p[3], p[4], p[5]};
        apos = {a[3], a[4], a[5]};
        pos_type = p[0];
        apos_type = a[0];
    } else {
        pos = net::netfield_get_pos_base(set, words);
        apos = net::netfield_get_apos_base(set, words);
    }
    key = {etype,
           net::netfield_get_core(set, words, net::EntityCoreField::Solid),
           net::netfield_get_core(set, words, net::EntityCoreField::Index),
           pos[0],
           pos[1],
           pos[2],
           apos[0],
           apos[1],
           apos[2],
           pos_type,
           apos_type};
    return true;
}

// The box and leafs of `state` at the view's time, computed once a frame for
// all the clients that test it, and, where the world keeps keys, once for
// as long as the state's box stays what it was made from.
const StateVisibilityCod1& cached_visibility(const ClientViewCod1& view, const FrameEntityState& state) {
    auto& cache = view.world->visibility_cache;
    if (state.number >= cache.size()) grow_visibility_cache(cache, state.number);
    std::array<StateVisibilityCod1, 2>& ways = cache[state.number];
    for (const StateVisibilityCod1& way : ways) {
        if (way.words == state.built && way.time == view.time) return way;
    }
    if (!ways[0].words && !ways[1].words) view.world->worded_numbers.push_back(state.number);
    const net::Cod1NetfieldSet& set = *view.protocol->cod1_set;
    BoxKeyCod1 key{};
    const bool keyed = view.world->keep_keys && box_key(set, *state.built, key);
    if (keyed) {
        for (StateVisibilityCod1& way : ways) {
            if (!way.keyed || way.keyed_set != &set || way.key != key) continue;
            way.words = state.built;
            way.time = view.time;
            return way;
        }
    }
    // The older way goes, and its room takes the new one.
    std::swap(ways[0], ways[1]);
    StateVisibilityCod1& way = ways[0];
    way.words = state.built;
    way.time = view.time;
    way.keyed = false;
    state_visibility_into(*view.world->map, *view.world->entity_view, set, *state.built, view.time,
                          way.visibility, view.world->box_scratch.walk);
    way.keyed = keyed;
    way.keyed_set = &set;
    way.key = key;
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

// Sets `verdicts` to `count` zeros. Its room grows by half again when it
// is short, so that lists whose length moves a little from frame to frame
// (a frame's temp entities) stop reallocating once they have seen about the
// longest.
void zero_in_kept_room(std::vector<std::uint8_t>& verdicts, std::size_t count) {
    if (verdicts.capacity() < count) verdicts.reserve(count + count / 2 + 16);
    verdicts.assign(count, 0);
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
    zero_in_kept_room(made.culled, states.culled.size());
    zero_in_kept_room(made.targeted, states.targeted.size());
    made.views = 0;
    made.candidates_made = CANDIDATES_NOT_MADE;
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

// A view placed in the map, with the verdicts it shares; a view outside the
// map sees nothing.
struct PlacedView {
    ClientViewCod1 view;
    bool outside = false;
    CullVerdictsCod1* verdicts = nullptr;
};

PlacedView place_view(const FrameEntityStates& states, const math::Vec3& view_origin,
                      const SnapshotWorldCod1& world, const game::wire::WireProtocol& protocol) {
    PlacedView placed{
        ClientViewCod1{&states, &world, &protocol, world::Viewer{view_origin, -1, -1}, states.game_time}};
    if (world.map != nullptr) {
        placed.view.viewer = viewer_at(*world.map, view_origin);
        if (placed.view.viewer.cluster < 0) {
            placed.outside = true;
            return placed;
        }
    }
    placed.verdicts = shared_verdicts(world, states, placed.view.viewer);
    return placed;
}

// Calls `put(number, state)` for each state the view selects, in the order
// the groups go: culled, targeted, then always-sent; a later call of a
// number replaces an earlier one's state.
template <typename Put>
void select_placed(const PlacedView& placed, std::uint32_t client, Put&& put) {
    if (placed.outside) return;
    const ClientViewCod1& view = placed.view;
    const FrameEntityStates& states = *view.states;
    const SelectionRows rows = net::named_rows<SELECTION_FIELD_NAMES>(view.protocol->entity);
    CullVerdictsCod1* verdicts = placed.verdicts;
    std::size_t k = 0;
    for (const auto& [number, state] : states.culled) {
        std::uint8_t* verdict = verdicts != nullptr ? &verdicts->culled[k] : nullptr;
        ++k;
        // A lambda may not name a structured binding under every compiler
        // the tree is checked with, so it gets the state by its own name.
        const auto& culled = state;
        if (number == client || !judged(verdict, [&] { return cull_with_rows(view, rows, culled); })) continue;
        put(number, state);
    }
    k = 0;
    for (const TargetedState& entry : states.targeted) {
        std::uint8_t* verdict = verdicts != nullptr ? &verdicts->targeted[k] : nullptr;
        ++k;
        if (!rule_counts(entry.rule, client)) continue;
        if (entry.rule.kind != RULE_EVERYBODY_UNTESTED &&
            !judged(verdict, [&] { return cull_with_rows(view, rows, entry.state); }))
            continue;
        put(entry.state.number, entry.state);
    }
    for (const auto& [number, state] : states.always) {
        if (number == client) continue;
        put(number, state);
    }
}

template <typename Put>
void select_states(const FrameEntityStates& states, std::uint32_t client, const math::Vec3& view_origin,
                   const SnapshotWorldCod1& world, const game::wire::WireProtocol& protocol, Put&& put) {
    select_placed(place_view(states, view_origin, world, protocol), client, std::forward<Put>(put));
}

// How a view takes a candidate. A verdict once reached stands for the rest
// of the frame, so the candidates are sorted by what the first view left:
// an unseen state is no candidate at all, a seen one needs no verdict.
// Culled and always-sent states leave out the client's own entity.
constexpr std::uint8_t TAKE_UNLESS_OWN = 0;
constexpr std::uint8_t TAKE_CULLED = 1;
constexpr std::uint8_t TAKE_BY_RULE = 2;
constexpr std::uint8_t TAKE_TARGETED = 3;

template <typename T>
void reserve_in_kept_room(std::vector<T>& list, std::size_t count) {
    if (list.capacity() < count) list.reserve(count + count / 2 + 16);
}

// The three groups of `states` merged by number into `verdicts`' candidates,
// with what the verdicts reached so far; unusable when a number is in two
// places or a group is out of order.
void make_candidates(const FrameEntityStates& states, CullVerdictsCod1& verdicts) {
    verdicts.candidates_made = CANDIDATES_UNUSABLE;
    std::vector<std::uint32_t>& order = verdicts.targeted_order;
    order.clear();
    reserve_in_kept_room(order, states.targeted.size());
    for (std::size_t i = 0; i < states.targeted.size(); ++i) order.push_back(static_cast<std::uint32_t>(i));
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t na = states.targeted[a].state.number;
        const std::uint32_t nb = states.targeted[b].state.number;
        return na != nb ? na < nb : a < b;
    });
    std::vector<SelectionCandidateCod1>& out = verdicts.candidates;
    out.clear();
    reserve_in_kept_room(out, states.culled.size() + states.targeted.size() + states.always.size());
    const auto culled = states.culled.begin();
    const auto always = states.always.begin();
    const std::size_t culled_count = states.culled.size();
    const std::size_t always_count = states.always.size();
    std::size_t c = 0;
    std::size_t t = 0;
    std::size_t a = 0;
    constexpr std::uint64_t PAST_END = std::uint64_t{1} << 32;
    std::uint64_t last = PAST_END;
    while (c < culled_count || t < order.size() || a < always_count) {
        const std::uint64_t nc = c < culled_count ? culled[static_cast<std::ptrdiff_t>(c)].first : PAST_END;
        const std::uint64_t nt = t < order.size() ? states.targeted[order[t]].state.number : PAST_END;
        const std::uint64_t na = a < always_count ? always[static_cast<std::ptrdiff_t>(a)].first : PAST_END;
        const std::uint64_t number = std::min({nc, nt, na});
        // The groups are each ascending, so a number met again, or one
        // below the last, is a number in two places or a group out of order.
        if (last != PAST_END && last >= number) return;
        last = number;
        SelectionCandidateCod1 next{nullptr, static_cast<std::uint32_t>(number), 0, TAKE_UNLESS_OWN};
        std::uint8_t verdict = SEEN;
        if (number == nc) {
            next.index = static_cast<std::uint32_t>(c++);
            next.words = culled[static_cast<std::ptrdiff_t>(next.index)].second.converted.get();
            verdict = verdicts.culled[next.index];
            next.take = verdict == SEEN ? TAKE_UNLESS_OWN : TAKE_CULLED;
        } else if (number == nt) {
            next.index = order[t++];
            const TargetedState& entry = states.targeted[next.index];
            next.words = entry.state.converted.get();
            const bool untested = entry.rule.kind == RULE_EVERYBODY_UNTESTED;
            if (!untested) verdict = verdicts.targeted[next.index];
            next.take = verdict == SEEN ? TAKE_BY_RULE : TAKE_TARGETED;
        } else {
            next.index = static_cast<std::uint32_t>(a++);
            next.words = always[static_cast<std::ptrdiff_t>(next.index)].second.converted.get();
        }
        if (verdict != UNSEEN) out.push_back(next);
    }
    verdicts.candidates_made = CANDIDATES_MADE;
}

// The words the view's own cull would select, through the candidates and
// the verdicts earlier views of its cluster and area reached, set over
// `out` as the caller's walk would set them. False, with `out` to be set
// again from its start, when a verdict the view needs is not yet reached
// (its own cull reaches it in the order the groups go) or the candidates
// cannot stand for the groups.
// Sets position `k` of a frame's lent states (at most their count) as
// `NumberedWords::put_borrowed_at` sets a position of its list.
class LentStatesOut {
  public:
    explicit LentStatesOut(std::vector<brov::cod1::LentState>& states) : states_(states) {}
    void put_borrowed_at(std::size_t k, std::uint32_t number, const std::vector<std::uint32_t>* words) {
        if (k == states_.size()) {
            states_.push_back(brov::cod1::LentState{number, words});
        } else {
            states_[k] = brov::cod1::LentState{number, words};
        }
    }
    void truncate(std::size_t count) {
        if (count < states_.size()) states_.resize(count);
    }

  private:
    std::vector<brov::cod1::LentState>& states_;
};

template <typename Out>
bool words_through_candidates(const FrameEntityStates& states, std::uint32_t client,
                              CullVerdictsCod1& verdicts, Out& out) {
    // The first view reaches nearly every verdict for the rest.
    if (verdicts.views++ == 0) return false;
    if (verdicts.candidates_made == CANDIDATES_NOT_MADE) make_candidates(states, verdicts);
    if (verdicts.candidates_made != CANDIDATES_MADE) return false;
    std::size_t k = 0;
    for (const SelectionCandidateCod1& candidate : verdicts.candidates) {
        switch (candidate.take) {
            case TAKE_UNLESS_OWN:
                if (candidate.number == client) continue;
                break;
            case TAKE_CULLED: {
                if (candidate.number == client) continue;
                const std::uint8_t verdict = verdicts.culled[candidate.index];
                if (verdict == 0) return false;
                if (verdict != SEEN) continue;
                break;
            }
            default: {
                if (!rule_counts(states.targeted[candidate.index].rule, client)) continue;
                if (candidate.take == TAKE_TARGETED) {
                    const std::uint8_t verdict = verdicts.targeted[candidate.index];
                    if (verdict == 0) return false;
                    if (verdict != SEEN) continue;
                }
                break;
            }
        }
        if (candidate.words != nullptr) out.put_borrowed_at(k++, candidate.number, candidate.words);
    }
    out.truncate(k);
    return true;
}

}  // namespace

void forget_cull_verdicts(SnapshotWorldCod1& world) { world.verdicts_used = 0; }

void forget_visibility_keys(std::vector<std::array<StateVisibilityCod1, 2>>& cache) {
    for (std::array<StateVisibilityCod1, 2>& ways : cache) {
        for (StateVisibilityCod1& way : ways) way.keyed = false;
    }
}

bool cull_entity_for_client(const ClientViewCod1& view, const FrameEntityState& state) {
    return cull_with_rows(view, net::named_rows<SELECTION_FIELD_NAMES>(view.protocol->entity), state);
}

const FrameEntityState& SnapshotEntitiesCod1::at(std::uint32_t number) const {
    const const_iterator it = find(number);
    if (it == end()) throw std::out_of_range("no snapshot state of that number");
    return it->second;
}

void SnapshotEntitiesCod1::let_go() {
    for (value_type& entry : states_.entries()) entry.second = FrameEntityState{};
    states_.clear();
    refs_.clear();
}

void collect_snapshot_entities(const FrameEntityStates& states, std::uint32_t client, const math::Vec3& view_origin,
                               const SnapshotWorldCod1& world, std::int32_t time_offset,
                               const game::wire::WireProtocol& protocol, SnapshotEntitiesCod1& result) {
    result.clear();
    select_states(states, client, view_origin, world, protocol,
                  [&](std::uint32_t number, const FrameEntityState& state) {
                      put_shifted(result, number, state, time_offset, protocol);
                  });
}

namespace {

// The unshifted selection's words, borrowed from `states`, set over `out`
// position by position (then `truncate`); `refs` lends its room.
template <typename Out>
void borrow_selected_words(const FrameEntityStates& states, std::uint32_t client, const math::Vec3& view_origin,
                           const SnapshotWorldCod1& world, const game::wire::WireProtocol& protocol,
                           detail::SelectedList<const FrameEntityState*>& refs, Out& out) {
    const PlacedView placed = place_view(states, view_origin, world, protocol);
    if (placed.verdicts != nullptr && words_through_candidates(states, client, *placed.verdicts, out)) return;
    // The frame's own states stand while the words are taken from them, so
    // the selection names them by address and counts none of them.
    refs.clear();
    select_placed(placed, client, [&](std::uint32_t number, const FrameEntityState& state) {
        refs.insert_or_assign(number, &state);
    });
    std::size_t k = 0;
    for (const auto& [entity, state] : refs) {
        if (state->converted) out.put_borrowed_at(k++, entity, state->converted.get());
    }
    out.truncate(k);
}

}  // namespace

void collect_snapshot_entity_words(const FrameEntityStates& states, std::uint32_t client,
                                   const math::Vec3& view_origin, const SnapshotWorldCod1& world,
                                   std::int32_t time_offset, const game::wire::WireProtocol& protocol,
                                   SnapshotEntitiesCod1& selection, brov::cod1::NumberedWords& out) {
    if (time_offset != 0) {
        collect_snapshot_entities(states, client, view_origin, world, time_offset, protocol, selection);
        std::size_t k = 0;
        for (const auto& [entity, state] : selection) {
            if (state.converted) out.put_at(k++, entity, state.converted);
        }
        out.truncate(k);
        return;
    }
    borrow_selected_words(states, client, view_origin, world, protocol, selection.refs_, out);
}

void collect_snapshot_entity_words(const FrameEntityStates& states, std::uint32_t client,
                                   const math::Vec3& view_origin, const SnapshotWorldCod1& world,
                                   std::int32_t time_offset, const game::wire::WireProtocol& protocol,
                                   SnapshotEntitiesCod1& selection, brov::cod1::SnapshotFrame& out) {
    if (time_offset != 0) {
        out.lent_entities.clear();
        collect_snapshot_entity_words(states, client, view_origin, world, time_offset, protocol, selection,
                                      out.entities);
        return;
    }
    out.entities.clear();
    LentStatesOut lent(out.lent_entities);
    borrow_selected_words(states, client, view_origin, world, protocol, selection.refs_, lent);
}

void borrow_snapshot_entity_words(const FrameEntityStates& states, std::uint32_t client,
                                  const math::Vec3& view_origin, const SnapshotWorldCod1& world,
                                  const game::wire::WireProtocol& protocol, SnapshotEntitiesCod1& selection,
                                  std::vector<brov::cod1::LentState>& out) {
    LentStatesOut lent(out);
    borrow_selected_words(states, client, view_origin, world, protocol, selection.refs_, lent);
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
