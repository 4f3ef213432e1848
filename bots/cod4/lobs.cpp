/*
 * Plans a bot's grenade throw by giving the shared lob probe its reads of the CoD4 game.
 * lob_probe_cod4 wraps the bots' state and the level in a Cod4LobReads, which lob_probe asks for
 * the thrower, grenade, friendly-fire setting, live origins and collision world. A missing
 * thrower, grenade or collision world leaves the bot without a plan, while a missing live origin
 * just means that client does not count. The teammate test is also offered on its own, over the
 * same client views.
 */
#include "bots/cod4/lobs.h"

#include <optional>
#include <string_view>

#include "bots/cod4/hooks.h"
#include "bots/lob_search.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/host_state.h"
#include "game/host/level_state.h"

namespace brov::bots::cod4 {

namespace {

// The team-play setting decides first; only while it reads 0 does the
// general friendly-fire setting count.
constexpr std::string_view LOB_FRIENDLY_FIRE_CVARS[] = {"scr_team_fftype", "scr_friendlyfire"};

// The grenade values of a weapon cache entry; 0 where the entry has no
// weapon parameters.
LobGrenade lob_grenade_cod4(const game::cod4::WeaponRecordCod4& entry) {
    LobGrenade grenade;
    // The fuse sits on the entry itself, so it is set even when the parameters are missing and the
    // other values stay 0.
    grenade.fuse_ms = entry.fuseTime;
    if (const brov::cod4::WeaponMoveParamsCod4* params = entry.params.get()) {
        grenade.speed = params->i32(brov::cod4::weapon_move_param_cod4("projectileSpeed"));
        grenade.up_speed = params->i32(brov::cod4::weapon_move_param_cod4("projectileSpeedUp"));
        grenade.explosion_radius = params->i32(brov::cod4::weapon_move_param_cod4("explosionRadius"));
    }
    return grenade;
}

// The lob probe's reads of the CoD4 game: the bot's client view, its
// weapon list's entry at the grenade slot (1-based) in the level's weapon
// cache, the team-play and general friendly-fire settings and the bots'
// collision handles.
class Cod4LobReads final : public LobGame {
  public:
    // Only references are kept, so the object must not outlive the call it is made for, and
    // `level.state` must be set because the reads dereference it.
    Cod4LobReads(const Cod4BotHostState& part, game::script::Level& level) : part_(part), level_(level) {}
    std::optional<LobThrower> thrower(std::uint64_t slot) const override {
        const auto own = part_.client_views.find(slot);
        if (own == part_.client_views.end()) return std::nullopt;
        return LobThrower{own->second.origin, own->second.viewHeightCurrent};
    }
    std::optional<LobGrenade> grenade(std::uint64_t slot, std::uint64_t grenade_slot) const override {
        const auto listed = part_.weapon_lists.find(slot);
        if (listed == part_.weapon_lists.end()) return std::nullopt;
        const std::vector<std::uint32_t>& weapons = listed->second;
        if (grenade_slot == 0 || grenade_slot > weapons.size()) return std::nullopt;
        // With the list {1, 5}, slot 2 picks weapon 5. Slot 0 is refused above because the
        // subtraction would wrap.
        const std::uint32_t weapon = weapons[grenade_slot - 1u];
        const std::vector<game::cod4::WeaponRecordCod4>& cache =
            game::cod4::cod4_host_state(*level_.state).weapon_cache.entries;
        // 0 is no weapon, and an index equal to the cache size is already past its end.
        if (weapon == 0 || weapon >= cache.size()) return std::nullopt;
        return lob_grenade_cod4(cache[weapon]);
    }
    bool friendly_fire() const override {
        return lob_friendly_fire_on(&level_.state->cvars(), LOB_FRIENDLY_FIRE_CVARS);
    }
    std::optional<math::Vec3> live_origin(std::uint64_t slot) const override {
        // Life is judged by bot_view_cod4, so a dead client or one without a view has no origin
        // and cannot block a throw.
        const std::optional<PlayerView> view = bot_view_cod4(part_, &level_, slot);
        if (!view || !view->alive) return std::nullopt;
        return view->origin;
    }
    const world::CollisionWorld* collision() const override {
        return part_.collision_handles ? part_.collision_handles->world.get() : nullptr;
    }

  private:
    const Cod4BotHostState& part_;
    game::script::Level& level_;
};

}  // namespace

bool teammate_near_point_cod4(const Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                              std::span<const std::int32_t> teams, const math::Vec3& point, float radius) {
    return teammate_near_point(slot, teams, point, radius,
                               [&part, level](std::uint64_t other) -> std::optional<math::Vec3> {
                                   const std::optional<PlayerView> view = bot_view_cod4(part, level, other);
                                   if (!view || !view->alive) return std::nullopt;
                                   return view->origin;
                               });
}

LobPlan lob_probe_cod4(const Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                       std::uint8_t grenade_slot, const math::Vec3& point,
                       std::span<const std::int32_t> teams) {
    // Checked before Cod4LobReads is built, since its reads dereference both. The default plan is
    // one with nothing found.
    if (level == nullptr || !level->state) return {};
    return lob_probe(Cod4LobReads(part, *level), slot, grenade_slot, point, teams);
}

}  // namespace brov::bots::cod4
