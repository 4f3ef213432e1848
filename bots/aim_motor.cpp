#include "bots/aim_motor.h"

#include <algorithm>
#include <cmath>

#include "bots/queries.h"
#include "math/math.h"

namespace brov::bots {

namespace {

constexpr float MOTOR_TWO_PI = 6.2831855f;
constexpr float NOISE_SCALE = 1.5926695f;
constexpr float NOISE_GAIN = 0.33256519f;
constexpr float NOISE_SECOND_GAIN = 0.11750311f;
constexpr float NOISE_KEEP = 0.8824969f;

float motor_hypot(float x, float y) { return std::sqrt(x * x + y * y); }

// The radius and angle of a Gaussian pair from two draws.
struct GaussianDraw {
    float radius = 0.0f;
    float angle = 0.0f;
};

GaussianDraw gaussian_draw(std::uint64_t& random) {
    const float u1 = unit_draw(random);
    const float u2 = unit_draw(random);
    return {std::sqrt(-2.0f * math::logf(std::max(1.0f - u1, 0x1p-24f))), u2 * MOTOR_TWO_PI};
}

// ceil() of a non-negative step count as an unsigned 32-bit count: NaN and
// negatives give 0, values beyond the range the largest count.
std::uint32_t step_count(float steps) {
    const float c = std::ceil(steps);
    if (!(c > 0.0f)) return 0;
    if (c > 4294967040.0f) return 4294967295u;
    return static_cast<std::uint32_t>(c);
}

}  // namespace

float wrap_angle(float degrees) {
    float r = std::fmod(degrees + 180.0f, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r - 180.0f;
}

float smootherstep(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

float unit_draw(std::uint64_t& state) { return static_cast<float>(xorshift64_star(state)) * 0x1p-31f; }

AimMotorState new_aim_state(const Sighting& enemy, std::uint64_t* random, float floor) {
    AimMotorState state;
    std::array<float, 2> stage{0.0f / NOISE_SCALE, 1.0f / NOISE_SCALE};
    if (random != nullptr) {
        const float a = unit_draw(*random) * MOTOR_TWO_PI;
        stage = {math::sinf(a) / NOISE_SCALE, math::cosf(a) / NOISE_SCALE};
        const float u2 = unit_draw(*random);
        const float u3 = unit_draw(*random);
        state.track.lateral_offset = floor * 0.75f * (2.0f * u2 - 1.0f);
        state.track.vertical_offset = floor * (2.25f * u3 - 0.75f);
    }
    state.noise_stage1 = stage;
    state.noise_stage2 = stage;
    for (TargetSample& sample : state.track.samples) sample = {enemy.point, enemy.velocity};
    return state;
}

ViewAngles aim_noise_step(AimMotorState& state, std::uint64_t& random) {
    const GaussianDraw d = gaussian_draw(random);
    const std::array<float, 2> g{d.radius * math::cosf(d.angle), d.radius * math::sinf(d.angle)};
    ViewAngles out{};
    for (std::size_t i = 0; i < 2; ++i) {
        state.noise_stage1[i] = NOISE_GAIN * g[i] + NOISE_KEEP * state.noise_stage1[i];
        state.noise_stage2[i] =
            NOISE_SECOND_GAIN * state.noise_stage1[i] + NOISE_KEEP * state.noise_stage2[i];
        out[i] = state.noise_stage2[i] * NOISE_SCALE;
    }
    return out;
}

ViewAngles aim_motor_step(AimMotorState& state, const ViewAngles& current, const ViewAngles& wanted,
                          std::uint32_t tick, const SkillProfile& profile, std::uint64_t& random) {
    std::array<float, 2> g{};
    std::array<float, 2> f{};
    bool continued = false;
    if (state.has_previous && tick == state.previous_tick + 1) {
        g = {wrap_angle(current[0] - state.previous_wanted[0]),
             wrap_angle(current[1] - state.previous_wanted[1])};
        if (state.plan_active) {
            if (motor_hypot(g[0] - state.last_offset[0], g[1] - state.last_offset[1]) <= 2.0f) {
                state.step += 1;
                const float s = smootherstep(
                    std::min(static_cast<float>(state.step) / static_cast<float>(state.steps), 1.0f));
                for (std::size_t i = 0; i < 2; ++i)
                    f[i] = state.plan_start[i] + (state.plan_end[i] - state.plan_start[i]) * s;
                if (state.step >= state.steps) state.plan_active = false;
                continued = true;
            } else {
                state.plan_active = false;
            }
        }
    } else {
        state.plan_active = false;
        g = {wrap_angle(current[0] - wanted[0]), wrap_angle(current[1] - wanted[1])};
    }
    if (!continued) {
        const float d = motor_hypot(g[0], g[1]);
        if (d <= 1.5f) {
            f = {g[0] * 0.5f, g[1] * 0.5f};
        } else {
            const std::array<float, 2> n{g[0] / d, g[1] / d};
            const GaussianDraw draw = gaussian_draw(random);
            const float n1 = draw.radius * math::sinf(draw.angle);
            const float n2 = draw.radius * math::cosf(draw.angle);
            const float a = d * (0.04f + profile.motor_error * n2);
            const float b = 0.5f * profile.motor_error * d * n1;
            const std::array<float, 2> e{n[0] * a - n[1] * b, n[1] * a + n[0] * b};
            const std::uint32_t steps = step_count(motor_hypot(e[0] - g[0], e[1] - g[1]) / profile.turn_step);
            state.plan_active = steps >= 2;
            state.steps = std::max<std::uint32_t>(steps, 1);
            state.plan_start = g;
            state.plan_end = e;
            state.step = 1;
            const float s = smootherstep(std::min(1.0f / static_cast<float>(state.steps), 1.0f));
            for (std::size_t i = 0; i < 2; ++i) f[i] = g[i] + (e[i] - g[i]) * s;
        }
    }
    state.last_offset = f;
    state.has_previous = true;
    state.previous_wanted = wanted;
    state.previous_tick = tick;
    return {std::clamp(wanted[0] + f[0], -85.0f, 85.0f), wanted[1] + f[1]};
}

math::Vec3 bot_eye_point(const BotView& view) {
    const math::Vec3& o = view.self.origin;
    const math::Vec3& e = view.self.lean_eye_offset;
    return {o[0] + e[0], o[1] + e[1], o[2] + e[2] + view.self.view_height};
}

math::Vec3 direction_to_point(const math::Vec3& point, const BotView& view, float distance) {
    const math::Vec3& o = view.self.origin;
    return {(point[0] - o[0]) / distance, (point[1] - o[1]) / distance, (point[2] - o[2]) / distance};
}

}  // namespace brov::bots
