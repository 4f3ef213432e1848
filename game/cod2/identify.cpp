#include "game/cod2/identify.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/cod2/seams.h"
#include "game/cod2/view_axis.h"
#include "game/cod2/weapon_files.h"
#include "game/host/client_fields.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/movement/lean.h"
#include "game/traces/shapes.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/x87.h"
#include "world/collision/query.h"
#include "world/ray_box.h"

namespace brov::game::cod2 {

namespace {

constexpr float LOOK_AT_RANGE = 15000.0f;
constexpr float IDENTIFY_RANGE = 8192.0f;
constexpr float FRIENDLY_RANGE_SQUARED = 65536.0f;

math::Vec3 along(const math::Vec3& from, const math::Vec3& direction, float length) {
    return {from[0] + length * direction[0], from[1] + length * direction[1], from[2] + length * direction[2]};
}

// Whether `client_field_text` of the client's "sessionstate" would be
// "playing", without copying the text out: a string is compared where the
// atom table holds it.
bool session_is_playing(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t number) {
    const std::optional<entity::EntityHandle> client = host::live_client_handle(state, number);
    if (!client) return false;
    thread_local host::FieldNameAtom sessionstate("sessionstate");
    const std::optional<gsc::Value> v =
        state.read_field(ctx, client->number, client->generation, sessionstate.get(ctx));
    if (!v) return false;
    if (v->kind() == gsc::ValueKind::String || v->kind() == gsc::ValueKind::Localized)
        return ctx.atoms().text_view(v->as_atom()) == "playing";
    const std::optional<std::string> text = ctx.value_to_string(*v);
    return text && *text == "playing";
}

}  // namespace

std::optional<std::pair<std::uint8_t, std::int32_t>> identify_nearest_client(const math::Vec3& start,
                                                                             const math::Vec3& end, float fraction,
                                                                             const IdentifyViewer& viewer,
                                                                             std::span<const IdentifyCandidate> candidates) {
    const IdentifyCandidate* best = nullptr;
    float nearest = fraction;
    const world::RaySlabs ray(start, end);
    for (const IdentifyCandidate& c : candidates) {
        if (c.client == viewer.client) continue;
        // Later candidates replace the choice only when strictly nearer.
        const std::optional<float> f = ray.enter_before(c.mins, c.maxs, nearest);
        if (!f) continue;
        nearest = *f;
        best = &c;
    }
    if (best == nullptr) return std::nullopt;
    if (viewer.playing && best->team != viewer.team) return std::nullopt;
    return std::pair<std::uint8_t, std::int32_t>{static_cast<std::uint8_t>(best->client), best->health};
}

namespace {

// Corners beyond this could overflow the slab test's differences and
// products, where the rounding stops being monotonic (an infinity meets a
// zero); such boxes and rays are walked one by one.
constexpr float GROUP_REACH = 0x1p100f;
constexpr std::uint32_t MAX_CELLS = 16;
constexpr std::uint8_t LOOSE_CELL = 0xFF;
constexpr std::uint32_t NO_CANDIDATE = 0xFFFFFFFFu;

bool within_group_reach(const math::Vec3& v) {
    return std::fabs(v[0]) <= GROUP_REACH && std::fabs(v[1]) <= GROUP_REACH && std::fabs(v[2]) <= GROUP_REACH;
}

float centre_of(const IdentifyCandidate& c, std::size_t axis) {
    return c.mins[axis] * 0.5f + c.maxs[axis] * 0.5f;
}

}  // namespace

// Sorts the boxes into a grid laid over their centres on the ground (the
// players stand on a floor, and a cell that is small across the ground is
// what a view ray can pass by), about four to a cell, cut so that the
// cells' longer side is as short as the spread allows; each cell that
// holds any is a group.
void IdentifyCandidateGroups::build(std::span<const IdentifyCandidate> candidates) {
    candidates_ = candidates;
    order_.resize(candidates.size());
    cells_.resize(candidates.size());
    groups_.clear();
    float low[2] = {INFINITY, INFINITY};
    float high[2] = {-INFINITY, -INFINITY};
    std::uint32_t grouped = 0;
    for (std::uint32_t k = 0; k < candidates.size(); ++k) {
        const IdentifyCandidate& c = candidates[k];
        if (!within_group_reach(c.mins) || !within_group_reach(c.maxs)) {
            cells_[k] = LOOSE_CELL;
            continue;
        }
        cells_[k] = 0;
        ++grouped;
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const float centre = centre_of(c, axis);
            low[axis] = std::min(low[axis], centre);
            high[axis] = std::max(high[axis], centre);
        }
    }
    const std::uint32_t total = grouped >= 48 ? 16 : grouped >= 24 ? 8 : grouped > 8 ? 4 : 1;
    const double spread[2] = {static_cast<double>(high[0] - low[0]), static_cast<double>(high[1] - low[1])};
    // The columns that leave the cells' longer side shortest, so that a
    // crowd spread along one axis alone is cut across that axis.
    std::uint32_t columns = 1;
    double best_side = INFINITY;
    for (std::uint32_t nx = 1; nx <= total; nx *= 2) {
        const double side = std::max(spread[0] / nx, spread[1] / (total / nx));
        if (side < best_side) {
            best_side = side;
            columns = nx;
        }
    }
    const std::uint32_t rows = total / columns;
    const double scale[2] = {spread[0] > 0.0 ? columns / spread[0] : 0.0,
                             spread[1] > 0.0 ? rows / spread[1] : 0.0};
    std::array<std::uint32_t, MAX_CELLS + 1> starts{};
    for (std::uint32_t k = 0; k < candidates.size(); ++k) {
        if (cells_[k] == LOOSE_CELL) continue;
        const IdentifyCandidate& c = candidates[k];
        // Both offsets lie in [0, spread], so the cell numbers stay in range
        // but for the far edge, which joins the last cell.
        const auto column =
            std::min(columns - 1,
                     static_cast<std::uint32_t>(static_cast<double>(centre_of(c, 0) - low[0]) * scale[0]));
        const auto row = std::min(
            rows - 1, static_cast<std::uint32_t>(static_cast<double>(centre_of(c, 1) - low[1]) * scale[1]));
        cells_[k] = static_cast<std::uint8_t>(row * columns + column);
        ++starts[cells_[k] + 1];
    }
    for (std::uint32_t cell = 0; cell < total; ++cell) starts[cell + 1] += starts[cell];
    std::array<std::uint32_t, MAX_CELLS> next{};
    std::copy(starts.begin(), starts.begin() + total, next.begin());
    std::uint32_t loose = grouped;
    for (std::uint32_t k = 0; k < candidates.size(); ++k)
        order_[cells_[k] == LOOSE_CELL ? loose++ : next[cells_[k]]++] = k;
    for (std::uint32_t cell = 0; cell < total; ++cell) {
        if (starts[cell + 1] == starts[cell]) continue;
        Group& g = groups_.emplace_back();
        g.first = starts[cell];
        g.count = starts[cell + 1] - starts[cell];
        // Both corners of every member lie inside, even of a box turned
        // inside out (mins above maxs), which the slab test still enters.
        g.mins = {INFINITY, INFINITY, INFINITY};
        g.maxs = {-INFINITY, -INFINITY, -INFINITY};
        for (std::uint32_t i = g.first; i < g.first + g.count; ++i) {
            const IdentifyCandidate& c = candidates[order_[i]];
            for (std::size_t axis = 0; axis < 3; ++axis) {
                g.mins[axis] = std::min({g.mins[axis], c.mins[axis], c.maxs[axis]});
                g.maxs[axis] = std::max({g.maxs[axis], c.mins[axis], c.maxs[axis]});
            }
        }
    }
    grouped_ = grouped;
}

