/*
 * Checks the attachment indexes at two levels. The parameterised tests attach names to entities of
 * a bare level and compare the pairs returned under protocols 1, 6 and 22. The later tests build
 * whole levels from slot plans and run the end frame's registration, comparing it with a plain
 * loop over every slot or looking for one model in the configstrings.
 */
#include "game/cod1/attachments.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/configstrings.h"
#include "game/cod1/end_frame.h"
#include "game/cod1/follow_frame.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/level_testing.h"
#include "game/cod1/player_slot_testing.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "gsc/vm/vm.h"

namespace brov::game::cod1 {
namespace {

// A level of the protocol under test, with a script context of its own. The test parameter is the
// protocol number, used for the level's rules and again in each call.
class Attachments : public ::testing::TestWithParam<std::int32_t> {
protected:
    Attachments() : state_(testing::level_state_cod1(game::rules_profile_cod1(GetParam()))) {
        // Built in the body because the context works on the VM and the queues, which must exist
        // by then. As the last member declared it is also the first destroyed, before what it was
        // built from.
        ctx_.emplace(vm_.atoms(), vm_.heap(), notifies_, calls_, vm_.level(), vm_.game());
        // The cursors are made from the level's configstrings and layout, and both registering and
        // finding go through them, so this comes before any test body runs.
        host().own.configstring_cursors =
            engine::ConfigStringAllocator::create(host().configstrings(), host().configstring_layout());
    }
    game::level::LevelState& host() { return *state_; }
    gsc::vm::ScriptCtx& ctx() { return *ctx_; }
    std::uint64_t first(engine::ConfigStringKind kind) { return host().configstring_layout().range(kind).first; }
    // Registers a name and returns its absolute position, not the 1-based index that clients
    // receive. It dereferences the result, so the name must fit in its range.
    std::uint64_t precache(engine::ConfigStringKind kind, std::string_view name) {
        return *engine::configstring_index_for(host().own.configstring_cursors, host().configstrings(), kind, name);
    }
    // Writes the attachment straight into the entity, with no check of the names: a test can wear
    // a model or tag that was never precached, or an empty one.
    void attach(game::entity::EntityHandle h, std::string_view model, std::string_view tag) {
        host().table().get(h.number, h.generation)->attachments.push_back(
            game::entity::Attachment{ctx().intern_exact(model).id, ctx().intern_exact(tag).id});
    }
    game::entity::EntityHandle script_entity() { return *host().table().spawn_entity(ctx()); }

private:
    std::unique_ptr<game::level::LevelState> state_;
    gsc::vm::Vm vm_ = gsc::vm::create_vm();
    gsc::vm::NotifyQueue notifies_;
    gsc::vm::CallQueue calls_;
    std::optional<gsc::vm::ScriptCtx> ctx_;
};

// Seven equal pairs go in and six come out, so duplicates are kept and the cap alone shortens the
// list. The model is the first of its range and therefore 1; the expected tag is worked out from
// its position in the same way.
TEST_P(Attachments, SevenGiveSixPairsAndTheFirstModelIsOne) {
    const std::uint64_t model = precache(engine::ConfigStringKind::Model, "xmodel/hat");
    const std::uint64_t tag = precache(engine::ConfigStringKind::Tag, "j_head");
    const game::entity::EntityHandle e = script_entity();
    for (int i = 0; i < 7; ++i) attach(e, "xmodel/hat", "j_head");
    const std::vector<game::entity::Attachment> out = attachment_config_indices(host(), ctx(), e.number, GetParam());
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(model - first(engine::ConfigStringKind::Model) + 1, 1u);
    for (const game::entity::Attachment& a : out) {
        EXPECT_EQ(a.model, 1u);
        EXPECT_EQ(a.tag, tag - first(engine::ConfigStringKind::Tag) + 1);
    }
}

// An unknown tag does not cost the model beside it its index, and an attachment with two empty
// names still takes a place in the list as (0, 0).
TEST_P(Attachments, AnUnknownTagIsZeroAndEmptyNamesAreNone) {
    precache(engine::ConfigStringKind::Model, "xmodel/hat");
    const game::entity::EntityHandle e = script_entity();
    attach(e, "xmodel/hat", "tag_never_precached");
    attach(e, "", "");
    const std::vector<game::entity::Attachment> out = attachment_config_indices(host(), ctx(), e.number, GetParam());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].model, 1u);
    EXPECT_EQ(out[0].tag, 0u);
    EXPECT_EQ(out[1].model, 0u);
    EXPECT_EQ(out[1].tag, 0u);
}

