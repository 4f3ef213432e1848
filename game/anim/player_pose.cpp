/*
 * Turns a player's view into spine angles in two stages. swing_body_angles moves the yaws and
 * pitch in SwingState one frame toward the view; compute_player_aim_pose then reads that state,
 * takes the head's difference from the body and the body's from the legs, and hands both to
 * pose_from_yaw_pitch, which spreads them along the spine. The swing has to run first for the aim
 * to reflect the current frame. mounted_player_aim reaches pose_from_yaw_pitch without any swing
 * state. Rounding differs by game, so regrouping a float expression can change the result.
 */
#include "game/anim/player_pose.h"

#include <cmath>
#include <numbers>

#include "math/math.h"
#include "math/x87.h"

namespace brov::game::anim {
namespace {

constexpr std::uint32_t COD4_CLIMB_MASK = 0xC0000;

// The view yaw in [0, 360) in the swing's arithmetic.
float swing_target_yaw(int mode, float yaw) {
    // Mode 0 is single precision, 2 is the 360/65536 grid, and any other value takes extended
    // precision. swing_angle_toward gets the same mode, so the target and the swing go by one
    // rule.
    if (mode == 0) return math::angle_mod_360_f32(yaw);
    if (mode == 2) return math::angle_quantise_360(yaw);
    return math::x87_to_f32(math::x87_angle_normalize_360(yaw));
}

}  // namespace

float quantise_angle(float x) {
    float a = math::angle_quantise_360(x);
    // The test is strict, so 180 stays 180 while 270 becomes -90.
    if (a > 180.0f) a -= 360.0f;
    return a;
}

std::uint32_t move_flags_from_entity_flags(std::uint32_t e) {
    const auto bit = [e](unsigned from, std::uint32_t to) { return ((e >> from) & 1U) != 0 ? to : 0U; };
    return bit(17, 0x1) | bit(2, 0x20) | bit(3, 0x40) | bit(6, 0x400) | bit(18, 0x200) | bit(19, 0x800) |
           bit(8, 0x4000) | bit(9, 0x8000);
}

void swing_body_angles(SwingState& state, std::uint32_t selector, const SwingInput& input, float frame_ms,
                       float yaw_speed) {
    const std::uint32_t g = selector & 0xFF;
    const std::uint32_t b1 = (selector >> 8) & 0xFF;
    const std::uint32_t b2 = (selector >> 16) & 0xFF;
    // The selector's bytes change meaning with the game. Under CoD4 bit 0 of the low byte is
    // view_follow, bit 0 of the second is pitch_off and the third is the arithmetic mode;
    // otherwise the second and third bytes hold the two bits and the mode is fixed at 2.
    const bool cod4 = g == 0 || g == 1 || g == 4;
    const bool cod1 = g == SWING_COD1;
    const int mode = cod4 ? static_cast<int>(b2) : 2;
    const float margin = cod1 ? 1.0f : 0.0f;

    const float y = swing_target_yaw(mode, input.yaw);
    const std::uint32_t types = state.move_types;
    const std::uint32_t f = input.move_flags;
    const bool climbing = (types & (cod4 ? COD4_CLIMB_MASK : CLIMB_MOVE_MASK)) != 0;
    const bool view_follow = ((cod4 ? g : b1) & 1) != 0;
    const bool pitch_off = ((cod4 ? b1 : b2) & 1) != 0;
    const bool f3 = (f & 0x20C000) != 0;

    // Forcing the flags on makes a part swing without first leaving its dead zone. When move type
    // 0x2 or 0x4 is set and nothing else here applies, legs_swinging carries over from the last
    // frame, which the tolerance below depends on.
    if ((types & 6) == 0 || (f3 && input.mount_state == 0) || climbing || view_follow) {
        state.legs_swinging = state.torso_swinging = state.pitch_swinging = true;
    } else if (state.holding) {
        state.torso_swinging = state.pitch_swinging = true;
    }

    const float o = input.lean_yaw + y;
    float torso_target = y;
    float torso_clamp = 90.0f;
    // The order of these tests matters: flag 0x1 keeps the plain view yaw and the 90 degree clamp
    // even while climbing, and the empty 0x40 branch keeps 0x400 from narrowing the clamp.
    if ((f & 0x1) != 0) {
    } else if (climbing) {
        torso_target = o;
        torso_clamp = 0.0f;
    } else if ((f & 0x40) != 0 || view_follow) {
    } else if ((f & 0x400) != 0) {
        torso_clamp = 45.0f;
    } else if ((f & 0x200) == 0) {
        torso_target = y + (cod4 ? 0.0f : 0.3f) * input.lean_yaw;
    }
    math::swing_angle_toward(mode, margin, torso_target, 0.0f, torso_clamp, yaw_speed, frame_ms, state.torso_yaw,
                             state.torso_swinging);

    const float mount_target = f3 && input.mount_state == 2 ? input.mount_yaw : y;
    float pitch_target = 0.0f;
    // pitch_target stays 0 in this branch, so the body pitch swings back to level whatever the
    // view pitch.
    if ((f & 0x1) != 0) {
        math::swing_angle_toward(mode, margin, mount_target, 0.0f, 150.0f, yaw_speed, frame_ms, state.legs_yaw,
                                 state.legs_swinging);
        // These assignments override the yaws just swung. Climbing comes second and wins when both
        // hold, whereas the branch below tests f3 first.
        if (f3) state.legs_yaw = state.torso_yaw = y;
        if (climbing) state.legs_yaw = state.torso_yaw = o;
    } else {
        if ((f & 0x40) != 0) {
            // The yaw is assigned outright, with no lag or clamp, and the flag is cleared because
            // no swing is under way.
            state.legs_swinging = false;
            state.legs_yaw = cod4 ? y : o;
        } else {
            float target = y;
            float tolerance = 0.0f;
            if (input.legs.strafe) {
                state.legs_swinging = false;
            } else {
                target = f3 && input.mount_state == 2 ? input.mount_yaw : (!climbing && view_follow ? y : o);
                // Legs at rest wait until the target is more than 20 or 40 degrees off; once
                // swinging, the tolerance drops to 0 so they go all the way instead of stopping at
                // the zone's edge.
                tolerance = state.legs_swinging ? 0.0f : (cod4 ? 20.0f : 40.0f);
            }
            math::swing_angle_toward(mode, margin, target, tolerance, 150.0f, yaw_speed, frame_ms, state.legs_yaw,
                                     state.legs_swinging);
        }
        if (f3) {
            state.legs_yaw = state.torso_yaw = y;
        } else if (!climbing) {
            if (!pitch_off) {
                // The pitch is made signed before scaling: 330 becomes -30 and gives -18 at 0.6,
                // where 330 itself would give 198.
                const float view_pitch = input.pitch > 180.0f ? input.pitch - 360.0f : input.pitch;
                pitch_target = (cod4 ? 2.0f : 0.6f) * view_pitch;
            }
        } else {
            state.legs_yaw = state.torso_yaw = o;
        }
    }
    // The pitch has its own fixed speed, so yaw_speed does not affect it. The 45 limits the lag
    // behind the target, not the pitch, which can reach 60.
    math::swing_angle_toward(mode, margin, pitch_target, 0.0f, 45.0f, 0.15f, frame_ms, state.pitch,
                             state.pitch_swinging);
}

float angle_diff(const AimGame& game, float a, float b) {
    if (game.type == 3 && game.x87) {
        using namespace math;
        const Ext80 d = x87_add_core(x87_from_f32(a), x87_from_f32(-b));
        // Works in whole turns: 190 degrees is about 0.528, the floor of 1.028 is 1, and the
        // remaining -0.472 turns give -170.
        const Ext80 y = x87_mul(d, x87_from_f32(X87_INV_360));
        const Ext80 k = x87_floor(x87_add_core(y, x87_from_f32(0.5f)));
        const Ext80 r = x87_add_core(y, x87_neg(k));
        return static_cast<float>(x87_to_f64(x87_mul(r, x87_from_f32(360.0f))));
    }
    if (game.type == 3) {
        // The quotient is narrowed to single before the floor. Keeping it in double would change
        // the last bits of the result.
        const auto x = static_cast<float>(static_cast<double>(a - b) * (1.0 / 360.0));
        return static_cast<float>((static_cast<double>(x) - static_cast<double>(std::floor(x + 0.5f))) * 360.0);
    }
    return math::angle_diff_f32(a, b);
}

math::Vec3 angle_diff3(const AimGame& game, const math::Vec3& a, const math::Vec3& b) {
    return {angle_diff(game, a[0], b[0]), angle_diff(game, a[1], b[1]), angle_diff(game, a[2], b[2])};
}

math::Vec3 angle_diff3(const math::Vec3& a, const math::Vec3& b) {
    return {math::angle_diff_f32(a[0], b[0]), math::angle_diff_f32(a[1], b[1]), math::angle_diff_f32(a[2], b[2])};
}

SpineAim pose_from_yaw_pitch(const AimGame& game, float tp, float ty, float hp, float hy, math::Vec3 tag,
                             bool recentre, float view_yaw, bool f40, bool f20, const BodyTilt& tilt) {
    // Eases the lean while keeping its sign and its limits: 0.5 gives 0.75 and 1 gives 1. From it
    // come m, the back's roll, v, the sideways origin, and t, the head's share, which the switch
    // adjusts by game.
    const float l = (2.0f - std::fabs(tilt.lean)) * tilt.lean;
    float m = 50.0f * l * 0.925f;
    float v = -2.5f * l;
    float t = 0.5f * m;
    switch (game.type) {
    case 0:
        if (l == 0.0f) {
            m = v = t = 0.0f;
        } else if (f20) {
            // Flag 0x20 rolls a left lean further than a right one, 1.8 against 1.5. With neither
            // flag set only v and t change.
            m *= l > 0.0f ? 1.5f : 1.8f;
            v = -l * (f40 ? 2.5f : 1.5f);
            t = m;
        } else if (!f40) {
            v = -l;
            t = m;
        }
        break;
    case 1:
        if (l == 0.0f) {
            t = m;
        } else if (!f40) {
            m *= l > 0.0f ? (f20 ? 1.5f : 0.8f) : 1.25f;
            t = m;
        }
        break;
    case 2: {
        const float m2 = 1.25f * m;
        if (l > 0.0f) {
            if (f40) {
            } else if (f20) {
                t = m;
            } else {
                m = t = m2;
            }
        } else {
            // l is zero or negative here, so v comes out zero or positive. This offset applies
            // with flag 0x40 too, though the roll is then left unscaled.
            v = f20 ? -12.5f * l : -5.0f * l;
            if (l == 0.0f) {
                t = m;
            } else if (!f40) {
                m = t = m2;
            }
        }
        break;
    }
    default: {  // CoD4
        if (l == 0.0f) {
            v = 0.0f;
            t = m;
            break;
        }
        const auto& k = game.lean_factors;
        // The first four factors scale the sideways offset and the last four the roll. Within each
        // group the order is left, right, then left, right with flag 0x20.
        const float c = f20 ? (l > 0.0f ? k[3] : k[2]) : (l > 0.0f ? k[1] : k[0]);
        const float e = f20 ? (l > 0.0f ? k[7] : k[6]) : (l > 0.0f ? k[5] : k[4]);
        v = -l * c;
        if (!f40) {
            m *= e;
            t = m;
        }
        break;
    }
    }
    const float w = m;

    // Makes the tag yaw relative to the view: legs at 10 under a view at 50 give -40.
    if (recentre) tag[1] = angle_diff(game, tag[1], view_yaw);
    float p = 0.0f;
    if (!f40) {
        tag[2] = 50.0f * l * 0.075f + tag[2];
    } else {
        tag[0] = tag[0] + tilt.tilt_a;
        if (game.type != 0) {
            const float r = std::numbers::pi_v<float> * ty / 180.0f;
            const float s = math::sinf(r);
            const float k = math::cosf(r);
            // Moves the origin as the torso turns against the legs: at ty 90 it shifts by -24 and
            // -12. The further term needs the turn and the lean to have the same sign.
            v = v - 12.0f * s;
            p = -24.0f * (1.0f - k);
            if (s * l > 0.0f) v = v - 16.0f * (1.0f - k) * l;
        }
    }

    float pelvis = 0.0f;
    float g = 0.0f;
    if (tilt.tilt_a != 0.0f || tilt.tilt_b != 0.0f) {
        g = angle_diff(game, tilt.tilt_a, tilt.tilt_b);
        // Opposite in sign to g, so the pelvis tilt is undone one triple further up: tilts of 6
        // and 2 give -4 here and 4 in angles[2].
        pelvis = math::angle_diff_f32(tilt.tilt_b, tilt.tilt_a);
    }

    SpineAim aim;
    aim.origin = {p, v, tilt.height};
    aim.angles[0] = tag;
    aim.angles[1] = {pelvis, 0.0f, 0.0f};
    if (!f40) {
        // The pitch shares 0.2, 0.3 and 0.5 and the yaw shares 0.4, 0.4 and 0.2 each add up to 1,
        // so the three triples together carry the whole torso difference. Changing one share means
        // rebalancing the others.
        aim.angles[2] = {g + 0.2f * tp, 0.4f * ty, 0.5f * w};
        aim.angles[3] = {0.3f * tp, 0.4f * ty, 0.5f * w};
        aim.angles[4] = {0.5f * tp, 0.2f * ty, -0.6f * w};
    } else {
        aim.angles[2] = {g, -1.2f * w, 0.3f * w};
        aim.angles[3] = {0.0f, 0.1f * ty - 0.2f * w, 0.2f * w};
        // With flag 0x40 the whole torso pitch sits in this triple, and the lean goes mostly into
        // yaw instead of roll.
        aim.angles[4] = {tp, 0.8f * ty + w, -0.2f * w};
    }
    aim.angles[5] = {0.3f * hp, 0.3f * hy, 0.0f};
    aim.angles[6] = {0.7f * hp, 0.7f * hy, -0.3f * t};
    return aim;
}

SpineAim compute_player_aim_pose(const AimGame& game, const SwingState& swing, const AimView& view,
                                 const BodyTilt& tilt) {
    math::Vec3 body{0.0f, swing.torso_yaw, 0.0f};
    const std::uint32_t climb = game.type == 3 ? COD4_CLIMB_MASK : CLIMB_MOVE_MASK;
    // While climbing the body pitch stays 0, so the head takes the entire view pitch.
    if ((swing.move_types & climb) == 0) {
        body[0] = swing.pitch;
        if ((view.flags & 0x40) != 0) {
            // The stored pitch can lie in [0, 360), so it is folded to a signed angle before its
            // sign picks the scale: 270 becomes -90 and then -22.5.
            const float p = game.type == 3 ? angle_diff(game, swing.pitch, 0.0f) : quantise_angle(swing.pitch);
            body[0] = p > 0.0f ? p * 0.5f : p * 0.25f;
        }
    }
    const math::Vec3 head = angle_diff3(game, view.angles, body);
    const math::Vec3 legs{0.0f, swing.legs_yaw, 0.0f};
    const math::Vec3 torso = angle_diff3(game, body, legs);
    return pose_from_yaw_pitch(game, torso[0], torso[1], head[0], head[1], legs, (view.flags & 0x1) == 0,
                               view.angles[1], (view.flags & 0x40) != 0, (view.flags & 0x20) != 0, tilt);
}

SpineAim mounted_player_aim(const math::Vec3& mount_angles, std::uint32_t mount_flags, const MountView& view,
                            const BodyTilt& tilt) {
    const math::Vec3 a = view.on_mount ? mount_angles : view.angles;
    math::Vec3 aimed = mount_angles;
    float b = math::angle_diff_f32(aimed[1], a[1]);
    // Mirrors a yaw beyond the side back toward the front: 120 becomes 60 and -120 becomes -60.
    if (b > 90.0f) b = 180.0f - b;
    if (b < -90.0f) b = -180.0f - b;
    aimed[1] = quantise_angle(a[1] + b);
    const math::Vec3 head = angle_diff3(aimed, a);
    // Zero unless on_mount is set, since a is otherwise the view itself; the turn then falls
    // wholly on the head.
    const math::Vec3 torso = angle_diff3(a, view.angles);
    return pose_from_yaw_pitch(AimGame{1, false, {}}, torso[0], torso[1], head[0], head[1], math::Vec3{},
                               false, 0.0f, false, (mount_flags & 0x20) != 0, tilt);
}

}  // namespace brov::game::anim