std::optional<std::pair<std::uint8_t, std::int32_t>> IdentifyCandidateGroups::nearest(
    const math::Vec3& start, const math::Vec3& end, float fraction, const IdentifyViewer& viewer) const {
    const std::optional<Entry> best = nearest_entry(start, end, fraction, viewer);
    if (!best) return std::nullopt;
    return answer(*best, viewer);
}

std::optional<std::pair<std::uint8_t, std::int32_t>> IdentifyCandidateGroups::answer(
    const Entry& best, const IdentifyViewer& viewer) const {
    const IdentifyCandidate& hit = candidates_[best.index];
    if (viewer.playing && hit.team != viewer.team) return std::nullopt;
    return std::pair<std::uint8_t, std::int32_t>{static_cast<std::uint8_t>(hit.client), hit.health};
}

std::optional<IdentifyCandidateGroups::Entry> IdentifyCandidateGroups::nearest_entry(
    const math::Vec3& start, const math::Vec3& end, float fraction, const IdentifyViewer& viewer) const {
    const world::RaySlabs ray(start, end);
    std::uint32_t best = NO_CANDIDATE;
    float nearest = fraction;
    if (!within_group_reach(start) || !within_group_reach(end)) {
        // The plain walk of `identify_nearest_client`.
        for (std::uint32_t k = 0; k < candidates_.size(); ++k) {
            const IdentifyCandidate& c = candidates_[k];
            if (c.client == viewer.client) continue;
            const std::optional<float> f = ray.enter_before(c.mins, c.maxs, nearest);
            if (!f) continue;
            nearest = *f;
            best = k;
        }
        if (best == NO_CANDIDATE) return std::nullopt;
        return Entry{best, nearest};
    }
    // The groups are visited out of the candidates' order, so a box that
    // enters at the best entry so far still wins when it comes earlier, as
    // in the plain walk. An entry is never below +0, so the next single up
    // is the next bit pattern.
    const auto limit = [&] {
        return best == NO_CANDIDATE ? fraction
                                    : std::bit_cast<float>(std::bit_cast<std::uint32_t>(nearest) + 1u);
    };
    const auto consider = [&](std::uint32_t k) {
        const IdentifyCandidate& c = candidates_[k];
        if (c.client == viewer.client) return;
        const std::optional<float> f = ray.enter_before(c.mins, c.maxs, limit());
        if (!f || (best != NO_CANDIDATE && *f == nearest && k > best)) return;
        nearest = *f;
        best = k;
    };
    // The groups the ray enters, nearest entry first: no member enters
    // before its group, so once a group's entry reaches the limit, neither
    // it nor any group after it can hold a better box.
    std::array<std::pair<float, std::uint32_t>, MAX_CELLS> entered;
    std::size_t count = 0;
    for (std::uint32_t gi = 0; gi < groups_.size(); ++gi) {
        const Group& g = groups_[gi];
        const std::optional<float> f = ray.enter_before(g.mins, g.maxs, fraction);
        if (!f) continue;
        std::size_t at = count++;
        for (; at > 0 && entered[at - 1].first > *f; --at) entered[at] = entered[at - 1];
        entered[at] = {*f, gi};
    }
    for (std::size_t n = 0; n < count && entered[n].first < limit(); ++n) {
        const Group& g = groups_[entered[n].second];
        for (std::uint32_t i = g.first; i < g.first + g.count; ++i) consider(order_[i]);
    }
    for (std::uint32_t i = grouped_; i < order_.size(); ++i) consider(order_[i]);
    if (best == NO_CANDIDATE) return std::nullopt;
    return Entry{best, nearest};
}

