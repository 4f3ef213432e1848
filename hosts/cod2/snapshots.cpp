#include "hosts/cod2/snapshots.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <utility>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "cod2/trajectory.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/downloads.h"
#include "fs/read.h"
#include "game/cod2/wire.h"
#include "hosts/cod2/client_msg.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/host.h"
#include "hosts/cod2/voice.h"
#include "net/connectionless.h"

namespace brov::hosts::cod2 {

namespace {

using brov::cod2::ClientState;
using brov::cod2::Cod2PlayerState;
using brov::cod2::EntityState;

constexpr std::size_t ENTRY_NUMBER_WORD = 22;
constexpr std::int32_t ARCHIVE_MS_PER_FRAME = 50;
constexpr std::int32_t BLOCK_BYTES = 2048;
constexpr std::size_t MESSAGE_ROOM_COD2 = 2048;
// Entity numbers the wire can carry, and so the numbers given revisions.
constexpr std::size_t REVISED_NUMBERS = std::size_t{1} << net::ENTITY_NUMBER_BITS;
// The lists of tick states no frame holds that the frame cache room keeps
// for later ticks: a tick takes one, and a message step lets go of about as
// many as its ticks take.
constexpr std::size_t KEPT_CORE_STATE_LISTS = 4;

// The world of a server without a level world: no inline models and no
// leafs, so a core keeps its type box.
class NoEntityWorld final : public brov::cod1::EntityWorldView {
  public:
    std::span<const brov::cod1::InlineModelBounds> inline_models() const override { return {}; }
    void collect_box_leafs_into(const math::Vec3&, const math::Vec3&, brov::cod1::BoxLeafs& out) const override {
        out.clear();
    }
};

const brov::cod1::EntityWorldView& world_of(const Cod2Rules& game) {
    static const NoEntityWorld none;
    const brov::cod1::EntityWorldView* world = game.entity_world();
    return world ? *world : none;
}

std::size_t etype_row() {
    static const std::size_t row = brov::cod2::entity_row_cod2("eType");
    return row;
}

// The rows whose nonzero times an archived view moves.
const std::array<std::size_t, 4>& time_rows() {
    static const std::array<std::size_t, 4> rows = {
        brov::cod2::entity_row_cod2("pos.trTime"), brov::cod2::entity_row_cod2("apos.trTime"),
        brov::cod2::entity_row_cod2("time"), brov::cod2::entity_row_cod2("time2")};
    return rows;
}

bool on_unless_zero(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    return !(cvar && cvar->value == "0");
}

std::int32_t saturating_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A download file under the home path, else the base path.
engine::DownloadFileSource download_source(const Cod2Host& host) {
    std::vector<std::string> roots;
    for (std::string_view name : {"fs_homepath", "fs_basepath"}) {
        std::string root = engine::cvar_string_or(host.cvars, name, "");
        if (!root.empty()) roots.push_back(std::move(root));
    }
    return [roots = std::move(roots)](std::string_view name) -> std::optional<fs::DiskFile> {
        const std::optional<std::filesystem::path> relative = engine::download_path_cod2(name);
        if (!relative) return std::nullopt;
        for (const std::string& root : roots) {
            if (std::optional<fs::DiskFile> file = fs::open_download_file(root, *relative)) return file;
        }
        return std::nullopt;
    };
}

// The team code of the slot's entry, 3 when it has none.
std::int32_t entry_team(std::span<const ClientState> entries, std::size_t slot) {
    for (const ClientState& entry : entries) {
        if (entry.number == slot) return static_cast<std::int32_t>(entry.words[0]);
    }
    return 3;
}

// Entry numbers up to which a list's team codes are laid out by slot.
constexpr std::uint32_t TEAMS_LAID_OUT = 1024;

// `entry_team` of a list of revision `revision` (0 for none). Every
// client's message of a tick reads its team from the tick's one list, and
// a search reads a line of nearly every entry before it: a list of a
// revision, which stands for the same entries wherever it is given, has
// its codes laid out by slot once, the first entry of each number winning
// as in the search.
std::int32_t entry_team(std::span<const ClientState> entries, std::size_t slot, std::uint64_t revision) {
    thread_local std::uint64_t laid_out = 0;
    thread_local std::vector<std::int32_t> by_slot;
    if (revision == 0) return entry_team(entries, slot);
    if (laid_out != revision) {
        laid_out = 0;
        by_slot.clear();
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (entry->number >= TEAMS_LAID_OUT) return entry_team(entries, slot);
            if (entry->number >= by_slot.size()) by_slot.resize(std::size_t{entry->number} + 1, 3);
            by_slot[entry->number] = static_cast<std::int32_t>(entry->words[0]);
        }
        laid_out = revision;
    }
    return slot < by_slot.size() ? by_slot[slot] : 3;
}

// The most entity cores one frame of the thread has had.
thread_local std::size_t most_cores_seen = 0;

// Room in `out` for at least every core, so that a list never grows state by
// state; with an eighth more than the most cores a frame of the thread has
// had, so that a ring frame's list, filled again 32 messages later, still
// has room when events have added a few entities since, and each ring frame
// grows once to a burst of events another frame has seen, not each one when
// it first meets it. `joining` more states are made room for besides
// whenever the list grows.
template <typename State>
void make_state_room(std::vector<State>& out, std::size_t cores, std::size_t joining) {
    most_cores_seen = std::max(most_cores_seen, cores);
    if (out.capacity() < most_cores_seen) out.reserve(most_cores_seen + most_cores_seen / 8 + 8 + joining);
}

// Where the last holder of a tick's list of states lets it go: the list
// goes to the room, for a later tick to fill, rather than being freed (past
// a few waiting lists it is freed). Any other holder left keeps it as it is.
void let_go_core_states(FrameCacheRoomCod2& room, std::shared_ptr<const std::vector<EntityState>>& held) {
    if (held && held.use_count() == 1 && room.free_core_states.size() < KEPT_CORE_STATE_LISTS) {
        // Every list a frame holds was made by `tick_core_states` as a list
        // to fill, and none holds this one now but `held`.
        room.free_core_states.push_back(std::const_pointer_cast<std::vector<EntityState>>(std::move(held)));
    }
    held.reset();
}

// A list for the tick's states, held by `shared` alone: one a last holder
// let go, else a new one.
std::vector<EntityState>& tick_core_states(FrameCacheRoomCod2& room,
                                           std::shared_ptr<const std::vector<EntityState>>& shared) {
    std::shared_ptr<std::vector<EntityState>> list;
    if (!room.free_core_states.empty()) {
        list = std::move(room.free_core_states.back());
        room.free_core_states.pop_back();
    } else {
        list = std::make_shared<std::vector<EntityState>>();
    }
    std::vector<EntityState>& states = *list;
    shared = std::move(list);
    return states;
}

// Asks for the cache line `at` lies in, ahead of its use. Not through
// `__builtin_prefetch`: g++ 12 took a run of those, and a loop of them, for
// code without effect, and kept one at most.
inline void ask_for_line(const void* at) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const unsigned char*>(at)));
#else
    __builtin_prefetch(at, 0, 3);
