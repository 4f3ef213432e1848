/*
 * Exercises the client cell helpers on a PrintingLevel, with clients 0 and 1 as live entities and
 * numbers such as 2 and 9 as no client. Within a test, later checks often rely on what earlier
 * lines stored. Random commands are compared with TwinDraws, a second ring that repeats the draws
 * by hand, so both have to start from the same seed. Ring builds archive views with known frame
 * times.
 */
#include "game/script/client_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/fields/write.h"
#include "game/host/level_state.h"
#include "game/script/damage_testing.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::script {
namespace {

using testing::PrintingLevel;

// A ring of `capacity` slots holding the last `length` of `archived` frames,
// the oldest at slot `first`; frame n was taken at 50 * n.
struct Ring {
    // Fills the slots to agree with the view: with capacity 64, first 10, length 50 and 100 frames
    // archived, frame 50 sits in slot 10 with time 2500 and frame 99 in slot 59 with 4950. A
    // length of 0 skips the loop and leaves the times at 0.
    Ring(std::uint32_t capacity, std::uint32_t first, std::uint32_t length, std::int32_t archived)
        : times(capacity) {
        view = FrameArchiveView{capacity, first, length, {}, archived, true};
        for (std::int32_t n = archived - static_cast<std::int32_t>(length); n < archived; ++n) {
            times[(first + static_cast<std::uint32_t>(n - (archived - static_cast<std::int32_t>(length)))) % capacity] =
                50 * n;
        }
        // The span points into this object's own vector, so times must not be resized afterwards,
        // and a copied Ring would keep a view of the source's times.
        view.slot_times = times;
    }
    std::vector<std::int32_t> times;
    FrameArchiveView view;
};

TEST(ArchiveFrames, TheFrameArchivetimeLooksBackTo) {
    struct Case {
        const char* name;
        std::int32_t archivetime;
        Ring ring;
        bool on;
        ArchiveChoice expected;
        std::int32_t archivetime_after;
    };
    const std::int32_t now = 200000;
    // The first row asks for 100 - 60 = frame 40, which the ring no longer holds, and gets frame
    // 50 with its cell unchanged. The second asks for 1300 - 1800 and is cut to 1300 - 1200 = 100.
    // The third asks for 100 - 200 and gets frame 0, with 100 * 50 = 5000 stored. The two rings of
    // length 0 store 0, but with archiving off the cell is not touched.
    const Case cases[] = {
        {"3000 ms into a ring of frames 50 to 99", 3000, Ring(64, 10, 50, 100), true, {true, 50, now - 2500}, 3000},
        {"90000 ms is cut to the look-back", 90000, Ring(1300, 0, 1300, 1300), true, {true, 100, now - 5000}, 60000},
        {"past the first frame", 10000, Ring(128, 3, 100, 100), true, {true, 0, now}, 5000},
        {"an archivetime of 0", 0, Ring(64, 0, 50, 100), true, {}, 0},
        {"archiving off", 3000, Ring(64, 0, 50, 100), false, {}, 3000},
        {"an empty ring", 1000, Ring(64, 0, 0, 100), true, {}, 0},
        {"nothing archived yet", 1000, Ring(64, 0, 0, 0), true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintingLevel p;
        ASSERT_TRUE(p.level);
        level::LevelState& state = *p.level->state;
        set_client_cell_archivetime(state, 0, c.archivetime);
        FrameArchiveView view = c.ring.view;
        // Aims the view at this case's own times, whichever Ring object it was first built in.
        view.slot_times = c.ring.times;
        view.on = c.on;
        const std::vector<ArchiveChoice> choices = choose_archive_frames(view, &state, now, 0, 2);
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_EQ(choices[0], c.expected);
        // Client 1 still has its fresh archivetime, so it gets a default entry whatever client 0
        // gets.
        EXPECT_EQ(choices[1], ArchiveChoice{});
        EXPECT_EQ(entity_client_record(state, 0), c.archivetime_after);
    }
    // A null level still gives one entry per client. The temporary Ring lives to the end of the
    // full expression, so its span is valid during the call.
    EXPECT_EQ(choose_archive_frames(Ring(64, 0, 50, 100).view, nullptr, now, 0, 1), std::vector<ArchiveChoice>(1));
}

TEST(ClientCells, ArchivetimeIsReadOnlyAsAnIntOfAClientEntity) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    // A fresh client's archivetime is the float 0.
    EXPECT_EQ(entity_client_record(state, 0), 0);
    set_client_cell_archivetime(state, 0, 250);
    // Writes a second cell before the first is read back, so the 250 below also shows that the two
    // cells are separate.
    set_client_cell_spectatorclient(state, 0, 1);
    EXPECT_EQ(entity_client_record(state, 0), 250);
    const entity::GameEntity* ann = state.table().get(0, state.table().generation(0));
    EXPECT_EQ(ann->client_cells->at(entity::CLIENT_SPECTATORCLIENT), gsc::Value::integer(1));
    set_client_cell_archivetime(state, 9, 250);
    EXPECT_EQ(entity_client_record(state, 9), 0);
}

// Sets a field by name through the field code instead of writing the cell directly. The text goes
// through intern_exact, which keeps its case; the rows "Dead" and "dead" below depend on that. A
// refusal is reported as a failure, but the caller goes on.
void set_text_field(PrintingLevel& p, std::uint32_t n, std::string_view field, std::string_view text) {
    ThrowawayCtx scratch(p.level->vm);
    const entity::EntityHandle h = p.handle(n);
    const std::optional<gsc::VmError> refused = fields::host_set_field_unchecked(
        *p.level->state, scratch.ctx, h.number, h.generation, scratch.ctx.atoms().intern_atom(field),
        gsc::Value::string(scratch.ctx.intern_exact(text)));
    EXPECT_FALSE(refused) << refused->text();
}

TEST(ClientCells, ModelIndexAndPlayingTest) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    ThrowawayCtx scratch(p.level->vm);
    EXPECT_EQ(client_model_radius(state, scratch.ctx, 0), 0u);
    const auto& range = state.configstring_layout().range(engine::ConfigStringKind::Model);
    engine::set_configstring(state.configstrings(), range.first + 2, "xmodel/ann");
    set_text_field(p, 0, "model", "xmodel/ann");
    EXPECT_EQ(client_model_radius(state, scratch.ctx, 0), 3u);
    set_text_field(p, 0, "model", "xmodel/other");
    EXPECT_EQ(client_model_radius(state, scratch.ctx, 0), 0u);
    set_text_field(p, 0, "model", "");
    EXPECT_EQ(client_model_radius(state, scratch.ctx, 0), 0u);
    EXPECT_EQ(client_model_radius(state, scratch.ctx, 9), 0u);

