/*
 * Drives weapon fire end to end on a small two-player level and checks what comes out. A test puts
 * events into the shooter's ring, runs `fire_weapon_cod4` and then reads the queued notifies, the
 * host state or the calls noted by a recorder that stands in for the level's services. The helpers
 * for the ring, the aim spread scale and the fall damage are tested first on plain words and
 * numbers, without a level. The recorder's lists and the event sequence grow from one call to the
 * next, so tests that fire in a loop clear or reset what they compare.
 */
#include "game/cod4/weapon_fire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/cod4/client_record.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/weapon_cache.h"
#include "game/cod4/weapon_registration.h"
#include "game/script/clients.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;
using math::Vec3;

// The gametype notes each damage it is handed.
constexpr std::string_view FIRE_CALLBACKS_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
    level.hits = level.hits + 1;
    level.hit_damage = iDamage;
    level.hit_mod = sMeansOfDeath;
}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i) {}
)";

// What fire asked of the rest of the game.
struct FireRecorder : LevelWeaponFireServicesCod4 {
    struct Bullet {
        std::uint32_t client = 0;
        std::string weapon;
        Vec3 start{};
        Vec3 end{};
        std::int32_t shot_time = 0;
        // The table passed was the host's installed one, and what it held.
        bool installed = false;
        // Held by value, because fire empties the host's table once the event is handled. A
        // reference kept here would show an empty table by the time a test reads it.
        AntilagTableCod4 antilag;
    };
    // Reports a miss whatever the line is, but with a fraction the test picks. Fire hands that
    // fraction on as the limit of the vehicle search, so a test can pretend that something was met
    // at, say, 0.75 of the line without posing a player.
    PlayerShotHit trace_players(script::Level&, const Vec3&, const Vec3&, std::uint32_t, const world::HitPriorities& p,
                                const AntilagTableCod4&, std::uint32_t mask) override {
        priorities.push_back(p);
        masks.push_back(mask);
        PlayerShotHit miss;
        miss.fraction = player_fraction;
        return miss;
    }
    // Returns the preset part even when it lies beyond `max_fraction`; the limit is noted for the
    // test to check, not applied. A test that sets a part must therefore choose a fraction that
    // fits the limit itself.
    std::optional<VehicleHitCod4> vehicle_part(script::Level&, const Vec3&, const Vec3&, float max_fraction,
                                               std::uint32_t) override {
        part_limits.push_back(max_fraction);
        return part;
    }
    // Lets bullets through for any handle. The level's own filter lets nothing through for an
    // entity that is no vehicle, and the vehicle test uses a plain spawned entity, so without this
    // override its health would not move.
    VehicleDamageFilterCod4 vehicle_filter(script::Level&, entity::EntityHandle) override {
        VehicleDamageFilterCod4 f;
        f.bullet = true;
        return f;
    }
    void bullet(script::Level& level, std::uint32_t client, const BulletWeaponCod4& weapon, const Vec3& start,
                const Vec3& end, std::int32_t shot_time, const AntilagTableCod4& antilag) override {
        // Compares addresses, not contents: the flag tells whether fire passed the table installed
        // in the host state or some equal copy of it.
        const AntilagTableCod4& host = cod4_host_state(*level.state).bullets.antilag;
        bullets.push_back({client, weapon.name, start, end, shot_time, &host == &antilag, antilag});
    }
    void throw_grenade(script::Level&, std::uint32_t client, std::uint32_t weapon, std::uint32_t launched) override {
        grenades.push_back({client, weapon, launched});
    }
    void spawn_rocket(script::Level&, const RocketShotCod4& shot) override { rockets.push_back(shot); }
    void melee(script::Level&, std::uint32_t client, std::int32_t shot_time) override {
        // The time is cast to unsigned so that it fits one array with the client number; the times
        // used by the tests are positive, so the value is unchanged.
        melees.push_back({client, static_cast<std::uint32_t>(shot_time)});
    }
    void missile_death(script::Level&, entity::EntityHandle missile) override { ended.push_back(missile); }
    void damage_player(script::Level&, const PlayerHitCod4& hit) override { damaged.push_back(hit); }

    // 1 is the whole line with nothing in the way, so by default the vehicle search may use the
    // full reach.
    float player_fraction = 1.0f;
    std::optional<VehicleHitCod4> part;
    std::vector<world::HitPriorities> priorities;
    std::vector<std::uint32_t> masks;
    std::vector<float> part_limits;
    std::vector<Bullet> bullets;
    std::vector<std::array<std::uint32_t, 3>> grenades;
    std::vector<RocketShotCod4> rockets;
    std::vector<std::array<std::uint32_t, 2>> melees;
    std::vector<entity::EntityHandle> ended;
    // Hits handed over here are noted and go no further, so the victim's record keeps its health.
    // Landing damage does not show up in this list: it reaches the script's damage callback even
    // with this recorder in place.
    std::vector<PlayerHitCod4> damaged;
};

constexpr std::size_t SEQ = ps_slot_cod4("eventSequence");

