/*
 * Does the CoD2 work at the end of a player's frame. end_frame_session_state settles the movement
 * type, speed, gravity and contents from the session and cvars, and on the way turns the frame's
 * summed damage into view feedback. Other functions build the hit-test record, return a follower
 * to its own body, and mirror player events. The rest pushes overlapping players apart: entries
 * become boxes, boxes become rows tested four slots at a time, and the first partner found gives
 * an eject that is written back to both records.
 */
#include "game/cod2/end_frame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <numbers>

#include "game/cod2/draws.h"
#include "game/movement/lean.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod2 {

namespace {

// Bits 23 to 25 of pm_flags, cleared on each frame in play before PMF_IN_PLAY is set.
constexpr std::int32_t PM_FLAGS_PLAY_CLEARED = 0x3800000;

// Converting a double outside the target's range is undefined in C++, so the limits are tested
// first. Inside the range the fraction is cut off: 191.9 gives 191.
std::int32_t saturate_double(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Used both when a player turns spectator and on each later spectator frame. Only these five
// fields are written; origin and view stay.
void set_spectator_defaults(brov::cod2::Cod2PlayerState& ps) {
    ps.pm_type = PM_SPECTATOR;
    ps.speed = 400;
    ps.gravity = 0;
    ps.pm_flags = PMF_SPECTATOR;
    ps.groundEntityNum = 0;
}

// An absent session equals no text, so each test on it fails and the caller's other branch runs.
bool is(std::optional<std::string_view> session, std::string_view text) {
    return session && *session == text;
}

}  // namespace

// The fraction is cut off, so "190.7" gives 190. The upper bound is the largest float below 2^31;
// it and everything above become the integer maximum, and not a number becomes 0.
std::int32_t end_frame_cvar_int(const CvarStore& cvars, std::string_view name, std::int32_t fallback) {
    const Cvar* cvar = cvar_find(cvars, name);
    if (cvar == nullptr || cvar->value.empty()) return fallback;
    const float value = static_cast<float>(parse_float_lenient(cvar->value));
    if (std::isnan(value)) return 0;
    if (value >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

EndFrameCvars read_end_frame_cvars(const CvarStore& cvars) {
    EndFrameCvars out;
    out.speed = end_frame_cvar_int(cvars, "g_speed", 190);
    out.gravity = end_frame_cvar_int(cvars, "g_gravity", 800);
    out.eject_speed = end_frame_cvar_int(cvars, "g_playerCollisionEjectSpeed", 25);
    return out;
}

EndFrameCvars kept_end_frame_cvars(const CvarStore& cvars) {
    // Revisions are handed out once in the process, so no other store, nor
    // this one after a change, has the kept one.
    struct Kept {
        // Zero stands for nothing read yet, which relies on no store reporting revision 0.
        std::uint64_t revision = 0;
        EndFrameCvars values;
    };
    // One copy per thread, so no lock is needed. The values are returned by copy and stay as they
    // are when a later call reads again.
    thread_local Kept kept;
    const std::uint64_t revision = cvars.revision();
    if (revision != kept.revision) {
        kept.values = read_end_frame_cvars(cvars);
        kept.revision = revision;
    }
    return kept.values;
}

// Each objective keeps its index, and hidden ones become empty slots instead of closing the gap.
// Team 0 is seen by everybody: with team 1 asking, slots of teams 0 and 1 are copied and one of
// team 2 is left empty.
objective::ObjectiveSlots copy_client_objectives(
    std::span<const objective::Objective, objective::OBJECTIVE_COUNT> objectives, std::uint32_t team) {
    objective::ObjectiveSlots copies{};
    for (std::size_t i = 0; i < objective::OBJECTIVE_COUNT; ++i) {
        const objective::Objective& slot = objectives[i];
        if (slot.state != objective::ObjectiveState::Empty && (slot.team == 0 || slot.team == team))
            copies[i] = slot;
        else
            copies[i].state = objective::ObjectiveState::Empty;
    }
    return copies;
}

// The cheats come before the session, and noclip wins over ufo when both are set. Once they are
// off, "playing" brings cheat and dead types back to normal, and "dead" does the reverse. Linked
// stays linked across both changes between life and death. With no cheat, any other session leaves
// pm_type alone.
void apply_cheat_pm_type(brov::cod2::Cod2PlayerState& ps, const Cod2ClientEntry& entry,
                         std::optional<std::string_view> session) {
    if (entry.noclip || entry.ufo) {
        ps.pm_type = entry.noclip ? PM_NOCLIP : PM_UFO;
    } else if (is(session, "playing")) {
        if (ps.pm_type == PM_NOCLIP || ps.pm_type == PM_UFO || ps.pm_type == PM_DEAD ||
            ps.pm_type == PM_DEAD_LINKED)
            ps.pm_type = ps.pm_type == PM_DEAD_LINKED ? PM_NORMAL_LINKED : PM_NORMAL;
    } else if (is(session, "dead")) {
        ps.pm_type =
            ps.pm_type == PM_NORMAL_LINKED || ps.pm_type == PM_DEAD_LINKED ? PM_DEAD_LINKED : PM_DEAD;
    }
}

// Turns the damage summed since the last report into a percentage of maxhealth, a direction and a
// view kick. With 60 taken of 100 the count is 60, the aim spread grows by 60 and the kick is 12.
// The direction is the one kept in the record, while the amount is the sum of all hits.
void apply_damage_feedback(Cod2ClientRecord& record, std::int32_t maxhealth, std::int32_t kick_time) {
    brov::cod2::Cod2PlayerState& ps = record.ps;
    if (ps.pm_type > PM_INTERMISSION) return;
    // Cleared ahead of the next test, so a frame without damage reports a count of 0.
    ps.damageCount = 0;
    if (maxhealth <= 0 || record.damage_taken <= 0) return;
    // The sum can stand at the 32-bit maximum, and times 100 that needs 64 bits. The division cuts
    // down, so 1 of 200 counts as 0, but the event and the minimum kick of 5 still follow.
    const std::int32_t count = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(record.damage_taken) * 100 / maxhealth, 127));
    ps.aimSpreadScale = std::min(ps.aimSpreadScale + static_cast<float>(count), 255.0f);
    const float kick = std::min(std::max(static_cast<float>(count) * 0.2f, 5.0f), 90.0f);
    // Here damage_dir holds no direction, so yaw and pitch both get the fixed mark 255 and the
    // kick goes straight back.
    if (record.damage_from_world) {
        ps.damageYaw = 255;
        ps.damagePitch = 255;
        record.side_kick = 0.0f;
        record.forward_kick = -kick;
    } else {
        const std::array<float, 3>& d = record.damage_dir;
        float yaw = 0.0f;
        float pitch = 0.0f;
        // Straight up or down has no yaw, so 0 is used. Upward gives pitch 270 and downward 90,
        // matching the general case below, where an upward direction has a negative pitch that
        // wraps round.
        if (d[0] == 0.0f && d[1] == 0.0f) {
            yaw = 0.0f;
            pitch = d[2] > 0.0f ? 270.0f : 90.0f;
        } else {
            const float h = static_cast<float>(
                std::sqrt(static_cast<double>(d[0]) * d[0] + static_cast<double>(d[1]) * d[1]));
            yaw = static_cast<float>(math::atan2(d[1], d[0]) * 180.0 / std::numbers::pi);
            pitch = static_cast<float>(-math::atan2(d[2], h) * 180.0 / std::numbers::pi);
            if (yaw < 0.0f) yaw += 360.0f;
            if (pitch < 0.0f) pitch += 360.0f;
        }
        // 360 degrees become 256 steps: a yaw of 90 is sent as 64, a pitch of 270 as 192.
        ps.damagePitch = saturate_double(static_cast<double>(pitch) / 360.0 * 256.0);
        ps.damageYaw = saturate_double(static_cast<double>(yaw) / 360.0 * 256.0);
        // The kick is split along the player's own view, so the same blow tilts differently
        // depending on where the player looks. Damage moving exactly along the view gives the
        // whole kick to forward_kick.
        const math::Axis axis =
            math::angles_to_entity_axis(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]);
        auto dot = [&](const math::Vec3& row) {
            return static_cast<double>(d[0]) * row[0] + static_cast<double>(d[1]) * row[1] +
                   static_cast<double>(d[2]) * row[2];
        };
        record.side_kick = static_cast<float>(-static_cast<double>(kick) * dot(axis[1]));
        record.forward_kick = static_cast<float>(static_cast<double>(kick) * dot(axis[0]));
    }
    record.kick_start_time = kick_time;
    // The event counter moves even when count equals the previous one, which lets two equal hits
    // be told apart.
    ++ps.damageEvent;
    ps.damageCount = count;
    // Cleared only after a report, so the same damage is not shown again next frame.
    record.damage_taken = 0;
}

