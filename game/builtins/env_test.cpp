/*
 * Drives the effect and sound builtins by their script names through PlayerFixture and checks what
 * they leave behind in the level. Results are read from the queued temp entities, the client
 * operations, the outgoing commands or the entity record, depending on the channel the builtin
 * uses. Expected event numbers and error texts are written out as literals, so a change to either
 * shows up here. The rule set given to the fixture matters where behaviour differs between games,
 * above all for how a sound keeps its entity in snapshots.
 */
#include "game/builtins/env.h"

#include <gtest/gtest.h>

#include "game/builtins/client_testing.h"
#include "game/combat/dir_to_byte.h"
#include "game/fields/read.h"
#include "game/fields/write.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using gsc::ValueKind;
using testing::PlayerFixture;

// Returns the newest queued temp entity's event. Something must have been queued first, since
// back() on an empty container is undefined.
const temp_entity::TempEntityEvent& last_event(PlayerFixture& f) { return f.level->temp_events.entities.back().event; }

TEST(EffectBuiltins, PlayfxEventsAndParameters) {
    PlayerFixture f(RULES_COD1_1_1);
    const Value origin = Value::vector({1.0f, 2.0f, 3.0f});
    // The rejected call runs first, so the empty queue checked next proves that a zero forward is
    // refused before anything is queued.
    EXPECT_EQ(f.error_of("playfx", {Value::integer(3), origin, Value::vector({0.0f, 0.0f, 0.0f})}),
              "playFx called with (0 0 0) forward direction");
    EXPECT_TRUE(f.level->temp_events.entities.empty());
    // A handle of 300 is 256 + 44, so only 44 survives the cut to 8 bits.
    ASSERT_TRUE(f.call("playfx", {Value::integer(300), origin}));
    EXPECT_EQ(last_event(f).event, 191);
    EXPECT_EQ(last_event(f).eventParm, 44);
    EXPECT_EQ(last_event(f).origin, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    // The forward has length 5, so matching the byte of the unit vector shows that it was
    // normalised before being encoded.
    ASSERT_TRUE(f.call("playfx", {Value::integer(3), origin, Value::vector({0.0f, 0.0f, 5.0f})}));
    EXPECT_EQ(last_event(f).event, 192);
    EXPECT_EQ(last_event(f).extra_a, static_cast<std::int32_t>(combat::dir_to_byte({0.0f, 0.0f, 1.0f})));
    EXPECT_EQ(f.error_of("playfx", {Value::integer(3)}),
              "playFX takes an fx handle, an origin and an optional forward vector");
    EXPECT_EQ(f.error_of("playfx", {Value::integer(3), origin, Value::integer(1)}), "playFX's forward must be a vector");
}

TEST(EffectBuiltins, PlayfxontagNamesTheTagConfigstring) {
    PlayerFixture f(RULES_COD1_1_1);
    const entity::EntityHandle gun = *f.level->table().spawn_entity(f.ctx);
    // The write yields an error value when it fails, hence ASSERT_FALSE. Without a model on this
    // entity, the calls below would stop at the model check and never reach the tag tests.
    ASSERT_FALSE(fields::write_script_field(*f.level, f.ctx, gun.number, gun.generation, f.atom("model"),
                                            f.str("xmodel/gun")));
    const Value e = Value::entity(gun.ent_id());
    // 64 is the first id above the accepted range of 1 to 63.
    EXPECT_EQ(f.error_of("playfxontag", {Value::integer(64), e, f.str("tag_flash")}), "effect id is invalid");
    EXPECT_EQ(f.error_of("playfxontag", {Value::integer(5), e, f.str("tag\"x")}),
              "cannot use \" characters in tag names");
    EXPECT_EQ(f.error_of("playfxontag", {Value::integer(5), e}),
              "USAGE: playFxOnTag <effect id from loadFx> <entity> <tag name>");
    // A freshly spawned entity has no model, which is enough to trigger this error.
    const entity::EntityHandle bare = *f.level->table().spawn_entity(f.ctx);
    EXPECT_EQ(f.error_of("playfxontag", {Value::integer(5), Value::entity(bare.ent_id()), f.str("tag_flash")}),
              "cannot play fx on entity with no model");
    ASSERT_TRUE(f.call("playfxontag", {Value::integer(5), e, f.str("tag_flash")}));
    const brov::cod1::CsRange range = f.level->configstring_layout().range(engine::ConfigStringKind::FxTag);
    // The id is padded to two digits in front of the tag name. That this is the first slot of the
    // range also shows that the failed calls above added nothing.
    EXPECT_EQ(f.level->configstrings().table[range.first], "05tag_flash");
    const entity::GameEntity* record = f.level->table().get(gun.number, gun.generation);
    // The entity is not a player, so the event lands in its own ring. Parameter 1 names the first
    // slot of the tag range.
    EXPECT_EQ(record->events[0], 193);
    EXPECT_EQ(record->event_parms[0], 1);
}

TEST(EffectBuiltins, PlayloopedfxSpawnsAnEffectEntity) {
    PlayerFixture f(RULES_COD1_1_5);
    const Value p = Value::vector({10.0f, 0.0f, 0.0f});
    // The fourth argument must be a number when present, so a string there fails the whole shape
    // check and gives the usage text.
    EXPECT_EQ(f.error_of("playloopedfx", {Value::integer(2), Value::number(0.5f), p, f.str("far")}),
              "USAGE: playLoopedFx <effect id from loadFx> <repeat delay> <vector position of effect> <optional cull "
              "distance (0 = never cull)> <optional forward vector>");
    // The cull distance of 0 is needed only to reach the fifth position, where the zero forward is
    // the fault under test.
    EXPECT_EQ(f.error_of("playloopedfx",
                         {Value::integer(2), Value::number(0.5f), p, Value::integer(0), Value::vector({0, 0, 0})}),
              "playLoopedFx called with (0 0 0) forward direction");
    const gsc::VmResult<Value> r = f.call("playloopedfx", {Value::integer(2), Value::number(0.5f), p});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->kind(), ValueKind::Entity);
    const gsc::EntId id = r->as_entity();
    EXPECT_EQ(*fields::read_script_field(*f.level, f.ctx, id.number, id.generation, f.atom("classname")),
              f.str("noclass"));
    // The effect data is kept beside the entity, in a map keyed by the packed handle, and at()
    // throws if the spawn did not record it.
    const wire::LoopedEffect& effect = f.level->looped_effects.at(entity::EntityHandle::of(id).packed());
    EXPECT_EQ(effect.effect_index, 2u);
    // Half a second becomes 500.5 with the rounding term and is cut to 500.
    EXPECT_EQ(effect.event_parm, 500);
}