// Two playing clients on a level with the fire weapons registered; the
// shooter is client 0.
class WeaponFire : public ::testing::Test {
protected:
    void SetUp() override {
        // The callbacks must replace the fixture's script before `load`, as must the weapon
        // definitions below, because the level is built from both.
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(FIRE_CALLBACKS_GSC);
        Cod4LevelData data = testing::cod4_level_data();
        for (auto& [name, def] : testing::fire_weapon_defs_cod4()) data.weapon_defs[name] = def;
        fixture.load(std::move(data));
        ASSERT_TRUE(fixture.level);
        for (const char* name : tools::FIRE_WEAPON_NAMES_COD4) {
            const auto index = register_weapon(fixture.state(), name);
            ASSERT_TRUE(index);
            weapon[name] = *index;
        }
        // Fire reads weapon parameters from the cache, so the cache is brought up to date after
        // the last weapon is registered. A weapon registered later would need another sync.
        sync_weapon_cache_cod4(fixture.cod4());
        // Differs from the default command time of 900 in `fire`, so that a test can tell a shot
        // stamped with the level's time from one stamped with the client's.
        fixture.state().level_clock.time = 1000;
        for (std::uint32_t c = 0; c < 2; ++c) {
            init_game_client_cod4(*fixture.level, c, c == 0 ? "Ann" : "Bo", {});
            script::run_client_events(*fixture.level);
            host::ClientGameState& record = fixture.state().clients.records[c];
            // State 0 together with the session state "playing" is what the landing test needs for
            // damage to be dealt; it changes each of the two in turn to see the damage refused.
            record.state = 0;
            record.health = 100;
            record.max_health = 100;
            record.can_be_damaged = true;
            fixture.set_text(fixture.handle(c), "sessionstate", "playing");
            fixture.set_text(fixture.handle(c), "sessionteam", c == 0 ? "axis" : "allies");
        }
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        // The damage callback adds one to this field, so it has to hold a number before the first
        // hit.
        scratch.ctx.struct_set(fixture.level->vm.level(), script::intern(scratch.ctx, "hits"), gsc::Value::integer(0));
        // Drops what the set-up itself queued. It has to come last, or `notifies()` would return
        // connection events along with those of the shot.
        fixture.state().script.pending_notifies.clear();
    }

    // Reaches straight through the client's player state, so it must not be used for a client
    // whose player has been reset.
    PlayerStateSlots& ps(std::uint32_t client = 0) { return fixture.cod4().client_records[client].player->ps; }
    void set(std::size_t slot, std::uint32_t value, std::uint32_t client = 0) { ps(client)[slot] = value; }
    void setf(std::size_t slot, float value, std::uint32_t client = 0) { set_slot_float(ps(client), slot, value); }

    // Puts the events into the ring after `eventSequence` and fires them.
    void fire(std::vector<WeaponEventCod4> events, std::int32_t command_time = 900,
              WeaponFireServicesCod4* with = nullptr) {
        // The old sequence is taken before the events go in, just as a move would leave it. With
        // the sequence at 0 and six events, the fifth and sixth overwrite slots 0 and 1, so the
        // ring then holds sequences 2 to 5 while the old sequence still says 0.
        const std::uint32_t old = ps()[SEQ];
        for (const WeaponEventCod4& e : events) {
            const std::uint32_t at = ps()[SEQ] & 3u;
            event_slot(at) = static_cast<std::uint32_t>(e.event);
            parm_slot(at) = static_cast<std::uint32_t>(e.parm);
            ps()[SEQ] += 1;
        }
        fire_weapon_cod4(*fixture.level, 0, static_cast<std::int32_t>(old), command_time,
                         with != nullptr ? *with : services);
    }
    std::uint32_t& event_slot(std::uint32_t at) {
        // The slots are looked up by name at compile time, so the test does not assume that the
        // four events lie next to each other. `at` must be below 4; callers mask it or pass a
        // small constant.
        static constexpr std::array<std::size_t, 4> slots{ps_slot_cod4("events[0]"), ps_slot_cod4("events[1]"),
                                                          ps_slot_cod4("events[2]"), ps_slot_cod4("events[3]")};
        return ps()[slots[at]];
    }
    std::uint32_t& parm_slot(std::uint32_t at) {
        static constexpr std::array<std::size_t, 4> slots{ps_slot_cod4("eventParms[0]"), ps_slot_cod4("eventParms[1]"),
                                                          ps_slot_cod4("eventParms[2]"), ps_slot_cod4("eventParms[3]")};
        return ps()[slots[at]];
    }
    void hold(const char* name) { set(ps_slot_cod4("weapon"), weapon.at(name)); }

    // The notifies queued, as "event" or "event:argument text".
    std::vector<std::string> notifies() {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : fixture.state().script.pending_notifies) {
            std::string line = n.event;
            for (const gsc::Value& a : n.args) {
                // Adds text for string arguments and leaves other kinds out, so a notify with an
                // entity argument reads as its bare name. An empty string still adds its colon,
                // which sets it apart from a notify without arguments.
                if (a.kind() == gsc::ValueKind::String) line += ":" + std::string(fixture.level->vm.atoms().text(a.as_atom()));
            }
            out.push_back(line);
        }
        return out;
    }
    std::int32_t level_int(std::string_view field) { return fixture.level_field(field).as_int(); }

    // A copy of the weapon's cached parameters with `key` set.
    template <typename T>
    void set_param(const char* name, std::uint16_t offset, T value) {
        // Puts a changed copy in place of the shared parameters instead of writing into them, so
        // whoever else holds the old ones does not see the change. References into the old
        // parameters taken before the call do not follow it.
        WeaponRecordCod4& record = fixture.cod4().weapon_cache.entries.at(weapon.at(name));
        auto params = std::make_shared<brov::cod4::WeaponMoveParamsCod4>(*record.params);
        // Writes the raw bytes of the value, so its type must have exactly the width of the field
        // at that offset. That is why the caller spells out `std::int32_t{2}` and does not leave
        // the type to chance.
        std::memcpy(params->raw.data() + offset, &value, sizeof value);
        record.params = params;
    }

    testing::Cod4Level fixture;
    std::map<std::string, std::uint32_t> weapon;
    FireRecorder services;
};