namespace {

// The slab test of `world::RaySlabs::enter_about_before` with its
// arithmetic unchanged axis for axis, taking the axes in the order that
// gives most boxes up soonest: first the horizontal axis the ray moves
// least along (a box off that narrow band is given up at once), then the
// other, height last. The answer does not hang on the order: each axis's
// entry and exit come from that axis alone, the entry kept is the largest
// (never -0, as it starts at +0 and only grows) and the exit the smallest
// (whose zero sign no comparison sees), a box is given up exactly when, all
// axes in, the exit lies below the entry (which a later axis can only make
// worse, never better), and a parallel axis gives a box up on its own.
class OrderedSlabs {
public:
    OrderedSlabs(const math::Vec3& start, const math::Vec3& end)
        : start_(start), d_(math::sub(end, start)), inv_{1.0f / d_[0], 1.0f / d_[1], 1.0f / d_[2]} {}

    // Whether y goes first: the callers pick the instance of their walk
    // once per ray, so that each box's test is unrolled with fixed axes.
    bool y_first() const { return std::fabs(d_[1]) < std::fabs(d_[0]); }

    // As `RaySlabs::enter_about_before`, with the axes in the order A, B, 2.
    // A box wholly off the band of either horizontal axis is given up with
    // two sums and two comparisons per axis, before any product.
    template <std::size_t A, std::size_t B>
    std::optional<float> enter_about_before(const math::Vec3& origin, const math::Vec3& mins,
                                            const math::Vec3& maxs, float limit) const {
        const float lo_a = origin[A] + mins[A];
        const float hi_a = origin[A] + maxs[A];
        if (off_band<A>(lo_a, hi_a)) return std::nullopt;
        const float lo_b = origin[B] + mins[B];
        const float hi_b = origin[B] + maxs[B];
        if (off_band<B>(lo_b, hi_b)) return std::nullopt;
        float t0 = 0.0f;
        float t1 = limit < 1.0f ? limit : 1.0f;
        if (!slab<A>(lo_a, hi_a, t0, t1)) return std::nullopt;
        if (!slab<B>(lo_b, hi_b, t0, t1)) return std::nullopt;
        if (!slab<2>(origin[2] + mins[2], origin[2] + maxs[2], t0, t1)) return std::nullopt;
        if (!(t0 < limit)) return std::nullopt;
        return t0;
    }