TEST(EffectBuiltins, GrenadeExplosionWithoutAWorld) {
    PlayerFixture f(RULES_COD1_1_1);
    // The fixture has no collision world, so the ground trace is skipped and the surface type
    // stays 0. The origin is still raised by one unit, from 10 to 11.
    ASSERT_TRUE(f.call("grenadeexplosioneffect", {Value::vector({0.0f, 0.0f, 10.0f})}));
    EXPECT_EQ(last_event(f).event, 178);
    EXPECT_EQ(last_event(f).surfType, 0);
    EXPECT_EQ(last_event(f).origin, (std::array<float, 3>{0.0f, 0.0f, 11.0f}));
    EXPECT_EQ(f.error_of("grenadeexplosioneffect", {}), "grenadeExplosionEffect takes an origin");
}

TEST(SoundBuiltins, MusicAndFadeCommands) {
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        const char* command;  // null: fails with `error`
        const char* error;
    };
    // The rows cover both sides of the rounding rules. A fade of -0.0004 rounds to 0 and is
    // accepted, while -1 is refused. For soundFade, 2.9999 seconds is cut to 2999 and not rounded
    // to 3000. An undefined value fails the number check.
    const Case cases[] = {
        {"musicstop", {}, "p 0", nullptr},
        {"musicstop", {Value::number(1.5f)}, "p 1500", nullptr},
        {"musicstop", {Value::number(-0.0004f)}, "p 0", nullptr},
        {"musicstop", {Value::integer(-1)}, nullptr, "musicStop: fade time must be >= 0"},
        {"musicstop", {Value::integer(1), Value::integer(1)}, nullptr, "USAGE: musicStop([fadetime]);"},
        {"soundfade", {Value::number(0.5f)}, "q 0.500000 0\n", nullptr},
        {"soundfade", {Value::number(0.5f), Value::number(2.9999f)}, "q 0.500000 2999\n", nullptr},
        {"soundfade", {}, nullptr, "soundFade needs a volume"},
        {"soundfade", {gsc::Value()}, nullptr, "expected a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + std::to_string(c.args.size()));
        // Each case gets a fresh fixture, so the command lists compared below hold only what this
        // one call sent. Client 5 joins so that delivery beyond the fixture's own player in slot 0
        // is tested too.
        PlayerFixture f(RULES_UO);
        f.client(5);
        if (c.command == nullptr) {
            EXPECT_EQ(f.error_of(c.builtin, c.args), c.error);
            // A refused call must send nothing, not even to some of the players.
            EXPECT_TRUE(f.level->outgoing.commands.empty());
            continue;
        }
        // error_of gives the text "succeeded" when there was no error, so a failing case prints
        // its message here.
        ASSERT_EQ(f.error_of(c.builtin, c.args), "succeeded");
        EXPECT_EQ(f.commands_to(0), std::vector<std::string>{c.command});
        EXPECT_EQ(f.commands_to(5), std::vector<std::string>{c.command});
    }
    // musicPlay stands outside the table because its string argument has to be made by a fixture,
    // and the table is built before one exists.
    PlayerFixture f(RULES_UO);
    ASSERT_TRUE(f.call("musicplay", {f.str("theme")}));
    EXPECT_EQ(f.commands_to(0), std::vector<std::string>{"o theme"});
}