TEST(NewWeaponEvents, TakesTheLastFourEventsSinceTheOldSequence) {
    PlayerStateSlots words{};
    const std::array<std::size_t, 4> ev{ps_slot_cod4("events[0]"), ps_slot_cod4("events[1]"), ps_slot_cod4("events[2]"),
                                        ps_slot_cod4("events[3]")};
    const std::array<std::size_t, 4> pa{ps_slot_cod4("eventParms[0]"), ps_slot_cod4("eventParms[1]"),
                                        ps_slot_cod4("eventParms[2]"), ps_slot_cod4("eventParms[3]")};
    // Sequence 6: the ring holds sequences 2, 3, 4 and 5 at slots 2, 3, 0, 1.
    for (std::uint32_t s = 2; s < 6; ++s) {
        words[ev[s % 4]] = 100 + s;
        words[pa[s % 4]] = s;
    }
    words[SEQ] = 6;
    struct Case {
        std::int32_t old;
        std::vector<WeaponEventCod4> expected;
    };
    // With the sequence at 6, an old sequence of 5 leaves one event, at slot 5 % 4 = 1. From 3 the
    // read runs over slots 3, 0 and 1, across the wrap. From 0 there were six events but the ring
    // keeps four, so reading starts at 6 - 4 = 2. An old sequence equal to or ahead of the current
    // one gives nothing.
    const std::vector<Case> cases{
        {6, {}},
        {7, {}},
        {5, {{105, 5}}},
        {3, {{103, 3}, {104, 4}, {105, 5}}},
        {0, {{102, 2}, {103, 3}, {104, 4}, {105, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old);
        EXPECT_EQ(new_weapon_events_cod4(words, c.old), c.expected);
    }
    // Words that stop before a slot read it as 0: cut before the first
    // event slot, every event and parameter reads 0, or, cut before the
    // sequence, there is no event at all.
    const std::size_t cut = std::min(*std::min_element(ev.begin(), ev.end()), *std::min_element(pa.begin(), pa.end()));
    const std::vector<WeaponEventCod4> cut_events =
        new_weapon_events_cod4(std::span<const std::uint32_t>(words.data(), cut), 0);
    if (SEQ < cut) {
        EXPECT_EQ(cut_events, (std::vector<WeaponEventCod4>(4, WeaponEventCod4{0, 0})));
    } else {
        EXPECT_TRUE(cut_events.empty());
    }
    // A span of `SEQ` words ends just before the sequence word itself, so the sequence reads 0 and
    // nothing is newer than 0.
    EXPECT_TRUE(new_weapon_events_cod4(std::span<const std::uint32_t>(words.data(), SEQ), 0).empty());
    EXPECT_EQ(ps_word_cod4(std::span<const std::uint32_t>(words.data(), SEQ), SEQ), 0u);
}

TEST(AimSpreadScale, IsTheWordOver255AndZeroForShortWords) {
    PlayerStateSlots words{};
    set_slot_float(words, ps_slot_cod4("aimSpreadScale"), 127.5f);
    EXPECT_EQ(aim_spread_scale_cod4(words), 0.5f);
    // The scale is word 394, so 395 words are the fewest that contain it and 394 are one too few.
    // The two calls pin the bound from both sides.
    EXPECT_EQ(aim_spread_scale_cod4(std::span<const std::uint32_t>(words.data(), 395)), 0.5f);
    EXPECT_EQ(aim_spread_scale_cod4(std::span<const std::uint32_t>(words.data(), 394)), 0.0f);
}

TEST(FallDamage, ScalesTheMaximumHealthThroughSinglePrecision) {
    struct Case {
        std::int32_t parm;
        std::int32_t max_health;
        std::int32_t damage;
    };
    // 50 of 100 gives 50; 1 of 30 gives 0.3, cut to 0. Above 99 the parameter no longer counts:
    // 100 and 250 both give 1.1 * 100 = 110. A negative parameter passes through as negative
    // damage. With the largest maximum health, 1.1 times it exceeds 32 bits and is clamped to
    // 0x7FFFFFFF.
    const std::vector<Case> cases{{50, 100, 50}, {1, 30, 0}, {100, 100, 110}, {250, 100, 110},
                                  {99, 100, 99}, {0, 100, 0}, {-5, 100, -5}, {100, 0x7FFFFFFF, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parm);
        EXPECT_EQ(fall_damage_cod4(c.parm, c.max_health), c.damage);
    }
}

TEST_F(WeaponFire, NothingIsHandledWithoutNewEventsOrAPlayerState) {
    set(SEQ, 8);
    event_slot(0) = EV_RELOAD_COD4;
    // Slot 0 still holds a reload, so silence here shows that fire goes by the sequence and not by
    // what lies in the ring. An old sequence of 9, ahead of the current 8, is treated the same
    // way.
    fire_weapon_cod4(*fixture.level, 0, 8, 900, services);
    fire_weapon_cod4(*fixture.level, 0, 9, 900, services);
    EXPECT_TRUE(notifies().empty());
    fixture.cod4().client_records[1].player.reset();
    fire_weapon_cod4(*fixture.level, 1, 0, 900, services);
    // 70 lies past the client slots, so it must be turned away before any record is looked up.
    fire_weapon_cod4(*fixture.level, 70, 0, 900, services);
    EXPECT_TRUE(notifies().empty());
}

TEST_F(WeaponFire, OnlyTheLastFourOfSixEventsAreHandled) {
    fire({{EV_RELOAD_START_COD4, 0}, {EV_RELOAD_START_COD4, 0}, {EV_RELOAD_COD4, 0}, {EV_RELOAD_COD4, 0},
          {EV_RELOAD_COD4, 0}, {EV_RELOAD_START_COD4, 0}});
    // The two `reload_start` events put in first were overwritten. The sequences 2 to 5 that
    // remain come out oldest first, which the single `reload_start` at the end proves.
    EXPECT_EQ(notifies(), (std::vector<std::string>{"reload", "reload", "reload", "reload_start"}));
}

TEST_F(WeaponFire, ReloadsAndPullbacksNotifyThePlayer) {
    fire({{EV_RELOAD_START_COD4, 0},
          {EV_RELOAD_COD4, 0},
          {EV_PULLBACK_COD4, static_cast<std::int32_t>(weapon.at("frag_fire_mp"))},
          {EV_OFFHAND_PULLBACK_COD4, 120}});
    // 120 is no cached weapon, yet the pull-back still notifies, with an empty name after the
    // colon. Scripts waiting for `grenade_pullback` therefore have to expect an empty weapon name.
    EXPECT_EQ(notifies(), (std::vector<std::string>{"reload_start", "reload", "grenade_pullback:frag_fire_mp",
                                                    "grenade_pullback:"}));
    for (const host::PendingNotify& n : fixture.state().script.pending_notifies) EXPECT_EQ(n.receiver, fixture.handle(0));
}

TEST_F(WeaponFire, TheShotTimeIsTheLevelTimeOnlyWhenAntilagIsExactlyZero) {
    hold("ak47_mp");
    struct Case {
        std::optional<std::string> g_antilag;
        std::int32_t shot_time;
    };
    // The setting is compared as text: "0" switches to the level's time of 1000, while "00",
    // though also zero as a number, keeps the command time of 900, as does an unset value.
    const std::vector<Case> cases{{std::nullopt, 900}, {"0", 1000}, {"00", 900}, {"1", 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g_antilag.value_or("unset"));
        // Erased first so that the unset case really finds no value, whatever the case before it
        // left.
        fixture.state().cvars().erase("g_antilag");
        if (c.g_antilag) fixture.state().cvars().insert_or_assign("g_antilag", Cvar{*c.g_antilag});
        services.bullets.clear();
        fire({{EV_FIRE_WEAPON_COD4, 0}}, 900);
        ASSERT_EQ(services.bullets.size(), 1u);
        EXPECT_EQ(services.bullets[0].shot_time, c.shot_time);
    }
}

TEST_F(WeaponFire, AShotKicksTheViewAndNotifiesUnlessOnATurret) {
    hold("ak47_mp");
    fire({{EV_FIRE_WEAPON_COD4, 0}});
    EXPECT_EQ(notifies(), (std::vector<std::string>{"weapon_fired"}));
    const std::array<float, 2> kick = fixture.cod4().bullets.gun_kicks[0];
    // The kick is checked against a range, not one value, so the test holds for any kick drawn
    // from 1 to 2.
    EXPECT_GE(kick[0], 1.0f);
    EXPECT_LE(kick[0], 2.0f);
    EXPECT_EQ(services.bullets.size(), 1u);

    // Either bit alone is enough to hold back the notify, while the bullet still leaves. The
    // last-shot event is used here, which also shows that it fires like an ordinary shot.
    for (std::uint32_t bit : {0x100u, 0x200u}) {
        SCOPED_TRACE(bit);
        fixture.state().script.pending_notifies.clear();
        services.bullets.clear();
        set(ps_slot_cod4("eFlags"), bit);
        fire({{EV_FIRE_WEAPON_LASTSHOT_COD4, 0}});
        EXPECT_TRUE(notifies().empty());
        EXPECT_EQ(services.bullets.size(), 1u);
    }
    // No weapon, or one past the cache: the kick and notify only.
    fixture.state().script.pending_notifies.clear();
    set(ps_slot_cod4("eFlags"), 0);
    services.bullets.clear();
    // 0 is no weapon and 200 is past the cache. Both shots still notify, hence the two notifies
    // below, but there are no parameters to fire a bullet with.
    for (std::uint32_t w : {0u, 200u}) {
        set(ps_slot_cod4("weapon"), w);
        fire({{EV_FIRE_WEAPON_COD4, 0}});
    }
    EXPECT_TRUE(services.bullets.empty());
    EXPECT_EQ(notifies().size(), 2u);
}

TEST_F(WeaponFire, AShotgunPelletIsSeededByTheShotTimeAndLogged) {
    // A shot count of 0 fires one pellet over the minimum damage range.
    hold("winchester1200_mp");
    fire({{EV_FIRE_WEAPON_COD4, 0}}, 900);
    ASSERT_EQ(services.bullets.size(), 1u);
    const ShotLogCod4& log = fixture.cod4().bullets.shot_log;
    ASSERT_EQ(log.entries.size(), 1u);
    const ShotLogEntryCod4& first = log.entries[0];
    EXPECT_EQ(first.shooter, 0u);
    EXPECT_EQ(first.time, 900);
    EXPECT_EQ(first.end, services.bullets[0].end);
    EXPECT_EQ(first.start, services.bullets[0].start);
    const Vec3 d{first.aim_end[0] - first.start[0], first.aim_end[1] - first.start[1], first.aim_end[2] - first.start[2]};
    // `aim_end` is the point straight along the aim before spread, so its distance from the start
    // is the pellet's exact reach. The next check, that `end` differs from it, shows that spread
    // was applied.
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 600.0f, 1e-2f);
    EXPECT_NE(first.end, first.aim_end);
    EXPECT_EQ(services.priorities.at(0), world::FLAT_HIT_PRIORITIES);
    EXPECT_EQ(services.masks.at(0), 0x2806831u);

    // Two pellets of one blast differ; the same blast again repeats them.
    set_param("winchester1200_mp", brov::cod4::weapon_move_param_cod4("shotCount"), std::int32_t{2});
    services.bullets.clear();
    // Fired twice at the same command time with the player and his aim unchanged, so the time and
    // the pellet's place in the blast are all that can seed the spread. The first pellet also
    // equals the one from the single-pellet shot: raising the count does not disturb earlier
    // pellets.
    fire({{EV_FIRE_WEAPON_COD4, 0}}, 900);
    fire({{EV_FIRE_WEAPON_COD4, 0}}, 900);
    ASSERT_EQ(services.bullets.size(), 4u);
    EXPECT_EQ(services.bullets[0].end, first.end);
    EXPECT_NE(services.bullets[1].end, services.bullets[0].end);
    EXPECT_EQ(services.bullets[2].end, services.bullets[0].end);
    EXPECT_EQ(services.bullets[3].end, services.bullets[1].end);
    // One pellet from the first shot and two from each of the two blasts: 1 + 2 + 2. Clearing the
    // recorder's bullets does not touch the host's log.
    EXPECT_EQ(log.entries.size(), 5u);

    // A rifle bullet reaches 8192 units and ranks the locations.
    hold("ak47_mp");
    fire({{EV_FIRE_WEAPON_COD4, 0}}, 900);
    const ShotLogEntryCod4& rifle = log.entries.back();
    const Vec3 r{rifle.aim_end[0] - rifle.start[0], rifle.aim_end[1] - rifle.start[1], rifle.aim_end[2] - rifle.start[2]};
    EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 8192.0f, 1e-1f);
    EXPECT_EQ(services.priorities.back(), world::GRADED_HIT_PRIORITIES);
}

