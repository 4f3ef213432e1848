/*
 * Merges the entity states of one server frame into a container indexed by entity number, and
 * keeps the per-entity event times and per-client state copies that go with it. The builder
 * expires event times, empties the output, then writes its sources in a fixed order, because a
 * later write replaces an earlier one for the same number. The container marks which slots the
 * current frame holds instead of wiping them, so a marked slot is the only one whose content means
 * anything. Scratch records live per thread and are reused between calls.
 */
#include "game/cod2/frame_snapshot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "game/cod2/host_state.h"
#include "game/entity/table.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/wire/hud_records.h"
#include "game/wire/wire_protocol.h"
#include "net/codec.h"

namespace brov::game::cod2 {

namespace {

// The shared pass with the CoD2 event numbers.
class Cod2StateSources final : public entity_states::EntityStateSources {
public:
    // The names of the host's CoD2 state; none on a host without one.
    explicit Cod2StateSources(const host::GameHost& host) {
        // Two tests are needed: the host may hold another kind of state, and the pointer it holds
        // may itself be null. Either way the names stay at their default.
        const auto* state = std::get_if<level::Cod2HostStatePtr>(&host.host_variant);
        if (state != nullptr && *state) cod2_weapon_names = (*state)->weapon_names;
    }
    wire::EventTranslation translate_event() const override { return &cod2_event_number; }
    // CoD2 has no vehicles, so no seats and no vehicle records.
    std::optional<entity_states::SeatOccupancy> occupied_seat(entity::EntityHandle) const override {
        return std::nullopt;
    }
    bool has_vehicle_record(entity::EntityHandle) const override { return false; }
    void fill_vehicle_entity_state(const host::GameHost&, entity::EntityHandle, std::uint32_t,
                                   wire::NetfieldValues&, const wire::WireProtocol&) const override {}
};

}  // namespace

// Skipping at once lets begin() land on the first held number even when slot 0 is absent. For
// end() the slot already equals the size, so the skip does nothing.
Cod2FrameSnapshot::const_iterator::const_iterator(
    const Cod2FrameSnapshot* of, std::size_t slot,
    std::map<std::uint32_t, Cod2EntityStateRecord>::const_iterator beyond)
    : of_(of), slot_(slot), beyond_(beyond) {
    skip_absent();
}

// The pair carries a reference into the snapshot, so it must not outlive a write that grows the
// direct storage or a clear.
Cod2FrameSnapshot::value_type Cod2FrameSnapshot::const_iterator::operator*() const {
    if (slot_ < of_->present_.size()) return {static_cast<std::uint32_t>(slot_), of_->direct_[slot_]};
    return {beyond_->first, beyond_->second};
}

// Walks the direct slots first and the map after them, which gives ascending order because the
// map's keys all lie above the direct range. With present_ = {1, 0, 1} the slot goes 0, 2, 3; at
// 3, the size, the map takes over.
Cod2FrameSnapshot::const_iterator& Cod2FrameSnapshot::const_iterator::operator++() {
    if (slot_ < of_->present_.size()) {
        ++slot_;
        skip_absent();
    } else {
        ++beyond_;
    }
    return *this;
}

void Cod2FrameSnapshot::const_iterator::skip_absent() {
    while (slot_ < of_->present_.size() && of_->present_[slot_] == 0) ++slot_;
}

// Marks `number` as held and returns its room. When the second value is false, a direct slot may
// still contain an old state, so the caller has to overwrite or reset it. The pointer is good only
// until the next write, since growing direct_ can move the records.
std::pair<Cod2EntityStateRecord*, bool> Cod2FrameSnapshot::slot(std::uint32_t number) {
    if (number >= DIRECT_NUMBERS) {
        const auto [it, added] = beyond_.try_emplace(number);
        if (added) ++count_;
        return {&it->second, !added};
    }
    // Both vectors grow together, so one size test covers both. Writing number 5 into an empty
    // snapshot makes them 6 long, with slots 0 to 4 unmarked.
    if (number >= present_.size()) {
        direct_.resize(number + 1);
        present_.resize(number + 1, 0);
    }
    // Returning early for a number already held keeps it from being listed in written_ or counted
    // twice.
    if (present_[number] != 0) return {&direct_[number], true};
    present_[number] = 1;
    written_.push_back(number);
    ++count_;
    return {&direct_[number], false};
}

Cod2EntityStateRecord& Cod2FrameSnapshot::operator[](std::uint32_t number) {
    const auto [record, held] = slot(number);
    // The room may hold a state of an earlier frame.
    if (!held) *record = Cod2EntityStateRecord{};
    return *record;
}

// Needs no reset of stale room, unlike operator[], because the whole record is replaced.
void Cod2FrameSnapshot::insert_or_assign(std::uint32_t number, const Cod2EntityStateRecord& record) {
    *slot(number).first = record;
}

// Only the marks are dropped; the direct records keep their old content, which the marks hide from
// iteration. The cost follows the numbers written, not the highest number.
void Cod2FrameSnapshot::clear() {
    for (const std::uint32_t number : written_) present_[number] = 0;
    written_.clear();
    beyond_.clear();
    count_ = 0;
}

Cod2FrameSnapshot::const_iterator Cod2FrameSnapshot::begin() const {
    return const_iterator(this, 0, beyond_.begin());
}

// The end position depends on the current size of present_, so an end taken before a write that
// grows it no longer matches.
Cod2FrameSnapshot::const_iterator Cod2FrameSnapshot::end() const {
    return const_iterator(this, present_.size(), beyond_.end());
}

std::int32_t cod2_expire_event_time(std::int32_t event_time, std::int32_t t) {
    if (event_time <= 0) return event_time;
    // Subtracting as unsigned avoids signed overflow and keeps the order right across the clock's
    // wrap. With event time INT_MAX - 5 and t INT_MIN + 5 the difference is -11, so the time is
    // cleared; 5001 against 5000 gives 1 and is kept.
    const auto diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(event_time) - static_cast<std::uint32_t>(t));
    return diff < 0 ? 0 : event_time;
}

