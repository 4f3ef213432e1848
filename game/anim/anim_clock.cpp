/*
 * Works out what an animation clock shows at a time t from stored start times and blends, so most
 * functions here take a clock and a time and leave the clock as it is. Weights come from
 * blend_weight_at and phases from advance_blend_steps, which both replay 50 ms steps from the
 * stored start, and eval_anim_clock joins them into samples. The fade list functions copy the
 * slots that still carry weight, while update_torso_legs_clocks and apply_other_part_change
 * rewrite blends in place, starting a fade from the weight reached at t. The clock's mode picks
 * between rounding and fading rules throughout, so two clocks with equal slots can still give
 * different results.
 */
#include "game/anim/anim_clock.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

namespace brov::game::anim {

// Clocks must stay plain bytes: a member that owns memory, such as a vector, stops the build here.
static_assert(std::is_trivially_copyable_v<AnimClock>);

namespace {

std::int32_t elapsed(std::int32_t t, std::int32_t start) { return elapsed_ms(t, start); }

// The float 0.05f widened, not the double 0.05: the two differ in the low digits, and the steps
// below depend on that rounding.
constexpr double STEP_S = static_cast<double>(0.05f);

void push_sample(std::vector<AnimSample>& out, const AnimSlot& slot, const WeightBlend& blend,
                 const AnimClock& clock, std::int32_t t) {
    // The offset shifts the weight only; phase and time below are read at t itself.
    const float weight = blend_weight_at(blend, t + clock.weight_offset_ms);
    // Written as a negated test so that a NaN weight is dropped too.
    if (slot.anim == 0 || !(weight > 0.0f)) return;
    AnimSample sample;
    if (slot.freq > 0.0f) {
        sample.has_phase = 1;
        sample.phase = advance_blend_steps(slot, t, clock.mode);
    }
    sample.anim = static_cast<std::int32_t>(slot.anim);
    sample.time = anim_time_at(slot, t);
    sample.weight = weight;
    out.push_back(sample);
}

std::optional<std::uint32_t> parent_of(const std::vector<AnimTreeNode>& nodes, std::uint32_t node) {
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        const auto& children = nodes[i].children;
        if (std::find(children.begin(), children.end(), node) != children.end()) return i;
    }
    return std::nullopt;
}

// Maps a float to an unsigned key that sorts in the same order. Positive values get the top bit
// set and negative ones are inverted: 1.0f (0x3F800000) becomes 0xBF800000 and -1.0f (0xBF800000)
// becomes 0x407FFFFF. A NaN gets a fixed place as well, so sorting by key stays consistent.
std::uint32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    return (bits & 0x80000000U) != 0 ? ~bits : bits | 0x80000000U;
}

}  // namespace

// The wrap keeps the subtraction defined where the games let it overflow.
std::int32_t elapsed_ms(std::int32_t t, std::int32_t start) {
    // A clock that runs over its end still counts on: from start 2147483647 to t -2147483648 is 1
    // ms.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) - static_cast<std::uint32_t>(start));
}

// With a duration of 0, blend_weight_at returns w for any time, before t as well as after it.
WeightBlend held_blend(float w, std::int32_t t) {
    return WeightBlend{BlendTiming::by_duration, 0.0f, w, w, t, 0.0f, 0};
}

WeightBlend dropped_blend(float current, std::int32_t t) {
    return WeightBlend{BlendTiming::by_duration, 0.0f, current, 0.0f, t, DROPPED_DURATION_MS, 0};
}

AnimClock new_anim_clock(std::uint32_t anim, std::int32_t t) {
    AnimClock clock;
    // Emptiness is marked in the timing field itself. Blend code takes any timing but by_duration
    // for a remaining-time blend, so test fading_empty before reading a slot's weight.
    for (FadingSlot& slot : clock.fading) slot.weight.timing = FADING_EMPTY;
    for (AnimSlot& entry : clock.remembered) entry.phase_f32 = REMEMBERED_EMPTY;
    clock.current_anim = anim;
    // The main slot holds the anim without its toggle bit, while current_anim keeps it; compare
    // the two only after masking.
    clock.main =
        AnimSlot{anim & ~ANIM_TOGGLE_BIT, t, 0.0f, 1.0f, t, 0.0f, 0.0f, false, PhaseRounding::widened};
    clock.weight = held_blend(1.0f, t);
    clock.torso_weight = held_blend(0.0f, 0);
    clock.legs_weight = held_blend(1.0f, 0);
    return clock;
}