    // The same test of a box whose corners are summed already, step for
    // step (written out again, so that each walk keeps its test inline).
    template <std::size_t A, std::size_t B>
    std::optional<float> enter_box_before(const math::Vec3& low, const math::Vec3& high, float limit) const {
        if (off_band<A>(low[A], high[A])) return std::nullopt;
        if (off_band<B>(low[B], high[B])) return std::nullopt;
        float t0 = 0.0f;
        float t1 = limit < 1.0f ? limit : 1.0f;
        if (!slab<A>(low[A], high[A], t0, t1)) return std::nullopt;
        if (!slab<B>(low[B], high[B], t0, t1)) return std::nullopt;
        if (!slab<2>(low[2], high[2], t0, t1)) return std::nullopt;
        if (!(t0 < limit)) return std::nullopt;
        return t0;
    }

    // The slots of `boxes` that lie on the bands of both horizontal axes:
    // bit k of word w stands for slot 64 w + k, and `out` holds a word for
    // every 16 blocks. Each slot whose bit is clear is one
    // `enter_box_before` gives up (or one out of play or past the count):
    // the comparisons of `off_band`, four slots at a time, each ordered
    // comparison false on not a number as the scalar one is.
    template <std::size_t A, std::size_t B>
    void on_bands_into(const PlayerLineBoxes& boxes, std::span<std::uint64_t> out) const {
        const float* const low_a = boxes.corners(A, false);
        const float* const high_a = boxes.corners(A, true);
        const float* const low_b = boxes.corners(B, false);
        const float* const high_b = boxes.corners(B, true);
        const __m128 band_low_a = _mm_set1_ps(band_low_[A]);
        const __m128 band_high_a = _mm_set1_ps(band_high_[A]);
        const __m128 band_low_b = _mm_set1_ps(band_low_[B]);
        const __m128 band_high_b = _mm_set1_ps(band_high_[B]);
        const auto off = [](__m128 lo, __m128 hi, __m128 band_low, __m128 band_high) {
            return _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(lo, band_low), _mm_cmplt_ps(hi, band_low)),
                             _mm_and_ps(_mm_cmpgt_ps(lo, band_high), _mm_cmpgt_ps(hi, band_high)));
        };
        // Axis A's band is the narrower one: a block none of whose slots
        // lies on it is given up before axis B is read.
        const std::size_t count = boxes.blocks();
        for (std::size_t w = 0; w < out.size(); ++w) {
            std::uint64_t word = 0;
            const std::size_t last = std::min(count, (w + 1) * 16);
            for (std::size_t block = w * 16; block < last; ++block) {
                const std::size_t at = block * PlayerLineBoxes::BLOCK;
                const __m128 off_a = off(_mm_loadu_ps(low_a + at), _mm_loadu_ps(high_a + at), band_low_a, band_high_a);
                const unsigned on_a = ~static_cast<unsigned>(_mm_movemask_ps(off_a)) & 0xFu;
                if (on_a == 0) continue;
                const __m128 off_b = off(_mm_loadu_ps(low_b + at), _mm_loadu_ps(high_b + at), band_low_b, band_high_b);
                const unsigned on = on_a & ~static_cast<unsigned>(_mm_movemask_ps(off_b));
                word |= std::uint64_t{on} << (block % 16 * PlayerLineBoxes::BLOCK);
            }
            out[w] = word;
        }
    }

