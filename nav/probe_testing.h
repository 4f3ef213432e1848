#pragma once
// Test support: a recording movement hook, which writes down every probe
// command it is handed and moves the body by a script, and a small scripted
// player move (flat floors, pits, walls, ladders) for the walk's own tests,
// which may not reach a game's move. Not a stand-in for a game's move: the
// product has none.

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nav/move_probe.h"
#include "nav/move_probe_testing.h"
#include "nav/probe_params.h"

namespace brov::nav::testing {

// One command as the hook was handed it.
struct RecordedCommand {
    std::int32_t previous_time = 0;
    ProbeCmd cmd;
    bool stall_jump = false;  // the thread's probe flags at the call
    bool free_jump = false;
    bool weapon = false;      // the walk handed a weapon
    math::Vec3 origin{};      // the body's origin after the command
    std::uint8_t on_ground = 0;
};

// Moves `body` for one command of `ms` milliseconds.
using ProbeScript = std::function<void(ProbeBody& body, const ProbeCmd& cmd, std::int32_t ms)>;

class RecordingMoveHook final : public MoveProbeTesting {
public:
    explicit RecordingMoveHook(ProbeScript script = {}, std::string key = "recording")
        : script_(std::move(script)), key_(std::move(key)) {}

    void probe_move(ProbeBody& body, std::array<std::int32_t, 3>& delta_angles, ProbeStateCache& cache,
                    std::int32_t previous_time, const ProbeCmd& cmd) const override {
        probe_move_in({}, body, delta_angles, cache, previous_time, cmd);
    }
    void probe_move_in(const ProbeInputs& inputs, ProbeBody& body, std::array<std::int32_t, 3>&,
                       ProbeStateCache&, std::int32_t previous_time, const ProbeCmd& cmd) const override {
        if (script_) script_(body, cmd, cmd.time - previous_time);
        const std::lock_guard<std::mutex> hold(lock_);
        commands_.push_back({previous_time, cmd, probe_stall_jump(), probe_free_jump(),
                             inputs.weapon != nullptr && *inputs.weapon != nullptr, body.origin, body.has_ground});
    }
    ProbeWeapon speed_weapon(const std::string& move_speed_scale) const override {
        const std::lock_guard<std::mutex> hold(lock_);
        weapon_texts_.push_back(move_speed_scale);
        return std::make_shared<const std::any>(move_speed_scale);
    }
    std::string key() const override { return key_; }

    std::vector<RecordedCommand> commands() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return commands_;
    }
    std::vector<std::int32_t> command_times() const {
        std::vector<std::int32_t> times;
        for (const RecordedCommand& c : commands()) times.push_back(c.cmd.time);
        return times;
    }
    std::vector<std::string> weapon_texts() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return weapon_texts_;
    }
    void clear() const {
        const std::lock_guard<std::mutex> hold(lock_);
        commands_.clear();
        weapon_texts_.clear();
    }

private:
    ProbeScript script_;
    std::string key_;
    mutable std::mutex lock_;
    mutable std::vector<RecordedCommand> commands_;
    mutable std::vector<std::string> weapon_texts_;
};

// A scripted world for the walk: the floor height under a point (none over
// a pit), a wall across x = `wall_x` up to `wall_top`, a ladder band of x on
// which the body climbs at 100 units/s while it pushes forward, and a slope
// band of x where the body, in the air, touches a plane too steep to stand
// on. The body runs at 190 units/s along its command's yaw (scaled by the
// forward move), jumps at 270 units/s and falls at 800 units/s².
struct ScriptedGround {
    std::function<std::optional<float>(float x, float y)> floor = [](float, float) { return 0.0f; };
    std::optional<float> wall_x;
    float wall_top = 1e9f;
    std::optional<std::array<float, 2>> ladder_x;
    float ladder_top = 0.0f;
    std::optional<std::array<float, 2>> slope_x;
    // A band of x where a body in the air given no forward move rests where
    // it is (stuck on the slope's edge), on commands shorter than
    // `rest_below_ms`.
    std::optional<std::array<float, 2>> rest_x;
    std::int32_t rest_below_ms = 1000;

