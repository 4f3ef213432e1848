#include "game/cod1/push.h"

#include <bit>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/cod1/frame.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/pmove.h"
#include "math/x87.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brov::game::cod1 {

namespace {

constexpr double TWO_TO_30 = 1073741824.0;
constexpr float STILL_SPEED = 0.0001f;
// The push's movement timer, and the timed flag that keeps the move from
// braking it away.
constexpr std::int32_t STUCK_PUSH_TIME = 300;
constexpr std::uint32_t TIMED_KNOCKBACK = 0x100;
// The most a player's box reaches sideways from its origin, in any stance.
constexpr float WIDEST_PLAYER_BOX_REACH = 15.0f;

bool solid_or_corpse(std::int32_t contents) {
    return contents == static_cast<std::int32_t>(CONTENTS_BODY_COD1) ||
           contents == static_cast<std::int32_t>(CONTENTS_CORPSE_COD1);
}

bool boxes_overlap(const PlayerSummaryCod1& a, const PlayerSummaryCod1& b) {
    for (std::size_t i = 0; i < 3; ++i) {
        const float a_min = a.origin[i] + a.mins[i];
        const float a_max = a.origin[i] + a.maxs[i];
        const float b_min = b.origin[i] + b.mins[i];
        const float b_max = b.origin[i] + b.maxs[i];
        if (a_min > b_max || b_min > a_max) return false;
    }
    const float dx = b.origin[0] - a.origin[0];
    const float dy = b.origin[1] - a.origin[1];
    const float reach = a.maxs[0] + b.maxs[0];
    return dx * dx + dy * dy <= reach * reach;
}

bool moving(const PlayerSummaryCod1& s) {
    return s.horizontal_velocity[0] != 0.0f || s.horizontal_velocity[1] != 0.0f;
}

}  // namespace

std::array<float, 2> push_direction(bool symmetric, float dx, float dy, double offset_x, double offset_y) {
    const auto x = static_cast<float>(static_cast<double>(dx) + offset_x);
    const auto y = static_cast<float>(static_cast<double>(dy) + offset_y);
    const double xd = x;
    const double yd = y;
    if (symmetric) {
        const auto l = static_cast<float>(xd * xd + yd * yd);
        if (l == 0.0f) return {x, y};
        const float inv = 1.0f / std::sqrt(l);
        return {x * inv, y * inv};
    }
    const auto l = static_cast<float>(std::sqrt(xd * xd + yd * yd));
    if (l == 0.0f) return {x, y};
    const double inv = 1.0 / static_cast<double>(l);
    return {static_cast<float>(xd * inv), static_cast<float>(yd * inv)};
}