#endif
}

// The `LINES` cache lines from the one `first` lies in.
template <std::size_t LINES>
void ask_for_lines(const void* first) {
    const auto* line = static_cast<const unsigned char*>(first);
    for (std::size_t k = 0; k < LINES; ++k) ask_for_line(line + 64 * k);
}

// The lines of the `bytes` bytes from `first`.
void ask_for_span_lines(const void* first, std::size_t bytes) {
    if (bytes == 0) return;
    const auto* at = static_cast<const unsigned char*>(first);
    for (std::size_t k = 0; k < bytes; k += 64) ask_for_line(at + k);
    ask_for_line(at + bytes - 1);
}

// A client's ring frames are cold when its next message comes, and the
// frame the message is built in and its delta base each lie over a few
// pages: met part by part through the build and the snapshot, their lines
// missed one after another. The lines that every message reads or writes
// of them are asked for together at the build's start, so that their
// misses overlap one another and the build's own work: the frame's head
// (its lists and revisions) and the player state's words after it, and the
// heads of its two HUD arrays (their extents).
void ask_for_frame_lines(const brov::cod2::SnapshotFrame& frame) {
    using brov::cod2::PlayerStateWire;
    using brov::cod2::SnapshotFrame;
    // The head is what the frame holds before its player state, at most
    // the frame's size past the player state's.
    constexpr std::size_t LEADING = sizeof(SnapshotFrame) - sizeof(PlayerStateWire) +
                                    sizeof(PlayerStateWire::fields) + sizeof(PlayerStateWire::stats);
    ask_for_lines<LEADING / 64 + 2>(&frame);
    ask_for_line(&frame.ps.hud_current);
    ask_for_line(&frame.ps.hud_archival);
}

void write_download_blocks(Cod2Host& host, std::size_t slot, net::MsgBuf& msg) {
    // Every client's message comes here each frame, nearly always with
    // nothing to send, and the settings are six cvars found by name.
    if (engine::download_idle(host.slots[slot].download)) return;
    const engine::ClientNet& net = host.table.slots[slot];
    engine::DownloadSettings settings;
    settings.allow = on_unless_zero(host.cvars, "sv_allowDownload");
    settings.pure = on_unless_zero(host.cvars, "sv_pure");
    settings.www = on_unless_zero(host.cvars, "sv_wwwDownload");
    settings.www_disconnected = on_unless_zero(host.cvars, "sv_wwwDlDisconnected");
    settings.base_url = engine::cvar_string_or(host.cvars, "sv_wwwBaseURL", "");
    const std::int32_t max_rate = parse_int_lenient(engine::cvar_string_or(host.cvars, "sv_maxRate", ""));
    const std::int32_t blocks = cod2_download_blocks(net.rate, max_rate, net.snapshot_interval);
    Cod2Slot& cod2 = host.slots[slot];
    engine::begin_download_cod2(cod2.download, msg, host.server_time, blocks, settings, cod2.www_download,
                                download_source(host));
}

}  // namespace

std::int32_t cod2_download_blocks(std::int32_t rate, std::int32_t max_rate, std::int32_t snapshot_interval) {
    if (max_rate != 0) {
        const std::int32_t cap = std::max(max_rate, 1000);
        if (rate >= cap) rate = cap;
    }
    if (rate == 0) return 1;
    const std::int64_t bytes = std::int64_t{rate} * snapshot_interval / 1000;
    return saturating_i32(std::max<std::int64_t>(1, (bytes + BLOCK_BYTES) / BLOCK_BYTES));
}

