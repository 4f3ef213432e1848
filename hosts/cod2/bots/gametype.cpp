/*
 * Lists turrets for the bots: the level's turret table becomes a handle list, and each handle that
 * gives a turret state becomes one row, in the order of the handles. Handles without such a state
 * are dropped, so there can be fewer rows than handles.
 */
#include "hosts/cod2/bots/gametype.h"

#include "game/cod2/turret.h"
#include "game/cod4/turret.h"
#include "game/turret.h"

namespace brov::hosts::cod2 {

std::vector<bots::cod2::BotTurret> collect_bot_turrets_cod2(
    std::span<const game::entity::EntityHandle> turrets, const game::cod2::Cod2GameView& game) {
    std::vector<bots::cod2::BotTurret> rows;
    for (const game::entity::EntityHandle handle : turrets) {
        const std::optional<game::cod2::TurretBotState> turret =
            game::cod2::turret_state_for_bot(game, handle);
        if (!turret) continue;
        bots::cod2::BotTurret row;
        // An unset user means a free turret: the number is copied only while the turret is in use.
        if (turret->in_use != game::TurretUse::Free) row.user = turret->user;
        row.entity = turret->turret;
        row.arc = {turret->yaw.min, turret->yaw.max};
        row.origin = turret->origin;
        row.yaw = turret->angles[1];
        rows.push_back(row);
    }
    return rows;
}

std::vector<bots::cod2::BotTurret> level_bot_turrets_cod2(const game::cod2::Cod2GameView& game) {
    const std::vector<game::entity::EntityHandle> handles =
        game::cod4::turret_list_cod4(game.state().linking.turrets);
    return collect_bot_turrets_cod2(handles, game);
}

}  // namespace brov::hosts::cod2