bool operator==(const AnimSample& a, const AnimSample& b) {
    return a.has_phase == b.has_phase && a.phase == b.phase && a.anim == b.anim && a.time == b.time &&
           a.weight == b.weight;
}

WholeStepWeights::WholeStepWeights(const WeightBlend& blend)
    : blend_(blend),
      w_(blend.from),
      left_(blend.timing != BlendTiming::by_duration ? blend.remaining_s : blend.duration_ms * 0.001f) {}

// Remaining-time blends step without condition; a timed blend steps only when it asks for it and
// has a duration to divide by.
bool WholeStepWeights::stepped(const WeightBlend& blend) {
    return blend.timing != BlendTiming::by_duration || (!(blend.duration_ms <= 0.0f) && blend.by_steps);
}

// Each call moves on by 50 ms and covers 0.05/left_ of the distance still to go, which makes a
// straight line: a 200 ms blend from 0 to 1 gives about 0.25, 0.5, 0.75 and then 1. The calls
// depend on each other, so a weight at step n needs all the steps before it.
float WholeStepWeights::next() {
    const WeightBlend& b = blend_;
    if (settled_) return b.to;
    if (b.timing != BlendTiming::by_duration) {
        // The last step lands on the target exactly, and left_ never reaches the division below as
        // zero or less.
        if (left_ <= 0.05f) {
            settled_ = true;
            return b.to;
        }
        const double x =
            (static_cast<double>(b.to) - static_cast<double>(w_)) * STEP_S / static_cast<double>(left_) +
            static_cast<double>(w_);
        // A tiny weight is replaced by a thousandth of the target, which is exactly 0 for a fade
        // out.
        w_ = x < static_cast<double>(1e-6f) ? 0.001f * b.to : static_cast<float>(x);
    } else {
        // The limit is a little over one step, to absorb the rounding that repeated subtraction
        // leaves in left_.
        if (static_cast<double>(left_) < static_cast<double>(0.051f)) {
            settled_ = true;
            return b.to;
        }
        // The difference is taken in float here but in double in the branch above; merging the two
        // would change the low bits.
        w_ = static_cast<float>(static_cast<double>(w_) +
                                static_cast<double>(b.to - w_) * STEP_S / static_cast<double>(left_));
    }
    left_ = left_ - 0.05f;
    return w_;
}

float blend_weight_at(const WeightBlend& b, std::int32_t t) {
    const std::int32_t e = elapsed(t, b.start_ms);
    const std::int32_t n = e / 50;
    // Only times on a whole step from the start replay the steps; times between them, or before
    // the start, use the straight line below.
    const bool whole_step = e >= 0 && e % 50 == 0;
    if (whole_step && WholeStepWeights::stepped(b)) {
        float w = b.from;
        WholeStepWeights steps(b);
        // Stopping once settled keeps a long finished blend from looping over all its elapsed
        // steps.
        for (std::int32_t i = 0; i < n && !steps.settled(); ++i) w = steps.next();
        return w;
    }
    if (b.duration_ms <= 0.0f) return b.to;
    float f = static_cast<float>(e) / b.duration_ms;
    // Before the start the weight holds at from. Inside, a 200 ms blend from 1 to 0 read at 75 ms
    // has f = 0.375 and gives 0.625.
    if (f < 0.0f) f = 0.0f;
    if (f >= 1.0f) return b.to;
    return f * (b.to - b.from) + b.from;
}