// Returns true only for a spectator; a player in intermission returns false but also loses its
// contents. A session that has just become "spectator" changes pm_type first, so the block for
// living players is skipped in that same frame.
bool end_frame_session_state(Cod2ClientRecord& record, const Cod2ClientEntry& entry,
                             std::optional<std::string_view> session, const EndFrameCvars& cvars,
                             std::int32_t maxhealth, std::int32_t kick_time) {
    brov::cod2::Cod2PlayerState& ps = record.ps;
    if (is(session, "spectator") && ps.pm_type != PM_SPECTATOR) set_spectator_defaults(ps);
    if (ps.pm_type != PM_SPECTATOR && ps.pm_type != PM_INTERMISSION) {
        // Has to run before the damage feedback, which decides by pm_type whether to report.
        apply_cheat_pm_type(ps, entry, session);
        ps.pm_flags = (ps.pm_flags & ~PM_FLAGS_PLAY_CLEARED) | PMF_IN_PLAY;
        ps.speed = cvars.speed;
        ps.gravity = cvars.gravity;
        // Taken before the feedback widens aimSpreadScale, so a hit reported in this frame reaches
        // the fraction on the next one.
        record.aim_spread_fraction = ps.aimSpreadScale / 255.0f;
        apply_damage_feedback(record, maxhealth, kick_time);
        const bool out_of_body = entry.noclip || entry.ufo || is(session, "dead");
        record.contents = out_of_body ? 0 : CONTENTS_PLAYER;
    }
    // Tested again because the block above is skipped for these types and would leave the contents
    // of an earlier frame.
    if (ps.pm_type == PM_SPECTATOR || ps.pm_type == PM_INTERMISSION) record.contents = 0;
    if (ps.pm_type != PM_SPECTATOR) return false;
    set_spectator_defaults(ps);
    return true;
}