    const struct {
        const char* state;
        bool playing;
    } rows[] = {{"playing", true}, {"Dead", true}, {"dead", false}, {"spectator", false}, {"intermission", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        set_text_field(p, 0, "sessionstate", row.state);
        EXPECT_EQ(client_is_alive_state(state, scratch.ctx, 0), row.playing);
    }
    // Without a text the client counts as playing.
    state.table().get(0, p.handle(0).generation)->client_cells->at(entity::CLIENT_SESSIONSTATE) = gsc::Value();
    EXPECT_TRUE(client_is_alive_state(state, scratch.ctx, 0));
}

// A fake attachment source that answers for number 1 alone and notes each number it is asked for,
// so a test can check which clients were asked and in what order.
class TwoAttachmentsOnBob : public AttachmentIndices {
public:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> attachment_config_indices(level::LevelState&,
                                                                                   gsc::vm::ScriptCtx&,
                                                                                   std::uint32_t client) override {
        asked.push_back(client);
        if (client != 1) return {};
        return {{4, 7}, {5, 8}};
    }
    std::vector<std::uint32_t> asked;
};

TEST(ClientCells, EntityStateExtrasPerClientInOrder) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    const auto& range = state.configstring_layout().range(engine::ConfigStringKind::Model);
    engine::set_configstring(state.configstrings(), range.first, "xmodel/bob");
    set_text_field(p, 1, "model", "xmodel/bob");
    set_text_field(p, 0, "sessionteam", "axis");
    set_text_field(p, 1, "sessionteam", "allies");
    ThrowawayCtx scratch(p.level->vm);
    TwoAttachmentsOnBob attachments;
    // The range reaches one past the two clients, so number 2 shows the values given for a missing
    // entity.
    const std::vector<ClientEntityExtras> extras = client_entity_state_extras(state, scratch.ctx, 0, 3, attachments);
    // Checked before the loop below, which asks the same object four more times.
    EXPECT_EQ(attachments.asked, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(extras.size(), 3u);
    EXPECT_EQ(extras[0], (ClientEntityExtras{{}, 0, 1}));
    EXPECT_EQ(extras[1], (ClientEntityExtras{{{4, 7}, {5, 8}}, 1, 2}));
    // No client entity: the "other" team.
    EXPECT_EQ(extras[2], (ClientEntityExtras{{}, 0, 3}));
    // One client's record alone is its record in the list, whichever client
    // was asked before (the model text read last is not carried over).
    for (const std::uint32_t client : {1u, 0u, 2u, 1u}) {
        SCOPED_TRACE(client);
        EXPECT_EQ(client_entity_state_extras_of(state, scratch.ctx, client, attachments), extras.at(client));
    }
}

TEST(ClientCells, PersElements) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    ThrowawayCtx scratch(p.level->vm);
    entity::GameEntity* ann = state.table().get(0, p.handle(0).generation);
    // Copying the Value does not copy the array: elements set through pers are the ones the reader
    // finds below.
    const gsc::Value pers = ann->client_cells->at(entity::CLIENT_PERS);
    ASSERT_EQ(pers.kind(), gsc::ValueKind::Array);
    scratch.ctx.array_set(pers.as_array(), gsc::ArrayKey::str_key(scratch.ctx.intern_exact("team")),
                          gsc::Value::string(scratch.ctx.intern_exact("allies")));
    scratch.ctx.array_set(pers.as_array(), gsc::ArrayKey::str_key(scratch.ctx.intern_exact("score")),
                          gsc::Value::integer(7));
    EXPECT_EQ(client_pers_struct(state, scratch.ctx, p.handle(0), "team"), std::optional<std::string>("allies"));
    EXPECT_EQ(client_pers_struct(state, scratch.ctx, p.handle(0), "score"), std::optional<std::string>("7"));
    ann->client_cells->at(entity::CLIENT_PERS) = gsc::Value::integer(1);
    EXPECT_EQ(client_pers_struct(state, scratch.ctx, p.handle(0), "team"), std::nullopt);
}