TEST(SoundBuiltins, PlaysoundOnAPlayerIsAClientOp) {
    PlayerFixture f(RULES_COD1_1_5);
    // A known clock makes the broadcast time predictable: 1000 + 300 is 1300.
    f.level->level_clock.time = 1000;
    ASSERT_TRUE(f.on_player("playsound", {f.str("step")}));
    ASSERT_EQ(f.level->clients.ops.size(), 1u);
    EXPECT_EQ(f.level->clients.ops[0].kind, host::ClientOp::EVENT);
    EXPECT_EQ(f.level->clients.ops[0].event, 172);
    EXPECT_EQ(f.level->clients.ops[0].parameter, 1);
    const entity::GameEntity* p = f.level->table().get(f.player.number, f.player.generation);
    // The sequence still at 0 shows that the player's own event ring was left alone, so the sound
    // is not delivered twice.
    EXPECT_EQ(p->event_sequence, 0);
    EXPECT_EQ(p->broadcast_time, 1300);

    const entity::EntityHandle box = *f.level->table().spawn_entity(f.ctx);
    ASSERT_TRUE(f.call("playsound", {f.str("creak")}, gsc::Receiver::entity(box.ent_id())));
    const entity::GameEntity* b = f.level->table().get(box.number, box.generation);
    EXPECT_EQ(b->events[0], 172);
    // The parameter is 2 because "creak" is the second alias in this level, after "step"; "hum"
    // then takes 3. The order of the calls in this test therefore matters.
    EXPECT_EQ(b->event_parms[0], 2);
    ASSERT_TRUE(f.call("playloopsound", {f.str("hum")}, gsc::Receiver::entity(box.ent_id())));
    EXPECT_EQ(b->loop_sound, 3u);
    // Starting the loop replaces the time that playSound had set on the same entity.
    EXPECT_EQ(b->broadcast_time, -1);
    ASSERT_TRUE(f.call("stoploopsound", {}, gsc::Receiver::entity(box.ent_id())));
    EXPECT_EQ(b->loop_sound, 0u);
    EXPECT_EQ(f.error_of("playsound", {f.str("x")}), "needs an entity receiver");

    // The alias was already registered by the loop sound, so it is found again as 3 and not added
    // a second time.
    ASSERT_TRUE(f.on_player("playlocalsound", {f.str("hum")}));
    EXPECT_EQ(f.commands_to(0), std::vector<std::string>{"s 3"});
}

TEST(SoundBuiltins, PlaysoundOnCod11SetsTheAlwaysSendFlag) {
    PlayerFixture f(RULES_COD1_1_1);
    const entity::EntityHandle box = *f.level->table().spawn_entity(f.ctx);
    ASSERT_TRUE(f.call("playsound", {f.str("creak")}, gsc::Receiver::entity(box.ent_id())));
    // Under these rules the lasting flag is set in place of a broadcast time, the other branch
    // from the one the previous test takes.
    EXPECT_EQ(f.level->table().get(box.number, box.generation)->broadcast, 1);
}