namespace {

bool can_be_stuck(const PlayerSummaryCod1& me) {
    return me.linked != SlotLinkCod1::free_slot && me.playing && me.alive_playing &&
           solid_or_corpse(me.contents);
}

// Whether a playing other player can be the stuck one's partner (the box
// test aside).
bool can_be_partner(const PlayerSummaryCod1& other) {
    return other.alive_playing && other.linked == SlotLinkCod1::none && other.health > 0 &&
           solid_or_corpse(other.contents);
}

PushApartCod1 push_pair(const PlayerSummaryCod1& me, std::size_t j, const PlayerSummaryCod1& other,
                        math::GameRandom& random, bool symmetric) {
    const double b = random.next_int();
    const double f = random.next_int();
    const double ox = symmetric ? b / TWO_TO_30 - 1.0 : -b / TWO_TO_30 - 1.0;
    const double oy = symmetric ? f / TWO_TO_30 - 1.0 : -f / TWO_TO_30 - 1.0;
    const std::array<float, 2> dir =
        push_direction(symmetric, other.origin[0] - me.origin[0], other.origin[1] - me.origin[1], ox, oy);
    float sp = moving(me) ? me.move_speed : 0.0f;
    float sj = moving(other) ? other.move_speed : 0.0f;
    if (sp < STILL_SPEED && sj < STILL_SPEED) {
        sp = me.move_speed;
        sj = other.move_speed;
    }
    return PushApartCod1{j, {-dir[0] * sp, -dir[1] * sp}, {dir[0] * sj, dir[1] * sj}};
}

// The push of `me` and the player of slot j, whose move state is `ps`, when
// their boxes overlap and he can be a partner; the rest of his summary is
// made only then.
std::optional<PushApartCod1> push_if_overlapping(const PlayerSummaryCod1& me, std::size_t j,
                                                 const PlayerMoveState& ps, const PlayerSlotsCod1& slots,
                                                 math::GameRandom& random, bool symmetric) {
    PlayerSummaryCod1 box;
    box.origin = ps.origin;
    box.mins = player_mins_for_stance(ps);
    box.maxs = player_maxs_for_stance(ps);
    if (!boxes_overlap(me, box)) return std::nullopt;
    const PlayerSummaryCod1 other = player_summary_cod1(slots[j]);
    if (!can_be_partner(other)) return std::nullopt;
    return push_pair(me, j, other, random, symmetric);
}

// The scan of `find_push_apart` over the slots as `table` read them: each
// other player's box is made first and the rest of its summary only when
// the boxes overlap, since the tests between a playing player's box test and
// its partner test only skip it and so answer the same in either order.
std::optional<PushApartCod1> find_push_apart_in_slots(std::size_t p, const PlayerSlotsCod1& slots,
                                                      std::span<const PushSlotCod1> table,
                                                      math::GameRandom& random, bool symmetric) {
    const PlayerSummaryCod1 me = player_summary_cod1(slots[p]);
    if (!can_be_stuck(me)) return std::nullopt;
    // Read into locals once: the box test below takes `me` by address, so
    // the loop would otherwise read them and make the reach again for every
    // slot.
    const float me_x = me.origin[0];
    const float me_y = me.origin[1];
    const float widest = me.maxs[0] + WIDEST_PLAYER_BOX_REACH;
    const float widest_squared = widest * widest;
    for (std::size_t j = 0; j < table.size(); ++j) {
        const PushSlotCod1& entry = table[j];
        if (!entry.taken) continue;
        const PlayerCod1* const player = entry.player;
        if (player == nullptr || !player->playing) {
            if (symmetric) continue;
            return std::nullopt;
        }
        if (j == p) continue;
        const PlayerMoveState& ps = player->move.ps;
        // The box test's own last step with the widest reach any stance's box
        // has: squares grow with the reach, so a player it rules out is out
        // of the box test too, and the stance box need not be made.
        const float dx = ps.origin[0] - me_x;
        const float dy = ps.origin[1] - me_y;
        if (dx * dx + dy * dy > widest_squared) continue;
        if (auto push = push_if_overlapping(me, j, ps, slots, random, symmetric)) return push;
    }
    return std::nullopt;
}

// The scan above over the flat entries: the distance pre-test answers for
// all the slots at once, and the slots it keeps are walked in order. The
// older form's end at the first taken slot without a playing player becomes
// the limit of the slots kept.
std::optional<PushApartCod1> find_push_apart_in_scan(std::size_t p, const PlayerSlotsCod1& slots,
                                                     const PushScanCod1& scan, math::GameRandom& random,
                                                     bool symmetric) {
    const PlayerSummaryCod1 me = player_summary_cod1(slots[p]);
    if (!can_be_stuck(me)) return std::nullopt;
    const float widest = me.maxs[0] + WIDEST_PLAYER_BOX_REACH;
    const float widest_squared = widest * widest;
    const std::size_t limit = symmetric ? scan.size() : scan.first_stop();
    for (std::size_t word = 0; word * 64 < limit; ++word) {
        std::uint64_t near = scan.near_word(word, p, me.origin[0], me.origin[1], widest_squared, limit);
        while (near != 0) {
            const std::size_t j = word * 64 + static_cast<std::size_t>(std::countr_zero(near));
            near &= near - 1;
            const PlayerMoveState& ps = scan.player(j)->move.ps;
            if (auto push = push_if_overlapping(me, j, ps, slots, random, symmetric)) return push;
        }
    }
    return std::nullopt;
}

}  // namespace

void PushScanCod1::set(std::size_t j, PlayerSlotCod1* slot) {
    PlayerCod1* const player = slot != nullptr && slot->player ? &*slot->player : nullptr;
    players_[j] = player;
    const std::uint64_t bit = std::uint64_t{1} << (j % 64);
    std::uint64_t& playing = playing_[j / 64];
    std::uint64_t& stop = stops_[j / 64];
    playing &= ~bit;
    stop &= ~bit;
    if (player != nullptr && player->playing) {
        playing |= bit;
        xs_[j] = player->move.ps.origin[0];
        ys_[j] = player->move.ps.origin[1];
    } else if (slot != nullptr) {
        stop |= bit;
    }
}