// The binary search keeps the list sorted, which get() relies on. An entry for the same number is
// replaced whatever its generation, so a number holds one time, that of the last set.
void Cod2EventTimes::set(std::uint32_t number, std::uint32_t generation, std::int32_t time) {
    const auto it = std::lower_bound(by_number_.begin(), by_number_.end(), number,
                                     [](const Entry& e, std::uint32_t n) { return e.number < n; });
    if (it != by_number_.end() && it->number == number) {
        *it = Entry{number, generation, time};
        return;
    }
    by_number_.insert(it, Entry{number, generation, time});
}

std::int32_t Cod2EventTimes::get(std::uint32_t number, std::uint32_t generation) const {
    const auto it = std::lower_bound(by_number_.begin(), by_number_.end(), number,
                                     [](const Entry& e, std::uint32_t n) { return e.number < n; });
    // The generation must match too, otherwise a new entity on a reused number would inherit the
    // time of the one before it.
    return it != by_number_.end() && it->number == number && it->generation == generation ? it->time : 0;
}

void Cod2EventTimes::expire(const host::GameHost& host, std::int32_t t) {
    // The live entries move down over the forgotten ones in one pass, in
    // their order.
    std::size_t kept = 0;
    for (Entry& e : by_number_) {
        // The uncounted lookup: an event time is not a field the derived
        // lists watch.
        if (host.table().get(e.number, e.generation) == nullptr) continue;
        e.time = cod2_expire_event_time(e.time, t);
        // `kept` never runs ahead of the entry being read, so no unread entry is overwritten. If
        // the second of three entries is dead, the third moves to index 1 and the list is cut to
        // 2.
        by_number_[kept++] = e;
    }
    by_number_.resize(kept);
}

