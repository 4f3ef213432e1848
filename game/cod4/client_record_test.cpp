/*
 * Checks the client record routines at three levels: the default stats block byte by byte, the
 * angle arithmetic on a bare slot array, and a client's life in a loaded level. The level tests
 * share a fixture whose scripts count connects, so the order of queued callbacks can be read back
 * from level fields. Player state floats are stored as raw 32-bit words and go through a helper
 * before they are compared.
 */
#include "game/cod4/client_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <string>

#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"

namespace brov::game::cod4 {
namespace {

// Puts the value together from the lowest byte up, so the result is the same on a host of either
// byte order. Each byte is widened first, since a shift by 24 would not fit its own type.
std::uint32_t le_u32(const StatsBlock& block, std::size_t at) {
    return std::uint32_t{block[at]} | std::uint32_t{block[at + 1]} << 8 | std::uint32_t{block[at + 2]} << 16 |
           std::uint32_t{block[at + 3]} << 24;
}

// Byte stats follow the four CRC bytes, and the words follow them without a gap: stat 1999 is at
// byte 2003 and stat 2000 at 4 × 501 = 2004.
std::uint32_t stat_of(const StatsBlock& block, std::uint32_t index) {
    return index < 2000 ? block[4 + index] : le_u32(block, 4 * (index - 1499));
}

TEST(Cod4DefaultStats, TheDefaultsSitAtTheirPlacesUnderThePlainCrc) {
    const StatsBlock block = default_stats_block_cod4();
    // Read by offset rather than through `stat_of`, which ties the index formula to a fixed place:
    // 6004 / 4 + 1499 is stat 3000.
    EXPECT_EQ(le_u32(block, 6004), 9u);
    const struct {
        std::uint32_t index;
        std::uint32_t value;
    } samples[] = {{101, 1}, {205, 191}, {3010, 769}, {299, 10}, {3081, 769}, {100, 0}, {3001, 0}};
    // The two zero samples, 100 and 3001, catch defaults written one place off from their
    // neighbours.
    for (const auto& s : samples) EXPECT_EQ(stat_of(block, s.index), s.value) << s.index;
    // The sum leaves out the first four bytes, because they hold the sum itself.
    const auto crc = static_cast<std::uint32_t>(crc32(0L, block.data() + 4, static_cast<uInt>(block.size() - 4)));
    EXPECT_EQ(le_u32(block, 0), crc);
    // Counting the non-zero bytes finds a stray or missing default that the samples pass over. The
    // count starts at 4 so that the CRC's own bytes do not change it.
    std::size_t set = 0;
    for (std::size_t i = 4; i < block.size(); ++i) set += block[i] != 0 ? 1 : 0;
    // 44 byte stats, and ten u32 stats of one or two non-zero bytes (769 and 801 two each).
    EXPECT_EQ(set, 44u + 2u + 8u * 2u);
}

float ps_float(const brov::cod4::PlayerStateSlots& slots, std::size_t slot) {
    return std::bit_cast<float>(slots[slot]);
}

// A usercmd angle is a 16-bit share of a full turn, so 0x4000 is 90 degrees and 190 − 90 leaves
// 100. With 0xC000, which is 270, 10 − 270 = −260 comes round to 100.
TEST(Cod4ClientViewAngles, DeltaAnglesMakeTheUsercmdGiveTheWantedView) {
    const struct {
        float wanted;
        std::optional<std::uint16_t> usercmd_angle;
        float delta;
    } cases[] = {
        {190.0f, 0, -170.0f},     {190.0f, 0x4000, 100.0f}, {10.0f, 0xC000, 100.0f},
        {190.0f, std::nullopt, -170.0f}, {370.0f, std::nullopt, 10.0f}, {180.0f, std::nullopt, -180.0f},
        {-45.0f, std::nullopt, -45.0f},
        // The single-precision 1/360 lies above 1/360, so -180 lands just past
        // the half turn and comes out as 180.
        {-180.0f, std::nullopt, 180.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        brov::cod4::PlayerStateSlots slots{};
        brov::cod4::Cod4UserCmd cmd;
        if (c.usercmd_angle) cmd.angles = {0, *c.usercmd_angle, 0};
        set_client_view_angles_cod4(slots, {1.0f, 2.0f, 3.0f}, {0.0f, c.wanted, 0.0f},
                                    c.usercmd_angle ? &cmd : nullptr);
        // The delta is normalized in mixed precision and gets a tolerance. The view angle is
        // stored as given, not normalized, so it must match exactly: 370 stays 370 while its delta
        // is 10.
        EXPECT_NEAR(ps_float(slots, ps_slot_cod4("delta_angles[1]")), c.delta, 1e-4);
        EXPECT_EQ(ps_float(slots, ps_slot_cod4("viewangles[1]")), c.wanted);
        EXPECT_EQ(ps_float(slots, ps_slot_cod4("origin[2]")), 3.0f);
        EXPECT_EQ(ps_float(slots, ps_slot_cod4("delta_angles[0]")), 0.0f);
    }
}

// The disconnect callback copies the connect count into a second field, which shows whether the
// connect callback had run by then.
class Cod4ClientLifeCycle : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect()
{
    if (!isdefined(level.connects))
        level.connects = 0;
    level.connects = level.connects + 1;
}
CodeCallback_PlayerDisconnect()
{
    level.connects_at_disconnect = level.connects;
}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";
        // The script must be in place before the load. A fatal failure in the set-up keeps the
        // test bodies from using a missing level.
        fixture.load();
        ASSERT_TRUE(fixture.level);
    }
    std::vector<level::ClientEvent>& events() { return fixture.state().clients.events; }

