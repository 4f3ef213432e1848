#pragma once
// Which entity states go into one CoD1/UO client's snapshot: the frame's
// culled states that the client can see, the targeted states whose rule
// counts for it, and the states every client gets, never the client's own
// entity among the first and the last. Visibility is the map's: the entity
// shares an area with the view and the view's cluster sees one of its
// clusters through the PVS, and, when the frame limits the view distance,
// its box lies within that distance. States taken from an older frame's
// source are shifted in time by that frame's age. Main thread only; nothing
// here fails.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "cod1/net/entity_bounds.h"
#include "cod1/net/snapshot.h"
#include "game/wire/wire_protocol.h"
#include "hosts/cod1/frame_entities.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/snapshot_rules.h"
#include "math/vec3.h"
#include "world/mapworld.h"

namespace brov::hosts::cod1 {

// A box (absolute corners) by which an entity's visibility is judged instead
// of its own.
struct EntityBoxCod1 {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// What a box that holds at every time is made from: the eType, solid and
// model index, the origin and angle bases, and the two trajectory types.
using BoxKeyCod1 = std::array<std::uint32_t, 11>;

// An entity state's box and map leafs at one trajectory time, kept with the
// state so that the key names the same words for as long as it is kept.
struct StateVisibilityCod1 {
    game::wire::SharedValues words;
    std::int32_t time = 0;
    world::EntityVisibility visibility;
    // What the box was made from when it holds at every time (an entity
    // that does not move along a trajectory), and the tables it was read
    // by. Kept when the words are let go, so that a later frame's state
    // made the same way finds its box again; valid only while `keyed`.
    bool keyed = false;
    const net::Cod1NetfieldSet* keyed_set = nullptr;
    BoxKeyCod1 key{};
};

// One state of a frame that a view may be sent: its number, its place in
// its group (the culled states, or the targeted ones for those taken by a
// rule; an always-sent state's place is not read), how a view takes it, and
// its words (none for a state without any). The words stand in the
// candidate so that a view's walk reads the candidates alone, not each
// state's record: every later view of the frame walks them, and the
// records, spread over three groups, are mostly out of the cache by then.
struct SelectionCandidateCod1 {
    const std::vector<std::uint32_t>* words = nullptr;
    std::uint32_t number = 0;
    std::uint32_t index = 0;
    std::uint8_t take = 0;
};
inline constexpr std::uint8_t CANDIDATES_NOT_MADE = 0;
inline constexpr std::uint8_t CANDIDATES_MADE = 1;
// Two states of one number, or a group out of order: views select alone.
inline constexpr std::uint8_t CANDIDATES_UNUSABLE = 2;

// The cull's verdicts on one frame's states for every view standing in one
// cluster and area: without a view-distance limit the area and PVS tests read
// nothing else of the view, so the clients of a frame that stand together
// share them. By position in the states' culled and targeted lists: 0 not
// yet judged, 1 seen, 2 not seen.
struct CullVerdictsCod1 {
    const FrameEntityStates* states = nullptr;
    std::int32_t cluster = -1;
    std::int32_t area = -1;
    std::vector<std::uint8_t> culled;
    std::vector<std::uint8_t> targeted;
    // The views that took their words through these verdicts so far.
    std::uint32_t views = 0;
    // The states of the three groups that a later view may be sent, in one
    // list ascending by number, made once the second view takes its words
    // (the states the first view found unseen left out): the later views
    // then walk them in the order their words go, with no list of their own
    // to sort the groups into. Made only when no number is in two places,
    // where a later group's state would replace an earlier one's.
    std::vector<SelectionCandidateCod1> candidates;
    std::uint8_t candidates_made = CANDIDATES_NOT_MADE;
    // Room for the targeted states' order by number.
    std::vector<std::uint32_t> targeted_order;
};

// What the snapshots of a frame see the map through, besides the frame's
// states. Without a map world every visibility test passes; the entity view
// gives the brush models' bounds that entity boxes are built from and is
// set whenever the map world is. Build one per messages frame: it remembers
// the box and leafs of every state a client's cull computed, which are the
// same for all the frame's clients.
struct SnapshotWorldCod1 {
    const world::MapWorld* map = nullptr;
    const brov::cod1::EntityWorldView* entity_view = nullptr;
    // Entities whose visibility is judged by a box of their own.
    std::map<std::uint32_t, EntityBoxCod1> boxes;
    // By entity number, filled by the culls. Two states a number: a client
    // shown an archived frame sees other words of an entity than the live
    // clients do, and the two kinds of client take turns.
    mutable std::vector<std::array<StateVisibilityCod1, 2>> visibility_cache;
    // The numbers of the cache whose ways hold words, each once: letting go
    // of the words then reads only their ways, not the whole cache.
    mutable std::vector<std::uint32_t> worded_numbers{};
    // The room of the culls' leaf walks, which every client's walk reuses.
    mutable world::BoxLeafsScratch box_scratch{};
    // Set by a messages frame whose map and entity view are those the
    // cache's kept keys were made with (the frames of one level world, whose
    // keys are forgotten when it goes): a state's box is then found by what
    // it was made from. Off, a box is kept only for its words and time.
    bool keep_keys = false;
    // Set by a messages frame, whose states and map stay as they are until
    // its verdicts are forgotten (`forget_cull_verdicts`): each view's cull
    // then takes the verdicts an earlier view from the same cluster and area
    // reached. Off, every cull judges each state itself.
    bool share_verdicts = false;
    // The first `verdicts_used` hold this frame's verdicts; the rest keep
    // their room.
    mutable std::vector<CullVerdictsCod1> verdicts{};
    mutable std::size_t verdicts_used = 0;
};

// Forgets the verdicts of `world`, keeping their room.
void forget_cull_verdicts(SnapshotWorldCod1& world);
// Forgets the keys the ways of `cache` were made with, for a map or entity
// view they no longer stand for.
void forget_visibility_keys(std::vector<std::array<StateVisibilityCod1, 2>>& cache);

// A client's view of one source: the states, the map and the view's leaf.
struct ClientViewCod1 {
    const FrameEntityStates* states = nullptr;
    const SnapshotWorldCod1* world = nullptr;
    const game::wire::WireProtocol* protocol = nullptr;
    world::Viewer viewer;
    // The time trajectories are evaluated at: the source's game time.
    std::int32_t time = 0;
};

namespace detail {

// An entry's value set over what the entry held: a state's words are
// assigned only where they differ, so a list filled again with about the
// states it held counts nothing.
inline void put_selected(FrameEntityState& to, const FrameEntityState& from) {
    to.number = from.number;
    if (to.built != from.built) to.built = from.built;
    if (to.converted != from.converted) to.converted = from.converted;
}
inline void put_selected(const FrameEntityState*& to, const FrameEntityState* from) { to = from; }

// Values by entity number, ascending, filled again in place: entries past
// the end keep their room (and what they held) for the next fill.
template <typename T>
class SelectedList {
public:
    using value_type = std::pair<std::uint32_t, T>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.begin() + static_cast<std::ptrdiff_t>(used_); }
    std::size_t size() const { return used_; }
    void clear() { used_ = 0; }
    std::size_t held() const { return entries_.size(); }
    std::vector<value_type>& entries() { return entries_; }