namespace {

// Where a client entity keeps its head icon fields, found once for every
// player of a frame: the field names' places hang on the game's field
// table alone, and no script runs while the frame is built.
class HeadIconCells {
public:
    // Without the lookups both indices stay empty, and the fields then read as undefined values
    // rather than failing.
    explicit HeadIconCells(const host::GameHost& host) {
        const entity::FieldLookups lookups = host.field_lookups();
        if (lookups.entity == nullptr || lookups.maps == nullptr) return;
        icon_ = cell_index(lookups.entity(*lookups.maps, "headicon"));
        icon_team_ = cell_index(lookups.entity(*lookups.maps, "headiconteam"));
    }

    // The fields of live entity `h` (below the first HUD element) as
    // `wire::hud_field_as_int` reads them.
    std::pair<std::int32_t, std::int32_t> read(const host::GameHost& host, entity::EntityHandle h) const {
        const entity::GameEntity* e = host.table().get(h.number, h.generation);
        if (e == nullptr) return {0, 0};
        return {as_int(e->cells, icon_), as_int(e->cells, icon_team_)};
    }

private:
    static std::optional<std::uint32_t> cell_index(const entity::FieldInfo& info) {
        // A field not stored in a cell has no usable index here, so it is treated like one that
        // was not found.
        if (!entity::is_cell_kind(info.kind)) return std::nullopt;
        return info.index;
    }
    static std::int32_t as_int(const std::vector<gsc::Value>& cells, std::optional<std::uint32_t> index) {
        static const gsc::Value undefined{};
        // The bounds test covers an entity whose cell list is shorter than the field's index.
        return wire::hud_cell_as_int(index && *index < cells.size() ? cells[*index] : undefined);
    }

    std::optional<std::uint32_t> icon_;
    std::optional<std::uint32_t> icon_team_;
};

std::optional<Cod2EntityStateRecord> client_frame_state(host::GameHost& host, const HeadIconCells& cells,
                                                        std::span<const std::optional<Cod2ClientRecord>> records,
                                                        std::size_t slot) {
    // The order matters: the slot is checked before indexing and the record before its pm_type is
    // read.
    if (slot >= records.size() || !records[slot] || records[slot]->ps.pm_type >= PM_SPECTATOR) return std::nullopt;
    const auto number = static_cast<std::uint32_t>(slot);
    const host::ClientGameState* client = host.client_record(number);
    std::optional<Cod2EntityStateRecord> out(std::in_place);
    if (!cod2_player_entity_state_into(*records[slot], slot, client ? client->weapon : 0, *out)) return std::nullopt;
    std::int32_t icon = 0;
    std::int32_t icon_team = 0;
    if (const auto h = host::live_client_handle(host, number)) {
        // The cached cell indices apply only to numbers below the first HUD element; others go
        // through the lookup by name.
        if (h->number >= entity::FIRST_HUD) {
            icon = wire::hud_field_as_int(host, h->number, h->generation, "headicon");
            icon_team = wire::hud_field_as_int(host, h->number, h->generation, "headiconteam");
        } else {
            std::tie(icon, icon_team) = cells.read(host, *h);
        }
        // Keeps the low two bits, so a script value of 6 becomes 2 and -1 becomes 3.
        icon_team &= 0x3;
    }
    constexpr std::size_t HEAD_ICON = cod2_netfield_row(brov::cod2::ENTITY_FIELDS, "iHeadIcon");
    constexpr std::size_t HEAD_ICON_TEAM = cod2_netfield_row(brov::cod2::ENTITY_FIELDS, "iHeadIconTeam");
    // Set after the player state is filled, so these values replace whatever it left in the two
    // words. A negative icon keeps its bit pattern.
    out->state.words[HEAD_ICON] = static_cast<std::uint32_t>(icon);
    out->state.words[HEAD_ICON_TEAM] = static_cast<std::uint32_t>(icon_team);
    return out;
}

}  // namespace

std::optional<Cod2EntityStateRecord> cod2_client_frame_state(host::GameHost& host,
                                                             std::span<const std::optional<Cod2ClientRecord>> records,
                                                             std::size_t slot) {
    // Resolves the field places on each call; the frame builder resolves them once and shares them
    // between slots.
    return client_frame_state(host, HeadIconCells(host), records, slot);
}