private:
    // Beyond this a start or a move gets no band: its reciprocal could leave
    // the normal range, where the bound's margins no longer hold.
    static constexpr float BAND_REACH = 0x1p100f;

    // The band of axis I that the slab test keeps: a box whose corners both
    // lie below `band_low_` or both above `band_high_` is one the test gives
    // up at that axis. For a parallel axis the band is the start itself
    // (the test gives up a box the start is not within). Otherwise the band
    // runs from a sliver behind the start to a little past the end: a corner
    // more than |d| (1 + 2^-10) ahead of the start gets an entry above 1
    // after the rounding of its difference, the reciprocal and the product
    // (each within 2^-24 relative, all normal within the reach), so above
    // any exit; a corner more than |d| 2^-100 behind gets a negative exit
    // (a normal number, never -0), so below the entry. The band's own sums
    // round to nearest, so a corner strictly outside the rounded bound is
    // strictly outside the exact one.
    static std::pair<float, float> band(float start, float d) {
        const float reach = std::fabs(d);
        if (!(std::fabs(start) <= BAND_REACH) || !(reach <= BAND_REACH)) return {-INFINITY, INFINITY};
        if (reach < world::RAY_BOX_PARALLEL) return {start, start};
        const float ahead = reach * (1.0f + 0x1p-10f);
        const float behind = reach * 0x1p-100f;
        return d > 0.0f ? std::pair{start - behind, start + ahead} : std::pair{start - ahead, start + behind};
    }

    // Whether both corners of axis I lie on one side of its band. Not a
    // number on either corner never is.
    template <std::size_t I>
    bool off_band(float lo, float hi) const {
        return (lo < band_low_[I] && hi < band_low_[I]) || (lo > band_high_[I] && hi > band_high_[I]);
    }

    // One axis of the test: false when it gives the box up.
    template <std::size_t I>
    bool slab(float lo, float hi, float& t0, float& t1) const {
        if (parallel_[I]) return !(start_[I] < lo || start_[I] > hi);
        const float ta = (lo - start_[I]) * inv_[I];
        const float tb = (hi - start_[I]) * inv_[I];
        const float near = ta < tb ? ta : tb;
        const float far = ta < tb ? tb : ta;
        if (near > t0) t0 = near;
        if (far < t1) t1 = far;
        return !(t1 < t0);
    }

    math::Vec3 start_;
    math::Vec3 d_;
    math::Vec3 inv_;
    std::array<bool, 3> parallel_{std::fabs(d_[0]) < world::RAY_BOX_PARALLEL,
                                  std::fabs(d_[1]) < world::RAY_BOX_PARALLEL,
                                  std::fabs(d_[2]) < world::RAY_BOX_PARALLEL};
    std::pair<float, float> band_x_ = band(start_[0], d_[0]);
    std::pair<float, float> band_y_ = band(start_[1], d_[1]);
    std::array<float, 2> band_low_{band_x_.first, band_y_.first};
    std::array<float, 2> band_high_{band_x_.second, band_y_.second};
};

template <std::size_t A, std::size_t B>
std::optional<PlayerOnLine> first_player_on_slabs(std::span<const std::optional<Cod2ClientRecord>> records,
                                                  const OrderedSlabs& ray, std::uint64_t pass,
                                                  float world_fraction) {
    std::optional<PlayerOnLine> best;
    float nearest = world_fraction;
    for (std::uint64_t slot = 0; slot < records.size(); ++slot) {
        const std::optional<Cod2ClientRecord>& rec = records[slot];
        if (slot == pass || !rec || rec->ps.pm_type > PM_UFO) continue;
        // Later slots replace the choice only when strictly nearer.
        const std::optional<float> f =
            ray.enter_about_before<A, B>(rec->ps.origin, rec->ps.mins, rec->ps.maxs, nearest);
        if (!f) continue;
        nearest = *f;
        best = PlayerOnLine{slot, nearest};
    }
    return best;
}

std::optional<PlayerOnLine> first_player_on_ordered_slabs(std::span<const std::optional<Cod2ClientRecord>> records,
                                                          const math::Vec3& start, const math::Vec3& end,
                                                          std::uint64_t pass, float world_fraction) {
    const OrderedSlabs ray(start, end);
    return ray.y_first() ? first_player_on_slabs<1, 0>(records, ray, pass, world_fraction)
                         : first_player_on_slabs<0, 1>(records, ray, pass, world_fraction);
}