TEST_P(Attachments, ANewModelOnAScriptEntityIsRegisteredOnlyAfter11) {
    const game::entity::EntityHandle e = script_entity();
    attach(e, "xmodel/new_one", "");
    const std::vector<game::entity::Attachment> out = attachment_config_indices(host(), ctx(), e.number, GetParam());
    ASSERT_EQ(out.size(), 1u);
    // A script entity is no client, so protocol 1 may not register its model and gives 0. Under 6
    // and 22 the model becomes the first of the range and gives 1.
    EXPECT_EQ(out[0].model, GetParam() == 1 ? 0u : 1u);
    // Finding does not register, so this look shows what the call itself left in the table.
    const std::optional<std::uint64_t> found = engine::find_configstring(
        host().own.configstring_cursors, host().configstrings(), engine::ConfigStringKind::Model, "xmodel/new_one");
    EXPECT_EQ(found.has_value(), GetParam() != 1);
}

// Nothing was spawned under either number; the answer is an empty list and not an error.
TEST_P(Attachments, NoLiveEntityGivesNone) {
    EXPECT_TRUE(attachment_config_indices(host(), ctx(), 700, GetParam()).empty());
    EXPECT_TRUE(attachment_config_indices(host(), ctx(), 5000, GetParam()).empty());
}

INSTANTIATE_TEST_SUITE_P(Protocols, Attachments, ::testing::Values(1, 6, 22));

constexpr std::size_t REGISTER_SLOTS = 6;

// What one slot holds in a seeded case: a slot or none, a client entity or
// none, its script session and the models it wears.
struct RegisterSlotPlan {
    // Independent of `entity`: a plan may have a slot without a client entity, or an entity whose
    // slot is empty.
    bool slot = false;
    bool entity = false;
    std::string session;
    std::vector<std::pair<std::string, std::string>> attachments;
};

// Builds a level from the plans, where the index of a plan is both the slot and the entity number.
// Two built from the same plans start out alike, which the comparison below relies on.
struct RegisterLevel {
    RegisterLevel(std::int32_t protocol, const std::vector<RegisterSlotPlan>& plans)
        : level(testing::level_cod1(protocol)) {
        game::level::LevelState& host = *level->state;
        // Has to come before any registration, as the cursors are what the allocator works from.
        host.own.configstring_cursors =
            engine::ConfigStringAllocator::create(host.configstrings(), host.configstring_layout());
        gsc::vm::ThrowawayCtx scratch(level->vm);
        for (std::size_t i = 0; i < plans.size(); ++i) {
            const RegisterSlotPlan& plan = plans[i];
            if (plan.slot) slots[i].emplace();
            if (!plan.entity) continue;
            const entity::EntityHandle h =
                *host.table().init_client_entity(scratch.ctx, static_cast<std::uint32_t>(i), nullptr);
            entity::GameEntity& e = *host.table().get(h.number, h.generation);
            // An empty session leaves the cell as the entity's creation made it, which covers a
            // client whose script has set no state.
            if (!plan.session.empty()) {
                e.client_cells->at(entity::CLIENT_SESSIONSTATE) =
                    gsc::Value::string(level->vm.atoms().intern_exact(plan.session));
            }
            for (const auto& [model, tag] : plan.attachments) {
                e.attachments.push_back(entity::Attachment{level->vm.atoms().intern_exact(model).id,
                                                           level->vm.atoms().intern_exact(tag).id});
            }
        }
    }

    // Every slot's script session read, as the end frame reads them before
    // it registers the attachments.
    void read_sessions() {
        // The reads are made for their effect on the level, and the sessions returned are dropped.
        LevelFollowGameCod1 game(*level);
        for (std::size_t i = 0; i < slots.size(); ++i) (void)game.session(i);
    }

    std::unique_ptr<LevelCod1> level;
    std::vector<std::optional<testing::TestSlotCod1>> slots =
        std::vector<std::optional<testing::TestSlotCod1>>(REGISTER_SLOTS);
};

