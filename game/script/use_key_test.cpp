// The use key and cursor hint of a CoD1-family client on a loaded room
// level, with the use-target search, the mover code and the vehicles
// answered by recording doubles.
#include "game/script/use_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/area/area_tree.h"
#include "game/host/game_host.h"
#include "game/script/damage_testing.h"
#include "game/script/use_key_testing.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::script {
namespace {

using entity::EntityHandle;
using testing::PrintingLevel;

// Answers each search with the preset `target`, whatever eye and angles it gets, and writes each
// action down as one line of text, so a test compares order and arguments in a single vector.
// Searches are counted apart and never enter `calls`.
class RecordingUseKeySteps final : public UseKeySteps {
  public:
    UseTarget target;
    // Lets a test tell a press that ended before the search from one whose search found nothing.
    int searches = 0;
    std::vector<std::string> calls;
    UseTarget find_use_target(level::LevelState&, gsc::vm::ScriptCtx&, std::uint32_t, const math::Vec3&,
                              const math::Vec3&) override {
        ++searches;
        return target;
    }
    void pickup_item(level::LevelState&, gsc::vm::ScriptCtx&, EntityHandle item, std::uint32_t client) override {
        calls.push_back("pickup " + std::to_string(item.number) + " by " + std::to_string(client));
    }
    void play_mover_sound(level::LevelState&, EntityHandle mover, std::uint8_t slot) override {
        calls.push_back("sound " + std::to_string(mover.number) + " " + std::to_string(slot));
    }
    void trigger_mover_chain(level::LevelState&, gsc::vm::ScriptCtx&, EntityHandle mover, EntityHandle by) override {
        calls.push_back("start " + std::to_string(mover.number) + " by " + std::to_string(by.number));
    }
    // One flag answers for any mover, so a test can have a moving door without setting up
    // trajectories.
    bool mover_moving(const level::LevelState&, EntityHandle) override { return moving; }
    bool moving = false;
};

// Hands out one preset seat and hint to whoever asks and records the three actions in one vector,
// which makes their relative order part of what a test checks.
class RecordingVehicles final : public UseKeyVehicles {
public:
    // Empty means the client sits in no vehicle. The client number is ignored, so a preset seat
    // holds for every client.
    std::optional<VehicleSeat> seat;
    // Empty stands for a vehicle without a record, which the cursor hint shows as string -1.
    std::optional<std::int32_t> hint;
    std::vector<std::string> calls;
    std::optional<VehicleSeat> seat_of(level::LevelState&, std::uint64_t) override { return seat; }
    std::optional<std::int32_t> hint_string(level::LevelState&, EntityHandle) override { return hint; }
    void vehicle_exit_by_use(Level&, std::uint64_t client) override {
        calls.push_back("exit " + std::to_string(client));
    }
    void link_player(Level&, EntityHandle vehicle, std::uint64_t client, std::uint8_t team) override {
        calls.push_back("link " + std::to_string(vehicle.number) + " " + std::to_string(client) + " team " +
                        std::to_string(team));
    }
    void clear_client_entry(level::LevelState&, std::uint64_t client) override {
        calls.push_back("clear " + std::to_string(client));
    }
};

// A loaded level in which client 0 does all the pressing and looking and one freshly spawned
// entity, `thing`, plays whatever target the test names. Presses change the level (stored buttons,
// queued notifies), so table tests build a new scene for each case.
struct UseScene {
    explicit UseScene(const RulesProfile& profile = RULES_COD1_1_5) : p(profile) {
        // EXPECT, because gtest's fatal ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(p.level);
        // The weapon list has to fit the profile, since item hints are worked out from item
        // indices and the weapon slots of that game.
        state().weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(cod1_protocol(profile)));
        ThrowawayCtx scratch(p.level->vm);
        thing = *state().table().spawn_entity(scratch.ctx);
        // A team other than 0, so that "team 2" in the recorded link line shows the value was read
        // from the client's record.
        state().clients.records[0].team = 2;
    }
    // Profiles are told apart by address: pass the global object itself, as a copy of `RULES_UO`
    // would fall through to 1.
    static std::int32_t cod1_protocol(const RulesProfile& profile) {
        if (&profile == &RULES_UO) return 22;
        return &profile == &RULES_COD1_1_5 ? 6 : 1;
    }
    level::LevelState& state() { return *p.level->state; }
    // Zero eye and angles are enough because the recording steps ignore them. The press stores its
    // buttons, so a second call with the same ones counts as held and does nothing.
    void press(std::uint8_t buttons = USE_BUTTON) { use_key_cod1(*p.level, 0, buttons, {}, {}, vehicles, steps); }
    // The default skips the mount check, so the hint depends on the client and his target alone.
    CursorHint hint(const MountInput& mount = MountInput{{}, std::nullopt, {}, 0.0f, MountState::Skipped}) {
        return update_cursor_hint_cod1(*p.level, 0, {}, {}, mount, vehicles, steps);
    }
    // The queued notifies as "event receiver arg".
    std::vector<std::string> notifies() {
        // Reads the queue without emptying it, so lines from earlier presses in the same scene
        // stay in the result. Each argument is taken as an entity, which holds for the "trigger"
        // and "touch" notifies used here.
        std::vector<std::string> out;
        for (const host::PendingNotify& n : state().script.pending_notifies) {
            std::string line = n.event + " " + std::to_string(n.receiver.number);
            for (const gsc::Value& v : n.args) line += " " + std::to_string(v.as_entity().number);
            out.push_back(line);
        }
        return out;
    }

