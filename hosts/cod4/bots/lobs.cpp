/*
 * Plans a grenade lob for a bot: its grenade slot is turned into a weapon cache entry, a point too
 * near a teammate is refused while friendly fire is on, and an arc is searched from the bot's eye
 * through the collision world. Views, weapon lists and collision handles are read from the bot
 * host state, which stays unchanged. Whatever input is lacking, the answer is an empty plan.
 */
#include "hosts/cod4/bots/lobs.h"

#include <optional>
#include <string_view>

#include "bots/lob_search.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/host_state.h"
#include "game/host/level_state.h"
#include "hosts/cod4/bots/hooks.h"

namespace brov::hosts::cod4 {

namespace {

// The team-play setting decides first; only while it reads 0 does the
// general friendly-fire setting count.
constexpr std::string_view LOB_FRIENDLY_FIRE_CVARS[] = {"scr_team_fftype", "scr_friendlyfire"};

// The grenade values of a weapon cache entry; 0 where the entry has no
// weapon parameters.
bots::LobGrenade lob_grenade_cod4(const game::cod4::WeaponRecordCod4& entry) {
    // The fuse time sits in the cache entry itself, so it is filled even when the parameters are
    // absent.
    bots::LobGrenade grenade;
    grenade.fuse_ms = entry.fuseTime;
    if (const brov::cod4::WeaponMoveParamsCod4* params = entry.params.get()) {
        grenade.speed = params->i32(brov::cod4::weapon_move_param_cod4("projectileSpeed"));
        grenade.up_speed = params->i32(brov::cod4::weapon_move_param_cod4("projectileSpeedUp"));
        grenade.explosion_radius = params->i32(brov::cod4::weapon_move_param_cod4("explosionRadius"));
    }
    return grenade;
}

}  // namespace

bool teammate_near_point_cod4(const Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                              std::span<const std::int32_t> teams, const math::Vec3& point, float radius) {
    return bots::teammate_near_point(
        slot, teams, point, radius, [&part, level](std::uint64_t other) -> std::optional<math::Vec3> {
            // A dead client or one without a view yields no origin, so there is no position to
            // measure against the point.
            const std::optional<bots::PlayerView> view = bot_view_cod4(part, level, other);
            if (!view || !view->alive) return std::nullopt;
            return view->origin;
        });
}

bots::LobPlan lob_probe_cod4(const Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                             std::uint8_t grenade_slot, const math::Vec3& point,
                             std::span<const std::int32_t> teams) {
    if (level == nullptr || !level->state) return {};
    const auto own = part.client_views.find(slot);
    const auto listed = part.weapon_lists.find(slot);
    if (own == part.client_views.end() || listed == part.weapon_lists.end()) return {};
    const std::vector<std::uint32_t>& weapons = listed->second;
    // Grenade slots count from 1: with the list {5, 9, 12}, slot 3 is weapon 12, while 0 and 4 are
    // refused before indexing.
    if (grenade_slot == 0 || grenade_slot > weapons.size()) return {};
    const std::uint32_t weapon = weapons[grenade_slot - 1u];
    const std::vector<game::cod4::WeaponRecordCod4>& cache =
        game::cod4::cod4_host_state(*level->state).weapon_cache.entries;
    if (weapon == 0 || weapon >= cache.size()) return {};
    const bots::LobGrenade grenade = lob_grenade_cod4(cache[weapon]);

    // The grenade's own explosion radius is the distance tested, and a refusal here spares the arc
    // search.
    if (bots::lob_friendly_fire_on(&level->state->cvars(), LOB_FRIENDLY_FIRE_CVARS) &&
        teammate_near_point_cod4(part, level, slot, teams, point,
                                 static_cast<float>(grenade.explosion_radius))) {
        return {};
    }
    if (!part.collision_handles || part.collision_handles->world == nullptr) return {};
    const ClientView& view = own->second;
    const bots::LobThrow lob = bots::lob_throw_from_eye(view.origin, view.viewHeightCurrent, grenade);
    return bots::search_lob_cod2(*part.collision_handles->world, lob, point);
}

}  // namespace brov::hosts::cod4
