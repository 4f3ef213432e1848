/*
 * Builds a small running level in one constructor and pairs it with a fake for the steps the use
 * key calls out to. `DoorRoom` loads the scripts, connects a client through the event queue, finds
 * the door and the trigger by classname, then sets their records by hand and spawns turrets and
 * items into the same state. A test sets the fake's `target` and `moving` first and reads
 * `searches` and `calls` afterwards. The handles mean something only after a load that worked, so
 * check `level` before using them.
 */
#pragma once
// The room with a door and a trigger, loaded as a level for the use key,
// the cursor hint and the turret: client 0 "ann" in play; the door with a
// two-position mover record at rest; the trigger made a mount trigger
// (mount flag 1); two turrets, one whose model's tags were found and one
// without; a weapon item (index 1) and a health item. The use-target search
// and the mover code answer through `RecordingUseSteps`.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/link_tag.h"
#include "game/script/clients.h"
#include "game/script/load_testing.h"
#include "game/script/use_key.h"
#include "game/wire/wire_protocol.h"
#include "tools/fixtures/bsp59.h"

namespace brov::game::script::testing {

// Answers the use-target search with `target` and records the mover and
// pickup steps.
class RecordingUseSteps final : public UseKeySteps {
public:
    UseTarget target;
    // Counts every search, so a test can also prove that a path never searched.
    int searches = 0;
    // One answer for all movers, whichever handle is asked about.
    bool moving = false;
    // One line per step in call order, such as "pickup 70 by 0". Only entity numbers are written,
    // so a stale generation does not show here.
    std::vector<std::string> calls;
    UseTarget find_use_target(level::LevelState&, gsc::vm::ScriptCtx&, std::uint32_t, const math::Vec3&,
                              const math::Vec3&) override {
        ++searches;
        return target;
    }
    void pickup_item(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle item,
                     std::uint32_t client) override {
        calls.push_back("pickup " + std::to_string(item.number) + " by " + std::to_string(client));
    }
    void play_mover_sound(level::LevelState&, entity::EntityHandle mover, std::uint8_t slot) override {
        calls.push_back("sound " + std::to_string(mover.number) + " " + std::to_string(slot));
    }
    void trigger_mover_chain(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle mover,
                             entity::EntityHandle by) override {
        calls.push_back("start " + std::to_string(mover.number) + " by " + std::to_string(by.number));
    }
    bool mover_moving(const level::LevelState&, entity::EntityHandle) override { return moving; }
};

struct DoorRoom {
    // The protocol is picked by the address of `profile`, not by its content: a copy of `RULES_UO`
    // would get protocol 1 instead of 22. Pass the global profile objects themselves.
    explicit DoorRoom(const RulesProfile& profile = RULES_COD1_1_5)
        : f(tools::scene_room_with_door_and_trigger()) {
        LevelLoadOutcome r = load_level_scripts_cod1(profile, "t1", "dm", f.inputs(), {});
        EXPECT_TRUE(r) << (r ? "" : r.error().error.joined());
        // The expectation above does not end the test, so a failed load leaves here with `level`
        // empty and the handles at their defaults.
        if (!r) return;
        level.emplace(std::move(*r));
        level::LevelState& s = *level->state;
        const std::int32_t protocol = &profile == &RULES_UO ? 22 : (&profile == &RULES_COD1_1_5 ? 6 : 1);
        s.weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(protocol));
        queue_client_event(*level, ClientEvent{ClientEventKind::Connect, 0, "ann"});
        run_client_events(*level);
        // Set after the queued connect has run, so nothing the connect does can overwrite these
        // values.
        host::ClientGameState& ann = s.clients.records.at(0);
        ann.state = 0;
        ann.health = 100;
        ann.max_health = 100;

        ThrowawayCtx scratch(level->vm);
        std::vector<entity::EntityHandle> live;
        s.table().collect_live_entity_handles(entity::Slab::Entities, live);
        for (const entity::EntityHandle h : live) {
            const std::string classname = entity_classname_text(s, scratch.ctx, h);
            // With several entities of a class the last one found wins.
            if (classname == "func_door") door = h;
            if (classname == "trigger_multiple") mount = h;
        }
        mover::MoverRecord& m = s.movers[door.packed()];
        m.kind = mover::MoverKind::TwoPosition;
        m.state = mover::DoorState::Closed;
        trigger::TriggerRecord& t = s.triggers[mount.packed()];
        t.kind = trigger::TriggerKind::Mount;
        t.kind_flag = 1;

        tagged_turret = *s.table().spawn_entity(scratch.ctx);
        untagged_turret = *s.table().spawn_entity(scratch.ctx);
        TurretRecord tagged;
        tagged.tags_found = true;
        tagged.tag_points = {math::Vec3{0, 0, 0}, math::Vec3{10, 0, 0}, math::Vec3{20, 0, 0}, math::Vec3{0, 0, 0}};
        s.linking.turrets[tagged_turret] = tagged;
        s.linking.turrets[tagged_turret].use_hint = "PLATFORM_USEGUN";
        s.linking.turrets[untagged_turret] = TurretRecord{};

        const ItemData data = item_data_cod1(s);
        weapon_item = item(scratch.ctx, 1);
        // Other items are numbered from the end of the weapon slots: with 64 slots this would be
        // index 67.
        health_item = item(scratch.ctx, data.weapon_slots + 3);
    }

    // Spawns a bare entity and marks it as an item by its index alone, held from bit 8 up: index 1
    // gives 0x100. It needs a loaded `level`.
    entity::EntityHandle item(gsc::vm::ScriptCtx& ctx, std::uint32_t index) {
        const entity::EntityHandle h = *level->state->table().spawn_entity(ctx);
        entity::GameEntity& e = *level->state->table().get(h.number, h.generation);
        e.kind_state = entity::KindState{};
        e.kind_state->index_word = index << 8;
        return h;
    }

    // Declared before `level`, so it is built first and destroyed last.
    LoadFixture f;
    std::optional<Level> level;
    entity::EntityHandle door;
    entity::EntityHandle mount;
    entity::EntityHandle tagged_turret;
    entity::EntityHandle untagged_turret;
    entity::EntityHandle weapon_item;
    entity::EntityHandle health_item;
};

}  // namespace brov::game::script::testing
