/*
 * Advances the animation clocks of a player's legs and torso, one update at a time. A step first
 * moves the phases of the main and fading slots up to the present, then either only adjusts the
 * playback rate or, when the requested number differs, turns the old main anim into a fading slot
 * and builds a new one. The legs step runs first and its result is applied to the torso clock
 * before the torso steps, and the torso's result then goes back to the legs. Both parts share the
 * stance deadline, which a legs stance change can push out and the torso then reads. The mode
 * stored in each clock selects the arithmetic, so it has to be set before any step.
 */
#include "game/anim/anim_step.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "game/anim/player_anim_lookup.h"
#include "math/x87.h"

namespace brov::game::anim {

namespace {

using math::Ext80;

// Rows of state 1 are the death anims (they do not move).
constexpr AnimRowState DEATH_ROW = AnimRowState::ZeroSpeed;

// A free fading slot is marked by its weight's timing, while a free remembered entry is marked by
// its phase rounding, so the two markers are not interchangeable.
FadingSlot empty_fading_slot() {
    FadingSlot slot;
    slot.weight.timing = FADING_EMPTY;
    return slot;
}

AnimSlot empty_remembered_entry() {
    AnimSlot entry;
    entry.phase_f32 = REMEMBERED_EMPTY;
    return entry;
}

// The row of an anim that has info; null for a number past the rows or a
// row without an anim.
const AnimRow* anim_info(const PlayerAnimScript& script, std::uint32_t anim) {
    // Only the masked number is checked against the row count, so bits outside the mask cannot
    // make a valid anim look out of range.
    const std::uint32_t slot = anim & ANIM_NUMBER_MASK;
    if (slot >= script.rows.size()) return nullptr;
    const AnimRow& row = script.rows[slot];
    return row.state == AnimRowState::None ? nullptr : &row;
}

// A null row counts as standing still, so results of anim_info can be passed in without a check.
bool moves(const AnimRow* row) { return row != nullptr && row->move_speed != 0; }
bool moves_and_loops(const AnimRow* row) { return moves(row) && row->looping; }

std::uint32_t bits_of(std::initializer_list<std::string_view> names, std::uint32_t (*bit)(std::string_view)) {
    std::uint32_t out = 0;
    for (std::string_view name : names) out |= bit(name);
    return out;
}

struct StanceMasks {
    std::uint32_t crouch = bits_of({"idlecr", "walkcr", "walkcrbk"}, movetype_bit);
    std::uint32_t prone = bits_of({"idleprone", "walkprone", "walkpronebk"}, movetype_bit);
    std::uint32_t turn = bits_of({"turnright", "turnleft"}, movetype_bit);
    std::uint32_t crouch_stumble = bits_of({"stumble_crouch_forward", "stumble_crouch_backward"}, pain_bit);
};

// The masks are built from the names on the first call and only read afterwards, so they do not
// depend on the initialisation order of other static data.
const StanceMasks& stance_masks() {
    static const StanceMasks masks;
    return masks;
}

// Moves a slot's phase over the whole 50 ms steps up to `to_ms`.
void advance_phase_to(AnimSlot& slot, std::int32_t to_ms, std::uint8_t mode) {
    // A target time before the phase start counts as no time elapsed, so the start is never moved
    // backwards.
    const std::int32_t e = std::max(elapsed_ms(to_ms, slot.phase_start_ms), 0);
    slot.phase = advance_blend_steps(slot, to_ms, mode);
    // Only whole steps are consumed and the rest is left for the next call: a start of 1000 moved
    // to 1130 becomes 1100, with 30 ms still pending. The phase has to be computed first, while
    // the slot still holds its old start.
    slot.phase_start_ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot.phase_start_ms) +
                                                    static_cast<std::uint32_t>(e - e % 50));
}

// The step before the first whole step from the blend's start at which its
// weight is 0 or less, searched no further than `limit_ms`, which it answers
// when the weight stays above 0 that far.
// A stepped rule is walked one turn a step; a step whose offset no longer
// fits the 32-bit subtraction is read as `blend_weight_at` reads it.
std::int32_t last_step_before_zero(const WeightBlend& blend, std::int32_t limit_ms, std::uint32_t& zero_steps) {
    // The walker gives one weight for each call in order, so it must be asked exactly once per
    // step. The offset only grows, so once the loop switches to blend_weight_at it does not come
    // back to the walker.
    const bool stepped = WholeStepWeights::stepped(blend);
    WholeStepWeights steps(blend);
    std::uint32_t step = 1;
    // The 64-bit counter lets the loop end at the 32-bit maximum instead of overflowing. With a
    // start of 1000 and a limit of 1120 the steps 1050, 1100 and 1150 are tested, so an answer
    // found here lies below the limit.
    for (std::int64_t at = static_cast<std::int64_t>(blend.start_ms) + 50;
         at - 50 < limit_ms && at <= std::numeric_limits<std::int32_t>::max(); at += 50, ++step) {
        const bool walked = stepped && at - blend.start_ms <= std::numeric_limits<std::int32_t>::max();
        const float w = walked ? steps.next() : blend_weight_at(blend, static_cast<std::int32_t>(at));
        if (!(w > 0.0f)) {
            // Steps count from 1, so the answer equals the start plus 50 times (step - 1), and a
            // count of 0 is left to mean that no zero was found.
            zero_steps = step;
            return static_cast<std::int32_t>(at - 50);
        }
    }
    return limit_ms;
}