    void move(ProbeBody& body, const ProbeCmd& cmd, std::int32_t ms) const {
        if (ms <= 0) return;
        const float t = static_cast<float>(ms) * 0.001f;
        const float yaw = static_cast<float>(static_cast<std::uint16_t>(cmd.angles[1] & 0xFFFF)) * 0.0054931640625f *
                          0.0174532924f;
        const float push = static_cast<float>(cmd.forward) / 127.0f;
        math::Vec3& p = body.origin;
        math::Vec3& v = body.velocity;
        const bool in_ladder = ladder_x && p[0] >= (*ladder_x)[0] && p[0] <= (*ladder_x)[1] && p[2] < ladder_top;
        if (in_ladder) {
            body.on_ladder = true;
            body.has_ground = false;
            v = {0.0f, 0.0f, push > 0.0f ? 100.0f : 0.0f};
            p[2] += v[2] * t;
            if (p[2] >= ladder_top) {
                p[2] = ladder_top;
                p[0] = (*ladder_x)[1] + 1.0f;
                body.on_ladder = false;
                body.has_ground = true;
            }
            body.ground_normal.reset();
            body.jump_held = cmd.up > 0;
            return;
        }
        body.on_ladder = false;
        if (rest_x && !body.has_ground && cmd.forward == 0 && ms < rest_below_ms && p[0] >= (*rest_x)[0] &&
            p[0] <= (*rest_x)[1]) {
            v = {};
            body.ground_normal = math::Vec3{-0.8f, 0.0f, 0.6f};
            return;
        }
        // Full control on the ground and in the air.
        v[0] = std::cos(yaw) * 190.0f * push;
        v[1] = std::sin(yaw) * 190.0f * push;
        if (body.has_ground) {
            v[2] = 0.0f;
            if (cmd.up > 0 && !body.jump_held) {
                v[2] = 270.0f;
                body.has_ground = false;
            }
        }
        if (!body.has_ground) v[2] -= 800.0f * t;
        math::Vec3 next{p[0] + v[0] * t, p[1] + v[1] * t, p[2] + v[2] * t};
        if (wall_x && next[2] < wall_top && ((p[0] < *wall_x) != (next[0] < *wall_x))) {
            next[0] = p[0];
            v[0] = 0.0f;
        }
        std::optional<float> ground = floor(next[0], next[1]);
        if (ground && *ground > p[2] + 18.0f) {
            // A step too high to climb stops the body where it was.
            next[0] = p[0];
            next[1] = p[1];
            v[0] = 0.0f;
            v[1] = 0.0f;
            ground = floor(p[0], p[1]);
        }
        if (ground && next[2] <= *ground && p[2] >= *ground - 18.0f) {
            next[2] = *ground;
            v[2] = 0.0f;
            body.has_ground = true;
        } else {
            body.has_ground = false;
        }
        p = next;
        const bool sliding = slope_x && !body.has_ground && p[0] >= (*slope_x)[0] && p[0] <= (*slope_x)[1];
        if (body.has_ground) {
            body.ground_normal = math::Vec3{0.0f, 0.0f, 1.0f};
        } else if (sliding) {
            body.ground_normal = math::Vec3{-0.8f, 0.0f, 0.6f};
        } else {
            body.ground_normal.reset();
        }
        body.jump_held = cmd.up > 0;
    }
};

// A recording hook over a scripted world.
inline std::shared_ptr<RecordingMoveHook> scripted_hook(const ScriptedGround& ground) {
    return std::make_shared<RecordingMoveHook>(
        [ground](ProbeBody& body, const ProbeCmd& cmd, std::int32_t ms) { ground.move(body, cmd, ms); });
}

}  // namespace brov::nav::testing