TEST(ClientCells, Cod2WeaponNamesStartAtIndexOne) {
    auto state = level::new_level_state(RULES_COD2, {});
    *cod2::registered_weapon_names(state->host_variant) = {"mp44_mp", "kar98k_mp"};
    EXPECT_EQ(client_name(*state, 0), std::nullopt);
    EXPECT_EQ(client_name(*state, 1), std::optional<std::string>("mp44_mp"));
    EXPECT_EQ(client_name(*state, 2), std::optional<std::string>("kar98k_mp"));
    EXPECT_EQ(client_name(*state, 3), std::nullopt);
    // The CoD1 family names by its weapon list.
    auto cod1 = level::new_level_state(RULES_COD1_1_1, {});
    for (std::uint32_t i : {0u, 1u, 2u, 500u}) {
        SCOPED_TRACE(i);
        const std::optional<std::string_view> listed = wire::weapon_name_by_index(cod1->weapon_list, i);
        EXPECT_EQ(client_name(*cod1, i), listed ? std::optional<std::string>(*listed) : std::nullopt);
    }
    // Makes sure the loop above compared at least one real name, not just absent ones.
    EXPECT_TRUE(client_name(*cod1, 1));
}

// The draws in the order the command takes them, from a twin ring.
struct TwinDraws {
    // Seed 1 matches the start of a default SharedRandomCod2; another seed would put the twin out
    // of step.
    math::LaggedState ring = math::seed_crt_random(1);
    int count = 0;
    double next() {
        ++count;
        // Dividing by 2^31 gives exactly what the command gets by multiplying with the reciprocal,
        // since a power of two changes just the exponent. Comparisons near 0.33 and 0.5 therefore
        // fall the same way.
        return static_cast<double>(math::random_next_lagged(ring)) / 2147483648.0;
    }
    // The second draw is taken only when the first does not settle the move; drawing both up front
    // would shift the values after it.
    std::int8_t move() {
        if (next() < static_cast<double>(0.33f)) return 127;
        return next() >= 0.5 ? 0 : -127;
    }
};

