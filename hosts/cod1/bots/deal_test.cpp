/*
 * Runs a whole bot tick over a hand-built headquarters level and checks what the deal leaves
 * behind, both in the view each brain call receives and in the server's own state. The rig first
 * sets up level, graph and radio, then `bot` seats players, and `tick` builds a fresh host and
 * seams over the same server, so what carries over from one tick to the next is held in that
 * server state. A second test seeds deal entries by hand and checks that purging one slot leaves
 * its neighbour's entries alone.
 */
#include "bots/cod1/deal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "bots/cod1/driver_host.h"
#include "bots/driver.h"
#include "bots/frame_testing.h"
#include "bots/sd_action.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"
#include "game/item_registry.h"
#include "game/level/level_world.h"
#include "game/script/context.h"
#include "game/weapon/level_weapons.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "nav/graph_testing.h"

namespace brov::hosts::cod1 {
namespace {

using bots::cod1::BotHostCod1;

// Keeps every bot's view as the brain is handed it, in the think loop's
// order (ascending slot).
class ViewRecordingBrain final : public bots::testing::BotBrainTesting<brov::cod1::UserCmdCod1> {
  public:
    // Views pile up over ticks: a second `tick` with the same brain appends after the first one's,
    // so indices 0 to 2 stay those of the first tick.
    std::vector<bots::BotView> views;
    bots::ReactionGoal pick_reaction_goal(bots::BotRecord&, bots::BotView& view) override {
        views.push_back(view);
        return bots::ReactionGoal{};
    }
};

// A United Offensive headquarters level on a 21 × 21 lattice (48 apart)
// with an empty collision world: one radio of the axis at (480, 480, 0),
// bots of both teams around it.
struct DealTickRig {
    testing::RecordedServer r = testing::recorded_server();

    DealTickRig() {
        ServerStateCod1& server = r.server;
        server.level.emplace(std::move(*game::cod1::testing::level_cod1(22)));
        server.level_starts.started_with = std::pair<std::string, std::string>{"hq", "20"};
        server.game_world.level_world = testing::empty_level_world();
        // With nodes 48 apart, the radio at 480 falls on step 10 of both axes (480 / 48), and the
        // bots at 384 and 576 stand on steps 8 and 12, two steps away from it.
        server.bots.nav.nav_graph =
            std::make_shared<const nav::NavGraph>(nav::testing::lattice_graph(21, 21));
        // The guard posts take this number as the identity of their graph; the tick test looks for
        // the same 7 there and later raises it to 8.
        server.bots.nav.nav_generation = 7;
        // Built over the level's own VM, so the level has to be in place first.
        gsc::vm::ThrowawayCtx scratch(server.level->vm);
        game::level::LevelState& state = *server.level->state;
        const game::entity::EntityHandle radio = *state.table().spawn_entity(scratch.ctx);
        const auto set = [&](game::entity::EntityHandle h, std::string_view name, const gsc::Value& v) {
            state.set_field_unchecked(scratch.ctx, h.number, h.generation,
                                      game::script::intern(scratch.ctx, name), v);
        };
        set(radio, "origin", gsc::Value::vector({480, 480, 0}));
        set(radio, "radius", gsc::Value::number(128.0f));
        set(radio, "team", gsc::Value::string(game::script::intern(scratch.ctx, "axis")));
        const gsc::ArrayId radios = scratch.ctx.new_array();
        scratch.ctx.array_set(radios, gsc::ArrayKey::int_key(0), gsc::Value::entity(radio.ent_id()));
        scratch.ctx.struct_set(server.level->vm.level(), game::script::intern(scratch.ctx, "radio"),
                               gsc::Value::array(radios));
    }

