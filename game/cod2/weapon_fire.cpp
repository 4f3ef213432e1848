/*
 * Turns a client's fire event into bullets, a grenade throw or a projectile.
 * `cod2_client_fire_weapon` checks the shooter, copies the weapon record, takes eye and axis from
 * `cod2_fire_view` and the spread from `cod2_weapon_spread`, then chooses by weapon type. Bullets
 * go to `cod2_fire_weapon`, which rewinds the players, draws an end point for each shot and hands
 * it to the bullet trace.
 */
#include "game/cod2/weapon_fire.h"

#include "game/cod2/antilag.h"
#include "game/cod2/bullet.h"
#include "game/cod2/draws.h"
#include "game/cod2/view_motion.h"
#include "game/movement/lean.h"
#include "math/game_random.h"
#include "math/math.h"

namespace brov::game::cod2 {

namespace {

constexpr double DEG_TO_RAD = 0.017453292519943295;
// Scales a draw below 2^31 to a fraction from 0 up to 1.
constexpr double INV_2_31 = 1.0 / 2147483648.0;

}  // namespace

math::Vec3 cod2_leaned_eye(const Cod2PlayerState& ps, std::int32_t level_time) {
    const math::Vec3 bobbed = bob_view_origin(ps, level_time);
    math::Vec3 eye = movement::apply_lean_offset(bobbed, math::deg_to_rad_x87(ps.viewangles[1]), ps.leanf, 1);
    // With the origin at height 100 and a view height of 2 the eye would sit at 102; it is raised
    // to 108.
    const float floor = ps.origin[2] + 8.0f;
    if (floor > eye[2]) eye[2] = floor;
    return eye;
}

std::optional<FireView> cod2_fire_view(Cod2CombatHost& host, std::uint64_t client) {
    if (client >= host.client_count()) return std::nullopt;
    const Cod2ClientRecord* record = host.client_record(client);
    if (record == nullptr) return std::nullopt;
    FireView view;
    view.axis = math::angles_to_axis(record->weapon_angles[0], record->weapon_angles[1], record->ps.viewangles[2]);
    view.eye = cod2_leaned_eye(record->ps, host.level_time());
    return view;
}

float cod2_weapon_spread(float h, float f, float s, const Cod2WeaponRecord& w) {
    float lo = 0.0f;
    float hi = 0.0f;
    // Above 40 the spread runs from ducked to standing: height 50 gives k 0.5, halfway. At exactly
    // 40 the other branch gives (40 - 11) / 29 = 1, the ducked values again, so the two meet
    // without a jump.
    if (h > 40.0f) {
        const float k = (h - 40.0f) / 20.0f;
        lo = (w.hipSpreadStandMin - w.hipSpreadDuckedMin) * k + w.hipSpreadDuckedMin;
        hi = (w.hipSpreadMax - w.hipSpreadDuckedMax) * k + w.hipSpreadDuckedMax;
    } else {
        const float k = (h - 11.0f) / 29.0f;
        lo = (w.hipSpreadDuckedMin - w.hipSpreadProneMin) * k + w.hipSpreadProneMin;
        hi = (w.hipSpreadDuckedMax - w.hipSpreadProneMax) * k + w.hipSpreadProneMax;
    }
    // Only a fraction of exactly 1 counts as aimed. The upper end stays that of the hip, so a high
    // spread scale still widens an aimed shot.
    if (f == 1.0f) lo = w.adsSpread;
    return (hi - lo) * (s / 255.0f) + lo;
}

void cod2_client_fire_weapon(Cod2CombatHost& host, std::uint64_t client, std::int32_t shot_time) {
    if (client >= host.client_count()) return;
    const Cod2ClientRecord* record = host.client_record(client);
    if (record == nullptr || (record->ps.eFlags & 0x300) != 0) return;
    const std::int32_t w = record->weapons.weapon & 0xFF;
    const Cod2WeaponRecords& weapons = host.weapons();
    if (static_cast<std::size_t>(w) > weapons.count()) return;
    // Index 0 passes the check above and ends here, as `record` answers null for it.
    const Cod2WeaponRecord* found = weapons.record(w);
    if (found == nullptr) return;
    const float view_height = record->ps.viewHeightCurrent;
    const float pos_frac = record->weapons.fWeaponPosFrac;
    const float aim = record->aim_spread_fraction;
    // The fire works on its own copy: damage callbacks may register weapons.
    const Cod2WeaponRecord copy = *found;
    const std::optional<FireView> view = cod2_fire_view(host, client);
    if (!view) return;
    // The fraction is scaled to the 0 to 255 range the function expects: 0.5 goes in as 127.5 and
    // lands halfway between the two ends.
    const float spread = cod2_weapon_spread(view_height, pos_frac, aim * 255.0f, copy);
    switch (copy.weaponType) {
        case WEAPON_TYPE_BULLET:
            cod2_fire_weapon(host, client, static_cast<std::uint32_t>(client), copy, static_cast<std::uint8_t>(w),
                             view->axis, view->eye, spread, shot_time);
            break;
        case WEAPON_TYPE_GRENADE: host.cod2_throw_grenade(client, w, view->axis, view->eye); break;
        case WEAPON_TYPE_PROJECTILE:
            host.cod2_fire_projectile(client, copy.projectileSpeed, copy.destabilizeDistance, w, view->axis,
                                      view->eye, spread);
            break;
        // Other types, binoculars among them, fire nothing.
        default: break;
    }
}

void cod2_fire_weapon(Cod2CombatHost& host, std::uint64_t attacker, std::uint32_t shooter,
                      const Cod2WeaponRecord& weapon, std::uint8_t weapon_index, const math::Axis& axis,
                      const math::Vec3& muzzle, float spread, std::int32_t shot_time) {
    const std::int32_t level_time = host.level_time();
    AntilagRewind rewind = cod2_antilag_rewind(host, shot_time);
    // Declared after `rewind`, so it is destroyed first, while the data it restores from still
    // exists.
    const AntilagGuard restore(host, rewind);
    std::int32_t shots = 1;
    float range = 8192.0f;
    if (weapon.weaponClass == WEAPON_CLASS_SPREAD) {
        // A negative count means no shots and no draws.
        shots = weapon.shotCount < 0 ? 0 : weapon.shotCount;
        // This sets how far the lines reach; a record built from a file without a positive value
        // here carries 999999.125.
        range = weapon.minDamageRange;
    }
    const double spread_rad = static_cast<double>(spread) * DEG_TO_RAD;
    const math::Vec3& forward = axis[0];
    const math::Vec3& right = axis[1];
    const math::Vec3& up = axis[2];
    math::Vec3 base{};
    // The aim point: straight ahead of the muzzle at full range. Sums are made in double and
    // narrowed once for each component.
    for (std::size_t i = 0; i < 3; ++i)
        base[i] = static_cast<float>(static_cast<double>(muzzle[i]) + double(forward[i]) * double(range));
    level::SharedRandomCod2& random = *host.cod2_state().random;
    // Subtracted in 64 bits so that distant times cannot overflow.
    const std::int32_t lag = static_cast<std::int32_t>(static_cast<std::int64_t>(level_time) - shot_time);
    for (std::int32_t s = 0; s < shots; ++s) {
        const double t = brov::math::tan(spread_rad);
        // Two draws for each shot, the angle first and then the distance, even at zero spread. The
        // generator is shared, so skipping or swapping them would change what later users draw.
        const std::uint32_t r1 = next_game_random(random);
        const std::uint32_t r2 = next_game_random(random);
        const auto g = static_cast<float>(double(r1) * INV_2_31 * 360.0);
        const auto q = static_cast<float>(double(r2) * INV_2_31);
        // The radius of the spread circle at full range: 5 degrees at 500 units gives about 43.7.
        const float m = static_cast<float>(t) * range;
        const auto theta = static_cast<float>(double(g) * DEG_TO_RAD);
        const auto sn = static_cast<float>(brov::math::sin(double(theta)));
        const auto cs = static_cast<float>(brov::math::cos(double(theta)));
        // `q` scales the radius directly, so even draws gather towards the centre: half of them
        // land within half the radius, a quarter of the area.
        const float x = (cs * q) * m;
        const float y = (sn * q) * m;
        math::Vec3 end{};
        for (std::size_t i = 0; i < 3; ++i) {
            // Narrowed to float before the `up` part is added; one joined sum could round
            // differently in the last bit.
            const auto e1 = static_cast<float>(double(base[i]) + double(right[i]) * double(x));
            end[i] = static_cast<float>(double(e1) + double(up[i]) * double(y));
        }
        BulletShot shot;
        shot.attacker = attacker;
        shot.shooter = shooter;
        // The shot only points at the weapon and the rewound origins, so both must outlive the
        // call below.
        shot.weapon = &weapon;
        shot.weapon_index = weapon_index;
        shot.direction = forward;
        shot.end = end;
        shot.lag = lag;
        shot.antilag = &rewind.origins;
        Bullet_Fire_Extended(host, shot, attacker, muzzle, 1.0f, 0);
    }
}

}  // namespace brov::game::cod2