// The nearest player a line meets among the slots offered so far, in slot
// order: a later slot replaces the choice only when strictly nearer.
template <std::size_t A, std::size_t B>
struct NearestOnLine {
    std::optional<PlayerOnLine> best;
    float nearest = 1.0f;

    void offer(std::uint64_t slot, const PlayerLineBox& box, const OrderedSlabs& ray, std::uint64_t pass) {
        if (slot == pass || !box.in_play) return;
        const std::optional<float> f = ray.enter_box_before<A, B>(box.low, box.high, nearest);
        if (!f) return;
        nearest = *f;
        best = PlayerOnLine{slot, nearest};
    }
};

template <std::size_t A, std::size_t B>
std::optional<PlayerOnLine> first_player_on_box_slabs(std::span<const PlayerLineBox> boxes,
                                                      const OrderedSlabs& ray, std::uint64_t pass) {
    NearestOnLine<A, B> line;
    for (std::uint64_t slot = 0; slot < boxes.size(); ++slot) line.offer(slot, boxes[slot], ray, pass);
    return line.best;
}

// `first_player_on_box_slabs` over the kept boxes, the slots off the bands
// given up a block at a time: the slots left are tested in slot order as
// that walk tests them, and those given up are ones it gives up before
// any comparison that could change its choice.
template <std::size_t A, std::size_t B>
std::optional<PlayerOnLine> first_player_on_kept_boxes(const PlayerLineBoxes& kept, const OrderedSlabs& ray,
                                                       std::uint64_t pass) {
    const std::span<const PlayerLineBox> boxes = kept.boxes();
    // The masks of one call, their room kept on the thread.
    thread_local std::vector<std::uint64_t> masks;
    masks.resize((kept.blocks() + 15) / 16);
    ray.on_bands_into<A, B>(kept, masks);
    NearestOnLine<A, B> line;
    for (std::size_t w = 0; w < masks.size(); ++w) {
        for (std::uint64_t bits = masks[w]; bits != 0; bits &= bits - 1) {
            const std::uint64_t slot = w * 64 + static_cast<unsigned>(std::countr_zero(bits));
            if (slot >= boxes.size()) break;
            line.offer(slot, boxes[slot], ray, pass);
        }
    }
    return line.best;
}

}  // namespace

std::optional<std::uint64_t> first_player_on_line(std::span<const std::optional<Cod2ClientRecord>> records,
                                                  const math::Vec3& start, const math::Vec3& end,
                                                  std::uint64_t pass, float world_fraction) {
    const std::optional<PlayerOnLine> first = first_player_on_ordered_slabs(records, start, end, pass, world_fraction);
    if (!first) return std::nullopt;
    return first->slot;
}

std::optional<PlayerOnLine> first_player_entry_on_line(std::span<const std::optional<Cod2ClientRecord>> records,
                                                       const math::Vec3& start, const math::Vec3& end,
                                                       std::uint64_t pass) {
    return first_player_on_ordered_slabs(records, start, end, pass, 1.0f);
}

PlayerLineBox player_line_box(const std::optional<Cod2ClientRecord>& record) {
    if (!record || record->ps.pm_type > PM_UFO) return PlayerLineBox{};
    const brov::cod2::Cod2PlayerState& ps = record->ps;
    PlayerLineBox box;
    box.low = {ps.origin[0] + ps.mins[0], ps.origin[1] + ps.mins[1], ps.origin[2] + ps.mins[2]};
    box.high = {ps.origin[0] + ps.maxs[0], ps.origin[1] + ps.maxs[1], ps.origin[2] + ps.maxs[2]};
    box.in_play = true;
    return box;
}

std::optional<PlayerOnLine> first_player_entry_on_boxes(std::span<const PlayerLineBox> boxes,
                                                        const math::Vec3& start, const math::Vec3& end,
                                                        std::uint64_t pass) {
    const OrderedSlabs ray(start, end);
    return ray.y_first() ? first_player_on_box_slabs<1, 0>(boxes, ray, pass)
                         : first_player_on_box_slabs<0, 1>(boxes, ray, pass);
}