    // Seats a living bot. Channel, engine client, player, bot record and client entity are filled
    // for the same slot number because the host reads them separately: position and life state
    // from the player, the team through the level state.
    void bot(std::size_t slot, std::string_view team, const math::Vec3& origin) {
        ServerStateCod1& server = r.server;
        server.slots.at(slot) = init_client_channel_cod1(server.engine.clients.at(slot), server.table.slots.at(slot),
                                                         test_client_address_cod1(slot), 0, 0, "\\name\\b");
        server.engine.clients[slot].state = CS_ACTIVE;
        server.engine.clients[slot].bot = true;
        game::cod1::PlayerCod1& p =
            server.slots[slot]->player.emplace(game::cod1::new_player_cod1(origin, 0.0f, {0, 0, 0}));
        // The host counts a player as in play only when its session is Playing and `dead` is
        // false; failing either, the bot would be missing from the players the deal works with.
        p.move.life_state = brov::cod1::LifeState::Playing;
        p.move.dead = false;
        p.move.ps.view_height_current = 60.0f;
        // Indexing the map is what creates the record, so it comes before the count is taken: the
        // third bot brings `manual_count` to 3.
        server.bots.manager.records[slot];
        // Added by hand, so the upkeep keeps them.
        server.bots.manager.manual_count = server.bots.manager.records.size();
        gsc::vm::ThrowawayCtx scratch(server.level->vm);
        game::level::LevelState& state = *server.level->state;
        const game::entity::EntityHandle h =
            *state.table().init_client_entity(scratch.ctx, static_cast<std::uint32_t>(slot), nullptr);
        // The team is a script string on the client entity, not a member of the player, since the
        // host's `team_table` reads it through the level state.
        state.set_field_unchecked(scratch.ctx, h.number, h.generation,
                                  scratch.ctx.intern_exact("sessionteam"),
                                  gsc::Value::string(scratch.ctx.intern_exact(team)));
    }