// Replays the phase one 50 ms step at a time instead of multiplying, because the rounding of each
// step feeds the next. Time short of a full step adds nothing: 120 ms gives two steps.
float advance_blend_steps(const AnimSlot& slot, std::int32_t t, std::uint8_t mode) {
    const std::int32_t e = elapsed(t, slot.phase_start_ms);
    float x = slot.phase;
    if (e < 50) return x;
    const std::int32_t n = e / 50;
    double g = static_cast<double>(slot.rate) * STEP_S * static_cast<double>(slot.freq);
    // Narrowing the step to float changes its low bits, and the error adds up over many steps.
    if (mode == 3 || slot.phase_f32 != PhaseRounding::widened) g = static_cast<double>(static_cast<float>(g));
    // These are the halfway points of float rounding: from 1 - 2^-25 up a value narrows to 1, and
    // a positive value of 2^-150 or less narrows to 0.
    constexpr double BELOW_ONE_F32 = 1.0 - 0x1p-25;
    constexpr double SMALLEST_F32 = 0x1p-150;
    for (std::int32_t i = 0; i < n; ++i) {
        const double h = static_cast<double>(x) + g;
        float y = 0.0f;
        // Mode 0 wraps in double and narrows last; the other modes narrow first and wrap in float,
        // so the order of the two must stay as it is.
        if (slot.looping && mode == 0) {
            double wrapped = h;
            while (wrapped < 0.0) wrapped += 1.0;
            while (wrapped >= 1.0) wrapped -= 1.0;
            y = static_cast<float>(wrapped);
        } else if (slot.looping) {
            y = static_cast<float>(h);
            if (h < -SMALLEST_F32) {
                while (y < 0.0f) y += 1.0f;
            }
            while (y >= 1.0f) y -= 1.0f;
        } else if (h >= BELOW_ONE_F32) {
            y = 1.0f;
        } else if (h <= SMALLEST_F32) {
            // A clip that does not loop keeps its last phase rather than step to zero or below.
            y = x;
        } else {
            y = static_cast<float>(h);
        }
        // An unchanged phase would give the same result in each later step, as for a clip held at
        // 1. Comparing bits lets a NaN end the loop too.
        if (std::bit_cast<std::uint32_t>(y) == std::bit_cast<std::uint32_t>(x)) break;
        x = y;
    }
    return x;
}

// Unlike the phase, this is computed directly: base 2, rate 1.5 and 400 ms give 2.6. Times before
// the start count as 0 ms.
float anim_time_at(const AnimSlot& slot, std::int32_t t) {
    const std::int32_t e = std::max(elapsed(t, slot.time_start_ms), 0);
    return slot.time_base + slot.rate * (static_cast<float>(e) * 0.001f);
}

// Fading anims come first and the main anim last; samples without weight are left out.
std::vector<AnimSample> eval_anim_clock(const AnimClock& clock, std::int32_t t) {
    std::vector<AnimSample> out;
    for (const FadingSlot& slot : clock.fading) {
        if (!fading_empty(slot)) push_sample(out, slot.head, slot.weight, clock, t);
    }
    push_sample(out, clock.main, clock.weight, clock, t);
    return out;
}

// Returns a copy, with a fading slot preferred over the main one, so changes to the result do not
// reach the clock.
std::optional<FadingSlot> find_live_slot(const AnimClock& clock, std::uint32_t anim, std::int32_t t) {
    for (const FadingSlot& slot : clock.fading) {
        if (!fading_empty(slot) && slot.head.anim == anim && blend_weight_at(slot.weight, t) > 0.0f) return slot;
    }
    if (clock.main.anim == anim && blend_weight_at(clock.weight, t) > 0.0f) return FadingSlot{clock.main, clock.weight};
    return std::nullopt;
}