TEST_F(WeaponFire, TheShotLogDropsItsOldestPastItsBound) {
    hold("ak47_mp");
    ShotLogCod4& log = fixture.cod4().bullets.shot_log;
    log.entries.resize(SHOT_LOG_CAPACITY_COD4);
    // Marks the oldest entry, so that its disappearance shows which end of the log gives way when
    // one more shot arrives.
    log.entries.front().time = -1;
    fire({{EV_FIRE_WEAPON_COD4, 0}}, 900);
    EXPECT_EQ(log.entries.size(), SHOT_LOG_CAPACITY_COD4);
    EXPECT_EQ(log.dropped, 1u);
    EXPECT_NE(log.entries.front().time, -1);
    EXPECT_EQ(log.entries.back().time, 900);
}

TEST_F(WeaponFire, TheAntilagTableIsInstalledForTheEventAndEmptiedAfter) {
    // A shot 100 ms back with a history frame at that time rewinds player 1.
    HostState& cod4 = fixture.cod4();
    PositionFrameCod4 frame;
    frame.time = 900;
    // The frame's time equals the shot time exactly, so the position comes back as stored, with no
    // blending to allow for. Records are placed by client slot, and the table is read at the same
    // slot 1 below.
    frame.records[1] = {1, Vec3{5, 6, 7}};
    cod4.end_frame.position_history.push_back(frame);
    hold("ak47_mp");
    fire({{EV_FIRE_WEAPON_COD4, 0}}, 900);
    ASSERT_EQ(services.bullets.size(), 1u);
    EXPECT_TRUE(services.bullets[0].installed);
    EXPECT_EQ(services.bullets[0].antilag.at(1), (Vec3{5, 6, 7}));
    EXPECT_TRUE(cod4.bullets.antilag.empty());
}