// Types above PM_UFO give a record that is not valid, and a weapon drop then falls back to the
// origin field. The eye is the origin raised by the current view height and then shifted by the
// lean, which needs the yaw in radians.
Cod2ClientEntry::HitTest hit_test_record(const brov::cod2::Cod2PlayerState& ps) {
    Cod2ClientEntry::HitTest out;
    if (ps.pm_type > PM_UFO) return out;
    out.valid = true;
    out.origin = ps.origin;
    out.mins = ps.mins;
    out.maxs = ps.maxs;
    const math::Vec3 eye{ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
    out.eye = movement::apply_lean_offset(eye, math::deg_to_rad_x87(ps.viewangles[1]), ps.leanf, 1);
    out.origin_again = ps.origin;
    return out;
}

FollowView follow_view_of(const brov::cod2::Cod2PlayerState& followed) {
    return FollowView{followed.origin, followed.viewangles[1], followed.eFlags};
}

// The frame state hands out raw 32-bit words. The yaw's word holds the bits of a float, so it is
// reinterpreted; a numeric cast would turn the bit pattern itself into a huge number.
FollowView follow_view_of(const Cod2FrameStateBytes& followed) {
    return FollowView{frame_state_origin(followed),
                      std::bit_cast<float>(frame_state_word(followed, "viewangles[1]")),
                      static_cast<std::int32_t>(frame_state_word(followed, "eFlags"))};
}

// Gives a player who was following somebody a body of its own at the followed player's place,
// facing the same yaw with level pitch and no roll. The new state is built aside from the old one
// and stored at the end, then the follow fields, mirrored events and weapons are reset to match.
void reset_after_following(Cod2ClientRecord& record, Cod2ClientEntry& entry, std::size_t slot,
                           const FollowView& view, std::optional<std::string_view> session, std::int32_t t) {
    brov::cod2::Cod2PlayerState ps = fresh_life_state(record.ps, slot, view.eflags);
    ps.pm_type = is(session, "dead") ? PM_DEAD : PM_NORMAL;
    ps.pm_flags = PMF_IN_PLAY | PMF_SPAWNED;
    ps.origin = view.origin;
    ps.gravity = 800;
    ps.speed = 190;
    const std::array<std::int32_t, 3>& cmd = record.last_cmd.angles;
    // Keeps an angle in 16 bits, so -1 becomes 65535. The 64-bit input lets the smallest 32-bit
    // angle be negated without overflow.
    auto wrap = [](std::int64_t v) {
        return static_cast<std::int32_t>(static_cast<std::uint64_t>(v) & 0xFFFFu);
    };
    // The deltas cancel what the last command's angles hold, so command plus delta gives the
    // wanted view. With a command yaw of 1000 and a target of 16384 the delta is 15384; pitch and
    // roll come out at 0.
    ps.delta_angles = {wrap(-static_cast<std::int64_t>(cmd[0])),
                       wrap(static_cast<std::int64_t>(angle_to_short_cod2(view.yaw)) - cmd[1]),
                       wrap(-static_cast<std::int64_t>(cmd[2]))};
    ps.groundEntityNum = world::ENTITY_NUM_NONE;
    ps.viewangles = {0.0f, view.yaw, 0.0f};
    ps.commandTime = t - 100;
    record.ps = ps;
    record.follow_mode = FOLLOW_NONE;
    record.follow_target = -1;
    record.followed_frame_state.reset();
    record.mirrored_up_to = 0;
    record.weapons = Cod2WeaponState{};
    record.dead_view = 0;
    ++entry.spawn_counter;
}

bool mirrors_event(std::uint32_t event) {
    return !((event >= 140 && event <= 143) || event == 185 || event == 186);
}

// Copies the events between mirrored_up_to and eventSequence out of the player's ring of four.
// With 5 mirrored and the sequence at 7, events 5 and 6 are read from slots 1 and 2.
void mirror_player_events(Cod2ClientRecord& record) {
    const brov::cod2::Cod2PlayerState& ps = record.ps;
    const std::int32_t q = ps.eventSequence;
    // The sequence can stand lower than before, for instance after a state was replaced. The mark
    // then follows it down and nothing is copied.
    if (record.mirrored_up_to > q) {
        record.mirrored_up_to = q;
        return;
    }
    for (std::int32_t k = record.mirrored_up_to; k < q; ++k) {
        const std::size_t i = static_cast<std::uint32_t>(k) % 4;
        const std::uint32_t event = static_cast<std::uint32_t>(ps.events[i]) & 0xFF;
        if (!mirrors_event(event)) continue;
        // Mirrored events have a counter of their own, so skipped events leave no hole in this
        // ring.
        record.mirrored[record.mirrored_sequence % 4] =
            MirroredEvent{event, static_cast<std::uint32_t>(ps.eventParms[i]) & 0xFF};
        ++record.mirrored_sequence;
    }
    // Skipped events count as handled too and are not looked at again.
    record.mirrored_up_to = q;
}

// A null record gives the default entry. Being Playing takes both the PMF_IN_PLAY flag and the
// "playing" session.
PlayerCollisionEntry player_collision_entry(const Cod2ClientRecord* record, std::int32_t health,
                                            std::optional<std::string_view> session) {
    PlayerCollisionEntry entry;
    if (record == nullptr) return entry;
    const brov::cod2::Cod2PlayerState& ps = record->ps;
    entry.state = (ps.pm_flags & PMF_IN_PLAY) != 0 && is(session, "playing") ? CollisionSlotState::Playing
                                                                             : CollisionSlotState::Out;
    entry.health = health;
    entry.contents = record->contents;
    entry.origin = ps.origin;
    entry.mins = ps.mins;
    entry.maxs = {ps.maxs[0], ps.maxs[1]};
    // The height follows the stance bits and not the box, with 0x1 winning if both are set. That
    // is why maxs above carries only x and y.
    entry.top = (ps.pm_flags & 0x1) != 0 ? 30.0f : (ps.pm_flags & 0x2) != 0 ? 50.0f : ps.maxs[2];
    entry.velocity = {ps.velocity[0], ps.velocity[1]};
    entry.speed = static_cast<float>(ps.speed);
    return entry;
}

namespace {

// A player already ejected still counts as solid, so a pair that has not come apart can be pushed
// again.
bool solid_for_eject(const PlayerCollisionEntry& e) {
    return e.contents == CONTENTS_EJECTED || e.contents == CONTENTS_PLAYER;
}

// The eject of `a` from its chosen partner `b`, numbered `other`.
CollisionEject eject_from_partner(const PlayerCollisionEntry& a, const PlayerCollisionEntry& b, std::size_t other,
                                  float speed, script::SharedRandomCod2& random) {
    const double ax = static_cast<double>(b.origin[0]) - a.origin[0];
    const double ay = static_cast<double>(b.origin[1]) - a.origin[1];
    // Drawn in separate statements so that r1 belongs to x and r2 to y; the order inside a single
    // expression would not be fixed. Each shifts the direction by up to 1, which gives players at
    // the same spot a way apart.
    const std::uint32_t r1 = next_game_random(random);
    const std::uint32_t r2 = next_game_random(random);
    constexpr double TWO_TO_MINUS_31 = 1.0 / 2147483648.0;
    std::array<float, 2> e{static_cast<float>(ax + (2.0 * r1 * TWO_TO_MINUS_31 - 1.0)),
                           static_cast<float>(ay + (2.0 * r2 * TWO_TO_MINUS_31 - 1.0))};
    const float length = std::sqrt(e[0] * e[0] + e[1] * e[1]);
    // A zero length keeps the zero vector, avoiding a division by zero; both pushes are then 0.
    if (length != 0.0f) e = {e[0] / length, e[1] / length};
    // Only a player who is moving is pushed at the eject speed. With a speed of 25, `a` walking
    // into a standing `b` gets 25 away from it and `b` gets 0. If both come out at 0, each is
    // pushed at its own movement speed instead.
    float j = a.velocity[0] != 0.0f || a.velocity[1] != 0.0f ? speed : 0.0f;
    float k = b.velocity[0] != 0.0f || b.velocity[1] != 0.0f ? speed : 0.0f;
    if (j < 0.0001f && k < 0.0001f) {
        j = a.speed;
        k = b.speed;
    }
    CollisionEject out;
    out.other = other;
    out.mine = {-j * e[0], -j * e[1]};
    out.theirs = {k * e[0], k * e[1]};
    return out;
}

}  // namespace

// Each side is widened by 1, so two players up to 2 apart still overlap. The partner flag only
// says whether others may pick this slot; the bounds are filled either way, because a slot that is
// no partner may still search with them.
PlayerCollisionBox player_collision_box(const PlayerCollisionEntry& entry) {
    PlayerCollisionBox box;
    box.low_x = entry.origin[0] + entry.mins[0] - 1.0f;
    box.high_x = entry.origin[0] + entry.maxs[0] + 1.0f;
    box.low_y = entry.origin[1] + entry.mins[1] - 1.0f;
    box.high_y = entry.origin[1] + entry.maxs[1] + 1.0f;
    box.low_z = entry.origin[2] + entry.mins[2] - 1.0f;
    box.high_z = entry.origin[2] + entry.top + 1.0f;
    box.partner = entry.state == CollisionSlotState::Playing && entry.health > 0 && solid_for_eject(entry);
    return box;
}

// The rows are padded to whole blocks, 5 slots to 8, so that the last block can be loaded in full.
// Low x starts as not a number, which fails every comparison and keeps padding and unset slots out
// of the results.
void PlayerCollisionRows::reset(std::size_t count) {
    count_ = count;
    const std::size_t padded = (count + BLOCK - 1) / BLOCK * BLOCK;
    for (std::vector<float>& row : rows_) row.assign(padded, 0.0f);
    std::fill(rows_[0].begin(), rows_[0].end(), std::numeric_limits<float>::quiet_NaN());
}

void PlayerCollisionRows::set(std::size_t slot, const PlayerCollisionBox& box) {
    // Not a number in this one bound is enough to hide a slot that is no partner, so the overlap
    // test needs no separate flag.
    rows_[0][slot] = box.partner ? box.low_x : std::numeric_limits<float>::quiet_NaN();
    rows_[1][slot] = box.high_x;
    rows_[2][slot] = box.low_y;
    rows_[3][slot] = box.high_y;
    rows_[4][slot] = box.low_z;
    rows_[5][slot] = box.high_z;
}

namespace {

// The overlap test of the rows against one box, its bounds spread over the
// four lanes once for all blocks. The comparisons are those of the eject's
// test, each of a bound of the other box against one of `mine`, operands
// swapped where the other's bound stands on the right: an ordered
// comparison is false on not a number either way round. The x bounds come
// first, and a block with no slot left on them is given up there: players
// apart stand apart on x or y mostly.
class RowOverlap {
public:
    // Holds plain pointers into the rows, so these must not be reset while the object is in use.
    RowOverlap(const std::array<std::vector<float>, 6>& rows, const PlayerCollisionBox& mine)
        : low_x_rows_(rows[0].data()),
          high_x_rows_(rows[1].data()),
          low_y_rows_(rows[2].data()),
          high_y_rows_(rows[3].data()),
          low_z_rows_(rows[4].data()),
          high_z_rows_(rows[5].data()),
          high_x_(_mm_set1_ps(mine.high_x)),
          low_x_(_mm_set1_ps(mine.low_x)),
          high_y_(_mm_set1_ps(mine.high_y)),
          low_y_(_mm_set1_ps(mine.low_y)),
          high_z_(_mm_set1_ps(mine.high_z)),
          low_z_(_mm_set1_ps(mine.low_z)) {}

    // Tests the four slots from `at`, and bit n of the result stands for slot at + n. The loads
    // are the unaligned kind because a vector of floats does not promise 16-byte alignment.
    unsigned bits(std::size_t at) const {
        const unsigned x = static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(
            _mm_cmple_ps(_mm_loadu_ps(low_x_rows_ + at), high_x_), _mm_cmpge_ps(_mm_loadu_ps(high_x_rows_ + at), low_x_))));
        if (x == 0) return 0;
        const __m128 y = _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(low_y_rows_ + at), high_y_),
                                    _mm_cmpge_ps(_mm_loadu_ps(high_y_rows_ + at), low_y_));
        const __m128 z = _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(low_z_rows_ + at), high_z_),
                                    _mm_cmpge_ps(_mm_loadu_ps(high_z_rows_ + at), low_z_));
        return x & static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(y, z)));
    }