    const_iterator find(std::uint32_t number) const {
        const auto at = std::lower_bound(begin(), end(), number,
                                         [](const value_type& e, std::uint32_t n) { return e.first < n; });
        return at != end() && at->first == number ? at : end();
    }

    // Sets the value of `number`, in its place by number.
    void insert_or_assign(std::uint32_t number, const T& value) {
        // The culled states come in ascending order, so most go at the end,
        // over the entry the last fill had there.
        if (used_ == 0 || entries_[used_ - 1].first < number) {
            if (used_ == entries_.size()) {
                entries_.emplace_back(number, value);
            } else {
                entries_[used_].first = number;
                put_selected(entries_[used_].second, value);
            }
            ++used_;
            return;
        }
        insert_between(number, value);
    }

private:
    void insert_between(std::uint32_t number, const T& value) {
        const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(used_);
        const auto at = std::lower_bound(entries_.begin(), last, number,
                                         [](const value_type& e, std::uint32_t n) { return e.first < n; });
        if (at != last && at->first == number) {
            put_selected(at->second, value);
        } else if (used_ < entries_.size()) {
            // The first entry past the end gives its room: the list keeps its
            // length, so a selection with entries between others, frame after
            // frame, neither grows the list nor moves ever more of it.
            std::rotate(at, last, last + 1);
            at->first = number;
            put_selected(at->second, value);
            ++used_;
        } else {
            entries_.emplace(at, number, value);
            ++used_;
        }
    }

    std::vector<value_type> entries_;
    std::size_t used_ = 0;
};

}  // namespace detail

// The states of one snapshot, ascending by entity number: each the frame's
// own (shared) or a time-shifted copy. One flat list with the lookups of a
// map. A list cleared and filled again keeps its room and its entries: a
// state put where the last fill had the same state shares it without a
// count change, so a snapshot of about the states the last one had
// allocates and counts nothing. Entries past the end hold their states
// until they are filled again.
class SnapshotEntitiesCod1 {
public:
    using value_type = std::pair<std::uint32_t, FrameEntityState>;
    using const_iterator = std::vector<value_type>::const_iterator;

    const_iterator begin() const { return states_.begin(); }
    const_iterator end() const { return states_.end(); }
    std::size_t size() const { return states_.size(); }
    bool empty() const { return states_.size() == 0; }
    void clear() { states_.clear(); }
    // Clears the list and lets go of every state it holds, those past the end
    // too, keeping its room.
    void let_go();

    const_iterator find(std::uint32_t number) const { return states_.find(number); }
    bool contains(std::uint32_t number) const { return find(number) != end(); }
    // The state of `number`; std::out_of_range when it has none.
    const FrameEntityState& at(std::uint32_t number) const;
    // Sets the state of `number`, in its place by number.
    void insert_or_assign(std::uint32_t number, const FrameEntityState& state) {
        states_.insert_or_assign(number, state);
    }
    // Entries held, those past the end included: the most any fill since the
    // list was made selected.
    std::size_t held() const { return states_.held(); }