std::optional<PlayerOnLine> first_player_entry_on_boxes(const PlayerLineBoxes& boxes, const math::Vec3& start,
                                                        const math::Vec3& end, std::uint64_t pass) {
    const OrderedSlabs ray(start, end);
    return ray.y_first() ? first_player_on_kept_boxes<1, 0>(boxes, ray, pass)
                         : first_player_on_kept_boxes<0, 1>(boxes, ray, pass);
}

namespace {

// The friendly crosshair range squared: "g_friendlyfireDist" squared where
// it is set, else the default. Read again only when the store's revision
// has moved (revisions are handed out once in the process, so no other
// store shares the kept one): each look-at at a team-mate asks.
float friendly_range_squared(const CvarStore* cvars) {
    if (cvars == nullptr) return FRIENDLY_RANGE_SQUARED;
    struct Kept {
        std::uint64_t revision = 0;
        float range_squared = FRIENDLY_RANGE_SQUARED;
    };
    thread_local Kept kept;
    const std::uint64_t revision = cvars->revision();
    if (revision != kept.revision) {
        float range_squared = FRIENDLY_RANGE_SQUARED;
        const Cvar* cvar = cvar_find(*cvars, "g_friendlyfireDist");
        if (cvar != nullptr && !cvar->value.empty()) {
            const auto range = static_cast<float>(parse_float_lenient(cvar->value));
            range_squared = range * range;
        }
        kept = Kept{revision, range_squared};
    }
    return kept.range_squared;
}

}  // namespace

// The kept axis of the angles: the move of the same think and the crosshair
// test ask for the same one.
math::Vec3 view_forward_cod2(const brov::cod2::Cod2PlayerState& ps) {
    return view_axis_cod2(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2])[0];
}

math::Vec3 client_eye_cod2(const Cod2GameView& game, const brov::cod2::Cod2PlayerState& ps) {
    math::Vec3 eye = seams_of_view(game).view_origin(ps, game.level_time);
    eye = movement::apply_lean_offset(eye, math::deg_to_rad_x87(ps.viewangles[1]), ps.leanf, 1);
    const float floor = ps.origin[2] + 8.0f;
    if (eye[2] < floor) eye[2] = floor;
    return eye;
}

void look_at_cod2(const Cod2GameView& game, std::uint64_t client) { look_at_cod2(game, client, Cod2FrameTeams{}); }

void look_at_cod2(const Cod2GameView& game, std::uint64_t client, const Cod2FrameTeams& teams) {
    Cod2ClientRecord* rec = game.record(client);
    if (rec == nullptr) return;
    brov::cod2::Cod2PlayerState& ps = rec->ps;
    if (ps.pm_type == PM_SPECTATOR || ps.pm_type == PM_INTERMISSION) return;
    ps.pm_flags &= ~(PMF_FRIEND_IN_CROSSHAIR | PMF_ENEMY_IN_CROSSHAIR);
    // The weapon in hand is the move's working copy; the player state's
    // weapon field is only filled in the snapshot copies.
    const auto weapon_index = static_cast<std::uint32_t>(rec->weapons.weapon & 0xFF);
    const Cod2WeaponTraits weapon =
        game.weapon_files ? game.weapon_files->traits_by_index(cod2_host_state(game.state()), weapon_index)
                          : Cod2WeaponTraits{};
    const bool rifle = weapon.def != nullptr && weapon_index != 0 && weapon.rifle_bullet;
    const math::Vec3 eye = client_eye_cod2(game, ps);
    const math::Vec3 end = along(eye, view_forward_cod2(ps), LOOK_AT_RANGE);
    const std::optional<std::uint64_t> hit = seams_of_view(game).look_at_client(game, eye, end, client, rifle);
    if (!hit) return;
    const Cod2ClientRecord* target = game.record(*hit);
    if (target == nullptr) return;
    std::uint8_t mine = 0;
    std::uint8_t theirs = 0;
    if (teams.holds(client) && teams.holds(*hit)) {
        mine = teams.teams[client];
        theirs = teams.teams[*hit];
    } else {
        gsc::vm::ThrowawayCtx scratch(game.level.vm);
        mine = teams.of(game.state(), scratch.ctx, client);
        theirs = teams.of(game.state(), scratch.ctx, *hit);
    }
    std::int32_t bit = PMF_ENEMY_IN_CROSSHAIR;
    float range_squared = 0.0f;
    if ((mine == 1 || mine == 2) && mine == theirs) {
        bit = PMF_FRIEND_IN_CROSSHAIR;
        range_squared = friendly_range_squared(game.state().server.cvars);
    } else if (weapon.def != nullptr) {
        const float range = weapon.enemy_crosshair_range;
        range_squared = range * range;
    }
    const brov::cod2::Cod2PlayerState& other = target->ps;
    const float dx = other.origin[0] - eye[0];
    const float dy = other.origin[1] - eye[1];
    const float dz = other.origin[2] - eye[2];
    if (range_squared > dx * dx + dy * dy + dz * dz) ps.pm_flags |= bit;
}