    void tick(ViewRecordingBrain& brain) {
        BotWorldCod1 host_world(r.server);
        BotHostCod1 host(host_world);
        bots::TickProfiler profiler;
        bots::testing::BotPoolTesting pool;
        bots::testing::BotTacticsTesting tactics;
        bots::bot_tick(host, bots::BotSeams<brov::cod1::UserCmdCod1>{profiler, brain, pool, tactics});
    }
};

TEST(ObjectiveDealTick, TheBotsTickDealsTheObjectivesAndTheTeams) {
    DealTickRig rig;
    rig.bot(0, "axis", {480, 384, 0});
    rig.bot(1, "allies", {480, 576, 0});
    rig.bot(2, "allies", {576, 480, 0});
    ViewRecordingBrain brain;
    rig.tick(brain);
    ASSERT_EQ(brain.views.size(), 3u);
    // The test does not fix which allied bot gets which spread, so the values are gathered and
    // sorted: (0, 1) and (1, 0) both pass, two equal values fail.
    std::vector<std::uint64_t> allied_spreads;
    // The index doubles as the slot number. That holds because the bots fill slots 0 to 2 without
    // a gap and the views arrive in ascending slot.
    for (std::size_t slot = 0; slot < brain.views.size(); ++slot) {
        SCOPED_TRACE(slot);
        const bots::BotView& view = brain.views[slot];
        // Null when the variant holds another gametype's view; the assertion ends the test before
        // the pointer is used.
        const auto* hq = std::get_if<bots::HqObjectiveView>(&view.gametype_objective);
        ASSERT_NE(hq, nullptr);
        EXPECT_EQ(hq->radio, (math::Vec3{480, 480, 0}));
        EXPECT_EQ(hq->inner_radius, 128.0f);
        // The 128 was written to the radio's `radius` field by the rig, but no field the rig sets
        // holds this 50.
        EXPECT_EQ(hq->capture_radius, 50.0f);
        EXPECT_EQ(hq->radio_state, slot == 0 ? bots::RADIO_OURS : bots::RADIO_NOT_OURS);
        if (slot == 0) {
            EXPECT_EQ(hq->spread, 0u) << "alone on its team";
        } else {
            allied_spreads.push_back(hq->spread);
        }
    }
    std::sort(allied_spreads.begin(), allied_spreads.end());
    EXPECT_EQ(allied_spreads, (std::vector<std::uint64_t>{0, 1}));

    // The team deal ran over the graph: it remembers the players in play,
    // its guard posts are those of the installed graph, the axis bot going
    // to its own radio got a post from the radio's area and approach posts,
    // and on its exposure frame it measured how open it stands (the empty
    // world hides nothing).
    const ServerStateCod1& server = rig.r.server;
    // A reference, so the checks after the second tick read the current state and not a copy from
    // the first.
    const bots::posts::GuardPostState& guard = server.bots.level.deal.guard_posts;
    EXPECT_EQ(server.bots.tactical.deal.last_players.size(), 3u);
    EXPECT_EQ(guard.graph_identity, std::optional<std::uint64_t>(7));
    EXPECT_EQ(guard.area_cache.size(), 1u);
    EXPECT_EQ(guard.approach_cache.size(), 1u);
    EXPECT_EQ(server.bots.tactical.collected_candidates.size(), 1u);
    ASSERT_TRUE(brain.views[0].post.has_value());
    EXPECT_TRUE(guard.memory.contains(0));
    const math::Vec3 post = brain.views[0].post->point;
    // For coordinates that are not negative the sum is 0 only if both remainders are, as at (480,
    // 432), which is 10 × 48 and 9 × 48.
    EXPECT_EQ(std::fmod(post[0], 48.0f) + std::fmod(post[1], 48.0f), 0.0f) << "a post stands on a node";
    // Comparing the whole map also checks that slots 1 and 2 have no entry after this tick.
    EXPECT_EQ(server.bots.tactical.deal.exposure, (std::map<std::uint64_t, float>{{0, 1.0f}}));

    // A new graph is another identity: the next frame's guard posts start
    // over from it.
    rig.r.server.bots.nav.nav_generation = 8;
    // No bot sits in slot 5, so the absence of this entry after the next tick shows that the old
    // memory was dropped.
    rig.r.server.bots.level.deal.guard_posts.memory[5] = bots::posts::GuardPostMemory{};
    rig.tick(brain);
    EXPECT_EQ(guard.graph_identity, std::optional<std::uint64_t>(8));
    EXPECT_FALSE(guard.memory.contains(5));
}

TEST(ObjectiveDealTick, ALeavingClientsDealEntriesGo) {
    DealTickRig rig;
    ServerStateCod1& server = rig.r.server;
    bots::TeamDealMemory& deal = server.bots.tactical.deal;
    for (const std::uint64_t slot : {1u, 2u}) {
        deal.last_players[slot] = {1, {0, 0, 0}};
        deal.exposure[slot] = 0.5f;
        deal.posts.post_assignments[slot] = bots::PostAssignment{};
        deal.posts.spread_assignments[slot] = bots::SpreadAssignment{};
        server.bots.level.deal.guard_posts.memory[slot] = bots::posts::GuardPostMemory{};
    }
    BotWorldCod1 purge_world(server);
    BotHostCod1(purge_world).purge_client_records(1);
    // Each map holds a key at most once, so each count is 0 or 1. Over five maps a sum of 0 means
    // slot 1 is gone from all of them, and the 5 below means slot 2 is still in every one.
    EXPECT_EQ(deal.last_players.count(1) + deal.exposure.count(1) + deal.posts.post_assignments.count(1) +
                  deal.posts.spread_assignments.count(1) + server.bots.level.deal.guard_posts.memory.count(1),
              0u);
    EXPECT_EQ(deal.last_players.count(2) + deal.exposure.count(2) + deal.posts.post_assignments.count(2) +
                  deal.posts.spread_assignments.count(2) + server.bots.level.deal.guard_posts.memory.count(2),
              5u);
}

}  // namespace
}  // namespace brov::hosts::cod1