void PushScanCod1::read(PlayerSlotsCod1 slots) {
    const std::size_t n = slots.size();
    const std::size_t words = (n + 63) / 64;
    players_.assign(n, nullptr);
    // Whole words of coordinates, so the pre-test reads past no end; the
    // slots past the last hold zeros and are never kept.
    xs_.assign(words * 64, 0.0f);
    ys_.assign(words * 64, 0.0f);
    playing_.assign(words, 0);
    stops_.assign(words, 0);
    for (std::size_t j = 0; j < n; ++j) set(j, slots[j]);
}

void PushScanCod1::refresh(PlayerSlotsCod1 slots, std::size_t i) {
    if (slots.size() != size()) internal_error("push scan of another length than the slot table");
    if (i < size()) set(i, slots[i]);
}

std::size_t PushScanCod1::first_stop() const {
    for (std::size_t word = 0; word < stops_.size(); ++word) {
        if (stops_[word] != 0) return word * 64 + static_cast<std::size_t>(std::countr_zero(stops_[word]));
    }
    return size();
}

std::uint64_t PushScanCod1::near_word(std::size_t word, std::size_t p, float x, float y, float reach_squared,
                                      std::size_t limit) const {
    std::uint64_t kept = playing_[word];
    if (p / 64 == word) kept &= ~(std::uint64_t{1} << (p % 64));
    if (limit < word * 64 + 64) kept &= limit <= word * 64 ? 0 : (std::uint64_t{1} << (limit - word * 64)) - 1;
    if (kept == 0) return 0;
    const float* const xs = xs_.data() + word * 64;
    const float* const ys = ys_.data() + word * 64;
    std::uint64_t far = 0;
#if defined(__SSE2__)
    // The same single-precision steps as one slot's test, four slots a step.
    const __m128 mx = _mm_set1_ps(x);
    const __m128 my = _mm_set1_ps(y);
    const __m128 reach = _mm_set1_ps(reach_squared);
#pragma GCC unroll 16
    for (std::size_t k = 0; k < 64; k += 4) {
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(xs + k), mx);
        const __m128 dy = _mm_sub_ps(_mm_loadu_ps(ys + k), my);
        const __m128 d = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        far |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(d, reach))) << k;
    }
#else
    for (std::size_t k = 0; k < 64; ++k) {
        const float dx = xs[k] - x;
        const float dy = ys[k] - y;
        if (dx * dx + dy * dy > reach_squared) far |= std::uint64_t{1} << k;
    }
#endif
    return kept & ~far;
}

std::optional<PushApartCod1> find_push_apart(std::size_t p, std::span<const PlayerSummaryCod1> summaries,
                                             math::GameRandom& random, bool symmetric) {
    if (p >= summaries.size()) return std::nullopt;
    const PlayerSummaryCod1& me = summaries[p];
    if (!can_be_stuck(me)) return std::nullopt;
    for (std::size_t j = 0; j < summaries.size(); ++j) {
        const PlayerSummaryCod1& other = summaries[j];
        if (other.linked == SlotLinkCod1::free_slot) continue;
        if (!other.playing) {
            if (symmetric) continue;
            return std::nullopt;
        }
        if (j == p || !can_be_partner(other)) continue;
        if (!boxes_overlap(me, other)) continue;
        return push_pair(me, j, other, random, symmetric);
    }
    return std::nullopt;
}

void read_push_slots_cod1(PlayerSlotsCod1 slots, std::vector<PushSlotCod1>& out) {
    out.resize(slots.size());
    for (std::size_t j = 0; j < slots.size(); ++j) {
        PlayerSlotCod1* const slot = slots[j];
        out[j] = PushSlotCod1{slot != nullptr && slot->player ? &*slot->player : nullptr, slot != nullptr};
    }
}

void push_apart_stuck_player_cod1(const FrameInputsCod1& inputs, math::GameRandom* level_random, std::size_t i) {
    if (inputs.client_slots.empty()) return;
    std::vector<PushSlotCod1> table;
    read_push_slots_cod1(inputs.client_slots, table);
    push_apart_stuck_player_cod1(inputs, level_random, i, table);
}