    // The lines with every "T" replaced by the number of `thing`.
    std::vector<std::string> named(std::vector<std::string> lines) const {
        // Case tables are written before the entity exists, hence the placeholder: with entity
        // number 70, "trigger T 0" becomes "trigger 70 0". Only a capital T is replaced, so the
        // small letters in "trigger" or "team" survive, and the digits put in hold no T, so the
        // search moves on and ends.
        for (std::string& line : lines) {
            for (std::size_t at = line.find('T'); at != std::string::npos; at = line.find('T', at)) {
                line.replace(at, 1, std::to_string(thing.number));
            }
        }
        return lines;
    }

    PrintingLevel p;
    RecordingUseKeySteps steps;
    RecordingVehicles vehicles;
    // The handle itself is the key of the turret records, while movers and triggers are keyed by
    // its `packed()` form.
    EntityHandle thing;
};

// Runs one press for each kind of target and checks all three places where it can leave a trace:
// queued notifies, recorded calls and turret requests. An empty expectation matters as much as a
// filled one, since it shows that a kind does not spill into another's path.
TEST(UseKey, WhatAPressDoesByTarget) {
    using Kind = UseTarget::Kind;
    struct Case {
        const char* name;
        Kind kind;
        std::vector<std::string> notifies;
        std::vector<std::string> calls;
        bool turret_request;
    };
    // An item gives both a "touch" notify and a pickup. A vehicle gives no notify but two calls,
    // and the link has to come before the client's entry is cleared.
    const Case cases[] = {
        {"use trigger", Kind::Trigger, {"trigger T 0"}, {}, false},
        {"turret", Kind::Turret, {}, {}, true},
        {"item", Kind::Item, {"touch T 0"}, {"pickup T by 0"}, false},
        {"nothing", Kind::None, {}, {}, false},
        {"vehicle", Kind::Vehicle, {}, {"link T 0 team 2", "clear 0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScene s;
        s.steps.target = UseTarget{c.kind, s.thing};
        s.press();
        EXPECT_EQ(s.notifies(), s.named(c.notifies));
        std::vector<std::string> calls = s.steps.calls;
        // The step calls are put before the vehicle calls whatever their real order, so order is
        // checked within each recorder but not between the two.
        calls.insert(calls.end(), s.vehicles.calls.begin(), s.vehicles.calls.end());
        EXPECT_EQ(calls, s.named(c.calls));
        EXPECT_EQ(s.state().linking.turret_use_requests.size(), c.turret_request ? 1u : 0u);
        if (c.turret_request) {
            // A turret press is queued as a request naming client 0 and the turret, with no notify
            // and no recorded call.
            EXPECT_EQ(s.state().linking.turret_use_requests[0], (host::TurretUseRequest{host::TurretUseKind::Use, 0, s.thing}));
        }
    }
}

// The target is a trigger, so a press that gets through shows as exactly one notify and a refused
// one as none.
TEST(UseKey, OnlyAFreshPressOfALivePlayerActs) {
    struct Case {
        const char* name;
        std::uint8_t previous;
        std::uint8_t buttons;
        std::int32_t health;
        std::uint32_t state;
        std::uint8_t no_use;
        bool acts;
    };
    // Only bit 0x40 decides what is fresh: from 0x01 to 0x41 the use bit goes from clear to set,
    // so the press counts although another button was already down. The last three rows are fresh
    // presses refused because of the client's health, state or no-use flag.
    const Case cases[] = {
        {"press", 0, USE_BUTTON, 100, 0, 0, true},
        {"press with attack", 0x01, USE_BUTTON | 0x01, 100, 0, 0, true},
        {"held", USE_BUTTON, USE_BUTTON, 100, 0, 0, false},
        {"released", USE_BUTTON, 0, 100, 0, 0, false},
        {"dead", 0, USE_BUTTON, 0, 0, 0, false},
        {"state 2", 0, USE_BUTTON, 100, 2, 0, false},
        {"no-use flag", 0, USE_BUTTON, 100, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScene s;
        host::ClientGameState& r = s.state().clients.records[0];
        r.previous_buttons = c.previous;
        r.health = c.health;
        r.state = c.state;
        r.no_use = c.no_use;
        s.steps.target = UseTarget{UseTarget::Kind::Trigger, s.thing};
        s.press(c.buttons);
        EXPECT_EQ(s.notifies().size(), c.acts ? 1u : 0u);
        // The buttons are stored even when the press is refused. A client who holds use while dead
        // therefore has 0x40 as his previous buttons, and must let go and press again before it
        // acts.
        EXPECT_EQ(r.previous_buttons, c.buttons);
    }
}

// Letting go of a turret uses up the whole press. `thing` is both the turret in use and a trigger
// in view, so a press that carried on would leave a "trigger" notify.
TEST(UseKey, APressOnATurretLetsGoAndUsesNothingElse) {
    UseScene s;
    // Indexing creates the turret record; `user` 0 makes the pressing client its holder.
    TurretRecord& mine = s.state().linking.turrets[s.thing];
    mine.in_use = game::TurretUse::InUse;
    mine.user = 0;
    s.steps.target = UseTarget{UseTarget::Kind::Trigger, s.thing};
    s.press();
    EXPECT_EQ(mine.in_use, game::TurretUse::LettingGo);
    // No search at all, which is stronger than a search whose result was dropped.
    EXPECT_EQ(s.steps.searches, 0);
    EXPECT_TRUE(s.notifies().empty());
}

// With the exit bit the press ends in the vehicle exit. With other flags the seat does not stop
// it, and the trigger in view is used as if the client were on foot.
TEST(UseKey, AVehicleSeatWithTheExitBitLeavesTheVehicle) {
    for (const std::uint8_t flags : {std::uint8_t{0x20}, std::uint8_t{0x01}}) {
        // The cast makes the trace print a number; a `uint8_t` would come out as a character.
        SCOPED_TRACE(int{flags});
        UseScene s;
        s.vehicles.seat = VehicleSeat{s.thing, flags};
        s.steps.target = UseTarget{UseTarget::Kind::Trigger, s.thing};
        s.press();
        const bool leaves = flags == 0x20;
        EXPECT_EQ(s.vehicles.calls, leaves ? std::vector<std::string>{"exit 0"} : std::vector<std::string>{});
        EXPECT_EQ(s.notifies().size(), leaves ? 0u : 1u);
    }
}

// Puts doors of each kind and state through a press and, where the expected value is simple,
// through the cursor hint as well, so that what the hint offers and what the press does stay in
// step.
TEST(UseKey, MoversByStateFlagsAndLock) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t state;
        std::uint8_t usable_open;
        std::uint8_t locked;
        bool moving;
        std::vector<std::string> notifies;
        std::vector<std::string> calls;
    };
    // Kind 0 is closed at 0 and open at 1; kind 1 rests at 7 and is open at 8. An open door
    // answers only when marked usable open. A locked one plays sound slot 7 without a "trigger"
    // notify, and a moving one does nothing.
    const Case cases[] = {
        {"closed door", 0, 0, 0, 0, false, {"trigger T 0"}, {"start T by 0"}},
        {"open door", 0, 1, 0, 0, false, {}, {}},
        {"open door usable open", 0, 1, 1, 0, false, {"trigger T 0"}, {"start T by 0"}},
        {"locked door", 0, 0, 0, 1, false, {}, {"sound T 7"}},
        {"moving door", 0, 0, 0, 0, true, {}, {}},
        {"rotating at rest", 1, 7, 0, 0, false, {"trigger T 0"}, {"start T by 0"}},
        {"rotating open", 1, 8, 0, 0, false, {}, {}},
        {"rotating open usable", 1, 8, 1, 0, false, {"trigger T 0"}, {"start T by 0"}},
        {"no mover kind", 2, 0, 0, 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScene s;
        mover::MoverRecord& m = s.state().movers[s.thing.packed()];
        // The table holds raw numbers cast to the enums, which lets a row use kind 2, a record
        // that is no door.
        m.kind = static_cast<game::mover::MoverKind>(c.kind);
        m.state = static_cast<game::mover::DoorState>(c.state);
        m.usable_when_open = c.usable_open;
        m.locked = c.locked;
        s.steps.moving = c.moving;
        s.steps.target = UseTarget{UseTarget::Kind::Mover, s.thing};
        s.press();
        EXPECT_EQ(s.notifies(), s.named(c.notifies));
        EXPECT_EQ(s.steps.calls, s.named(c.calls));
        // The mark is set only on a mover that was started; the sound of a locked door leaves it
        // at 0.
        EXPECT_EQ(m.activated, c.calls == std::vector<std::string>{"start T by 0"} ? 1 : 0);
        // A plain door shows 4 when a press would start it and 0 when not. The locked row must
        // stay out: it has no notify either, yet its hint is 5.
        if (c.kind < 2 && c.locked == 0 && c.usable_open == 0 && !c.moving) {
            EXPECT_EQ(s.hint().cursor_hint, c.notifies.empty() ? 0 : 4);
        }
        if (c.locked != 0) {
            EXPECT_EQ(s.hint().cursor_hint, 5);
        }
    }
}

// For a team the work is split: the "trigger" notify goes to the mover that was pressed, while the
// start and the `activated` mark go to its master.
TEST(UseKey, ATeamnamedMoverStartsItsMaster) {
    UseScene s;
    ThrowawayCtx scratch(s.p.level->vm);
    // A second entity, so that the expected lines tell the master's number from that of `thing`.
    const EntityHandle master = *s.state().table().spawn_entity(scratch.ctx);
    s.state().movers[s.thing.packed()] = mover::MoverRecord{};
    s.state().movers[s.thing.packed()].kind = game::mover::MoverKind::TwoPosition;
    s.state().movers[master.packed()].kind = game::mover::MoverKind::TwoPosition;
    // The master is stored as a bare entity number without its generation. It takes effect
    // together with the "teamname" field set below, which must be a string.
    s.state().table().get(s.thing.number, s.thing.generation)->team_master = master.number;
    (void)s.state().set_field(scratch.ctx, s.thing.number, s.thing.generation, scratch.ctx.intern_exact("teamname"),
                              gsc::Value::string(scratch.ctx.intern_exact("doors")));
    s.steps.target = UseTarget{UseTarget::Kind::Mover, s.thing};
    s.press();
    EXPECT_EQ(s.notifies(), s.named({"trigger T 0"}));
    EXPECT_EQ(s.steps.calls, std::vector<std::string>{"start " + std::to_string(master.number) + " by 0"});
    EXPECT_EQ(s.state().movers[master.packed()].activated, 1);
    EXPECT_EQ(s.state().movers[s.thing.packed()].activated, 0);
}

// Seventy weapon names for a list of 128 slots.
std::string_view seventy_weapons() {
    // Static, so the returned view stays valid after the call and a scene can keep it. The text is
    // built once, as "w1 w2" up to "w70".
    static const std::string names = [] {
        std::string out;
        for (int i = 1; i <= 70; ++i) out += (i > 1 ? " w" : "w") + std::to_string(i);
        return out;
    }();
    return names;
}

// Checks the hint number worked out for an item: first weapon hint plus index, with the weapon
// slot count added when the client carries the weapon. Indices past the weapon slots are the other
// items, such as health.
TEST(CursorHint, ItemsByKindAndTheCarriedWeapons) {
    struct Case {
        const char* name;
        const RulesProfile* profile;
        std::uint32_t index;
        bool held;
        std::int32_t hint;
    };
    // In 1.5, weapon 1 gives 9 + 1 = 10, or 9 + 64 + 1 = 74 when held; in UO, weapon 2 held gives
    // 10 + 128 + 2 = 140. Health is 64 + 3 = 67 in one and 128 + 4 = 132 in the other. Weapon 64
    // shows the plain 10 + 64 even with the whole mask set, as a 64-bit mask has no bit for it.
    const Case cases[] = {
        {"1.5 weapon not held", &RULES_COD1_1_5, 1, false, 9 + 1},
        {"1.5 weapon held", &RULES_COD1_1_5, 1, true, 9 + 64 + 1},
        {"1.5 grenade box", &RULES_COD1_1_5, 65, false, 0},
        {"1.5 health", &RULES_COD1_1_5, 67, false, 7},
        {"UO weapon held", &RULES_UO, 2, true, 10 + 128 + 2},
        {"UO weapon above 63", &RULES_UO, 63 + 1, true, 10 + 64},
        {"UO health", &RULES_UO, 128 + 4, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScene s(*c.profile);
        // More names than the 64 bits of the held mask, which the row for weapon 64 needs.
        if (c.profile == &RULES_UO) s.state().weapon_list.names = seventy_weapons();
        entity::GameEntity& e = *s.state().table().get(s.thing.number, s.thing.generation);
        e.kind_state = entity::KindState{};
        // The item index sits above the low eight bits: 67 is stored as 67 * 256 = 17152.
        e.kind_state->index_word = c.index << 8;
        // Every bit set marks all weapons below 64 as held, so a row need not know which bit is
        // its own.
        if (c.held) s.state().clients.records[0].weapons = ~std::uint64_t{0};
        s.steps.target = UseTarget{UseTarget::Kind::Item, s.thing};
        EXPECT_EQ(s.hint(), (CursorHint{1, -1, c.hint, 0}));
    }
}

// Separates two kinds of "no hint": `set` 0 leaves the player state's fields alone, while `set` 1
// with string -1 and hint 0 clears them.
TEST(CursorHint, ByClientStateTurretVehicleAndTrigger) {
    {
        UseScene s;
        s.state().clients.records[0].health = 0;
        // A dead client's fields are left as they are, and so are those of a client with the
        // no-use flag further down; state 2 clears them instead.
        EXPECT_EQ(s.hint(), CursorHint{});
        s.state().clients.records[0].health = 100;
        s.state().clients.records[0].state = 2;
        EXPECT_EQ(s.hint(), (CursorHint{1, -1, 0, 0}));
        s.state().clients.records[0].state = 0;
        s.state().clients.records[0].no_use = 1;
        EXPECT_EQ(s.hint(), CursorHint{});
    }
    {
        UseScene s;
        TurretRecord& r = s.state().linking.turrets[s.thing];
        r.in_use = game::TurretUse::InUse;
        r.user = 0;
        // The client's own turret leaves the fields untouched.
        EXPECT_EQ(s.hint(), CursorHint{});
        // Now another client holds the turret. It still shows hint 6 to this one, so being in use
        // does not hide it.
        r.user = 1;
        r.use_hint = "PLATFORM_USEGUN";
        s.steps.target = UseTarget{UseTarget::Kind::Turret, s.thing};
        EXPECT_EQ(s.hint(), (CursorHint{1, -1, 6, 0}));
        const std::uint32_t base = s.state().configstring_layout().hint_strings_first;
        // The hint string is a slot counted from the first hint-string configstring, so base + 3
        // comes out as 3. Before this line the text was in no slot, which gave -1 but kept hint 6.
        engine::set_configstring(s.state().configstrings(), base + 3, "PLATFORM_USEGUN");
        EXPECT_EQ(s.hint(), (CursorHint{1, 3, 6, 0}));
    }
    {
        UseScene s;
        s.steps.target = UseTarget{UseTarget::Kind::Vehicle, s.thing};
        EXPECT_EQ(s.hint(), (CursorHint{1, -1, 2, 0}));
        s.vehicles.hint = 4;
        EXPECT_EQ(s.hint(), (CursorHint{1, 4, 2, 0}));
        // Sitting in a vehicle clears the hint even with a vehicle in view, and exit flags of 0
        // make no difference.
        s.vehicles.seat = VehicleSeat{s.thing, 0};
        EXPECT_EQ(s.hint(), (CursorHint{1, -1, 0, 0}));
    }
    {
        UseScene s;
        s.steps.target = UseTarget{UseTarget::Kind::Trigger, s.thing};
        EXPECT_EQ(s.hint(), (CursorHint{1, -1, 0, 0}));
        trigger::TriggerRecord& t = s.state().triggers[s.thing.packed()];
        // The trigger's own hint and string index are passed on unchanged; the string is already a
        // slot and needs no lookup.
        t.cursor_hint = 3;
        t.hint_string = 11;
        EXPECT_EQ(s.hint(), (CursorHint{1, 11, 3, 0}));
    }
}

// Follows one mount spot through both sources, first a content box and then a mount trigger in the
// area tree, by turning the client round between them.
TEST(CursorHint, MountSpotsFromContentsAndMountTriggers) {
    UseScene s;
    const std::uint32_t base = s.state().configstring_layout().hint_strings_first;
    engine::set_configstring(s.state().configstrings(), base, "MOUNT_HINT");
    // The spot lies 15 units ahead of the origin along the yaw, 1 unit up.
    const ContentBox box{{14.0f, -1.0f, 0.0f}, {16.0f, 1.0f, 2.0f}, 0x4000};
    // The span points at the local `box`, which has to outlive `mount`.
    MountInput mount{std::span(&box, 1), "MOUNT_HINT", {0.0f, 0.0f, 0.0f}, 0.0f, MountState::Check};
    EXPECT_EQ(s.hint(mount), (CursorHint{1, 0, 7, 0}));
    // A text that differs in case matches no slot, so the string falls back to -1 while the mount
    // hint 7 stays.
    mount.weapon_hint = "mount_hint";
    EXPECT_EQ(s.hint(mount), (CursorHint{1, -1, 7, 0}));
    mount.mount_state = MountState::SightUp;
    EXPECT_EQ(s.hint(mount), (CursorHint{1, -1, 0, 0}));
    mount.mount_state = MountState::Skipped;
    EXPECT_EQ(s.hint(mount), (CursorHint{1, -1, 0, 0}));
    // The box turned away: no contents, so the mount triggers decide.
    mount.mount_state = MountState::Check;
    // Half a turn moves the spot to (-15, 0, 1), outside the box.
    mount.yaw = 180.0f;
    EXPECT_EQ(s.hint(mount), (CursorHint{1, -1, 0, 0}));

    trigger::TriggerRecord& t = s.state().triggers[s.thing.packed()];
    t.kind = trigger::TriggerKind::Mount;
    // The flag comes back as the hint's `value`, which tells this spot from the box's, where
    // `value` was 0.
    t.kind_flag = 1;
    area::AreaLinkParams link;
    // 0x8 is among the bits of `MOUNT_QUERY_CONTENTS`, and the bounds below, x from -20 to -10,
    // take in the spot at x = -15.
    link.contents = 0x8;
    link.absmin = {-20.0f, -5.0f, -5.0f};
    link.absmax = {-10.0f, 5.0f, 5.0f};
    area::area_link_entity(s.state().geometry.area_tree, s.thing.number, link);
    const CursorHint h = s.hint(mount);
    EXPECT_EQ(h.cursor_hint, 7);
    EXPECT_EQ(h.value, 1);
    // A mount hint stays under a target without its own.
    s.steps.target = UseTarget{UseTarget::Kind::None, s.thing};
    EXPECT_EQ(s.hint(mount).value, 1);
}

// Checks that the whole text must match, that the result is relative to `base`, and that a list
// ending inside the 32 slots is no error.
TEST(FindHintString, ByteExactWithinTheThirtyTwoSlots) {
    // Slots 0 to 39 exist, so a search from base 10 would run to 41 and pass the end by two.
    engine::ConfigStrings cs(40);
    cs.table[10] = "USE";
    EXPECT_EQ(find_hint_string(cs, 10, "USE"), 0);
    EXPECT_EQ(find_hint_string(cs, 10, "use"), std::nullopt);
    EXPECT_EQ(find_hint_string(cs, 10, "US"), std::nullopt);
    // The same entry gives 10 from base 0 and 0 from base 10.
    EXPECT_EQ(find_hint_string(cs, 0, "USE"), 10);
    // Slot 41 is past the list: skipped, not an error.
    EXPECT_EQ(find_hint_string(cs, 10, "LAST"), std::nullopt);
    cs.table.resize(42);
    cs.table[41] = "LAST";
    // 41 - 10 = 31, the last slot a search from base 10 looks at.
    EXPECT_EQ(find_hint_string(cs, 10, "LAST"), 31);
}


// The room with its door, mount trigger, turrets and items.
TEST(DoorRoom, HintsAndUsesOfTheRoomsThings) {
    testing::DoorRoom room;
    ASSERT_TRUE(room.level);
    Level& level = *room.level;
    testing::RecordingUseSteps steps;
    const MountInput no_mount{{}, std::nullopt, {}, 0.0f, MountState::Skipped};
    // Leaves its target set in `steps`, so later checks have to set their own first. The real
    // vehicle answers are used here, not a double.
    const auto hint_of = [&](UseTarget::Kind kind, EntityHandle h) {
        steps.target = UseTarget{kind, h};
        return update_cursor_hint_cod1(level, 0, {}, {}, no_mount, use_key_vehicles_cod1(), steps);
    };
    EXPECT_EQ(hint_of(UseTarget::Kind::Mover, room.door), (CursorHint{1, -1, 4, 0}));
    EXPECT_EQ(hint_of(UseTarget::Kind::Item, room.weapon_item), (CursorHint{1, -1, 9 + 1, 0}));
    EXPECT_EQ(hint_of(UseTarget::Kind::Item, room.health_item), (CursorHint{1, -1, 7, 0}));
    EXPECT_EQ(hint_of(UseTarget::Kind::Turret, room.untagged_turret), (CursorHint{1, -1, 6, 0}));
    const std::uint32_t base = level.state->configstring_layout().hint_strings_first;
    engine::set_configstring(level.state->configstrings(), base + 2, "PLATFORM_USEGUN");
    // The string is now in slot 2 and the tagged turret finds it; the untagged one was checked
    // before any such string was set.
    EXPECT_EQ(hint_of(UseTarget::Kind::Turret, room.tagged_turret), (CursorHint{1, 2, 6, 0}));

    // Standing before the mount trigger, facing it: the spot 15 units ahead
    // and 1 up is the trigger's origin.
    steps.target = UseTarget{};
    // At yaw 0 the spot is (-125 + 15, 0, 31 + 1) = (-110, 0, 32).
    const MountInput facing{{}, std::nullopt, {-125.0f, 0.0f, 31.0f}, 0.0f, MountState::Check};
    EXPECT_EQ(update_cursor_hint_cod1(level, 0, {}, {}, facing, use_key_vehicles_cod1(), steps),
              (CursorHint{1, -1, 7, 1}));
    // Facing away puts the spot at (-140, 0, 32), off the trigger, and the hint is cleared.
    const MountInput away{{}, std::nullopt, {-125.0f, 0.0f, 31.0f}, 180.0f, MountState::Check};
    EXPECT_EQ(update_cursor_hint_cod1(level, 0, {}, {}, away, use_key_vehicles_cod1(), steps),
              (CursorHint{1, -1, 0, 0}));

    steps.target = UseTarget{UseTarget::Kind::Mover, room.door};
    // The door comes from the loaded room but the steps only record, so the start shows as a line
    // of text while `activated` is set on the real record.
    use_key_cod1(level, 0, USE_BUTTON, {}, {}, use_key_vehicles_cod1(), steps);
    EXPECT_EQ(steps.calls, std::vector<std::string>{"start " + std::to_string(room.door.number) + " by 0"});
    EXPECT_EQ(level.state->movers[room.door.packed()].activated, 1);
}

// The level's own use-target search, from 70 units before the door's centre
// looking at it: the door is offered while its record is a door's.
TEST(DoorRoom, TheUseTargetSearchOffersTheDoorButNoOtherMover) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t absent;
        UseTarget::Kind want;
    };
    // The same door is offered or passed over by its record alone; its place and the view do not
    // change between rows.
    const Case cases[] = {
        {"door", 0, 0, UseTarget::Kind::Mover},
        {"rotating door", 1, 0, UseTarget::Kind::Mover},
        {"no mover behaviour", 2, 0, UseTarget::Kind::None},
        {"marked absent", 0, 1, UseTarget::Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::DoorRoom room;
        ASSERT_TRUE(room.level);
        level::LevelState& s = *room.level->state;
        mover::MoverRecord& m = s.movers[room.door.packed()];
        m.kind = static_cast<game::mover::MoverKind>(c.kind);
        m.absent = c.absent;
        const area::AreaLink& link = s.geometry.area_tree.links.at(room.door.number);
        math::Vec3 centre{};
        // The middle of the door's linked world bounds. Zero view angles look along +x, so an eye
        // 70 units lower in x faces it.
        for (int i = 0; i < 3; ++i) centre[i] = (link.absmin[i] + link.absmax[i]) * 0.5f;
        ThrowawayCtx scratch(room.level->vm);
        const UseTarget found = use_key_steps_cod1().find_use_target(
            s, scratch.ctx, 0, {centre[0] - 70.0f, centre[1], centre[2]}, {0, 0, 0});
        EXPECT_EQ(found.kind, c.want);
        // The entity is compared only for a hit, as a search that finds nothing has no door to
        // name.
        if (c.want == UseTarget::Kind::Mover) {
            EXPECT_EQ(found.entity, room.door);
        }
    }
}

TEST(DoorRoom, ALockedDoorsSoundEventCarriesTheSoundIndexOfItsSlot) {
    testing::DoorRoom room;
    ASSERT_TRUE(room.level);
    level::LevelState& s = *room.level->state;
    // 42 is an arbitrary sound index put in the locked slot; the event must carry it, not the slot
    // number 7.
    s.movers[room.door.packed()].sounds[DOOR_LOCKED_SOUND] = 42;
    UseKeyStepsCod1 steps;
    steps.play_mover_sound(s, room.door, DOOR_LOCKED_SOUND);
    const entity::GameEntity* e = s.table().get(room.door.number, room.door.generation);
    ASSERT_NE(e, nullptr);
    int found = 0;
    // Event and parameter lie at the same position of two arrays, so both are tested at one `k`.
    // Scanning the whole array avoids relying on which position was used, and the count also
    // catches an event sent twice.
    for (std::size_t k = 0; k < e->events.size(); ++k) found += e->events[k] == 172 && e->event_parms[k] == 42;
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace brov::game::script