std::vector<std::uint32_t> anim_chain(const PlayerAnimScript& script, std::uint32_t anim) {
    std::vector<std::uint32_t> chain;
    const std::uint32_t slot = anim & ANIM_NUMBER_MASK;
    // An unknown anim number gives an empty chain, on which in_sibling_branch is false for any
    // node, so callers then let nothing go.
    if (slot >= script.numbering.order.size()) return chain;
    chain.push_back(script.numbering.order[slot]);
    // A tree lists each node below its parent once; the bound stops a
    // malformed one that lists a node below itself.
    while (chain.size() <= script.tree.nodes.size()) {
        const std::optional<std::uint32_t> parent = parent_of(script.tree.nodes, chain.back());
        if (!parent) break;
        chain.push_back(*parent);
    }
    return chain;
}

// True only for a node hanging directly off the chain. With torso 1 and legs 2 under root 0 and a
// chain of {5, 1, 0}, node 2 qualifies but a child of 2 does not.
bool in_sibling_branch(const std::vector<std::uint32_t>& chain, const std::vector<AnimTreeNode>& nodes,
                       std::uint32_t node) {
    if (std::find(chain.begin(), chain.end(), node) != chain.end()) return false;
    const std::optional<std::uint32_t> parent = parent_of(nodes, node);
    return parent && std::find(chain.begin(), chain.end(), *parent) != chain.end();
}

std::vector<FadingSlot> collect_fade_list(const AnimClock& clock, std::int32_t t) {
    std::vector<FadingSlot> out;
    collect_fade_list_into(clock, t, out);
    return out;
}

void collect_fade_list_into(const AnimClock& clock, std::int32_t t, std::vector<FadingSlot>& out) {
    // Clearing keeps the capacity, so a caller that reuses the vector avoids new allocations.
    out.clear();
    for (const FadingSlot& slot : clock.fading) {
        if (!fading_empty(slot) && slot.head.anim != 0 && blend_weight_at(slot.weight, t) > 0.0f) out.push_back(slot);
    }
    if (clock.main.anim != 0 && blend_weight_at(clock.weight, t) > 0.0f) out.push_back({clock.main, clock.weight});
}

std::vector<FadingSlot> collect_dropped_list(const AnimClock& clock, std::uint32_t anim, std::int32_t t) {
    std::vector<FadingSlot> out;
    if (clock.mode >= 3) return out;
    // The slots are copies: each fade starts at the weight reached at t, so nothing jumps, and the
    // clock keeps its own blends.
    for (FadingSlot slot : collect_fade_list(clock, t)) {
        if (slot.head.anim == anim) continue;
        slot.weight = dropped_blend(blend_weight_at(slot.weight, t), t);
        out.push_back(slot);
    }
    return out;
}