private:
    const float* low_x_rows_;
    const float* high_x_rows_;
    const float* low_y_rows_;
    const float* high_y_rows_;
    const float* low_z_rows_;
    const float* high_z_rows_;
    __m128 high_x_;
    __m128 low_x_;
    __m128 high_y_;
    __m128 low_y_;
    __m128 high_z_;
    __m128 low_z_;
};

}  // namespace

// Packs 16 blocks of four slots into each 64-bit word. Slot 70 is lane 2 of block 17: word 1,
// shifted by 4, so bit 6. Words past the last block come out as 0.
void PlayerCollisionRows::overlapping_into(const PlayerCollisionBox& mine, std::span<std::uint64_t> out) const {
    const RowOverlap test(rows_, mine);
    const std::size_t count = blocks();
    for (std::size_t w = 0; w < out.size(); ++w) {
        std::uint64_t word = 0;
        const std::size_t last = std::min(count, (w + 1) * 16);
        for (std::size_t block = w * 16; block < last; ++block)
            word |= std::uint64_t{test.bits(block * BLOCK)} << (block % 16 * BLOCK);
        out[w] = word;
    }
}

// Builds the boxes and rows for a single query and passes them on. A caller with many queries over
// the same entries can keep its own and use the other overload.
std::optional<CollisionEject> player_collision_eject(std::size_t me,
                                                     std::span<const PlayerCollisionEntry> entries,
                                                     float speed, script::SharedRandomCod2& random) {
    // The boxes of one call, their room kept on the thread.
    thread_local std::vector<PlayerCollisionBox> boxes;
    thread_local PlayerCollisionRows rows;
    boxes.resize(entries.size());
    rows.reset(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        boxes[i] = player_collision_box(entries[i]);
        rows.set(i, boxes[i]);
    }
    return player_collision_eject(me, entries, boxes, rows, speed, random);
}