TEST_F(WeaponFire, TheSpreadTakesTheAdsMinimumOnlyWhenFullyRaised) {
    const brov::cod4::WeaponMoveParamsCod4& rifle = *fixture.cod4().weapon_cache.entries.at(weapon.at("ak47_mp")).params;
    struct Case {
        float pos_frac;
        float scale;
        float spread;
    };
    // Standing: hip 2 to 6; ADS minimum 0.5.
    const std::vector<Case> cases{{0.0f, 0.0f, 2.0f},  {0.0f, 1.0f, 6.0f},       {0.0f, 0.5f, 4.0f},
                                  {1.0f, 0.0f, 0.5f},  {1.0f, 1.0f, 6.0f},       {0.99999994f, 0.0f, 2.0f}};
    // The spread is min + (max - min) * scale. From the hip a scale of 0.5 gives 2 + 4 * 0.5 = 4;
    // fully raised, 0.5 + 5.5 * 1 = 6, since the maximum stays the hip's. 0.99999994 is the
    // nearest float below 1 and still takes the hip minimum, so the test for a raised weapon must
    // stay exact.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos_frac);
        SCOPED_TRACE(c.scale);
        ViewFieldsCod4 fields;
        // The current view height selects the stance; 60 takes the standing range.
        fields.viewHeightCurrent = 60.0f;
        fields.fWeaponPosFrac = c.pos_frac;
        EXPECT_EQ(weapon_spread_cod4(fields, rifle, c.scale), c.spread);
    }
}