std::int32_t last_step_before_zero(const WeightBlend& blend, std::int32_t limit_ms) {
    std::uint32_t zero_steps = 0;
    return last_step_before_zero(blend, limit_ms, zero_steps);
}

// The same through the blend's kept zero step. The walk's steps depend on
// the blend alone and the limit only cuts them short, so a zero step found
// once answers every later limit: itself below the limit, else the limit.
std::int32_t last_step_before_zero_kept(WeightBlend& blend, std::int32_t limit_ms) {
    // With a start of 1000 and a kept step of 3 the last step above zero is 1100, so a limit of
    // 1080 answers 1080 and a limit of 2000 answers 1100. Code that changes the blend's times or
    // weights in place must also clear the kept step, or the old answer would be reused.
    if (blend.zero_steps != 0) {
        const std::int64_t zero = static_cast<std::int64_t>(blend.start_ms) +
                                  50 * (static_cast<std::int64_t>(blend.zero_steps) - 1);
        return zero < limit_ms ? static_cast<std::int32_t>(zero) : limit_ms;
    }
    std::uint32_t zero_steps = 0;
    const std::int32_t until = last_step_before_zero(blend, limit_ms, zero_steps);
    // A walk cut short by the limit stores 0, so the search is repeated next time. A count too
    // large for 16 bits is not stored either, since truncating it would give a wrong step.
    if (zero_steps <= std::numeric_limits<std::uint16_t>::max()) {
        blend.zero_steps = static_cast<std::uint16_t>(zero_steps);
    }
    return until;
}

// The main weight's way out as the old anim leaves over `m` ms.
WeightBlend leaving_blend(const WeightBlend& weight, float m, std::uint8_t mode, std::int32_t t) {
    if (mode == 3) return leaving_blend_by_remaining(weight, m, t);
    // The blend starts at the weight held at `t`, so an anim that was still fading in leaves
    // without a jump. The duration is the full `m`, not shortened for a low starting weight.
    return WeightBlend{
        BlendTiming::by_duration, weight.remaining_s, blend_weight_at(weight, t), 0.0f, t, m, mode != 0};
}

// Where a moving, looping anim starts in its cycle: (fraction of its
// duration, phase).
std::pair<float, float> start_position(const AnimClock& clock, const AnimRow* old_row, std::uint32_t old_period,
                                       const AnimMoveInput& move, std::int32_t t) {
    // Going from one moving loop to another keeps the place in the cycle: 2.5 s into a 2 s anim
    // gives a fraction of 0.25, which the caller scales by the new duration. The phase is carried
    // over separately and may differ from that fraction.
    if (moves_and_loops(old_row) && old_row->duration > 0.0f) {
        float fraction = std::fmod(anim_time_at(clock.main, t) / old_row->duration, 1.0f);
        // fmod keeps the sign of its first argument, so a negative anim time is shifted back into
        // the cycle here.
        if (fraction < 0.0f) fraction += 1.0f;
        return {fraction, advance_blend_steps(clock.main, t, clock.mode)};
    }
    // The seed spreads players over the cycle so that they do not move in step. At t = 12345 with
    // seed 3 the sum is 123 + 1080 = 1203, which gives 0.203.
    if (clock.mode == 0) {
        // The games wrap the seed product in 32 bits.
        const auto spread = static_cast<std::int32_t>(static_cast<std::uint32_t>(t / 100) +
                                                      static_cast<std::uint32_t>(move.seed) * 360U);
        const float fraction = static_cast<float>(spread % 1000) * 0.001f;
        return {fraction, fraction};
    }
    const auto period = static_cast<std::int32_t>(old_period);
    // With seed 3, t = 12345 and a period of 1000 this is about 1.08 + 0.345 = 1.425, so the anim
    // starts at about 0.425.
    const double x = static_cast<double>(move.seed) * static_cast<double>(0.36f) +
                     static_cast<double>(t % period) / static_cast<double>(period);
    // Mode 2 takes the fraction in double and rounds afterwards, while the other modes round the
    // sum to float first. The results can differ in the last bits, so the two paths should not be
    // merged.
    if (clock.mode == 2) {
        const auto fraction = static_cast<float>(x - std::trunc(x));
        return {fraction, fraction};
    }
    const auto xf = static_cast<float>(x);
    const float fraction = xf - std::trunc(xf);
    return {fraction, fraction};
}

// Stumbling while crouched counts as crouching only when asked for, which blend_time_later does
// and blend_time_cod1 does not.
bool crouched(const LegsAnimFlags& flags, bool with_stumbles) {
    const StanceMasks& masks = stance_masks();
    return (flags.move_types & masks.crouch) != 0 || (with_stumbles && (flags.pains & masks.crouch_stumble) != 0);
}