// The registration of every slot, client by client, without passing any by.
void register_every_slot(RegisterLevel& f, std::int32_t protocol) {
    // The reference for the comparison: it asks for every filled slot, including those that have
    // no entity or wear nothing, and drops the indexes, since what matters is what the calls leave
    // in the level.
    gsc::vm::ThrowawayCtx scratch(f.level->vm);
    for (std::size_t i = 0; i < f.slots.size(); ++i) {
        if (f.slots[i])
            (void)attachment_config_indices(*f.level->state, scratch.ctx, static_cast<std::uint32_t>(i),
                                            protocol);
    }
}

// Seeded levels of slots with and without client entities, sessions and
// attachments: the registration leaves the configstrings and the atom table
// as registering every slot leaves them.
TEST(RegisterAttachments, LeavesConfigstringsAndAtomsAsRegisteringEverySlot) {
    const std::array<const char*, 4> sessions = {"playing", "dead", "spectator", ""};
    const std::array<const char*, 3> models = {"xmodel/hat", "xmodel/pack", ""};
    const std::array<const char*, 3> tags = {"j_head", "tag_never_precached", ""};
    // A fixed seed gives the same plans on every run, so the run number in the trace is enough to
    // find a failing case again.
    std::mt19937 random(77);
    for (int run = 0; run < 120; ++run) {
        SCOPED_TRACE(run);
        // One run in three uses protocol 6, where any worn model is registered; the others use 1,
        // where the session decides.
        const std::int32_t protocol = run % 3 == 0 ? 6 : 1;
        std::vector<RegisterSlotPlan> plans(REGISTER_SLOTS);
        for (RegisterSlotPlan& plan : plans) {
            plan.slot = random() % 5 != 0;
            plan.entity = random() % 4 != 0;
            plan.session = sessions[random() % sessions.size()];
            // About two plans in three wear nothing at all; the rest draw 0 to 2 attachments.
            // Levels thus mix clients that can be passed by with some that cannot.
            const std::size_t worn = random() % 3 == 0 ? random() % 3 : 0;
            for (std::size_t k = 0; k < worn; ++k) {
                plan.attachments.emplace_back(models[random() % models.size()], tags[random() % tags.size()]);
            }
        }
        RegisterLevel fast(protocol, plans);
        RegisterLevel plain(protocol, plans);
        // Done on both levels, so that anything the session reads leave behind is the same on each
        // side and a difference can come from the registration alone.
        fast.read_sessions();
        plain.read_sessions();
        register_attachments_cod1(*fast.level, fast.slots, protocol);
        register_every_slot(plain, protocol);
        EXPECT_EQ(fast.level->state->configstrings().table, plain.level->state->configstrings().table);
        // Comparing the configstrings is not enough: a name interned by one path and not by the
        // other would show up only in the atom count.
        EXPECT_EQ(fast.level->vm.atoms().slot_count(), plain.level->vm.atoms().slot_count());
    }
}

TEST(RegisterAttachments, AWornModelIsRegisteredForAPlayingClientOnly) {
    struct Case {
        const char* session;
        bool registered;
    };
    for (const Case& c : {Case{"playing", true}, Case{"dead", true}, Case{"spectator", false}}) {
        SCOPED_TRACE(c.session);
        std::vector<RegisterSlotPlan> plans(REGISTER_SLOTS);
        // Slot 2 wears the model and has the session under test. Slot 3 always plays but wears
        // nothing, so a playing client elsewhere must not get the spectator's model registered.
        plans[2] = RegisterSlotPlan{true, true, c.session, {{"xmodel/new_hat", "j_head"}}};
        plans[3] = RegisterSlotPlan{true, true, "playing", {}};
        // Protocol 1, because it is the one where the session decides; under 6 or 22 the
        // spectator's model would be registered too.
        RegisterLevel f(1, plans);
        f.read_sessions();
        register_attachments_cod1(*f.level, f.slots, 1);
        const std::optional<std::uint64_t> found = engine::find_configstring(
            f.level->state->own.configstring_cursors, f.level->state->configstrings(),
            engine::ConfigStringKind::Model, "xmodel/new_hat");
        EXPECT_EQ(found.has_value(), c.registered);
    }
}

}  // namespace
}  // namespace brov::game::cod1