    testing::Cod4Level fixture;
};

TEST_F(Cod4ClientLifeCycle, ASetUpClientIsQueuedForConnectAndPlacedAtTheSpawnPoint) {
    // Set before the client is, because the new player state takes its `commandTime` from the
    // level clock.
    fixture.state().level_clock.time = 4000;
    init_game_client_cod4(*fixture.level, 3, "Ann", SpawnPointCod4{{10.0f, 20.0f, 30.0f}, {0.0f, 190.0f, 0.0f}});
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, level::ClientEventKind::Connect);
    EXPECT_EQ(events()[0].client, 3u);
    EXPECT_EQ(events()[0].name, "Ann");
    const ClientRecordCod4& record = fixture.cod4().client_records[3];
    EXPECT_EQ(record.name, "Ann");
    // The engine-side word is the one the shared passes read.
    EXPECT_EQ(fixture.state().clients.records[3].state, 0u);
    EXPECT_EQ(record.spawn_flags, (std::array<std::uint8_t, 2>{1, 0}));
    EXPECT_EQ(record.follow_target, -1);
    ASSERT_TRUE(record.player);
    const brov::cod4::PlayerStateSlots& ps = record.player->ps;
    EXPECT_EQ(ps[ps_slot_cod4("pm_type")], 4u);
    EXPECT_EQ(ps[ps_slot_cod4("clientNum")], 3u);
    EXPECT_EQ(ps[ps_slot_cod4("commandTime")], 4000u);
    EXPECT_EQ(ps[ps_slot_cod4("throwBackGrenadeOwner")], 1023u);
    EXPECT_EQ(ps[ps_slot_cod4("viewlocked_entNum")], 1023u);
    EXPECT_EQ(ps_float(ps, ps_slot_cod4("moveSpeedScaleMultiplier")), 1.0f);
    EXPECT_EQ(ps_float(ps, ps_slot_cod4("origin[1]")), 20.0f);
    EXPECT_EQ(ps_float(ps, ps_slot_cod4("viewangles[1]")), 190.0f);
    EXPECT_FLOAT_EQ(ps_float(ps, ps_slot_cod4("delta_angles[1]")), -170.0f);
    EXPECT_EQ(fixture.cod4().stats_blocks[3], default_stats_block_cod4());

    store_client_userinfo_cod4(*fixture.level, 3, "\\name\\Ann");
    EXPECT_EQ(fixture.cod4().client_weapons[3].log_identity, "\\name\\Ann");
}

TEST_F(Cod4ClientLifeCycle, ResettingAFreeSlotOnlyQueuesTheBegin) {
    reset_client_for_spawn_cod4(*fixture.level, 5);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, level::ClientEventKind::Begin);
    EXPECT_EQ(events()[0].client, 5u);
    const ClientRecordCod4& record = fixture.cod4().client_records[5];
    EXPECT_EQ(fixture.state().clients.records[5].state, host::CLIENT_SLOT_FREE);
    EXPECT_EQ(record.spawn_flags, (std::array<std::uint8_t, 2>{0, 0}));
    EXPECT_FALSE(record.player);

    init_game_client_cod4(*fixture.level, 6, "Bo", {});
    // The set-up already leaves `pm_type` at 4, so it is changed first; otherwise the last check
    // would pass even if the reset did nothing.
    fixture.cod4().client_records[6].player->ps[ps_slot_cod4("pm_type")] = 0;
    reset_client_for_spawn_cod4(*fixture.level, 6);
    EXPECT_EQ(fixture.cod4().client_records[6].spawn_flags, (std::array<std::uint8_t, 2>{0, 1}));
    EXPECT_EQ(fixture.cod4().client_records[6].player->ps[ps_slot_cod4("pm_type")], 4u);
}

TEST_F(Cod4ClientLifeCycle, FreeingRunsTheQueuedCallbacksBeforeTheSlotGoes) {
    init_game_client_cod4(*fixture.level, 2, "Cy", {});
    free_client_slot_cod4(*fixture.level, 2);
    // An empty queue alone would not tell delivered events from dropped ones, hence the check of
    // the field that the scripts wrote.
    EXPECT_TRUE(events().empty());
    // The connect ran, and before the disconnect.
    EXPECT_EQ(fixture.level_field("connects_at_disconnect"), gsc::Value::integer(1));
    const ClientRecordCod4& record = fixture.cod4().client_records[2];
    EXPECT_EQ(fixture.state().clients.records[2].state, host::CLIENT_SLOT_FREE);
    EXPECT_FALSE(record.player);
}

}  // namespace
}  // namespace brov::game::cod4