void sort_fade_list(std::vector<FadingSlot>& list, std::int32_t t) {
    // The keys sit on the stack for the lists the clock makes (its fading
    // slots and the main anim); a longer list puts them on the heap.
    constexpr std::size_t KEPT_KEYS = std::tuple_size_v<decltype(AnimClock::fading)> + 1;
    std::array<std::uint32_t, KEPT_KEYS> kept_keys{};
    std::vector<std::uint32_t> long_keys;
    if (list.size() > KEPT_KEYS) long_keys.resize(list.size());
    const std::span<std::uint32_t> keys = list.size() > KEPT_KEYS ? std::span<std::uint32_t>(long_keys)
                                                                  : std::span(kept_keys).first(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        keys[i] = total_order_key(blend_weight_at(list[i].weight, t));
    // Insertion sort: the lists hold at most six entries.
    for (std::size_t i = 1; i < list.size(); ++i) {
        const FadingSlot slot = list[i];
        const std::uint32_t key = keys[i];
        std::size_t j = i;
        // Heaviest first. The strict comparison leaves equal weights in the order they came.
        for (; j > 0 && keys[j - 1] < key; --j) {
            list[j] = list[j - 1];
            keys[j] = keys[j - 1];
        }
        list[j] = slot;
        keys[j] = key;
    }
}

namespace {

// The let-go form of a blend: dropped in modes 0 to 2, cut to 0 in 3 and 4.
WeightBlend let_go(const WeightBlend& blend, std::uint8_t mode, std::int32_t t) {
    if (mode <= 2) return dropped_blend(blend_weight_at(blend, t), t);
    return WeightBlend{BlendTiming::by_duration, 0.0f, 0.0f, 0.0f, t, 0.0f, 0};
}

std::optional<std::uint32_t> node_of(const PlayerAnimScript& script, std::uint32_t anim) {
    const std::uint32_t slot = anim & ANIM_NUMBER_MASK;
    if (slot >= script.numbering.order.size()) return std::nullopt;
    return script.numbering.order[slot];
}

}  // namespace

// Counts down with the same float subtraction as WholeStepWeights so the two agree: 0.12 s left
// after 110 ms is two steps, about 0.02 s. A timed blend has no stored remainder and gives 0.
float remaining_after_steps(const WeightBlend& blend, std::int32_t t) {
    float rem = blend.timing != BlendTiming::by_duration ? blend.remaining_s : 0.0f;
    const std::int32_t steps = std::max(elapsed(t, blend.start_ms), 0) / 50;
    for (std::int32_t i = 0; i < steps; ++i) {
        if (rem <= 0.05f) return 0.0f;
        rem = rem - 0.05f;
    }
    return rem;
}

WeightBlend leaving_blend_by_remaining(const WeightBlend& blend, float blend_ms, std::int32_t t) {
    float w = blend_weight_at(blend, t);
    const float rem = remaining_after_steps(blend, t);
    if (blend_ms == 0.0f || w == 0.0f) w = 0.0f;
    // An anim already fading out keeps its own remainder if that is shorter: with 0.1 s left and a
    // blend of 200 ms, it still ends in 0.1 s. The duration is stored as well, since
    // blend_weight_at uses it between whole steps.
    const float r = blend.to != 0.0f || rem > 0.001f * blend_ms ? 0.001f * blend_ms : rem;
    return WeightBlend{BlendTiming::by_remaining, r, w, 0.0f, t, r * 1000.0f, 0};
}

void update_torso_legs_clocks(AnimClock& clock, const PlayerAnimScript& script, std::uint32_t anim,
                              std::int32_t t) {
    const std::vector<std::uint32_t> chain = anim_chain(script, anim);
    const auto& nodes = script.tree.nodes;
    for (auto [name, blend] : {std::pair{"torso", &clock.torso_weight}, std::pair{"legs", &clock.legs_weight}}) {
        const std::string_view wanted = name;
        const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const AnimTreeNode& n) { return n.name == wanted; });
        if (it == nodes.end()) continue;
        const auto node = static_cast<std::uint32_t>(it - nodes.begin());
        // A part on the anim's chain gets full weight at once, and one branching off it is let go;
        // a part that is neither keeps its blend.
        if (std::find(chain.begin(), chain.end(), node) != chain.end()) {
            *blend = held_blend(1.0f, t);
        } else if (in_sibling_branch(chain, nodes, node)) {
            *blend = let_go(*blend, clock.mode, t);
        }
    }
}

void apply_other_part_change(AnimClock& clock, const PlayerAnimScript& script, const StepResult& result,
                             std::int32_t t) {
    WeightBlend& weight = clock.weight;
    // The weight fades only if this clock plays the anim being replaced.
    if (result.changed != 0 && clock.main.anim == result.old_anim) {
        float w = blend_weight_at(weight, t);
        const float c = result.blend_ms;
        if (clock.mode == 3) {
            // Outside mode 3, a fade out that ends sooner than the new one stays as it is: begun
            // at 1000 for 100 ms, it ends at 1100, before 1050 + 200.
            weight = leaving_blend_by_remaining(weight, c, t);
        } else if (weight.to != 0.0f ||
                   static_cast<float>(weight.start_ms) + weight.duration_ms > static_cast<float>(t) + c) {
            weight = WeightBlend{BlendTiming::by_duration, weight.remaining_s, w, 0.0f, t, c, 0};
        }
    }
    // This comes after the fade so that a weight given for the new anim replaces it, even when old
    // and new are the same anim.
    if (result.new_weight && clock.main.anim == result.new_anim) weight = *result.new_weight;
    if (!result.death) return;

    // On a death, anims that branch off the death anim's chain are let go, in the main slot and
    // the fading ones. Anims without a node are left alone.
    const std::vector<std::uint32_t> chain = anim_chain(script, result.death_anim);
    const auto branches_off = [&](std::uint32_t anim) {
        const std::optional<std::uint32_t> node = node_of(script, anim);
        return node && in_sibling_branch(chain, script.tree.nodes, *node);
    };
    if (branches_off(clock.main.anim)) weight = let_go(weight, clock.mode, t);
    for (FadingSlot& slot : clock.fading) {
        if (fading_empty(slot) || !branches_off(slot.head.anim)) continue;
        if (clock.mode >= 3) {
            // The default slot is not marked empty by this code alone, so the mark is set right
            // after.
            slot = FadingSlot{};
            slot.weight.timing = FADING_EMPTY;
        } else {
            slot.weight = dropped_blend(blend_weight_at(slot.weight, t), t);
        }
    }
}