bool prone(const LegsAnimFlags& flags) { return (flags.move_types & stance_masks().prone) != 0; }

// Both numbers come without their toggle bit, so 0 means no anim, and a row is null when its
// number has no info.
struct BlendTimeInput {
    bool is_legs = false;
    std::uint32_t old_anim = 0;  // V
    std::uint32_t new_anim = 0;  // Z
    const AnimRow* old_row = nullptr;
    const AnimRow* new_row = nullptr;
};

std::int32_t blend_time_cod1(const PlayerAnimScript& script, const BlendTimeInput& in) {
    const bool old_moves = moves(in.old_row);
    if (in.new_anim == 0) {
        if (in.is_legs && in.old_anim == 0) return 0;
        return old_moves ? 250 : 200;
    }
    // Legs that had no anim have nothing to blend from and take the new one at once. This comes
    // before the script's own time, so that time cannot delay them.
    if (in.is_legs && in.old_anim == 0) return 0;
    // A positive time from the script outranks the stance and movement defaults below.
    if (in.new_row != nullptr && in.new_row->script_value > 0) return in.new_row->script_value;
    const bool new_moves = moves(in.new_row);
    if (in.is_legs) {
        const LegsAnimFlags old_flags = lookup_anim_name(script, in.old_anim);
        const LegsAnimFlags new_flags = lookup_anim_name(script, in.new_anim);
        // A change into or out of crouch or prone gets a longer blend. Legs going from a standing
        // run to "idlecr" take 250 ms, while going to "walkcr", if its row moves, takes 200.
        if (crouched(old_flags, false) != crouched(new_flags, false) || prone(old_flags) != prone(new_flags)) {
            if (new_moves || (new_flags.move_types & stance_masks().turn) != 0) return 200;
            return 250;
        }
    }
    if (new_moves) return 120;
    return old_moves ? 250 : 170;
}

std::int32_t blend_time_later(const PlayerAnimScript& script, const BlendTimeInput& in, std::int32_t t,
                              std::int32_t& deadline) {
    // `f` is the default time by movement and `o` the script's own time. A moving new anim
    // overrides the old one's default with the shorter 120.
    std::int32_t f = moves(in.old_row) ? 250 : 170;
    std::int32_t o = 0;
    if (in.new_row != nullptr) {
        o = in.new_row->script_value;
        if (moves(in.new_row)) f = 120;
    }
    if (in.new_anim == 0) {
        if (in.is_legs && in.old_anim == 0) return 0;
        // Blending out to no anim takes at least 200 ms, and longer while a stance change is still
        // running.
        return std::max({elapsed_ms(deadline, t), f, 200});
    }
    if (in.is_legs) {
        const LegsAnimFlags old_flags = lookup_anim_name(script, in.old_anim);
        const LegsAnimFlags new_flags = lookup_anim_name(script, in.new_anim);
        if (crouched(old_flags, true) != crouched(new_flags, true) || prone(old_flags) != prone(new_flags)) {
            // A stance change holds a 400 ms window open for both parts. If the legs crouch at
            // 1000, a torso switch at 1150 still blends for at least 250 ms. It is set before the
            // return below, so legs starting from no anim can open the window for the torso too.
            deadline = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 400U);
        }
        if (in.old_anim == 0) return 0;
    }
    // A script time replaces the default, so `f` must drop out of the maximum, or a scripted 50
    // would be raised to 120. The stance window can still lengthen it: 100 with 250 ms left gives
    // 250.
    if (o > 0) f = -1;
    return std::max({elapsed_ms(deadline, t), f, o});
}

// Keeps the phase of a faded-out slot for a later resume.
void remember(AnimClock& clock, const FadingSlot& slot) {
    // A weight heading for a value above 0 has no zero step to look for, so the search is skipped.
    const std::int32_t until = slot.weight.to > 0.0f ? std::numeric_limits<std::int32_t>::max()
                                                     : last_step_before_zero(slot.weight,
                                                                             std::numeric_limits<std::int32_t>::max());
    AnimSlot head = slot.head;
    // The phase is stored as it stood when the weight ran out, not as of now, so a later resume
    // continues from the last pose that had any weight.
    head.phase = advance_blend_steps(head, until, clock.mode);
    head.phase_start_ms = until;
    head.phase_f32 = PhaseRounding::single;
    auto& entries = clock.remembered;
    // One entry is kept per anim: an existing entry for it is overwritten, otherwise a free one is
    // used.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const AnimSlot& e) {
        return e.phase_f32 != REMEMBERED_EMPTY && e.anim == head.anim;
    });
    if (it == entries.end()) {
        it = std::find_if(entries.begin(), entries.end(),
                          [](const AnimSlot& e) { return e.phase_f32 == REMEMBERED_EMPTY; });
    }
    // When the table is full the first entry gives way, whatever its age.
    if (it == entries.end()) it = entries.begin();
    *it = head;
}