  private:
    friend void collect_snapshot_entity_words(const FrameEntityStates&, std::uint32_t, const math::Vec3&,
                                              const SnapshotWorldCod1&, std::int32_t,
                                              const game::wire::WireProtocol&, SnapshotEntitiesCod1&,
                                              brov::cod1::NumberedWords&);
    friend void collect_snapshot_entity_words(const FrameEntityStates&, std::uint32_t, const math::Vec3&,
                                              const SnapshotWorldCod1&, std::int32_t,
                                              const game::wire::WireProtocol&, SnapshotEntitiesCod1&,
                                              brov::cod1::SnapshotFrame&);
    friend void borrow_snapshot_entity_words(const FrameEntityStates&, std::uint32_t, const math::Vec3&,
                                             const SnapshotWorldCod1&, const game::wire::WireProtocol&,
                                             SnapshotEntitiesCod1&, std::vector<brov::cod1::LentState>&);

    detail::SelectedList<FrameEntityState> states_;
    // A selection of the frame's own states by address, for a fill whose
    // states need no shift and are read while the frame's states stand: it
    // takes no count of their words. Never read past that fill.
    detail::SelectedList<const FrameEntityState*> refs_;
};

// The states client `client` sees from `view_origin`. A view origin outside
// the map (a negative cluster) gives none at all. A candidate or forced
// entity numbered `client` is left out; a targeted one is not. A later group
// replaces an earlier one's state of the same number: forced over targeted
// over culled. Every state is shifted by `time_offset`.
SnapshotEntitiesCod1 collect_snapshot_entities(const FrameEntityStates& states, std::uint32_t client,
                                               const math::Vec3& view_origin, const SnapshotWorldCod1& world,
                                               std::int32_t time_offset, const game::wire::WireProtocol& protocol);
// The same, into `out` (cleared first), keeping the room it had.
void collect_snapshot_entities(const FrameEntityStates& states, std::uint32_t client, const math::Vec3& view_origin,
                               const SnapshotWorldCod1& world, std::int32_t time_offset,
                               const game::wire::WireProtocol& protocol, SnapshotEntitiesCod1& out);
// The wire words of the same selection, set over `out` position by position
// (then `truncate`): each selected state's converted words, borrowed from
// `states` (`NumberedWords::put_borrowed_at`), so the caller keeps `states`
// alive for as long as `out` names them; under a nonzero `time_offset` the
// shifted words, shared (`NumberedWords::put_at`). A selected state without
// converted words is left out.
// `selection` lends its room and is left holding no state of its own beyond
// what a shifted selection (a nonzero `time_offset`) put there.
void collect_snapshot_entity_words(const FrameEntityStates& states, std::uint32_t client,
                                   const math::Vec3& view_origin, const SnapshotWorldCod1& world,
                                   std::int32_t time_offset, const game::wire::WireProtocol& protocol,
                                   SnapshotEntitiesCod1& selection, brov::cod1::NumberedWords& out);
// The same selection into the entities of a client's frame: unshifted, as
// the frame's lent states (`SnapshotFrame::lent_entities`, its `entities`
// emptied), whose words the caller keeps alive through the frame's
// `word_owner`; shifted, as the frame's `entities` (its lent states
// emptied).
void collect_snapshot_entity_words(const FrameEntityStates& states, std::uint32_t client,
                                   const math::Vec3& view_origin, const SnapshotWorldCod1& world,
                                   std::int32_t time_offset, const game::wire::WireProtocol& protocol,
                                   SnapshotEntitiesCod1& selection, brov::cod1::SnapshotFrame& out);

// The unshifted selection's lent states alone, set over `out` position by
// position (then cut to their count), as the frame overload lends them.
void borrow_snapshot_entity_words(const FrameEntityStates& states, std::uint32_t client,
                                  const math::Vec3& view_origin, const SnapshotWorldCod1& world,
                                  const game::wire::WireProtocol& protocol, SnapshotEntitiesCod1& selection,
                                  std::vector<brov::cod1::LentState>& out);

// Whether the view sees the entity of `state`. An entity of eType 265 that
// names another entity in "otherEntityNum" is seen as that entity is: always
// when it is among the frame's always-sent states, by the test on it when it
// is among the culled ones, never otherwise.
bool cull_entity_for_client(const ClientViewCod1& view, const FrameEntityState& state);

// The visibility test of an entity's links and box: with `skip_unlinked` an
// entity linked to no cluster is seen, without it not; otherwise the area,
// PVS and (when `distance_on`) distance test.
bool entity_visible_from(const world::MapWorld& map, const world::Viewer& viewer,
                         const world::EntityVisibility& entity, bool skip_unlinked, bool distance_on,
                         float distance_squared);

}  // namespace brov::hosts::cod1