TEST_F(WeaponFire, AVehiclePartOnTheLineTakesTheBulletDirectly) {
    hold("ak47_mp");
    const entity::EntityHandle car = fixture.spawn();
    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    (void)fields::write_script_field(fixture.state(), scratch.ctx, car.number, car.generation,
                                     script::intern(scratch.ctx, "health"), gsc::Value::integer(500));
    services.player_fraction = 0.75f;
    services.part = VehicleHitCod4{car.number, car.generation, 0.1f, {-1, 0, 0}};
    fire({{EV_FIRE_WEAPON_COD4, 0}});
    EXPECT_TRUE(services.bullets.empty());
    // The vehicle search is limited to the part of the line before the player search's result, so
    // a vehicle behind a nearer player cannot take the bullet.
    EXPECT_EQ(services.part_limits, (std::vector<float>{0.75f}));
    // 819 units away: the rifle's damage falls from 40 to 20 past 1000.
    const std::optional<gsc::Value> health = fields::read_script_field(
        fixture.state(), scratch.ctx, car.number, car.generation, script::intern(scratch.ctx, "health"));
    ASSERT_TRUE(health);
    // The part was met at 0.1 of 8192 units, about 819, still inside full damage: 500 - 40 = 460.
    // The health is lowered by fire itself, through the script field, and no bullet is passed on.
    EXPECT_EQ(health->as_int(), 460);

    // With no part the shot is an ordinary bullet.
    services.part.reset();
    fire({{EV_FIRE_WEAPON_COD4, 0}});
    ASSERT_EQ(services.bullets.size(), 1u);
    EXPECT_EQ(services.bullets[0].weapon, "ak47_mp");
    EXPECT_EQ(services.bullets[0].client, 0u);
}

TEST_F(WeaponFire, ARocketRecoilsThePlayerAndCarriesHisTeam) {
    hold("rpg_mp");
    fixture.cod4().motion.aim[0] = {0.0f, 90.0f};
    setf(ps_slot_cod4("velocity[0]"), 10.0f);
    setf(ps_slot_cod4("velocity[1]"), 100.0f);
    fire({{EV_FIRE_WEAPON_COD4, 0}});
    ASSERT_EQ(services.rockets.size(), 1u);
    const RocketShotCod4& rocket = services.rockets[0];
    EXPECT_EQ(rocket.team, "axis");
    EXPECT_EQ(rocket.weapon, weapon.at("rpg_mp"));
    EXPECT_EQ(rocket.client, 0u);
    // Forward is +y: 16 units of it, pushed within the 4-degree disc.
    EXPECT_NEAR(rocket.direction[1], 16.0f, 0.05f);
    // Spread pushes the direction sideways by at most 16 * tan(4 degrees), about 1.12, and leaves
    // the forward part at 16. The direction is thus a little longer than 16, which is why whoever
    // spawns the rocket cannot take it as normalised.
    EXPECT_LE(std::abs(rocket.direction[0]), 16.0f * std::tan(4.0f * 0.017453292f) + 1e-4f);
    // The expected recoil is computed from the same axis because the cosine of 90 degrees is not
    // exactly 0 in floats. The y velocity drops by 64, from 100 to about 36, and x stays near 10;
    // the exact comparison would fail against those round numbers.
    const math::Axis axis = math::angles_deg_to_axis(0.0f, 90.0f, 0.0f);
    EXPECT_EQ(slot_float(ps(), ps_slot_cod4("velocity[0]")), 10.0f - 64.0f * axis[0][0]);
    EXPECT_EQ(slot_float(ps(), ps_slot_cod4("velocity[1]")), 100.0f - 64.0f * axis[0][1]);
    EXPECT_TRUE(services.bullets.empty());
}

TEST_F(WeaponFire, GrenadesAreThrownOrLaunchedByType) {
    hold("frag_fire_mp");
    fire({{EV_FIRE_WEAPON_COD4, 0}});
    hold("gp25_mp");
    fire({{EV_FIRE_WEAPON_COD4, 0}});
    // The off-hand use throws the off-hand grenade; a bullet weapon there
    // throws nothing.
    set(ps_slot_cod4("offHandIndex"), weapon.at("frag_fire_mp"));
    fire({{EV_OFFHAND_USE_COD4, 0}});
    set(ps_slot_cod4("offHandIndex"), weapon.at("beretta_mp"));
    fire({{EV_OFFHAND_USE_COD4, 0}});
    const std::uint32_t frag = weapon.at("frag_fire_mp");
    // Four shots leave three grenades: the bullet weapon in the off hand adds none. The last
    // number is 1 just for the launcher, so both uses of the frag grenade count as throws.
    EXPECT_EQ(services.grenades, (std::vector<std::array<std::uint32_t, 3>>{
                                     {0, frag, 0}, {0, weapon.at("gp25_mp"), 1}, {0, frag, 0}}));
    fire({{EV_MELEE_SWING_COD4, 0}}, 950);
    EXPECT_EQ(services.melees, (std::vector<std::array<std::uint32_t, 2>>{{0, 950}}));
}