namespace {

// What is left of the step once the slot table the scan reads is checked:
// `find` is the scan.
template <typename Find>
void push_apart_with(const FrameInputsCod1& inputs, math::GameRandom* level_random, std::size_t i, Find&& find) {
    PlayerSlotsCod1 slots = inputs.client_slots;
    if (i >= slots.size() || !slots[i] || !slots[i]->player) return;
    const PlayerCod1& player = *slots[i]->player;
    if (player.session() != LifeState::Playing || player.move.dead || player.dead_flag || player.settings.health < 1) {
        return;
    }
    math::GameRandom* random = inputs.frame_random != nullptr ? inputs.frame_random
                               : level_random != nullptr      ? level_random
                                                              : inputs.game_random;
    if (random == nullptr) return;

    const std::optional<PushApartCod1> push = find(slots, *random, inputs.protocol != 1);
    if (!push) return;
    if (!slots[push->other] || !slots[push->other]->player) internal_error("stuck pair names a slot without a player");

    const auto give = [](PlayerCod1& p, const std::array<float, 2>& velocity) {
        PlayerMoveState& ps = p.move.ps;
        ps.velocity[0] = velocity[0];
        ps.velocity[1] = velocity[1];
        ps.pm_time = STUCK_PUSH_TIME;
        ps.timed_flags |= TIMED_KNOCKBACK;
    };
    give(*slots[i]->player, push->push);
    give(*slots[push->other]->player, push->other_push);
    slots[i]->player->move.contents = CONTENTS_CORPSE_COD1;
}

}  // namespace

void push_apart_stuck_player_cod1(const FrameInputsCod1& inputs, math::GameRandom* level_random, std::size_t i,
                                  std::span<const PushSlotCod1> table) {
    if (inputs.client_slots.empty()) return;
    if (table.size() != inputs.client_slots.size()) {
        internal_error("push slot table of another length than the slot table");
    }
    push_apart_with(inputs, level_random, i, [&](const PlayerSlotsCod1& slots, math::GameRandom& random, bool sym) {
        return find_push_apart_in_slots(i, slots, table, random, sym);
    });
}

void push_apart_stuck_player_cod1(const FrameInputsCod1& inputs, math::GameRandom* level_random, std::size_t i,
                                  PushScanCod1& scan) {
    if (inputs.client_slots.empty()) return;
    scan.refresh(inputs.client_slots, i);
    push_apart_with(inputs, level_random, i, [&](const PlayerSlotsCod1& slots, math::GameRandom& random, bool sym) {
        return find_push_apart_in_scan(i, slots, scan, random, sym);
    });
}

}  // namespace brov::game::cod1

namespace brov::game::cod1 {

std::int32_t pusher_yaw_delta(const PusherMotion& motion) {
    const float units = (motion.new_angles[1] - motion.old_angles[1]) * 182.04445f;
    if (std::isnan(units)) return 0;
    if (units >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (units < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(units);
}

math::Vec3 rotate_pushed_point(const PusherMotion& motion, const math::Vec3& point, std::uint8_t mode) {
    math::Vec3 moved{};
    math::Vec3 delta{};
    for (int i = 0; i < 3; ++i) {
        moved[i] = (motion.new_origin[i] - motion.old_origin[i]) + point[i];
        delta[i] = motion.new_angles[i] - motion.old_angles[i];
    }
    if (delta[0] == 0.0f && delta[1] == 0.0f && delta[2] == 0.0f) return moved;
    const math::Axis axis = math::angles_to_entity_axis(delta[0], delta[1], delta[2]);
    const math::Vec3 o = math::sub(moved, motion.new_origin);
    math::Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        const double r = static_cast<double>(o[0]) * axis[0][i] + static_cast<double>(o[1]) * axis[1][i] +
                         static_cast<double>(o[2]) * axis[2][i];
        out[i] = mode == 0 ? static_cast<float>(r - o[i] + moved[i]) : moved[i] + (static_cast<float>(r) - o[i]);
    }
    return out;
}

std::vector<math::Vec3> push_search_spots(const math::Vec3& spot, float maxs_x) {
    const float u = maxs_x * 0.5f;
    std::vector<math::Vec3> spots;
    if (!(u > 4.0f)) return spots;
    std::vector<float> levels{0.0f};
    for (float dz = 4.0f; dz < u; dz += 4.0f) {
        levels.push_back(-dz);
        levels.push_back(dz);
    }
    std::vector<float> steps;
    for (float d = 4.0f; d < u; d += 4.0f) {
        steps.push_back(-d);
        steps.push_back(d);
    }
    for (float dz : levels) {
        for (float dx : steps) {
            for (float dy : steps) spots.push_back({spot[0] + dx, spot[1] + dy, spot[2] + dz});
        }
    }
    return spots;
}

}  // namespace brov::game::cod1