std::pair<std::vector<AnimSample>, std::vector<AnimSample>> update_player_anims_combat(
    const AnimClock& legs, const AnimClock& torso, const PlayerAnimScript& script, std::int32_t t) {
    std::vector<AnimSample> legs_samples = eval_anim_clock(legs, t);
    std::vector<AnimSample> torso_samples = eval_anim_clock(torso, t);
    if (torso.mode > 2) return {std::move(legs_samples), std::move(torso_samples)};
    const auto& nodes = script.tree.nodes;
    const auto torso_node =
        std::find_if(nodes.begin(), nodes.end(), [](const AnimTreeNode& n) { return n.name == "torso"; });
    if (torso_node == nodes.end()) return {std::move(legs_samples), std::move(torso_samples)};
    const auto first = static_cast<std::uint32_t>(torso_node - nodes.begin());
    std::uint32_t last = first;
    // Following the last child down finds the highest node under the torso, which needs nodes
    // numbered depth first: torso 3 with children 4 and 7, and 7 with 8 and 9, covers 3 to 9. The
    // guard ends a walk through a looping tree.
    for (std::size_t guard = 0; guard < nodes.size() && !nodes[last].children.empty(); ++guard) {
        last = nodes[last].children.back();
        // An index past the list must stop the walk before the loop condition reads it.
        if (last >= nodes.size()) break;
    }

    std::vector<AnimSample> kept;
    for (const AnimSample& sample : torso_samples) {
        const auto slot = static_cast<std::uint32_t>(sample.anim) & ANIM_NUMBER_MASK;
        // A sample whose number has no node cannot be placed in the tree and stays with the torso.
        if (slot >= script.numbering.order.size()) {
            kept.push_back(sample);
            continue;
        }
        const std::uint32_t node = script.numbering.order[slot];
        if (node >= first && node <= last) {
            kept.push_back(sample);
            continue;
        }
        // A torso clock's sample from outside the torso branch moves to the legs list. If that
        // anim is there already, the torso's values win, unless it is the legs' main anim and not
        // the torso's.
        const auto same = std::find_if(legs_samples.begin(), legs_samples.end(),
                                       [&](const AnimSample& s) { return s.anim == sample.anim; });
        if (same == legs_samples.end()) {
            legs_samples.push_back(sample);
        } else if (static_cast<std::uint32_t>(sample.anim) == torso.main.anim ||
                   static_cast<std::uint32_t>(sample.anim) != legs.main.anim) {
            same->has_phase = sample.has_phase;
            same->phase = sample.phase;
            same->time = sample.time;
            same->weight = sample.weight;
        }
    }
    return {std::move(legs_samples), std::move(kept)};
}

// The torso weight comes first in the pair, and both use the same offset as the sample weights.
std::pair<float, float> anim_clock_layer_weights(const AnimClock& clock, std::int32_t t) {
    const std::int32_t at = t + clock.weight_offset_ms;
    return {blend_weight_at(clock.torso_weight, at), blend_weight_at(clock.legs_weight, at)};
}

}  // namespace brov::game::anim