// A weight by the remaining rule from `from` toward `to` over `seconds`.
WeightBlend remaining_blend(float from, float to, double seconds, std::int32_t t) {
    const auto r = static_cast<float>(seconds);
    return WeightBlend{BlendTiming::by_remaining, r, from, to, t, 1000.0f * r, 0};
}

// The new main anim's weight, from `q` (its weight when resumed) to 1.
WeightBlend arriving_blend(float q, std::int32_t m, std::uint8_t mode, std::int32_t t) {
    const float mf = static_cast<float>(m);
    if (mode == 3) {
        const auto a = static_cast<double>(0.001f * mf);
        double r = 0.0;
        // With no blend time the weight is put at its target and no seconds remain.
        if (m == 0) {
            q = 1.0f;
        } else if (q == 0.0f) {
            // A weight starting at exactly 0 is lifted to 0.001, since a slot with no weight is
            // treated as ended elsewhere in this code.
            q = 0.001f;
            r = (1.0 - static_cast<double>(0.001f)) * a;
        } else if (q <= 1.0f) {
            // The time shrinks with the distance left: resuming at 0.25 with a 200 ms blend takes
            // 0.15 s.
            r = (1.0 - static_cast<double>(q)) * a;
        } else {
            // A weight above 1 comes down over a share of its own size: from 2 with 200 ms it
            // takes 0.1 s.
            r = (static_cast<double>(q) - 1.0) * a / static_cast<double>(q);
        }
        return remaining_blend(q, 1.0f, r, t);
    }
    // The other modes scale the time in the same way, in milliseconds and single precision: `q` of
    // 0.25 and 200 ms give 150.
    const float d = (1.0f - q) * mf;
    const bool lift = q == 0.0f && d > 0.0f;
    return WeightBlend{
        BlendTiming::by_duration, lift ? 0.001f : 0.0f, lift ? 0.001f : q, 1.0f, t, d, mode != 0};
}

// A subtree weight moving to `target` over `m` ms in the single-precision
// modes.
WeightBlend subtree_blend(const WeightBlend& blend, float target, float m, std::int32_t t) {
    const float current = blend_weight_at(blend, t);
    // Only the share still to travel is timed: from 0.4 to 1 with 200 ms takes 120 ms. A weight at
    // 0 starts at a thousandth of its target, so a target of 0 stays at 0.
    const float duration = std::fabs(target - current) * m;
    const float from = current == 0.0f && duration > 0.0f ? 0.001f * target : current;
    return WeightBlend{BlendTiming::by_duration, blend.remaining_s, from, target, t, duration, 0};
}

// The seconds a CoD2 subtree blend takes from `from` to `target`.
double subtree_seconds(float from, float target, double a) {
    const auto f = static_cast<double>(from);
    const auto g = static_cast<double>(target);
    // The change is measured against the larger weight: from 1 to 0.01 with 0.2 s takes 0.198 s.
    // Two zero weights would divide zero by zero, which the callers avoid by passing a target of
    // at least 0.01.
    return g >= f ? (g - f) * a / g : (f - g) * a / f;
}

void move_torso_subtrees(AnimClock& clock, std::uint32_t z, std::int32_t m, std::int32_t t) {
    // With a torso anim the torso subtree goes to full weight and the legs subtree to 0.01.
    // Without one the torso goes to 0 and the legs back to 1.
    const float tt = z != 0 ? 1.0f : 0.0f;
    const float tl = z != 0 ? 0.01f : 1.0f;
    const float mf = static_cast<float>(m);
    // In these modes a torso subtree that was at or heading for 0 is first given a fresh blend,
    // and the general blend below then reads its current weight from that one. The order affects
    // the starting weight and so the duration.
    if (clock.mode <= 2 && z != 0 && clock.torso_weight.to == 0.0f) {
        const float c = blend_weight_at(clock.torso_weight, t);
        const float duration = std::fabs(1.0f - c) * mf;
        clock.torso_weight = WeightBlend{BlendTiming::by_duration,
                                         clock.torso_weight.remaining_s,
                                         c == 0.0f && duration > 0.0f ? 0.001f : c,
                                         1.0f,
                                         t,
                                         duration,
                                         0};
    }
    if (clock.mode != 3) {
        clock.torso_weight = subtree_blend(clock.torso_weight, tt, mf, t);
        clock.legs_weight = subtree_blend(clock.legs_weight, tl, mf, t);
        return;
    }
    const auto a = static_cast<double>(0.001f * mf);
    const auto start_from = [&](float current, float target) {
        // With no blend time the start equals the target, so subtree_seconds returns 0 and the
        // weight is there at once.
        if (m == 0) return target;
        return current == 0.0f ? 0.001f * target : current;
    };
    const float k = start_from(blend_weight_at(clock.torso_weight, t), tt);
    const float l = start_from(blend_weight_at(clock.legs_weight, t), tl);
    double r_torso = 0.0;
    if (tt == 0.0f) {
        // A torso already on its way to 0 may finish sooner than asked but not later. With a 200
        // ms blend, 0.05 s left stays 0.05 and 0.3 s left is cut to 0.2.
        const float rem = remaining_after_steps(clock.torso_weight, t);
        r_torso = clock.torso_weight.to != 0.0f || rem > 0.001f * mf ? 0.001f * mf : rem;
    } else {
        r_torso = subtree_seconds(k, tt, a);
    }
    clock.torso_weight = remaining_blend(k, tt, r_torso, t);
    clock.legs_weight = remaining_blend(l, tl, subtree_seconds(l, tl, a), t);
}

