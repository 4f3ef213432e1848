// The client-side coders of snapshot_testing.h against the server's own:
// the usercmd encoder through `decode_usercmd_cod2`, and the snapshot and
// gamestate readers on what the writers produce.
#include "cod2/net/snapshot_testing.h"

#include <gtest/gtest.h>

#include <random>

namespace brov::cod2::testing {
namespace {

// Builds a command from positional arguments. The angles come before the buttons here, unlike in
// the record, and `offhand` lands in `second_index`.
Cod2UserCmd command(std::int32_t time, std::array<std::int32_t, 3> angles, std::uint32_t buttons, std::uint8_t weapon,
                    std::uint8_t offhand, std::int8_t forward, std::int8_t right) {
    Cod2UserCmd c;
    c.server_time = time;
    c.angles = angles;
    c.buttons = buttons;
    c.weapon = weapon;
    c.second_index = offhand;
    c.forward_move = forward;
    c.right_move = right;
    return c;
}

TEST(UsercmdEncoderCod2, RoundTripsThroughTheServersDecoder) {
    // Bit 2 and bits 19 to 31 are set on purpose: the high bits have to survive a case that leaves
    // bits 1 to 18 alone and fall to 0 in one that changes them.
    const Cod2UserCmd previous = command(1000, {100, 200, 300}, 0xFFF80004u, 3, 4, 127, -127);
    struct Case {
        const char* name;
        Cod2UserCmd cmd;
    };
    // The cases take the encoder through its choices. Time 1010 is 10 past the previous 1000 and
    // fits the byte, while 99999 is 98999 past it and goes whole. "button 0" changes a bit outside
    // the 18-bit field, so that field is coded as absent. "buttons" expects 0x7FFFE, with the
    // previous high bits gone.
    const Case cases[] = {
        {"only the time, as a byte", command(1010, {100, 200, 300}, 0xFFF80004u, 3, 4, 127, -127)},
        {"only the time, whole", command(99999, {100, 200, 300}, 0xFFF80004u, 3, 4, 127, -127)},
        {"button 0", command(1020, {100, 200, 300}, 0xFFF80005u, 3, 4, 127, -127)},
        {"pitch and yaw", command(1020, {65535, 0, 300}, 0xFFF80004u, 3, 4, 127, -127)},
        {"moves", command(1020, {100, 200, 300}, 0xFFF80004u, 3, 4, 0, 127)},
        {"roll", command(1020, {100, 200, 7}, 0xFFF80004u, 3, 4, 127, -127)},
        {"buttons", command(1020, {100, 200, 300}, 0x7FFFEu, 3, 4, 127, -127)},
        {"weapons", command(1020, {100, 200, 300}, 0xFFF80004u, 127, 0, 127, -127)},
        {"everything", command(5000, {1, 2, 3}, 0x3u, 9, 10, -127, 0)},
    };
    // The two keys differ in bit 0 alone, the bit that flips the changed and branch bits and masks
    // button 0.
    for (std::uint32_t key : {0x12345678u, 0x12345679u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (key & 1 ? " odd key" : " even key"));
            net::MsgBuf msg;
            write_usercmd_cod2(msg, key, previous, c.cmd);
            // The same command against itself takes the unchanged branch with a time byte of 0.
            // Reading it back right also needs the first record to have ended on the exact bit.
            write_usercmd_cod2(msg, key, c.cmd, c.cmd);
            net::MsgReader r(msg.bytes);
            const Cod2UserCmd first = decode_usercmd_cod2(r, key, previous);
            const Cod2UserCmd again = decode_usercmd_cod2(r, key, first);
            EXPECT_FALSE(r.overflowed());
            EXPECT_EQ(std::tie(first.server_time, first.angles, first.buttons, first.weapon, first.second_index,
                               first.forward_move, first.right_move),
                      std::tie(c.cmd.server_time, c.cmd.angles, c.cmd.buttons, c.cmd.weapon, c.cmd.second_index,
                               c.cmd.forward_move, c.cmd.right_move));
            // This record carries no field but the time, so the angles checked next come from
            // `first`.
            EXPECT_EQ(again.server_time, c.cmd.server_time);
            EXPECT_EQ(again.angles, c.cmd.angles);
        }
    }
}

TEST(SnapshotReaderCod2, ReadsTheWritersDeltaAgainstAnOldFrameAndBaselines) {
    // Entity 4 stays as it is, 9 disappears and 12 is new, so one message covers the reader's copy
    // from the old frame, its removal and its start from a baseline. Client 3 stays and client 5
    // is added.
    SnapshotFrame old_frame;
    old_frame.server_time = 1000;
    old_frame.ps.fields[0] = 950;
    EntityState kept{4, {}};
    kept.words[12] = 1;
    EntityState gone{9, {}};
    gone.words[12] = 2;
    old_frame.entities = {kept, gone};
    old_frame.clients = {ClientState{{3}, 0}};

    SnapshotFrame new_frame = old_frame;
    new_frame.server_time = 1050;
    new_frame.ps.fields[0] = 1000;
    new_frame.ps.fields[4] = net::float_to_word(90.0f);
    new_frame.ps.hud_current[0][HUD_TYPE_ROW] = 1;
    new_frame.entities = {kept, EntityState{12, {}}};
    new_frame.entities[1].words[12] = 5;
    new_frame.entities[1].words[8] = net::float_to_word(64.0f);
    new_frame.clients = {ClientState{{3}, 0}, ClientState{{1}, 5}};

    Baselines baselines;
    baselines[12] = {};
    // Word 8 of the baseline equals that of the new entity 12. A reader that began from zeros
    // would get the word wrong wherever the delta marks it as unchanged.
    baselines[12][8] = net::float_to_word(64.0f);

    net::MsgBuf msg;
    write_snapshot_cod2(msg, &old_frame, 2, 4, new_frame, baselines, 0);
    net::MsgReader r(msg.bytes);
    // The body reader starts after the op byte, so it is consumed here. A wrong op ends the test,
    // since nothing after it could be read sensibly.
    ASSERT_EQ(net::msg_read_byte(r), SVC_SNAPSHOT);

    // The client's copy of the old frame holds the same words as the server's, keyed by number in
    // maps. Both ends have to start from equal states or the delta gives different words.
    DecodedSnapshotCod2 client_old;
    client_old.ps = old_frame.ps;
    for (const EntityState& e : old_frame.entities) client_old.entities[e.number] = e.words;
    for (const ClientState& c : old_frame.clients) client_old.clients[c.number] = c.words;
    std::map<std::uint32_t, EntityWords> client_baselines(baselines.begin(), baselines.end());
    const DecodedSnapshotCod2 got = read_snapshot_body_cod2(r, &client_old, client_baselines);
    EXPECT_FALSE(r.overflowed());
    EXPECT_EQ(got.server_time, 1050);
    EXPECT_EQ(got.delta_number, 2);
    EXPECT_EQ(got.snap_flags, 4);
    EXPECT_EQ(got.ps, new_frame.ps);
    ASSERT_EQ(got.entities.size(), 2u);
    EXPECT_EQ(got.entities.at(4), kept.words);
    EXPECT_EQ(got.entities.at(12), new_frame.entities[1].words);
    EXPECT_EQ(got.clients.size(), 2u);
    EXPECT_EQ(got.clients.at(5), new_frame.clients[1].words);
}

TEST(SnapshotReaderCod2, SeededRandomPlayerStatesSurviveTheWire) {
    // A fixed seed gives the same sequence in each run, so a failing round can be repeated.
    std::mt19937 rng(86);
    PlayerStateWire old_ps;
    for (int round = 0; round < 50; ++round) {
        PlayerStateWire ps = old_ps;
        for (std::size_t k = 0; k < PLAYER_WORDS; ++k) {
            // About one field in four is drawn anew; the others stay equal to the old state and
            // exercise the unchanged bit.
            if (rng() % 4 != 0) continue;
            const std::int32_t code = PLAYER_FIELDS[k].code;
            // A value must fit what its code can carry: whole floats from -10000 to 9999 for code
            // 0, and the low `code` bits for 1 to 31, so code 5 gives 0 to 31. Code 32 has its own
            // branch because shifting a 32-bit one by 32 is undefined. Fields with other codes
            // keep their old value.
            if (code == 0) {
                ps.fields[k] = net::float_to_word(static_cast<float>(static_cast<std::int32_t>(rng() % 20000) - 10000));
            } else if (code > 0 && code < 32) {
                ps.fields[k] = rng() & ((1u << code) - 1);
            } else if (code == 32) {
                ps.fields[k] = rng();
            }
        }
        ps.stats[0] = static_cast<std::int16_t>(rng());
        net::MsgBuf msg;
        write_playerstate_delta_cod2(msg, &old_ps, ps);
        net::MsgReader r(msg.bytes);
        const PlayerStateWire got = read_playerstate_cod2(r, old_ps);
        ASSERT_FALSE(r.overflowed());
        EXPECT_EQ(got, ps);
        // The next round starts from the decoded state, so the deltas form a chain as they do on a
        // client.
        old_ps = got;
    }
}

}  // namespace
}  // namespace brov::cod2::testing