namespace {

// The pair test past the boxes: within reach of each other horizontally.
bool within_reach(const PlayerCollisionEntry& a, const PlayerCollisionEntry& other) {
    // Uses maxs[0] as each player's radius: two of 15 reach 30, and a distance of exactly 30 still
    // counts. This drops pairs whose square boxes meet only at the corners.
    const double ax = static_cast<double>(other.origin[0]) - a.origin[0];
    const double ay = static_cast<double>(other.origin[1]) - a.origin[1];
    const double reach = static_cast<double>(other.maxs[0]) + a.maxs[0];
    return !(ax * ax + ay * ay > reach * reach);
}

}  // namespace

std::optional<CollisionEject> player_collision_eject(std::size_t me,
                                                     std::span<const PlayerCollisionEntry> entries,
                                                     std::span<const PlayerCollisionBox> boxes,
                                                     const PlayerCollisionRows& rows, float speed,
                                                     script::SharedRandomCod2& random) {
    // One index is used across all three, so they must describe the same slots; a mismatch gives
    // no eject.
    if (me >= entries.size() || boxes.size() != entries.size() || rows.size() != entries.size())
        return std::nullopt;
    const PlayerCollisionEntry& a = entries[me];
    if (a.state != CollisionSlotState::Playing || !solid_for_eject(a)) return std::nullopt;
    // Every test of a pair is free of effects, and each bound is the same sum
    // in the same order whether made now or with its entry, so a pair apart
    // on one axis is passed over on the boxes alone: four at a time, the
    // others taken in slot order.
    // The masks of one call, their room kept on the thread.
    thread_local std::vector<std::uint64_t> masks;
    // Rounded up to whole words: 17 blocks need 2.
    masks.resize((rows.blocks() + 15) / 16);
    rows.overlapping_into(boxes[me], masks);
    for (std::size_t w = 0; w < masks.size(); ++w) {
        // Clearing the lowest set bit each time visits the slots in rising order, so the lowest
        // numbered partner in reach is the one taken.
        for (std::uint64_t bits = masks[w]; bits != 0; bits &= bits - 1) {
            const std::size_t i = w * 64 + static_cast<unsigned>(std::countr_zero(bits));
            // A player's own box overlaps itself, so its bit can be set as well.
            if (i == me) continue;
            if (!within_reach(a, entries[i])) continue;
            // The random source is used only here, so a search that finds no partner draws
            // nothing.
            return eject_from_partner(a, entries[i], i, speed, random);
        }
    }
    return std::nullopt;
}

// Replaces the horizontal velocity and leaves the vertical part alone. Only the searching player's
// contents change to CONTENTS_EJECTED; the partner just gets the push, the timer and the flag. A
// null partner is skipped, and `me` is still moved.
void apply_collision_eject(Cod2ClientRecord& me, Cod2ClientRecord* other, const CollisionEject& eject) {
    if (other != nullptr) {
        other->ps.velocity[0] = eject.theirs[0];
        other->ps.velocity[1] = eject.theirs[1];
        other->ps.pm_time = 300;
        other->ps.pm_flags |= PMF_EJECTED;
    }
    me.ps.velocity[0] = eject.mine[0];
    me.ps.velocity[1] = eject.mine[1];
    me.ps.pm_time = 300;
    me.ps.pm_flags |= PMF_EJECTED;
    me.contents = CONTENTS_EJECTED;
}

}  // namespace brov::game::cod2
