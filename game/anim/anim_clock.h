#pragma once
// The animation clock of one body part (legs or torso) of a player: the main
// anim, the anims fading out behind it, and the phases kept to resume. The
// clock reproduces the games' timing bit for bit: weights move in whole
// 50 ms steps and each step rounds in single, double or single-widened
// precision as the clock's `mode` says (0 and 1 the CoD1 family, 3 CoD2,
// 4 CoD4, 2 its own rules). A clock is a trivially copyable record of fixed
// arrays, stepped in place; only the fade and sample lists allocate.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "game/anim/player_anim.h"

namespace brov::game::anim {

// How a blend's weight moves: over its duration, by the time it has left, or
// (only in a fading slot) not at all, the slot being empty.
enum class BlendTiming : std::uint8_t { by_duration = 0, by_remaining = 1, empty = 2 };

// How a slot's phase steps round: widened to double, in single precision, or
// (only in a remembered entry) not at all, the entry being empty.
enum class PhaseRounding : std::uint8_t { widened = 0, single = 1, empty = 2 };

struct WeightBlend {
    BlendTiming timing = BlendTiming::by_duration;
    float remaining_s = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    std::int32_t start_ms = 0;
    float duration_ms = 0.0f;
    bool by_steps = false;
    // Kept by the step of a fading slot once its walk finds the first whole
    // step at which the weight is 0 or less: that step's count from
    // `start_ms` (0 while not found). The step then no longer walks the
    // blend each frame. Only fading slots keep it, and their blends are only
    // ever replaced whole, which drops it; it sits in the record's padding.
    std::uint16_t zero_steps = 0;
};

// `timing` of an empty fading slot and `phase_f32` of an empty remembered
// entry.
inline constexpr BlendTiming FADING_EMPTY = BlendTiming::empty;
inline constexpr PhaseRounding REMEMBERED_EMPTY = PhaseRounding::empty;
// The duration of a dropped blend: it reads 0 from one ms after its start.
inline constexpr float DROPPED_DURATION_MS = 1.17549435e-38f;

// A weight held at `w` from `t`.
WeightBlend held_blend(float w, std::int32_t t);
// A weight dropping from `current` to 0 at once after `t`.
WeightBlend dropped_blend(float current, std::int32_t t);

struct AnimSlot {
    std::uint32_t anim = 0;  // without the toggle bit; 0 none
    std::int32_t time_start_ms = 0;
    float time_base = 0.0f;  // anim time in seconds at `time_start_ms`
    float rate = 0.0f;
    std::int32_t phase_start_ms = 0;
    float phase = 0.0f;
    float freq = 0.0f;  // cycles per second; the phase moves only above 0
    bool looping = false;
    PhaseRounding phase_f32 = PhaseRounding::widened;
};

struct FadingSlot {
    AnimSlot head;
    WeightBlend weight;
};

inline bool fading_empty(const FadingSlot& slot) { return slot.weight.timing == FADING_EMPTY; }

struct AnimClock {
    WeightBlend weight;        // of the main anim
    WeightBlend torso_weight;  // of the script's "torso" subtree on this part
    WeightBlend legs_weight;
    std::array<FadingSlot, 5> fading{};
    AnimSlot main;
    std::array<AnimSlot, 4> remembered{};
    std::uint32_t current_anim = 0;  // with its toggle bit
    std::int32_t last_move_ms = 0;
    std::array<float, 2> last_pos_xy{};
    float last_pos_z = 0.0f;
    float last_rate = 1.0f;
    std::int32_t weight_offset_ms = 0;
    std::uint8_t mode = 0;
};

// A clock playing `anim` (toggle bit kept in `current_anim`) from `t`.
AnimClock new_anim_clock(std::uint32_t anim, std::int32_t t);

struct AnimSample {
    std::uint32_t has_phase = 0;
    float phase = 0.0f;  // meaningful only with `has_phase`
    std::int32_t anim = 0;
    float time = 0.0f;  // anim time in seconds
    float weight = 0.0f;
};

bool operator==(const AnimSample& a, const AnimSample& b);

// The weight of a blend at `t`: the stepped rules at whole 50 ms offsets
// from its start, the linear rule between them.
float blend_weight_at(const WeightBlend& blend, std::int32_t t);

// The weights of a stepped blend at its whole steps one after the other:
// the k-th `next()` is the weight at 50 k ms from the start, worked out by
// the same turns of the same rule `blend_weight_at` runs from the start, so
// a walk over the steps costs one turn a step instead of k. Only for a blend
// `stepped` answers true of (the rules without a linear form).
class WholeStepWeights {
  public:
    explicit WholeStepWeights(const WeightBlend& blend);