void cod2_store_client_entity_copy(host::GameHost& host, const Cod2ClientRecord& record, std::size_t slot) {
    host::ClientGameState* client = host.client_record(static_cast<std::uint32_t>(slot));
    if (client == nullptr) return;
    // Made in the thread's one record, then copied once into the client's.
    thread_local Cod2EntityStateRecord made;
    // A player without an entity state loses the old copy, so readers do not find a state from
    // before.
    if (!cod2_player_entity_state_into(record, slot, client->weapon, made)) {
        client->entity_copy.reset();
        return;
    }
    const std::array<std::uint32_t, brov::cod2::ENTITY_WORDS>& words = made.state.words;
    // Every player's copy is written each frame, over the one it held.
    if (!client->entity_copy) client->entity_copy.emplace();
    host::EntityStateCopy& copy = *client->entity_copy;
    // The words as they stand, each to its signed field: one block copy
    // rather than a conversion word by word, as each is its field's bits.
    static_assert(sizeof(std::int32_t) == sizeof(std::uint32_t));
    // Sizing comes before the block copy, which writes straight into the vector. A longer copy
    // held from before is cut to the word count, so no old tail remains.
    copy.fields.resize(words.size());
    std::memcpy(copy.fields.data(), words.data(), words.size() * sizeof(std::uint32_t));
    // Looked up on the first call only, as the field table is fixed. Type 0 stands in if the field
    // is not found.
    static const std::optional<std::size_t> type = net::state_field_index(brov::cod2::ENTITY_FIELDS, "eType");
    copy.entity_type = type ? static_cast<std::int32_t>(words[*type]) : 0;
}

Cod2FrameSnapshot cod2_build_frame_snapshot(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                            std::span<const std::optional<Cod2ClientRecord>> records,
                                            std::span<const Cod2MissileWire> missiles, Cod2EventTimes& event_times,
                                            std::int32_t t) {
    Cod2FrameSnapshot out;
    cod2_build_frame_snapshot_into(atoms, heap, host, records, missiles, event_times, t, out);
    return out;
}

void cod2_build_frame_snapshot_into(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                    std::span<const std::optional<Cod2ClientRecord>> records,
                                    std::span<const Cod2MissileWire> missiles, Cod2EventTimes& event_times,
                                    std::int32_t t, Cod2FrameSnapshot& out) {
    event_times.expire(host, t);
    // Must come before the first write, or a player who left since the last frame would remain in
    // a reused snapshot.
    out.clear();
    const Cod2StateSources sources(host);
    // The pass's records are kept on the thread, their words' room with
    // them; records past the count are stale and unread.
    thread_local std::vector<wire::EntityStateRecord> passed;
    const std::size_t count = entity_states::collect_entity_states_into(
        atoms, heap, host, wire::cod2_wire_protocol(), sources, passed);
    // Bounded by the returned count, not the vector's size, because entries after it can belong to
    // an earlier frame.
    for (std::size_t k = 0; k < count; ++k) {
        const wire::EntityStateRecord& record = passed[k];
        out.insert_or_assign(record.number, cod2_entity_state_from_values(record.number, record.values));
    }
    const HeadIconCells head_icons(host);
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        // The slot doubles as the entity number, so a player's state replaces what the shared pass
        // wrote there. A slot that yields none leaves that entry as it was.
        if (auto player = client_frame_state(host, head_icons, records, slot))
            out.insert_or_assign(static_cast<std::uint32_t>(slot), *player);
    }
    for (const temp_entity::QueuedTempEntity& queued : host.temp_events.entities) {
        if (auto temp = cod2_temp_entity_state(queued.event, queued.handle.number))
            out.insert_or_assign(queued.handle.number, *temp);
    }
    // Written last, so a missile's state wins over any other source for its entity number.
    for (const Cod2MissileWire& missile : missiles)
        out.insert_or_assign(missile.entity, cod2_missile_entity_state(missile));
}

}  // namespace brov::game::cod2