TEST_F(WeaponFire, TheLevelsOwnServicesThrowTheGrenadeAndLaunchTheRocket) {
    LevelWeaponFireServicesCod4 level_services;
    fixture.cod4().motion.aim[0] = {0.0f, 90.0f};
    hold("frag_fire_mp");
    fire({{EV_FIRE_WEAPON_COD4, 0}}, 900, &level_services);
    hold("rpg_mp");
    fire({{EV_FIRE_WEAPON_COD4, 0}}, 900, &level_services);
    // Both shots append to the host's missile list, so the records stand in firing order: the
    // grenade first, then the rocket.
    const std::vector<MissileRecordCod4>& missiles = fixture.cod4().missiles;
    ASSERT_EQ(missiles.size(), 2u);
    EXPECT_TRUE(missiles[0].grenade);
    EXPECT_EQ(missiles[0].weapon, weapon.at("frag_fire_mp"));
    EXPECT_EQ(missiles[0].owner, 0u);
    EXPECT_TRUE(missiles[1].rocket);
    EXPECT_EQ(missiles[1].weapon, weapon.at("rpg_mp"));
    EXPECT_EQ(missiles[1].owner, 0u);
    EXPECT_EQ(missiles[1].owner_team, "axis");
    EXPECT_NE(missiles[0].entity, missiles[1].entity);
    // The rocket points along the aim (+y), within its 4-degree spread.
    EXPECT_NEAR(missiles[1].apos.trBase[1], 90.0f, 4.0f);
}

class GrenadePickup : public WeaponFire {
protected:
    void SetUp() override {
        WeaponFire::SetUp();
        grenade = fixture.spawn();
        MissileRecordCod4 m;
        m.entity = grenade;
        m.owner_kind = 1;
        m.owner = 1;
        m.weapon = weapon.at("frag_fire_mp");
        // An ended record of the same entity is passed over.
        MissileRecordCod4 ended = m;
        // This ended record comes first in the list and names another owner. A search that stopped
        // at the first record with the entity would hand on owner 7 in place of 1.
        ended.removed = true;
        ended.owner = 7;
        fixture.cod4().missiles = {ended, m};
        set(ps_slot_cod4("cursorHintEntIndex"), grenade.number);
        set(ps_slot_cod4("cursorHintEntIndex"), grenade.number, 1);
        set(ps_slot_cod4("throwBackGrenadeTimeLeft"), 2500);
    }
    void pick_up() { fire({{EV_GRENADE_PICKUP_COD4, static_cast<std::int32_t>(weapon.at("frag_fire_mp"))}}); }
    entity::EntityHandle grenade;
};

TEST_F(GrenadePickup, TakesTheGrenadeOver) {
    pick_up();
    EXPECT_EQ(ps()[ps_slot_cod4("throwBackGrenadeOwner")], 1u);
    EXPECT_EQ(ps()[ps_slot_cod4("grenadeTimeLeft")], 2500u);
    // Event 10 follows the pick-up in the ring.
    EXPECT_EQ(ps()[SEQ], 2u);
    EXPECT_EQ(event_slot(1), static_cast<std::uint32_t>(EV_GRENADE_PICKUP_SOUND_COD4));
    EXPECT_EQ(parm_slot(1), weapon.at("frag_fire_mp"));
    ASSERT_EQ(fixture.state().script.pending_notifies.size(), 1u);
    const host::PendingNotify& n = fixture.state().script.pending_notifies[0];
    EXPECT_EQ(n.event, "trigger");
    EXPECT_EQ(n.receiver, grenade);
    ASSERT_EQ(n.args.size(), 1u);
    EXPECT_EQ(n.args[0].as_entity().number, 0u);
    EXPECT_EQ(ps(0)[ps_slot_cod4("cursorHintEntIndex")], 1023u);
    // The other player pointed at the same grenade, so his cursor is reset too. Left alone, it
    // would keep naming an entity whose missile has ended.
    EXPECT_EQ(ps(1)[ps_slot_cod4("cursorHintEntIndex")], 1023u);
    EXPECT_EQ(services.ended, (std::vector<entity::EntityHandle>{grenade}));
}