    // Whether the blend's whole steps follow a stepped rule.
    static bool stepped(const WeightBlend& blend);

    float next();
    // Whether every later step weighs `to` (the rule has run out).
    bool settled() const { return settled_; }

  private:
    const WeightBlend& blend_;
    float w_;
    float left_;  // the remaining seconds, or the duration left in seconds
    bool settled_ = false;
};

// The slot's phase advanced over the whole 50 ms steps from its
// `phase_start_ms` to `t`; nothing is stored.
float advance_blend_steps(const AnimSlot& slot, std::int32_t t, std::uint8_t mode);

// `t - start` as the games subtract times: in 32 bits, wrapping.
std::int32_t elapsed_ms(std::int32_t t, std::int32_t start);

// The remaining time of a blend (0 when it is not by the remaining rule)
// counted down by 0.05 per whole 50 ms step since its start, 0 once it gets
// to 0.05 or below.
float remaining_after_steps(const WeightBlend& blend, std::int32_t t);
// The CoD2 form of a main weight leaving over `blend_ms`: by the remaining
// rule from its weight at `t` (0 when `blend_ms` is 0) down to 0.
WeightBlend leaving_blend_by_remaining(const WeightBlend& blend, float blend_ms, std::int32_t t);

// The anim time of a slot at `t`.
float anim_time_at(const AnimSlot& slot, std::int32_t t);

// The weighted anims of a part at `t`: the live fading slots in slot order,
// then the main anim.
std::vector<AnimSample> eval_anim_clock(const AnimClock& clock, std::int32_t t);

// The first live fading slot playing `anim`, else the main anim with the
// clock's weight when it plays `anim` and weighs above 0.
std::optional<FadingSlot> find_live_slot(const AnimClock& clock, std::uint32_t anim, std::int32_t t);

// The anim's node, its parent, and so on up to the root; empty for a number
// past the tables.
std::vector<std::uint32_t> anim_chain(const PlayerAnimScript& script, std::uint32_t anim);
// Whether `node` is outside the chain but its parent is in it.
bool in_sibling_branch(const std::vector<std::uint32_t>& chain, const std::vector<AnimTreeNode>& nodes,
                       std::uint32_t node);

// The live fading slots then the main anim with the clock's weight.
std::vector<FadingSlot> collect_fade_list(const AnimClock& clock, std::int32_t t);
// The same list written over `out`, which keeps its room.
void collect_fade_list_into(const AnimClock& clock, std::int32_t t, std::vector<FadingSlot>& out);
// The same walk, keeping anims other than `anim` with their weights dropped
// at `t`; empty in modes 3 and 4.
std::vector<FadingSlot> collect_dropped_list(const AnimClock& clock, std::uint32_t anim, std::int32_t t);
// Sorts by weight at `t`, descending under the f32 total order (-0 below
// +0), equal weights keeping their order.
void sort_fade_list(std::vector<FadingSlot>& list, std::int32_t t);

// What stepping one part did, for the other part to follow.
struct StepResult {
    std::uint32_t changed = 0;  // the part had an anim other than 0 and it changed (toggle bit aside)
    std::uint32_t old_anim = 0;
    float blend_ms = 0.0f;
    bool death = false;  // a death anim was started
    std::uint32_t death_anim = 0;
    std::uint32_t new_anim = 0;
    std::optional<WeightBlend> new_weight;  // present when the anim changed to one other than 0
};

// For a death anim started on the other part: the "torso" and "legs"
// subtree weights (names compared byte for byte) are held at 1 when their
// node is on the anim's chain, and let go when it branches off the chain.
void update_torso_legs_clocks(AnimClock& clock, const PlayerAnimScript& script, std::uint32_t anim, std::int32_t t);

// Brings this part in line with the other part's step: it lets the old anim
// go too, shares the new anim's weight, and drops the anims a death anim
// branches away from.
void apply_other_part_change(AnimClock& clock, const PlayerAnimScript& script, const StepResult& result,
                             std::int32_t t);

// Both parts evaluated at `t`; in modes 0 to 2, torso samples of anims
// outside the tree's "torso" subtree move into the legs list.
std::pair<std::vector<AnimSample>, std::vector<AnimSample>> update_player_anims_combat(
    const AnimClock& legs, const AnimClock& torso, const PlayerAnimScript& script, std::int32_t t);

// The clock's two extra blend weights at `t` (each at `t` plus the clock's
// weight offset): its "torso" subtree weight, then its "legs" one. Of the
// torso clock they weight the torso and the legs layers of a hit pose.
std::pair<float, float> anim_clock_layer_weights(const AnimClock& clock, std::int32_t t);

}  // namespace brov::game::anim
