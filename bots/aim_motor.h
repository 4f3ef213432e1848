#pragma once
// The human-like aim of the bots' fight: one ballistic turn planned over
// several ticks for a large error, a halving step for a small one, a
// slowly wandering filtered noise on the wanted angles, and a small
// per-engagement bias of the point aimed at (kept in the track that
// `predict_target_point` reads). Also the two small geometric helpers of
// the fight. Pure over its arguments; every draw comes from the bot's own
// random state, in the order written here.

#include <array>
#include <cstdint>

#include "bots/aim.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// An angle wrapped into [−180, 180) the fight's way: ((a + 180) fmod 360,
// plus 360 when negative) − 180, in single precision.
float wrap_angle(float degrees);

// 6t⁵ − 15t⁴ + 10t³ as t³ (t (6t − 15) + 10).
float smootherstep(float t);

// The fight's draw: one xorshift64* step of `state`, scaled by 2^-31 into
// [0, 1] (the rounding to single can reach 1).
float unit_draw(std::uint64_t& state);

// A fresh aim state for `enemy`: with `random`, three draws (the noise's
// start angle, then the sideways and vertical bias, within [−0.75, 0.75] ×
// `floor` and [−0.75, 1.5] × `floor`); without, the noise starts at (0, 1) /
// 1.5926695 and the bias is 0. Every history sample is the enemy's current
// position and velocity.
AimMotorState new_aim_state(const Sighting& enemy, std::uint64_t* random, float floor);

// One noise pair (pitch, yaw): two draws through the two filter stages.
ViewAngles aim_noise_step(AimMotorState& state, std::uint64_t& random);

// The view angles (pitch, yaw) for this tick toward `wanted` from `current`
// (pitch wrapped, yaw as it is); `tick` must follow the previous call's by
// one for a running plan to continue. A new plan takes two draws. Pitch is
// held within ±85; the yaw is not wrapped.
ViewAngles aim_motor_step(AimMotorState& state, const ViewAngles& current, const ViewAngles& wanted,
                          std::uint32_t tick, const SkillProfile& profile, std::uint64_t& random);

// Own origin plus the eye offset, plus the view height on z.
math::Vec3 bot_eye_point(const BotView& view);

// (point − own origin) / distance per axis; the caller floors `distance`.
math::Vec3 direction_to_point(const math::Vec3& point, const BotView& view, float distance);

}  // namespace brov::bots