TEST(EffectBuiltins, LoadfxAfterRegistrationCloses) {
    PlayerFixture f(RULES_COD1_1_1);
    EXPECT_EQ(*f.call("loadfx", {f.str("fx/a.efx")}), Value::integer(1));
    // Loading the same path again gives the same index, so repeated calls use up no further slots.
    EXPECT_EQ(*f.call("loadfx", {f.str("fx/a.efx")}), Value::integer(1));
    // With the window closed, a new path can no longer be added and the call fails with the path
    // in its message.
    f.level->level_start.precache_window_open = false;
    EXPECT_EQ(f.error_of("loadfx", {f.str("fx/b.efx")}), "effect \"fx/b.efx\" not precached");
    EXPECT_EQ(f.error_of("loadfx", {}), "loadFX takes an effect path");
}

TEST(SoundBuiltins, SoundexistsAndTheClientSoundMix) {
    PlayerFixture f(RULES_COD2);
    // No sound was registered beforehand: a non-empty alias counts as existing.
    EXPECT_EQ(f.call("soundexists", {f.str("weap_fire")})->as_int(), 1);
    EXPECT_EQ(f.call("soundexists", {f.str("")})->as_int(), 0);
    EXPECT_EQ(f.error_of("soundexists", {Value::integer(1)}), "soundExists takes an alias");
    EXPECT_EQ(f.error_of("soundexists", {}), "soundExists takes an alias");
    const entity::EntityHandle box = *f.level->table().spawn_entity(f.ctx);
    // The four script names share one implementation, so they must behave alike for a player, for
    // an entity that is not a player and for a call without a receiver.
    for (const char* name : {"setreverb", "deactivatereverb", "setchannelvolumes", "deactivatechannelvolumes"}) {
        SCOPED_TRACE(name);
        const gsc::VmResult<Value> r = f.on_player(name, {Value::integer(1), f.str("generic"), Value::number(0.5f)});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind(), ValueKind::Undefined);
        EXPECT_EQ(f.call(name, {}, gsc::Receiver::entity(box.ent_id())).error().text(), "that entity is not a player");
        EXPECT_EQ(f.error_of(name, {}), "needs an entity receiver");
    }
    // Checked after the loop, so it covers the successful calls and the refused ones together.
    EXPECT_TRUE(f.level->outgoing.commands.empty());
    EXPECT_TRUE(f.level->clients.ops.empty());
}

TEST(SoundBuiltins, PlaysoundasmasterPlaysTheSoundOnItsEntity) {
    PlayerFixture f(RULES_COD2);
    const entity::EntityHandle box = *f.level->table().spawn_entity(f.ctx);
    // This script name gives the same event and parameter that playSound would on an entity that
    // is not a player.
    ASSERT_TRUE(f.call("playsoundasmaster", {f.str("creak")}, gsc::Receiver::entity(box.ent_id())));
    const entity::GameEntity* b = f.level->table().get(box.number, box.generation);
    EXPECT_EQ(b->events[0], 172);
    EXPECT_EQ(b->event_parms[0], 1);
}

TEST(EffectBuiltins, PlayfxonplayerIsAnEventOfThatPlayer) {
    PlayerFixture f(RULES_UO);
    // The handle is cut to its low 8 bits as in playFX, so 300 arrives as 44. The event goes to
    // the client operations because the target is a live player.
    ASSERT_TRUE(f.call("playfxonplayer", {Value::integer(300), Value::entity(f.player.ent_id())}));
    ASSERT_EQ(f.level->clients.ops.size(), 1u);
    EXPECT_EQ(f.level->clients.ops[0].kind, host::ClientOp::EVENT);
    EXPECT_EQ(f.level->clients.ops[0].client, f.player.number);
    EXPECT_EQ(f.level->clients.ops[0].event, 191);
    EXPECT_EQ(f.level->clients.ops[0].parameter, 44);
    const entity::EntityHandle box = *f.level->table().spawn_entity(f.ctx);
    const char* usage = "USAGE: playFxOnPlayer <effect id from loadFx> <player>";
    EXPECT_EQ(f.error_of("playfxonplayer", {Value::integer(1)}), usage);
    // A float handle is refused even when its value is whole, because the argument must be of kind
    // Int.
    EXPECT_EQ(f.error_of("playfxonplayer", {Value::number(1.0f), Value::entity(f.player.ent_id())}), usage);
    EXPECT_EQ(f.error_of("playfxonplayer", {Value::integer(1), Value::entity(box.ent_id())}),
              "that entity is not a player");
    // Still one operation, the one from the successful call, so none of the refused calls queued
    // an event.
    EXPECT_EQ(f.level->clients.ops.size(), 1u);
}

}  // namespace
}  // namespace brov::game::builtins