// The playback rate a moving anim needs for how far the player moved.
float rate_from_distance(const AnimClock& clock, const AnimRow* row, const AnimMoveInput& move, std::int32_t dt) {
    // A flagged row is timed by height gained or lost alone, so sideways movement does not speed
    // it up.
    const bool climbs = row->moving_flagged;
    const float dx = move.x - clock.last_pos_xy[0];
    const float dy = move.y - clock.last_pos_xy[1];
    const float dz = clock.last_pos_z - move.z;
    if (clock.mode == 3) {
        float distance = std::fabs(dz);
        if (!climbs) {
            // The sum is kept in extended precision and rounded to float only before the root, so
            // plain float arithmetic here could change the resulting rate.
            const Ext80 ex = math::x87_from_f32(dx);
            const Ext80 ey = math::x87_from_f32(dy);
            const Ext80 ez = math::x87_from_f32(dz);
            const Ext80 sum = math::x87_add(math::x87_add(math::x87_mul(ex, ex), math::x87_mul(ey, ey)),
                                            math::x87_mul(ez, ez));
            distance = std::sqrt(math::x87_to_f32(sum));
        }
        // `dt` must not be 0. step_rate ensures this by handling a repeated sample time before it
        // calls here.
        const Ext80 per_second = math::x87_mul(math::x87_from_f64(static_cast<double>(dt)), math::x87_from_f32(0.001f));
        const float speed = math::x87_to_f32(math::x87_div(math::x87_from_f32(distance), per_second));
        const Ext80 exact = math::x87_from_f32(row->move_speed_exact);
        // The FPU gives an infinite rate for a zero speed, which the cap then
        // limits; the model has no infinity to divide into.
        if (math::x87_is_zero(exact)) return speed == 0.0f ? 0.0f : std::numeric_limits<float>::infinity();
        return math::x87_to_f32(math::x87_div(math::x87_from_f32(speed), exact));
    }
    const float distance = climbs ? std::fabs(dz) : std::sqrt(dz * dz + (dy * dy + dx * dx));
    const float speed = clock.mode == 4 ? row->move_speed_exact : static_cast<float>(row->move_speed);
    // Distance per second over the anim's own speed: 10 units in 50 ms is 200 a second, and an
    // anim made for 160 then plays at 1.25. step_rate has already excluded rows with a move_speed
    // of 0.
    return distance / (static_cast<float>(dt) * 0.001f) / speed;
}

float limit_rate(const AnimRow* row, float m, std::uint8_t mode) {
    const bool climbs = row->moving_flagged;
    // A slow player still sees the anim creep at a tenth of its speed. Only a flagged row stops,
    // and only below 0.01.
    if (m < 0.1f) return climbs && m < 0.01f ? 0.0f : 0.1f;
    if (!(m > 2.0f)) return m;
    float cap = 4.0f;
    // Flagged rows keep the cap of 4 whatever their speed.
    if (climbs) {
    } else if (mode == 3) {
        const float speed = row->move_speed_exact;
        if (speed > 150.0f) {
            cap = 2.0f;
        } else if (speed < 20.0f) {
            cap = 3.0f;
        } else {
            const auto ext = [](float v) { return math::x87_from_f32(v); };
            // Between 20 and 150 the cap falls in a straight line from 3 to 2, so a speed of 85
            // gives 3 - 65/130 = 2.5.
            cap = math::x87_to_f32(
                math::x87_sub(ext(3.0f), math::x87_div(math::x87_sub(ext(speed), ext(20.0f)), ext(130.0f))));
        }
    } else if (row->move_speed > 150) {
        cap = 2.0f;
    } else if (row->move_speed < 20) {
        cap = 3.0f;
    } else {
        // The same line as in mode 3, computed in float from the whole-number speed.
        cap = static_cast<float>(row->move_speed - 20) / -130.0f + 3.0f;
    }
    return std::min(m, cap);
}