TEST_F(GrenadePickup, IsRefusedWithoutTimeLeftLifeOrWhilePickUpsAreBarred) {
    struct Case {
        const char* name;
        std::uint32_t time_left;
        std::int32_t health;
        std::uint32_t weap_flags;
        // The grenade's owner and fuse are taken even when the pick-up
        // itself is refused.
        bool owner_taken;
    };
    // With no time left, not even the owner is taken. A dead player or one with the 0x80 flag does
    // take over owner and fuse, but gets no sound event, no trigger and no end of the missile. The
    // order of these checks in the handler is therefore part of its behaviour.
    const std::vector<Case> cases{{"no time left", 0, 100, 0, false},
                                  {"dead", 2500, 0, 0, true},
                                  {"barred", 2500, 100, 0x80, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(SEQ, 0);
        set(ps_slot_cod4("throwBackGrenadeOwner"), 0);
        set(ps_slot_cod4("throwBackGrenadeTimeLeft"), c.time_left);
        set(ps_slot_cod4("weapFlags"), c.weap_flags);
        fixture.state().clients.records[0].health = c.health;
        pick_up();
        // The sequence was set to 0 and `pick_up` adds one, so 1 means that fire appended nothing.
        EXPECT_EQ(ps()[SEQ], 1u);
        EXPECT_TRUE(fixture.state().script.pending_notifies.empty());
        EXPECT_TRUE(services.ended.empty());
        EXPECT_EQ(ps(1)[ps_slot_cod4("cursorHintEntIndex")], grenade.number);
        EXPECT_EQ(ps()[ps_slot_cod4("throwBackGrenadeOwner")], c.owner_taken ? 1u : 0u);
    }
    // A parameter that is no frag grenade, and a cursor on no grenade.
    set(ps_slot_cod4("throwBackGrenadeTimeLeft"), 2500);
    fixture.state().clients.records[0].health = 100;
    set(ps_slot_cod4("weapFlags"), 0);
    // An index can be valid and still be refused: the rifle is in the cache but is no grenade,
    // while 500 lies past the cache.
    fire({{EV_GRENADE_PICKUP_COD4, static_cast<std::int32_t>(weapon.at("ak47_mp"))}});
    fire({{EV_GRENADE_PICKUP_COD4, 500}});
    set(ps_slot_cod4("cursorHintEntIndex"), 0);
    pick_up();
    EXPECT_TRUE(services.ended.empty());
}

TEST_F(WeaponFire, AGrenadeGoneOffInTheHandKillsItsHolder) {
    struct Case {
        std::uint32_t owner;
        std::int32_t health;
        std::uint32_t attacker;
        std::int32_t damage;
        const char* mod;
    };
    // The damage is 100000 plus the health, with the health taken as at least 1: 40 gives 100040,
    // while 0 and -20 both give 100001. The owner is the attacker when he is a client slot. 64,
    // 1023 and 0xFFFFFFFF are none, so the holder counts as his own attacker and the death as a
    // suicide.
    const std::vector<Case> cases{{1, 100, 1, 100100, "MOD_GRENADE"},
                                  {1023, 40, 0, 100040, "MOD_SUICIDE"},
                                  {0xFFFFFFFFu, -20, 0, 100001, "MOD_SUICIDE"},
                                  {64, 0, 0, 100001, "MOD_SUICIDE"}};
    setf(ps_slot_cod4("origin[0]"), 12.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        services.damaged.clear();
        set(ps_slot_cod4("throwBackGrenadeOwner"), c.owner);
        fixture.state().clients.records[0].health = c.health;
        fire({{EV_GRENADE_SUICIDE_COD4, static_cast<std::int32_t>(weapon.at("frag_fire_mp"))}});
        ASSERT_EQ(services.damaged.size(), 1u);
        const PlayerHitCod4& hit = services.damaged[0];
        EXPECT_EQ(hit.victim, 0u);
        EXPECT_EQ(hit.attacker, c.attacker);
        EXPECT_EQ(hit.damage, c.damage);
        EXPECT_EQ(hit.means_of_death, c.mod);
        EXPECT_FALSE(hit.inflictor);
        EXPECT_EQ(hit.damage_flags, 0);
        EXPECT_EQ(hit.hit_location, 0u);
        EXPECT_EQ(hit.direction, (Vec3{}));
        EXPECT_EQ(hit.point, (Vec3{12, 0, 0}));
    }
    services.damaged.clear();
    // 300 lies past the weapon cache, so the event is skipped and the holder lives.
    fire({{EV_GRENADE_SUICIDE_COD4, 300}});
    EXPECT_TRUE(services.damaged.empty());
}

TEST_F(WeaponFire, AHardLandingHurtsOnlyAPlayingConnectedPlayer) {
    host::ClientGameState& record = fixture.state().clients.records[0];
    // Any event from the first to the last landing one will do: the damage comes from the
    // parameter, here 50 hundredths of 100, and not from the event's number.
    fire({{EV_LANDING_PAIN_FIRST_COD4 + 4, 50}});
    EXPECT_EQ(level_int("hits"), 1);
    EXPECT_EQ(level_int("hit_damage"), 50);
    EXPECT_EQ(std::string(fixture.level->vm.atoms().text(fixture.level_field("hit_mod").as_atom())), "MOD_FALLING");
    EXPECT_EQ(fixture.cod4().callback_values.lag_ms, 0);

    record.max_health = 30;
    // 1 hundredth of 30 is cut to 0, and damage of 0 does not reach the callback, so the count
    // stays at 1.
    fire({{EV_LANDING_PAIN_LAST_COD4, 1}});
    EXPECT_EQ(level_int("hits"), 1);
    record.max_health = 100;
    fire({{EV_LANDING_PAIN_LAST_COD4, 100}});
    EXPECT_EQ(level_int("hits"), 2);
    EXPECT_EQ(level_int("hit_damage"), 110);

    // Not past the landing events, not for a spectator, not for a client
    // that is not in the game.
    fire({{EV_LANDING_PAIN_LAST_COD4 + 1, 50}, {EV_LANDING_PAIN_FIRST_COD4 - 1, 50}});
    fixture.set_text(fixture.handle(0), "sessionstate", "spectator");
    fire({{EV_LANDING_PAIN_FIRST_COD4, 50}});
    fixture.set_text(fixture.handle(0), "sessionstate", "playing");
    record.state = 1;
    fire({{EV_LANDING_PAIN_FIRST_COD4, 50}});
    // Still 2 after four refused events: the two just outside the landing range, one as a
    // spectator and one with the record's state at 1.
    EXPECT_EQ(level_int("hits"), 2);
}

}  // namespace
}  // namespace brov::game::cod4