ClientState cod2_client_name_entry(std::size_t slot, std::string_view name) {
    static_assert(ENTRY_NUMBER_WORD == brov::cod2::CLIENT_WORDS);
    return game::cod2::cod2_client_name_entry(slot, name);
}

std::vector<ClientState> cod2_client_entries(const Cod2Host& host, std::size_t first, Cod2Rules* game) {
    std::vector<ClientState> entries;
    cod2_client_entries_into(host, first, game, entries);
    return entries;
}

void cod2_client_entries_into(const Cod2Host& host, std::size_t first, Cod2Rules* game,
                              std::vector<ClientState>& entries) {
    entries.clear();
    for (std::size_t slot = first; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use || conn.state == engine::ConnState::Connecting) continue;
        // The name taken when the userinfo was read, while the userinfo is
        // still of the revision it was taken from.
        const Cod2Slot* cod2 = slot < host.slots.size() ? &host.slots[slot] : nullptr;
        const std::string_view name =
            cod2 && cod2->name_revision == conn.userinfo.revision()
                ? std::string_view(cod2->userinfo_name)
                : net::info_value_for_key(conn.userinfo, "name").value_or(std::string_view());
#if !defined(NDEBUG)
        // A checked build proves the name the revision trusts.
        if (name != net::info_value_for_key(conn.userinfo, "name").value_or(std::string_view()))
            internal_error("a kept userinfo name that is not its userinfo's");
#endif
        ClientState entry = cod2_client_name_entry(slot, name);
        if (game) game->complete_client_entry(slot, entry);
        entries.push_back(entry);
    }
}

brov::cod1::EntityCore cod2_entity_core_from_state(
    const brov::cod1::EntityWorldView& world, std::span<const std::uint32_t, brov::cod2::ENTITY_WORDS> state,
    std::int32_t time) {
    brov::cod1::EntityCore core;
    cod2_entity_core_from_state_into(world, state, time, core);
    return core;
}

void cod2_entity_core_from_state_into(const brov::cod1::EntityWorldView& world,
                                      std::span<const std::uint32_t, brov::cod2::ENTITY_WORDS> state,
                                      std::int32_t time, brov::cod1::EntityCore& out) {
    const brov::cod2::EntityPlaceCod2 place = brov::cod2::cod2_entity_place_from_state(state, time);
    brov::cod1::entity_bounds_from_core(out, world, place.origin, place.angles, place.brush_model,
                                        place.model_index,
                                        brov::cod1::InlineModelBounds{place.mins, place.maxs});
}

std::optional<EntityCoreCod2> cod2_entity_core_entry(const brov::cod1::EntityWorldView& world,
                                                     std::int32_t time, const EntityState& entity,
                                                     bool positioned) {
    if (entity.words[etype_row()] > LAST_SENT_ETYPE_COD2) return std::nullopt;
    EntityCoreCod2 core;
    core.entity = entity;
    if (positioned) core.position = cod2_entity_core_from_state(world, entity.words, time);
    return core;
}

std::vector<EntityCoreCod2> cod2_collect_entity_cores(const FrameSnapshotCod2& frame,
                                                      const brov::cod1::EntityWorldView& world,
                                                      std::int32_t time) {
    std::vector<EntityCoreCod2> cores;
    std::vector<const EntityState*> order;
    cod2_collect_entity_cores_into(frame, world, time, cores, order);
    return cores;
}