void step_rate(AnimClock& clock, const PlayerAnimScript& script, std::uint32_t z, const AnimMoveInput& move,
               std::int32_t t, std::int32_t sample_ms) {
    const AnimRow* row = anim_info(script, z);
    float m = 1.0f;
    bool store = true;
    // Standing anims play at normal rate. A last_move_ms of 0 means no position was sampled yet,
    // so there is no distance to measure and this call only sets the baseline.
    if (row == nullptr || row->move_speed == 0 || clock.last_move_ms == 0) {
        clock.last_rate = 1.0f;
    } else if (sample_ms == clock.last_move_ms) {
        // A second step on the same sample reuses the rate. Measuring again would divide by a zero
        // time, and the stored position must stay that of the sample.
        m = clock.last_rate;
        store = false;
    } else {
        m = limit_rate(row, rate_from_distance(clock, row, move, elapsed_ms(sample_ms, clock.last_move_ms)),
                       clock.mode);
        clock.last_rate = m;
    }
    // The position is stored for standing anims too, so the first moving step measures from the
    // latest sample and not from an old place.
    if (store) {
        clock.last_move_ms = sample_ms;
        clock.last_pos_xy = {move.x, move.y};
        clock.last_pos_z = move.z;
    }
    AnimSlot& main = clock.main;
    if (m != main.rate) {
        // Phase and time played so far are settled at the old rate before the new one is set,
        // otherwise the whole past would be rescaled. From a base of 0.4 s, 100 ms at rate 1.5
        // gives a new base of 0.55 s.
        advance_phase_to(main, t, clock.mode);
        main.time_base = main.rate * (static_cast<float>(std::max(elapsed_ms(t, main.time_start_ms), 0)) * 0.001f) +
                         main.time_base;
        main.time_start_ms = t;
        main.rate = m;
    }
}

void write_fading(AnimClock& clock, const std::vector<FadingSlot>& list) {
    for (std::size_t i = 0; i < clock.fading.size(); ++i) {
        // Slots past the list are emptied and list entries past the last slot are lost, so the
        // order of the list decides which fades survive.
        clock.fading[i] = i < list.size() ? list[i] : empty_fading_slot();
    }
}

}  // namespace

void reset_ended_anim(AnimClock& clock, std::int32_t t) {
    // Resets only an anim that is heading for 0 and has reached it. Afterwards the clock holds no
    // anim, so asking for the same number again counts as a new start.
    if ((clock.current_anim & ~ANIM_TOGGLE_BIT) == 0 || clock.weight.to != 0.0f ||
        blend_weight_at(clock.weight, t) != 0.0f) {
        return;
    }
    clock.current_anim = 0;
    clock.weight = WeightBlend{BlendTiming::by_duration, clock.weight.remaining_s, 0.0f, 0.0f, 0, 0.0f, 0};
    clock.main = AnimSlot{0, 0, 0.0f, 0.0f, 0, 0.0f, 0.0f, false, PhaseRounding::widened};
}