TEST(TestClientCommand, DrawsInOrderOneUsePerDraw) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    SharedRandomCod2 random;
    std::vector<TestClientRecordCod2> clients(3);
    clients[0] = {false, 12};
    clients[1] = {false, 3};
    // The twin lives across the 20 rounds without a new seed, so one draw too many in a round
    // would upset the rounds after it as well.
    TwinDraws twin;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::optional<brov::cod2::Cod2UserCmd> cmd = random_test_client_cmd_cod2(state, clients, random, 0);
        ASSERT_TRUE(cmd);
        std::uint32_t buttons = twin.next() < 0.5 ? 1 : 0;
        if (twin.next() < 0.5) buttons += 0x28;
        EXPECT_EQ(cmd->buttons, buttons);
        EXPECT_EQ(cmd->forward_move, twin.move());
        EXPECT_EQ(cmd->right_move, twin.move());
        for (int i = 0; i < 3; ++i) {
            std::int32_t angle = 0;
            // The condition draws first, and a second draw follows only when it holds. A plain
            // cast is enough, as the value lies between -360 and 360.
            if (twin.next() < static_cast<double>(0.33f)) angle = static_cast<std::int32_t>((2.0 * twin.next() - 1.0) * 360.0);
            EXPECT_EQ(cmd->angles[static_cast<std::size_t>(i)], angle);
        }
        EXPECT_EQ(cmd->weapon, 12);
        EXPECT_EQ(cmd->server_time, 0);
        // Equal totals after each round show one use per draw, also where a move or an angle took
        // two.
        EXPECT_EQ(random.uses(), static_cast<std::uint64_t>(twin.count));
    }
    EXPECT_FALSE(random.borrowed());
}

TEST(TestClientCommand, NoneForAFreeRecordOrAClientInAKillcam) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    SharedRandomCod2 random;
    // Record 0 stays free by default, 5 lies past the two records, and record 1 is in use but gets
    // a nonzero archivetime: one client for each way to be refused.
    std::vector<TestClientRecordCod2> clients(2);
    clients[1] = {false, 1};
    EXPECT_FALSE(random_test_client_cmd_cod2(state, clients, random, 0));
    EXPECT_FALSE(random_test_client_cmd_cod2(state, clients, random, 5));
    set_client_cell_archivetime(state, 1, 100);
    EXPECT_FALSE(random_test_client_cmd_cod2(state, clients, random, 1));
    EXPECT_EQ(random.uses(), 0u);
}

TEST(TestClientCommand, ADrawWhileBorrowedIsAnInternalError) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    SharedRandomCod2 random;
    std::vector<TestClientRecordCod2> clients{{false, 1}};
    // Held by name to the end of the test, so this borrow is still open when the first draw asks
    // for its own.
    const SharedRandomCod2::Borrow held = random.borrow();
    try {
        (void)random_test_client_cmd_cod2(*p.level->state, clients, random, 0);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_NE(std::string(e.what()).find("already borrowed"), std::string::npos);
    }
}

}  // namespace
}  // namespace brov::game::script