void cod2_collect_entity_cores_into(const FrameSnapshotCod2& frame, const brov::cod1::EntityWorldView& world,
                                    std::int32_t time, std::vector<EntityCoreCod2>& out,
                                    std::vector<const EntityState*>& order) {
    order.clear();
    order.reserve(frame.entities.size());
    for (const EntityState& e : frame.entities) order.push_back(&e);
    const auto by_number = [](const EntityState* a, const EntityState* b) { return a->number < b->number; };
    // A frame nearly always holds its entities in number order already, and
    // the stable sort takes a buffer of its own.
    if (!std::is_sorted(order.begin(), order.end(), by_number))
        std::stable_sort(order.begin(), order.end(), by_number);
    // The list's cores are written over in place, the frame's first core
    // over its first, so that each one's leaf lists serve again rather than
    // being made anew for every core of every frame.
    out.reserve(order.size());
    std::size_t kept = 0;
    for (const EntityState* e : order) {
        if (e->words[etype_row()] > LAST_SENT_ETYPE_COD2) continue;
        if (kept == out.size()) out.emplace_back();
        EntityCoreCod2& core = out[kept++];
        core.entity = *e;
        const bool positioned =
            !std::binary_search(frame.without_position.begin(), frame.without_position.end(), e->number);
        if (!positioned) {
            core.position.reset();
            continue;
        }
        if (!core.position) core.position.emplace();
        cod2_entity_core_from_state_into(world, e->words, time, *core.position);
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
}

std::vector<std::uint32_t> excluded_entities(const FrameSnapshotCod2& frame, std::uint32_t viewer) {
    std::vector<std::uint32_t> out;
    excluded_entities_into(frame, viewer, out);
    return out;
}

void excluded_entities_into(const FrameSnapshotCod2& frame, std::uint32_t viewer,
                            std::vector<std::uint32_t>& out) {
    out.clear();
    for (const EntitySendRuleCod2& rule : frame.send_rules) {
        const bool kept = (rule.kind == SendRuleCod2::NotToClient && rule.client == viewer) ||
                          (rule.kind == SendRuleCod2::OnlyToClient && rule.client != viewer) ||
                          rule.kind == SendRuleCod2::Nobody;
        if (kept) out.push_back(rule.entity);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::vector<EntityState> cod2_cull_entities(const Cod2Rules& game, std::span<const EntityCoreCod2> cores,
                                            std::uint32_t viewer, std::span<const std::uint32_t> excluded,
                                            const math::Vec3& eye, std::int32_t time_shift) {
    std::vector<EntityState> out;
    cod2_cull_entities_into(game, cores, viewer, excluded, eye, time_shift, out);
    return out;
}

namespace {

// Where a cull also writes the revision of each state it keeps: the one
// `by_number` holds at the state's number (0 past its end), into `out`,
// which is cleared first.
struct CullRevisions {
    std::span<const std::uint64_t> by_number;
    std::vector<brov::cod2::EntityRevision>& out;
    // When set, the cull keeps a pointer to each state it keeps, into
    // `table` (the cores' states, one for each core in order), here rather
    // than a copy of the state in its list.
    const EntityState* table = nullptr;
    std::vector<const EntityState*>* shared = nullptr;
};

// `cores` as every viewer's cull reads them: laid out for sight, with each
// core's number and whether it has a position in lists of their own, so
// that a viewer's walk reads a few lines of them rather than a line or two
// of every core's record.
struct CullLayout {
    game::level::SightTable table;
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint8_t> positioned;
};

void lay_out_cull(std::span<const EntityCoreCod2> cores, CullLayout& layout) {
    layout.table.clear();
    layout.numbers.clear();
    layout.positioned.clear();
    for (const EntityCoreCod2& core : cores) {
        layout.table.push(core.position ? &*core.position : nullptr);
        layout.numbers.push_back(core.entity.number);
        layout.positioned.push_back(core.position ? 1 : 0);
    }
}

// `cores` laid out for the cull, in the thread's room. The cores of a
// source (nonzero) are one frame's and never change, so each viewer of that
// frame after the first finds them laid out already.
const CullLayout& cull_layout_of(std::span<const EntityCoreCod2> cores, std::uint64_t cores_source) {
    thread_local CullLayout layout;
    thread_local std::uint64_t source = 0;
    thread_local const EntityCoreCod2* data = nullptr;
    thread_local std::size_t size = 0;
    if (cores_source == 0 || cores_source != source || cores.data() != data || cores.size() != size) {
        lay_out_cull(cores, layout);
        source = cores_source;
        data = cores.data();
        size = cores.size();
    }
    return layout;
}

// True when the cores the cull walked came in number order, and so the
// states it kept. `layout` is `cores` laid out for the cull.
bool cull_entities_into(const Cod2Rules& game, std::span<const EntityCoreCod2> cores,
                        const CullLayout& layout, std::uint32_t viewer,
                        std::span<const std::uint32_t> excluded, const math::Vec3& eye,
                        std::int32_t time_shift, std::vector<EntityState>& out, CullRevisions* revisions) {
    out.clear();
    std::vector<const EntityState*>* const shared = revisions ? revisions->shared : nullptr;
    const EntityState* const table_states = revisions ? revisions->table : nullptr;
    if (shared) {
        shared->clear();
        make_state_room(*shared, cores.size(), 0);
    } else {
        make_state_room(out, cores.size(), 0);
    }
    // A revision for each kept state, written in step with the list: room
    // for one per core at once (the state list's room holds every core), cut
    // to the states kept after.
    brov::cod2::EntityRevision* next_revision = nullptr;
    const std::uint64_t* by_number = nullptr;
    std::size_t numbers_revised = 0;
    if (revisions) {
        // Room like the state list's, so that it never grows frame by frame
        // either. Every entry the cull keeps is written over, so the list
        // the ring frame held is only lengthened where it is short, rather
        // than cleared and each entry zeroed before it is written.
        revisions->out.reserve(shared ? shared->capacity() : out.capacity());
        if (revisions->out.size() < cores.size()) revisions->out.resize(cores.size());
        next_revision = revisions->out.data();
        by_number = revisions->by_number.data();
        numbers_revised = revisions->by_number.size();
    }
    // Every client culls every core each frame, nearly always in number
    // order, so the excluded numbers are walked beside the cores, the first
    // not below the core's number held, rather than searched for each core;
    // a core below the last one's finds its place again by search.
    bool numbers_fit = true;
    const std::uint32_t* const excluded_end = excluded.data() + excluded.size();
    const std::uint32_t* next_excluded = excluded.data();
    std::uint32_t last_number = 0;
    bool in_order = true;
    // The sight of every core from the viewer's eye, found in one pass that
    // looks up the eye once; the room is kept on the thread.
    thread_local std::vector<std::uint8_t> seen;
    game.entities_in_sight(eye, cores, layout.table, seen);
    const std::uint8_t* const in_sight = seen.data();
    const std::uint32_t* const numbers = layout.numbers.data();
    const std::uint8_t* const positioned = layout.positioned.data();
    const std::size_t count = cores.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t number = numbers[i];
        if (number == viewer) continue;
        if (number < last_number) {
            next_excluded = std::lower_bound(excluded.data(), excluded_end, number);
            in_order = false;
        }
        last_number = number;
        while (next_excluded != excluded_end && *next_excluded < number) ++next_excluded;
        if (next_excluded != excluded_end && *next_excluded == number) continue;
        if (positioned[i] != 0 && in_sight[i] == 0) continue;
        // Copied once, straight into the list; or, where the tick's states
        // are shared, only pointed at.
        if (shared)
            shared->push_back(table_states + i);
        else
            out.push_back(cores[i].entity);
        // Each state's revision is told while its number is at hand, not in
        // a walk of the list after.
        if (next_revision) {
            *next_revision = brov::cod2::entity_revision_cod2(number, number < numbers_revised ? by_number[number] : 0);
            ++next_revision;
            numbers_fit = numbers_fit && number <= brov::cod2::EntityRevision::MAX_NUMBER;
        }
    }
    // A list of revisions holds a number only as far as its room for one:
    // a frame with a number past it has none, and is written without.
    if (revisions) {
        if (numbers_fit)
            revisions->out.resize(shared ? shared->size() : out.size());
        else
            revisions->out.clear();
    }
    // Only an archived view moves times, after the list is made.
    if (time_shift == 0) return in_order;
    for (EntityState& state : out) {
        for (std::size_t row : time_rows()) {
            if (state.words[row] != 0) {
                state.words[row] =
                    static_cast<std::uint32_t>(state.words[row] + static_cast<std::uint32_t>(time_shift));
            }
        }
    }
    return in_order;
}

}  // namespace

void cod2_cull_entities_into(const Cod2Rules& game, std::span<const EntityCoreCod2> cores,
                             std::uint32_t viewer, std::span<const std::uint32_t> excluded,
                             const math::Vec3& eye, std::int32_t time_shift, std::vector<EntityState>& out) {
    (void)cull_entities_into(game, cores, cull_layout_of(cores, 0), viewer, excluded, eye, time_shift, out, nullptr);
}

namespace {

// `cod2_visible_entities`, the cull of `cores` writing each state's
// revision as well when `revisions` is given; an archived view's states
// are another frame's, and get none. `cores_source` is the entity source
// of `cores`, 0 for none.
VisibleEntitiesCod2 visible_entities(Cod2Rules& game, const FrameSnapshotCod2* frame,
                                     std::span<const EntityCoreCod2> cores, std::size_t slot,
                                     const Cod2PlayerState& ps, std::vector<EntityState> storage,
                                     CullRevisions* revisions, std::uint64_t cores_source) {
    const auto viewer = static_cast<std::uint32_t>(ps.clientNum);
    const math::Vec3 eye{ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
    VisibleEntitiesCod2 out;
    out.entities = std::move(storage);
    // Every viewer of the thread fills these in turn, their room kept.
    thread_local std::vector<std::uint32_t> excluded;
    const std::int32_t archivetime = game.archivetime(slot);
    if (archivetime >= 1 && game.keeps_archive()) {
        const std::int32_t current = game.archive_frame_number();
        std::int32_t wanted_time = archivetime;
        std::int64_t back = archivetime / ARCHIVE_MS_PER_FRAME;
        if (back > ARCHIVE_FRAMES_BACK_COD2) {
            back = ARCHIVE_FRAMES_BACK_COD2;
            wanted_time = ARCHIVE_FRAMES_BACK_COD2 * ARCHIVE_MS_PER_FRAME;
        }
        std::int32_t wanted = saturating_i32(std::int64_t{current} - back);
        if (wanted < 0) {
            wanted = 0;
            wanted_time = saturating_i32(std::int64_t{current} * 1000 / 20);
        }
        const ArchivedFrameCod2* held = nullptr;
        for (std::int32_t f = wanted; f < current && !held; ++f) held = game.archived_frame(f);
        if (!held) wanted_time = 0;
        if (wanted_time != archivetime) game.set_client_cell_archivetime(slot, wanted_time);
        if (held) {
            excluded_entities_into(held->snapshot, viewer, excluded);
            thread_local std::vector<EntityCoreCod2> archived;
            thread_local std::vector<const EntityState*> order;
            cod2_collect_entity_cores_into(held->snapshot, world_of(game), held->time, archived, order);
            const std::int32_t shift = static_cast<std::int32_t>(static_cast<std::uint32_t>(game.frame_time) -
                                                                 static_cast<std::uint32_t>(held->time));
            out.in_order = cull_entities_into(game, archived, cull_layout_of(archived, 0), viewer, excluded, eye,
                                              shift, out.entities, nullptr);
            out.archived_clients = std::span<const ClientState>(held->clients);
            return out;
        }
    }
    const CullLayout& layout = cull_layout_of(cores, cores_source);
    if (frame) {
        excluded_entities_into(*frame, viewer, excluded);
        out.in_order = cull_entities_into(game, cores, layout, viewer, excluded, eye, 0, out.entities, revisions);
    } else {
        out.in_order = cull_entities_into(game, cores, layout, viewer, {}, eye, 0, out.entities, revisions);
    }
    return out;
}

// A frame's state, held by value or pointed at in its tick's list.
std::uint32_t number_of(const EntityState& state) { return state.number; }
std::uint32_t number_of(const EntityState* state) { return state->number; }

// The revision of each state, by its number, over `out`.
template <typename Held>
void fill_revisions(std::span<const Held> states, std::span<const std::uint64_t> core_revisions,
                    std::vector<brov::cod2::EntityRevision>& out) {
    const std::size_t count = states.size();
    out.resize(count);
    brov::cod2::EntityRevision* revisions = out.data();
    const std::uint64_t* by_number = core_revisions.data();
    const std::size_t numbers = core_revisions.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t number = number_of(states[i]);
        // As in the cull: a frame with a number past a revision's room has
        // no revisions.
        if (number > brov::cod2::EntityRevision::MAX_NUMBER) {
            out.clear();
            return;
        }
        revisions[i] = brov::cod2::entity_revision_cod2(number, number < numbers ? by_number[number] : 0);
    }
}

}  // namespace

VisibleEntitiesCod2 cod2_visible_entities(Cod2Rules& game, const FrameSnapshotCod2* frame,
                                          std::span<const EntityCoreCod2> cores, std::size_t slot,
                                          const Cod2PlayerState& ps, std::vector<EntityState> storage) {
    return visible_entities(game, frame, cores, slot, ps, std::move(storage), nullptr, 0);
}

brov::cod2::Baselines cod2_build_baselines(std::span<const EntityState> states) {
    std::vector<const EntityState*> order;
    for (const EntityState& e : states) {
        if (e.words[etype_row()] <= LAST_SENT_ETYPE_COD2) order.push_back(&e);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const EntityState* a, const EntityState* b) { return a->number < b->number; });
    brov::cod2::Baselines baselines;
    for (const EntityState* e : order) baselines.emplace(e->number, e->words);
    return baselines;
}

net::MsgBuf cod2_build_client_message(Cod2Host& host, std::size_t slot, std::span<const ClientState> entries,
                                      const FrameSnapshotCod2* frame, std::span<const EntityCoreCod2> cores) {
    net::MsgBuf msg;
    cod2_build_client_message_into(host, slot, entries, frame, cores, msg);
    return msg;
}

void cod2_build_client_message_into(Cod2Host& host, std::size_t slot, std::span<const ClientState> entries,
                                    const FrameSnapshotCod2* frame, std::span<const EntityCoreCod2> cores,
                                    net::MsgBuf& msg, std::uint64_t cores_source,
                                    std::span<const std::uint64_t> core_revisions,
                                    std::uint64_t entries_revision,
                                    const std::shared_ptr<const std::vector<ClientState>>& shared_entries,
                                    const std::shared_ptr<const std::vector<EntityState>>& core_states) {
    msg.bytes.clear();
    msg.bit_cursor = 0;
    engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    if (!conn.in_use) return;
    // Room for a usual message at once, not grown byte by byte through a
    // dozen reallocations.
    msg.bytes.reserve(MESSAGE_ROOM_COD2);
    engine::ClientNet& net = host.table.slots[slot];
    const Cod2Slot& cod2 = host.slots[slot];

    const bool in_world = conn.state == engine::ConnState::Active || conn.state == engine::ConnState::Dropped;
    if (in_world) {
        // Built in the ring slot the message's frame is kept in, over the
        // frame that slot held (never a delta base): every part is set here,
        // and its lists and frame state are written where they stay.
        brov::cod2::SnapshotFrame& snapshot = engine::frame_to_build<GameKind::Cod2>(net);
        ask_for_frame_lines(snapshot);
        // The base the snapshot will be written against, found as the write
        // finds it; nothing is read of it here.
        const brov::cod2::SnapshotFrame* const base = engine::frame_ring<GameKind::Cod2>(net).delta_base(
            conn.state, net.chan.outgoing_sequence, net.delta_message, net.gamestate_message);
        if (base) ask_for_frame_lines(*base);
        const std::int32_t team = host.game_state ? entry_team(entries, slot, entries_revision) : 0;
        // Made where it is kept, not made empty first and then assigned the
        // game's state: a player state is some 470 bytes.
        std::optional<Cod2PlayerState> built = host.game_state
                                                   ? host.game_state->cod2_build_player_state(slot, team)
                                                   : std::optional<Cod2PlayerState>();
        const bool frame_state =
            host.game_state && host.game_state->cod2_build_frame_state_into(slot, team, snapshot.ps);
        // Read in place where the game made it, not copied once more.
        if (!built) built.emplace(cod2_default_player_state(cod2.seed, slot));
        const Cod2PlayerState& ps = *built;
        VisibleEntitiesCod2 visible;
        // The states are the cores' own, so each has its core's revision.
        const bool revised = host.game_state && cores_source != 0 && !core_revisions.empty();
        // A revised cull writes over the ring frame's old revisions.
        if (!revised) snapshot.entity_revisions.clear();
        CullRevisions revisions{core_revisions, snapshot.entity_revisions};
        // The tick's states, one for each core, shared rather than copied
        // into every client's frame.
        const bool shared = revised && core_states && core_states->size() == cores.size();
        if (shared) {
            revisions.table = core_states->data();
            revisions.shared = &snapshot.shared_entities;
        }
        // The slot's list had another message's states, which do not matter.
        // Each player is an entity: room for one of every slot besides, so
        // that the ring frames' lists, first made while a level fills, do not
        // each grow again as the players join.
        if (host.game_state) {
            snapshot.entities.clear();
            if (shared) {
                snapshot.shared_entities.clear();
                make_state_room(snapshot.shared_entities, cores.size(), host.engine.clients.size());
            } else {
                make_state_room(snapshot.entities, cores.size(), host.engine.clients.size());
            }
            visible = visible_entities(*host.game_state, frame, cores, slot, ps, std::move(snapshot.entities),
                                       revised ? &revisions : nullptr, cores_source);
        }
        // The base's revisions, which the snapshot's walk reads one after
        // another, found through its head, which has come by now.
        if (base) {
            ask_for_span_lines(base->entity_revisions.data(),
                               base->entity_revisions.size() * sizeof(brov::cod2::EntityRevision));
        }

        engine::write_reliable_commands(msg, net.ring);
        snapshot.server_time = host.server_time;
        if (!frame_state) brov::cod2::player_state_wire_into(ps, snapshot.ps);
        // Told here, against the few the tick's clients before it had, so
        // that the snapshot need not read the old frame's.
        snapshot.objectives_revision =
            host.frame_cache_room.objectives_revision_giver.revise(snapshot.ps.objectives);
        // The same for the arrays, read here while the build's writes of
        // them stand in the cache.
        snapshot.ps_arrays_revision = host.frame_cache_room.ps_arrays_revision_giver.revise(snapshot.ps);
        // And for the HUD arrays, so that the snapshot need not read the old
        // frame's two lines of their extents.
        snapshot.huds_revision = host.frame_cache_room.huds_revision_giver.revise(snapshot.ps);
        snapshot.entities = std::move(visible.entities);
        // An archived view's states are another frame's, their times moved.
        snapshot.entity_source = host.game_state && !visible.archived_clients ? cores_source : 0;
        // The list this slot's old frame held goes back to the room when
        // no other frame holds it.
        let_go_core_states(host.frame_cache_room, snapshot.entity_owner);
        if (shared && host.game_state && !visible.archived_clients) {
            snapshot.entity_owner = core_states;
        } else {
            snapshot.shared_entities.clear();
        }
        // No revision while the list is another one's.
        snapshot.client_revision = 0;
        const auto by_number = [](const auto& a, const auto& b) { return a.number < b.number; };
        if (!visible.archived_clients && shared_entries && entries_revision != 0) {
            // The tick's own list, held rather than copied into every
            // client's ring frame.
            snapshot.shared_clients = shared_entries;
            snapshot.clients.clear();
            snapshot.client_revision = entries_revision;
        } else {
            snapshot.shared_clients.reset();
            const std::span<const ClientState> shown =
                visible.archived_clients ? *visible.archived_clients : entries;
            // Room for an entry of every slot, so that a ring frame's list
            // never grows as clients join.
            snapshot.clients.reserve(std::max(shown.size(), host.engine.clients.size()));
            snapshot.clients.assign(shown.begin(), shown.end());
            const bool clients_sorted =
                std::is_sorted(snapshot.clients.begin(), snapshot.clients.end(), by_number);
            if (!clients_sorted) std::sort(snapshot.clients.begin(), snapshot.clients.end(), by_number);
            // The revision stands for `entries` in the order given.
            if (!visible.archived_clients && clients_sorted) snapshot.client_revision = entries_revision;
        }
        // The entities nearly always come in number order already, and
        // sorting them anyway moves every state through the insertion pass.
        if (!visible.in_order && !std::is_sorted(snapshot.entities.begin(), snapshot.entities.end(), by_number)) {
            std::sort(snapshot.entities.begin(), snapshot.entities.end(), by_number);
            // The cull wrote the revisions in the order it kept the states.
            if (revised && snapshot.entity_source != 0)
                fill_revisions<EntityState>(snapshot.entities, core_revisions, snapshot.entity_revisions);
        }
        const auto by_state_number = [](const EntityState* a, const EntityState* b) {
            return a->number < b->number;
        };
        if (snapshot.entity_owner && !visible.in_order &&
            !std::is_sorted(snapshot.shared_entities.begin(), snapshot.shared_entities.end(),
                            by_state_number)) {
            std::sort(snapshot.shared_entities.begin(), snapshot.shared_entities.end(), by_state_number);
            fill_revisions<const EntityState*>(snapshot.shared_entities, core_revisions, snapshot.entity_revisions);
        }
        // Revisions stand only for the cores' own states.
        if (snapshot.entity_source == 0) snapshot.entity_revisions.clear();
        const engine::SnapshotWriterCod2 writer{&host.baselines, 0};
        engine::write_built_client_message<GameKind::Cod2>(msg, conn, net, host.snap_flag_server_bit, writer);
    }
    if (conn.state != engine::ConnState::Dropped) write_download_blocks(host, slot, msg);
    net.ping_samples[static_cast<std::uint32_t>(net.chan.outgoing_sequence) % engine::PING_SAMPLES] =
        engine::PingSample{host.server_time, -1};
}

namespace {

// The list of the tick's entries every message's frame shares: the last
// tick's while the entries are its very states, else a kept list no frame
// holds any more (or a new one) given them. None for entries out of number
// order or of no revision, which each frame copies.
std::shared_ptr<const std::vector<ClientState>> share_client_list(FrameCacheRoomCod2& room,
                                                                  std::span<const ClientState> entries,
                                                                  std::uint64_t revision) {
    const auto by_number = [](const ClientState& a, const ClientState& b) { return a.number < b.number; };
    if (revision == 0 || !std::is_sorted(entries.begin(), entries.end(), by_number)) return nullptr;
    auto& lists = room.shared_clients;
    if (lists.empty() || room.shared_clients_revision != revision) {
        // Only the room holds a list no frame holds.
        auto free = std::find_if(lists.begin(), lists.end(), [](const auto& list) { return list.use_count() == 1; });
        if (free == lists.end()) {
            lists.push_back(std::make_shared<std::vector<ClientState>>());
            free = lists.end() - 1;
        }
        (*free)->assign(entries.begin(), entries.end());
        std::rotate(lists.begin(), free, free + 1);
        room.shared_clients_revision = revision;
    }
    return lists.front();
}

}  // namespace

void cod2_fill_frame_cache(Cod2Host& host, FrameCacheCod2& cache) {
    FrameCacheRoomCod2& room = host.frame_cache_room;
    cache.filled = true;
    cache.clients = std::move(room.clients);
    room.clients_fresh = false;
    room.clients_time = host.server_time;
    room.clients_game = host.game_state.get();
    cod2_client_entries_into(host, 0, host.game_state.get(), cache.clients);
    // The list compared once here, against the last tick's, rather than by
    // every client's snapshot against the frame that client holds.
    cache.clients_revision = room.client_revision_giver.revise(cache.clients);
    cache.shared_clients = share_client_list(room, cache.clients, cache.clients_revision);
    cache.frame.reset();
    // The last frame's cores stay in the list until the collection writes
    // over them, so that their room serves again.
    cache.cores = std::move(room.cores);
    cache.cores_source = 0;
    let_go_core_states(room, cache.core_states);
    cache.revisions = std::move(room.revisions);
    cache.revisions.clear();
    if (!host.game_state) {
        cache.cores.clear();
        return;
    }
    cache.frame.emplace(std::move(room.frame));
    host.game_state->cod2_build_frame_snapshot_into(host.server_time, *cache.frame);
    if (!host.game_state) {
        cache.cores.clear();
        return;
    }
    thread_local std::vector<const EntityState*> order;
    cod2_collect_entity_cores_into(*cache.frame, world_of(*host.game_state), host.game_state->frame_time,
                                   cache.cores, order);
    // A number held twice would have two states under one source.
    const bool one_each =
        std::adjacent_find(cache.cores.begin(), cache.cores.end(), [](const auto& a, const auto& b) {
            return a.entity.number >= b.entity.number;
        }) == cache.cores.end();
    if (!one_each) return;
    cache.cores_source = brov::cod2::next_entity_source_cod2();
    // Each state compared once here, against the last tick's, rather than
    // by every client's snapshot against the frame that client holds.
    // The numbers ascend, so the last one sizes the table.
    if (cache.cores.empty()) return;
    // The tick's states laid out once, shared by every client's frame.
    std::vector<EntityState>& states = tick_core_states(room, cache.core_states);
    states.clear();
    states.reserve(cache.cores.size());
    for (const EntityCoreCod2& core : cache.cores) states.push_back(core.entity);
    cache.revisions.assign(std::min(std::size_t{cache.cores.back().entity.number} + 1, REVISED_NUMBERS), 0);
    for (const EntityCoreCod2& core : cache.cores) {
        const std::uint32_t number = core.entity.number;
        if (number >= REVISED_NUMBERS) break;
        cache.revisions[number] = room.revision_giver.revise(number, core.entity.words);
    }
}

void cod2_keep_frame_cache_room(Cod2Host& host, FrameCacheCod2& cache) {
    FrameCacheRoomCod2& room = host.frame_cache_room;
    room.clients = std::move(cache.clients);
    room.clients_fresh = cache.filled;
    cache.shared_clients.reset();
    if (cache.frame) room.frame = std::move(*cache.frame);
    room.cores = std::move(cache.cores);
    room.revisions = std::move(cache.revisions);
    cache.frame.reset();
    cache.filled = false;
}

void SV_SendClientSnapshot_cod2(Cod2Host& host, std::size_t slot, FrameCacheCod2& cache) {
    if (!cache.filled) cod2_fill_frame_cache(host, cache);
    // One message buffer of the thread serves every client's message in
    // turn, its room kept.
    thread_local net::MsgBuf msg;
    cod2_build_client_message_into(host, slot, cache.clients, cache.frame ? &*cache.frame : nullptr,
                                   cache.cores, msg, cache.cores_source, cache.revisions,
                                   cache.clients_revision, cache.shared_clients, cache.core_states);
    engine::apply_client_rate_cod2(host, host.table, slot, msg);
    cod2_relay_queued_voice(host, slot);
}

void cod2_send_message_now(Cod2Host& host, std::size_t slot) {
    FrameCacheCod2 cache;
    cod2_fill_frame_cache(host, cache);
    const net::MsgBuf msg = cod2_build_client_message(host, slot, cache.clients,
                                                      cache.frame ? &*cache.frame : nullptr, cache.cores);
    engine::apply_client_rate_cod2(host, host.table, slot, msg);
}

}  // namespace brov::hosts::cod2