// Takes one body part to `anim` at time `t`. `prior` is the other part's live slot of the same
// anim, used only when this clock has none of its own to resume. The caller must then empty that
// slot in the other clock.
StepResult step_anim_clock(AnimClock& clock, const PlayerAnimScript& script, bool is_legs, std::uint32_t anim,
                           const AnimMoveInput& move, std::int32_t t, std::int32_t sample_ms,
                           std::int32_t& stance_deadline_ms, const std::optional<FadingSlot>& prior) {
    const std::uint32_t z = anim & ~ANIM_TOGGLE_BIT;
    const std::uint32_t v = clock.current_anim & ~ANIM_TOGGLE_BIT;
    const std::uint8_t mode = clock.mode;

    // Phases are brought up to `t` before anything else, because the fade list and the new main
    // slot are copied from them.
    advance_phase_to(clock.main, t, mode);
    for (FadingSlot& slot : clock.fading) {
        if (fading_empty(slot)) continue;
        // A slot fading out stops its cycle where its weight runs out.
        const std::int32_t until = slot.weight.to <= 0.0f ? last_step_before_zero_kept(slot.weight, t) : t;
        advance_phase_to(slot.head, until, mode);
    }

    StepResult result;
    // The comparison includes the toggle bit, so the same anim with the bit flipped goes through
    // the full switch and can restart.
    if (anim == clock.current_anim) {
        if (z != 0) step_rate(clock, script, z, move, t, sample_ms);
        return result;
    }

    const AnimRow* old_row = v != 0 ? anim_info(script, v) : nullptr;
    const AnimRow* new_row = anim_info(script, z);
    // The added 200 keeps the period above zero for a row of zero length, as start_position uses
    // it as a divisor.
    const std::uint32_t old_period = old_row != nullptr ? 200U + old_row->length_ms : 1000U;

    if (new_row != nullptr && new_row->state == DEATH_ROW && (move.flags & MOVE_FLAG_DEATH_BLENDS) == 0) {
        // A death anim shows its last frame at once and the others drop.
        std::vector<FadingSlot> dropped = collect_dropped_list(clock, z, t);
        write_fading(clock, dropped);
        // The time base is the full duration and the phase 1, which puts the anim at its end from
        // the start.
        clock.main = AnimSlot{z,
                              t,
                              new_row->duration,
                              1.0f,
                              t,
                              1.0f,
                              new_row->frequency,
                              new_row->looping,
                              PhaseRounding::widened};
        clock.weight = held_blend(1.0f, t);
        // The number is stored with its toggle bit, so the next step with the same request takes
        // the short path above.
        clock.current_anim = anim;
        result.death = true;
        result.death_anim = z;
        step_rate(clock, script, z, move, t, sample_ms);
        return result;
    }

    std::pair<float, float> start{0.0f, 0.0f};
    // This reads the old main slot, so it has to run before that slot is replaced. Other anims
    // start at their beginning.
    if (moves_and_loops(new_row)) start = start_position(clock, old_row, old_period, move, t);

    const BlendTimeInput blend_in{is_legs, v, z, old_row, new_row};
    const std::int32_t m = mode == 0 ? blend_time_cod1(script, blend_in)
                                     : blend_time_later(script, blend_in, t, stance_deadline_ms);
    const auto mf = static_cast<float>(m);

    // The fade list is collected from a copy whose main weight is already leaving, so the real
    // clock's fading slots are still intact for the loop that remembers them.
    AnimClock leaving = clock;
    leaving.weight = leaving_blend(clock.weight, mf, mode, t);
    // Kept on the thread from step to step; the step calls nothing that
    // steps another clock while it holds the list.
    thread_local std::vector<FadingSlot> fade;
    collect_fade_list_into(leaving, t, fade);

    if (mode != 0) {
        // Slots whose weight has run out are stored here, before write_fading replaces them and
        // their phase is gone.
        for (const FadingSlot& slot : clock.fading) {
            if (!fading_empty(slot) && slot.head.phase_f32 == PhaseRounding::single && slot.head.anim != 0 &&
                !(blend_weight_at(slot.weight, t) > 0.0f)) {
                remember(clock, slot);
            }
        }
    }

    std::optional<FadingSlot> resumed;
    // An anim that is still fading is taken back out of the list, so it does not run as main and
    // as fading slot at once. Its weight becomes the start of the new blend, which avoids a jump.
    const auto same = std::find_if(fade.begin(), fade.end(), [&](const FadingSlot& s) { return s.head.anim == z; });
    if (same != fade.end()) {
        resumed = *same;
        fade.erase(same);
    } else if (prior && prior->head.anim == z && blend_weight_at(prior->weight, t) > 0.0f) {
        resumed = prior;
    }
    const float q = resumed ? blend_weight_at(resumed->weight, t) : 0.0f;

    sort_fade_list(fade, t);
    write_fading(clock, fade);
    clock.current_anim = anim;

    const bool carrying = mode != 0;
    bool built = false;
    // A fully faded anim has no slot to resume but may have a remembered phase. Its time restarts
    // at 0 while the phase continues, and the entry is freed because the main slot now owns that
    // phase.
    if (carrying && !resumed) {
        for (AnimSlot& entry : clock.remembered) {
            if (entry.phase_f32 == REMEMBERED_EMPTY || entry.anim != z) continue;
            clock.main =
                AnimSlot{z, t, 0.0f, 1.0f, t, entry.phase, entry.freq, entry.looping, PhaseRounding::single};
            entry = empty_remembered_entry();
            built = true;
            break;
        }
    } else if (carrying && (is_legs || (new_row != nullptr && new_row->state == DEATH_ROW))) {
        // Resumed legs keep both time and phase. A death row gets here only when the death-blend
        // flag is set, since otherwise the function has already returned.
        const AnimSlot& r = resumed->head;
        clock.main = AnimSlot{z, t, anim_time_at(r, t), 1.0f, r.phase_start_ms, r.phase, r.freq, r.looping,
                              r.phase_f32};
        built = true;
    }
    if (!built) {
        // A resumed torso outside mode 0 plays from its first frame and keeps only its weight.
        if (carrying && resumed) start = {0.0f, 0.0f};
        const float duration = new_row != nullptr ? new_row->duration : 0.0f;
        // The starting fraction becomes a time: 0.25 of a 2 s anim begins at 0.5 s.
        clock.main = AnimSlot{z,
                              t,
                              duration * start.first,
                              1.0f,
                              t,
                              start.second,
                              new_row != nullptr ? new_row->frequency : 0.0f,
                              new_row != nullptr ? new_row->looping : false,
                              PhaseRounding::widened};
    }
    clock.weight = arriving_blend(q, m, mode, t);
    // The subtree weights are moved on the torso clock alone, so a legs change leaves them as they
    // are.
    if (!is_legs) move_torso_subtrees(clock, z, m, t);

    // Set only when one anim replaces a different one, not when starting from none or restarting
    // the same anim.
    result.changed = v != 0 && v != z ? 1 : 0;
    result.old_anim = v;
    result.blend_ms = mf;
    result.new_anim = z;
    if (z != 0) result.new_weight = clock.weight;
    // The new slot was built with rate 1, so its real rate is set here, after the slot exists.
    if (z != 0) step_rate(clock, script, z, move, t, sample_ms);
    return result;
}

