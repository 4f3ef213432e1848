/*
 * Loads a small level from two embedded GSC scripts and connects two clients, so that a test can
 * deal damage and compare the printed lines. PrintingLevel stores both scripts in the fixture
 * before it loads, because loading reads them, and then connects the clients through the normal
 * event queue. The connect callback starts the death and vote watchers, while watch_damage and
 * watch_damage_hit are started by nothing in the script, so a test has to thread them itself.
 */
#pragma once
// A loaded room level whose callbacks print every argument they get, with
// two connected, damageable clients: 0 "ann" and 1 "bob". Entities print as
// their "name", undefined values as "undefined".

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "game/script/clients.h"
#include "game/script/load_testing.h"

namespace brov::game::script::testing {

// Expected lines of the callbacks, for a damage of 25 from bob's entity:
//   damage bob bob 25 0 MOD_PISTOL_BULLET colt_mp (1, 2, 3) (0, 0, 1) head
//   killed ann ann 100000 MOD_SUICIDE none undefined none
inline constexpr std::string_view PRINTING_CALLBACKS_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}

CodeCallback_PlayerConnect()
{
    self thread watch_death();
    self thread watch_votes();
}

watch_death()
{
    self waittill("death", a);
    println("death ", ent(a));
}

watch_votes()
{
    self endon("disconnect");
    for (;;)
    {
        self waittill("call_vote", a, b, c);
        println("call_vote [", a, "] [", b, "] [", c, "]");
    }
}

CodeCallback_PlayerDisconnect() {}

watch_damage()
{
    self waittill("damage", amount, attacker);
    println("entity damage ", amount, " ", ent(attacker), " health ", self.health);
}

watch_damage_hit()
{
    self waittill("damage", amount, attacker, dir, point, mod, inflictor);
    println("damage hit ", amount, " ", ent(attacker), " ", dir, " ", point, " ", mod, " ", ent(inflictor));
}

ent(v)
{
    if (!isdefined(v))
        return "undefined";
    return v.name;
}

val(v)
{
    if (!isdefined(v))
        return "undefined";
    return v;
}

CodeCallback_PlayerDamage(inflictor, attacker, damage, flags, mod, weapon, point, dir, hitloc)
{
    level.damage_calls = level.damage_calls + 1;
    println("damage ", ent(inflictor), " ", ent(attacker), " ", damage, " ", flags, " ", mod, " ", weapon, " ", val(point), " ", val(dir), " ", hitloc);
}

CodeCallback_PlayerKilled(inflictor, attacker, damage, mod, weapon, dir, hitloc)
{
    println("killed ", ent(inflictor), " ", ent(attacker), " ", damage, " ", mod, " ", weapon, " ", val(dir), " ", hitloc);
}
)";

// The damage callback adds 1 to level.damage_calls, so the counter has to be a number before the
// first hit; without this line the addition would meet an undefined value.
inline constexpr std::string_view PRINTING_DM_GSC = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    level.damage_calls = 0;
}
)";

// When loading fails, `level` stays empty and no client is connected, so a test must check `level`
// before it calls connect or handle.
struct PrintingLevel : SteppedLevel {
    explicit PrintingLevel(const RulesProfile& profile = RULES_COD1_1_1, CvarStore cvars = {}) {
        f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(PRINTING_CALLBACKS_GSC);
        f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(PRINTING_DM_GSC);
        load(profile, std::move(cvars));
        if (!level) return;
        connect(0, "ann");
        connect(1, "bob");
    }

    // Runs the event at once because the record and the entity are looked up right after it. The
    // fields written here then replace what the connect left behind, so the client counts as a
    // living player with 100 health.
    void connect(std::uint32_t client, std::string name) {
        queue_client_event(*level, ClientEvent{ClientEventKind::Connect, client, std::move(name)});
        run_client_events(*level);
        host::ClientGameState& record = level->state->clients.records.at(client);
        record.state = 0;
        record.health = 100;
        record.max_health = 100;
        record.can_be_damaged = true;
        // A fresh client is a spectator.
        ThrowawayCtx scratch(level->vm);
        // The generation is read after the event has run, so the lookup matches the entity the
        // client has now.
        entity::GameEntity* e = level->state->table().get(client, level->state->table().generation(client));
        e->client_cells->at(entity::CLIENT_SESSIONSTATE) = gsc::Value::string(scratch.ctx.intern_exact("playing"));
    }

    // Takes the generation at the time of the call; a handle kept while the slot is reused no
    // longer names the new entity.
    entity::EntityHandle handle(std::uint32_t n) const {
        return entity::EntityHandle{n, level->state->table().generation(n)};
    }
};

}  // namespace brov::game::script::testing