void identify_clients_cod2(const Cod2GameView& game) { identify_clients_cod2(game, Cod2FrameTeams{}); }

void identify_clients_cod2(const Cod2GameView& game, const Cod2FrameTeams& frame) {
    level::LevelState& state = game.state();
    cod2::Cod2HostState& host_state = cod2_host_state(state);
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    // Refilled every frame; the list keeps its room on the thread between
    // frames.
    thread_local std::vector<IdentifyCandidate> candidates;
    candidates.clear();
    // A candidate's team is the same read as its viewer's: nothing between
    // the two passes writes a field, so each slot's is read once.
    constexpr std::uint32_t TEAM_UNREAD = 0xFFFFFFFFu;
    thread_local std::vector<std::uint32_t> teams;
    teams.assign(game.records.size(), TEAM_UNREAD);
    for (std::uint64_t slot = 0; slot < game.records.size(); ++slot) {
        const Cod2ClientRecord* rec = game.record(slot);
        if (rec == nullptr || rec->ps.pm_type > PM_UFO) continue;
        const brov::cod2::Cod2PlayerState& ps = rec->ps;
        IdentifyCandidate& c = candidates.emplace_back();
        c.client = slot;
        c.mins = {ps.origin[0] + ps.mins[0], ps.origin[1] + ps.mins[1], ps.origin[2] + ps.mins[2]};
        c.maxs = {ps.origin[0] + ps.maxs[0], ps.origin[1] + ps.maxs[1], ps.origin[2] + ps.maxs[2]};
        c.team = frame.of(state, scratch.ctx, slot);
        teams[slot] = c.team;
        const host::ClientGameState* client = state.client_record(static_cast<std::uint32_t>(slot));
        c.health = client ? client->health : 0;
    }
    // Grouped once for every viewer of the frame; the groups keep their
    // room on the thread too.
    thread_local IdentifyCandidateGroups groups;
    groups.build(candidates);
    for (std::uint64_t slot = 0; slot < game.records.size(); ++slot) {
        const Cod2ClientRecord* rec = game.record(slot);
        if (rec == nullptr || (rec->ps.pm_flags & PMF_FOLLOWING) != 0) continue;
        const auto number = static_cast<std::uint32_t>(slot);
        IdentifyViewer viewer;
        viewer.client = slot;
        viewer.playing = frame.holds_playing(slot) ? frame.playing[slot] != 0
                                                   : session_is_playing(state, scratch.ctx, number);
        viewer.team = teams[slot] != TEAM_UNREAD ? teams[slot] : frame.of(state, scratch.ctx, slot);
        std::optional<std::pair<std::uint8_t, std::int32_t>> result;
        if (viewer.team != 0 || !viewer.playing) {
            const brov::cod2::Cod2PlayerState& ps = rec->ps;
            math::Vec3 eye = client_eye_cod2(game, ps);
            if (!viewer.playing && ps.viewHeightCurrent < 8.0f) eye[2] += 8.0f - ps.viewHeightCurrent;
            const math::Vec3 end = along(eye, view_forward_cod2(ps), IDENTIFY_RANGE);
            result = groups.nearest_before_world(eye, end, viewer, [&] {
                return game.collision ? world::trace_line_world(*game.collision, eye, end, 1, 0).fraction : 1.0f;
            });
        }
        cod2::Cod2ClientEntry::Identify& out = brov::at(host_state.client_entries, static_cast<std::size_t>(slot)).identify;
        out.present = result.has_value();
        out.client = result ? result->first : 0;
        out.health = result ? result->second : 0;
    }
}

}  // namespace brov::game::cod2