namespace {

// The other part's live slot of `anim` when this part has none (modes 0 to
// 2 only).
std::optional<FadingSlot> prior_slot(const AnimClock& self, const AnimClock& other, std::uint32_t anim,
                                     std::int32_t t) {
    const std::uint32_t z = anim & ~ANIM_TOGGLE_BIT;
    // Sharing stops at mode 2, and an unchanged or empty request has nothing to take over.
    if (self.mode > 2 || z == 0 || z == (self.current_anim & ~ANIM_TOGGLE_BIT)) return std::nullopt;
    // The part's own live slot wins over the other part's.
    if (find_live_slot(self, z, t)) return std::nullopt;
    return find_live_slot(other, z, t);
}

// Run after one part has taken over a slot from the other, so the anim is not left fading in both.
// The other part's main slot is not touched.
void empty_fading_of(AnimClock& clock, std::uint32_t anim) {
    for (FadingSlot& slot : clock.fading) {
        if (!fading_empty(slot) && slot.head.anim == anim) slot = empty_fading_slot();
    }
}

}  // namespace

void update_player_anims(AnimClock& legs, AnimClock& torso, const PlayerAnimScript& script,
                         std::uint32_t legs_anim, std::uint32_t torso_anim, const AnimMoveInput& move,
                         std::int32_t t, std::int32_t sample_ms, std::uint8_t mode,
                         std::int32_t& stance_deadline_ms) {
    // Both modes are set first, because the blend and prior-slot code reads them from the clocks.
    legs.mode = mode;
    torso.mode = mode;
    // Ended anims are cleared before the lookups, so a dead main slot is not compared with the new
    // request.
    reset_ended_anim(legs, t);
    reset_ended_anim(torso, t);

    const std::optional<FadingSlot> legs_prior = prior_slot(legs, torso, legs_anim, t);
    const StepResult legs_result =
        step_anim_clock(legs, script, true, legs_anim, move, t, sample_ms, stance_deadline_ms, legs_prior);
    if (legs_prior) empty_fading_of(torso, legs_prior->head.anim);
    apply_other_part_change(torso, script, legs_result, t);
    if (legs_result.death) update_torso_legs_clocks(torso, script, legs_result.death_anim, t);
    // In modes 0 to 2 both parts run one shared slot when they play the same anim. Only time, rate
    // and phase are copied, and each part keeps its own weight.
    if (mode <= 2 && legs_result.new_weight && torso.main.anim == legs_result.new_anim) torso.main = legs.main;

    // Looked up only now, because the legs step above may have changed the slots it searches.
    const std::optional<FadingSlot> torso_prior = prior_slot(torso, legs, torso_anim, t);
    const StepResult torso_result =
        step_anim_clock(torso, script, false, torso_anim, move, t, sample_ms, stance_deadline_ms, torso_prior);
    if (torso_prior) empty_fading_of(legs, torso_prior->head.anim);
    apply_other_part_change(legs, script, torso_result, t);
    // The games follow a torso death anim on the torso clock as well.
    if (torso_result.death != 0) update_torso_legs_clocks(torso, script, torso_result.death_anim, t);
    // The torso step may have changed the shared slot again, so the torso's copy is handed back
    // last to keep the two equal.
    if (mode <= 2 && legs.main.anim != 0 && legs.main.anim == torso.main.anim) legs.main = torso.main;
}

void update_player_anim_state(PlayerAnimRecord& record, const PlayerAnimScript& script, const AnimHostInput& input,
                              std::int32_t t, std::int32_t sample_ms, float swing_frame_ms, float swing_speed) {
    const std::uint32_t move_flags = move_flags_from_entity_flags(input.entity_flags);
    const AnimMoveInput move{input.seed, input.x, input.y, input.z, move_flags};
    // Records run in mode 3 or 4 only, so the branches for modes 0 to 2 are not reached through
    // here.
    const std::uint8_t mode = record.game == PlayerAnimGame::Cod2 ? 3 : 4;
    update_player_anims(record.legs, record.torso, script, input.legs_anim, input.torso_anim, move, t, sample_ms,
                        mode, record.stance_deadline_ms);

    const LegsAnimFlags legs_flags = lookup_anim_name(script, input.legs_anim);
    // An anim without movement types leaves the previous ones in the record, while the swing input
    // still gets the current flags, zero included.
    if (legs_flags.move_types != 0) record.swing.move_types = legs_flags.move_types;
    SwingInput swing;
    swing.legs = legs_flags;
    swing.pitch = input.view[0];
    swing.yaw = input.view[1];
    swing.lean_yaw = input.yaw_offset;
    swing.move_flags = move_flags;
    swing_body_angles(record.swing, input.swing_selector, swing, swing_frame_ms, swing_speed);
    // Set after the swing, so swing_body_angles receives the record with the value left by the
    // previous update.
    record.swing.holding = (input.entity_flags & 0x40U) != 0;
}

// Refreshes the kept movement types without stepping any clock. The return value is that of the
// current anim and can be 0 while the record still holds older types.
std::uint32_t refresh_pose_anim_time(PlayerAnimRecord& record, const PlayerAnimScript& script,
                                     const AnimHostInput& input) {
    const std::uint32_t types = lookup_anim_name(script, input.legs_anim).move_types;
    if (types != 0) record.swing.move_types = types;
    return types;
}

}  // namespace brov::game::anim
