/*
 * Checks the download code frame by frame against in-memory files, small temporary directories and
 * mounted-archive records, without a network. A typical test stores a name with
 * `download_request`, runs one frame through `step_cod2` or `step_cod4`, and compares the decoded
 * messages with what the client should get. Acknowledgements go straight to `download_ack_block`,
 * and time is a plain number each test passes in, so the order of steps and acknowledgements is
 * the whole scenario. A transfer's state lives in the one `DownloadState` or `Cod1Download` that a
 * test carries between frames. Layout tests compare raw bytes instead, and log texts are read
 * through `LogCapture`.
 */
#include "engine/downloads.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brov::engine {
namespace {

namespace stdfs = std::filesystem;
using brov::testing::LogCapture;
using brov::testing::TempDir;

// The bytes run 1, 8, 15 and so on, wrapping at 256. They depend on the length alone, so a test
// can rebuild the expected contents without keeping the file.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// The size is stated apart from the reader and must match it, since the transfer's block count
// follows from the size.
fs::DiskFile memory_file(std::size_t n) {
    return fs::DiskFile{std::make_unique<fs::MemorySource>(pattern(n)), n};
}

// A reader whose reads from `fail_from` on fail.
class FailingSource final : public fs::ByteSource {
public:
    // `size` is what the source claims to hold and `fail_from` is the first offset that cannot be
    // read. The two are independent, so a file can look complete when opened and fail partway
    // through.
    FailingSource(std::uint64_t size, std::uint64_t fail_from) : size_(size), fail_from_(fail_from) {}
    Result<std::uint64_t> size() const override { return size_; }
    Status read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        // Only the start of the read is tested. With `fail_from` 2048, block 0 (offset 0, 2,048
        // bytes) succeeds and block 1 (offset 2048) fails.
        if (offset >= fail_from_) return make_error("disk gone");
        std::fill(out.begin(), out.end(), 0xAB);
        return ok();
    }

private:
    std::uint64_t size_;
    std::uint64_t fail_from_;
};

// One decoded CoD2/CoD4/CoD1 download message.
struct Decoded {
    enum Kind { Block, Refusal, Redirect } kind = Block;
    std::uint32_t number = 0;
    // Set for block 0 and for redirects only. Later blocks carry no size on the wire, and an empty
    // optional lets a test tell that from a size of 0.
    std::optional<std::uint32_t> size;
    std::vector<std::uint8_t> bytes;
    // The refusal text or the redirect URL, as raw wire bytes; Latin-1 is not converted back to
    // UTF-8.
    std::string text;
    std::uint32_t flags = 0;
};

// A cursor over the written bytes. It keeps a reference, so the buffer must outlive it, and it
// reads through `at`, so a message cut short throws and fails the test instead of reading past the
// end.
struct Reader {
    const std::vector<std::uint8_t>& b;
    std::size_t at = 0;
    std::uint32_t u8() { return b.at(at++); }
    std::uint32_t u16() {
        std::uint32_t v = b.at(at) | (b.at(at + 1) << 8);
        at += 2;
        return v;
    }
    std::uint32_t u32() {
        // The low half is read in a statement of its own because `|` does not fix the order in
        // which its operands are evaluated, and both calls move the cursor.
        std::uint32_t v = u16();
        return v | (u16() << 16);
    }
    std::string str() {
        std::string s;
        while (b.at(at) != 0) s += static_cast<char>(b.at(at++));
        // Steps over the terminating 0 so that the next read starts at the following field.
        ++at;
        return s;
    }
    bool done() const { return at == b.size(); }
};

// Decodes every message of a buffer; `wide` is CoD4's 32-bit block numbers.
std::vector<Decoded> decode(const net::MsgBuf& msg, std::uint8_t byte, bool wide) {
    std::vector<Decoded> out;
    Reader r{msg.bytes};
    // Runs until the buffer is used up exactly, so stray bytes after a message are taken for
    // another message and fail the type check or the bounds check.
    while (!r.done()) {
        EXPECT_EQ(r.u8(), byte);
        Decoded d;
        // A refusal opens with a 16-bit 0 in every game, then the long -1.
        if (r.b.at(r.at) == 0 && r.b.at(r.at + 1) == 0 && r.b.at(r.at + 2) == 0xFF && r.b.at(r.at + 3) == 0xFF) {
            // With 16-bit block numbers, block 0 has its size where a refusal has -1. Sizes used
            // with this decoder must therefore not have 0xFFFF as their low 16 bits: 65,535 would
            // be read as a refusal, while 5000 or 40,960 is not.
            r.at += 2;
            EXPECT_EQ(r.u32(), 0xFFFFFFFFu);
            d.kind = Decoded::Refusal;
            d.text = r.str();
            out.push_back(d);
            continue;
        }
        std::uint32_t first = wide ? r.u32() : r.u16();
        // The redirect marker is -1 in the width of the block number, which is why it has to be
        // chosen together with `first`.
        std::uint32_t redirect_mark = wide ? 0xFFFFFFFFu : 0xFFFFu;
        if (first == redirect_mark) {
            d.kind = Decoded::Redirect;
            d.text = r.str();
            d.size = r.u32();
            d.flags = r.u32();
        } else {
            d.number = first;
            if (first == 0) d.size = r.u32();
            // The length stays 16 bits wide in both layouts; only the block number and the
            // redirect marker widen for CoD4.
            std::uint32_t length = r.u16();
            d.bytes.assign(msg.bytes.begin() + static_cast<std::ptrdiff_t>(r.at),
                           msg.bytes.begin() + static_cast<std::ptrdiff_t>(r.at + length));
            r.at += length;
        }
        out.push_back(d);
    }
    return out;
}

// Permits downloads and leaves web downloads off, so a test using it sees blocks or refusals and
// no redirect.
DownloadSettings allowed() {
    DownloadSettings s;
    s.allow = true;
    return s;
}

// Ignores the name and builds a new file on each call, because a `DiskFile` owns its reader. Tests
// using it skip the servable-name check, which belongs to the real file sources.
DownloadFileSource serves(std::size_t size) {
    return [size](std::string_view) -> std::optional<fs::DiskFile> { return memory_file(size); };
}

DownloadFileSource serves_nothing() {
    return [](std::string_view) -> std::optional<fs::DiskFile> { return std::nullopt; };
}

// Runs the CoD2 step once, returning what it wrote.
std::vector<Decoded> step_cod2(DownloadState& state, std::int32_t now, std::int32_t allowance,
                               const DownloadSettings& settings, const DownloadFileSource& source,
                               bool client_www = false) {
    // A fresh buffer per call means the result holds this frame's messages alone. `decode` copies
    // the bytes out, so the result stays valid after the buffer is gone.
    net::MsgBuf msg;
    begin_download_cod2(state, msg, now, allowance, settings, client_www, source);
    return decode(msg, 5, false);
}

// The CoD4 counterpart of `step_cod2`: the same message byte 5, decoded with 32-bit block numbers.
std::vector<Decoded> step_cod4(DownloadState& state, std::int32_t now, std::int32_t allowance,
                               const DownloadSettings& settings, const DownloadFileSource& source,
                               bool client_www = false) {
    net::MsgBuf msg;
    begin_download_cod4(state, msg, now, allowance, settings, client_www, source);
    return decode(msg, 5, true);
}

TEST(Download, SmallFilesGoAsOneBlockAndAnEmptyOne) {
    struct Case {
        std::size_t size;
        std::size_t first_block;
    };
    // Both sizes end at block 1: (2048 - 1) / 2048 + 1 = 1 and (100 - 1) / 2048 + 1 = 1. The exact
    // 2,048 is the edge case, where the full block must be followed by one empty block and no
    // more.
    for (Case c : {Case{2048, 2048}, Case{100, 100}}) {
        SCOPED_TRACE(c.size);
        LogCapture capture("download_small.log");
        DownloadState state;
        download_request(state, "mods/m/a.iwd");
        std::vector<Decoded> sent = step_cod2(state, 0, 8, allowed(), serves(c.size));
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].number, 0u);
        EXPECT_EQ(sent[0].size, c.size);
        EXPECT_EQ(sent[0].bytes, pattern(c.first_block));
        EXPECT_EQ(sent[1].number, 1u);
        EXPECT_FALSE(sent[1].size);
        EXPECT_TRUE(sent[1].bytes.empty());
        EXPECT_TRUE(download_ack_block(state, 0, 10));
        // Acknowledging the last block that holds data is not enough; the stream stays open until
        // the empty block is acknowledged too.
        EXPECT_TRUE(state.stream);
        EXPECT_TRUE(download_ack_block(state, 1, 20));
        EXPECT_FALSE(state.stream);
        EXPECT_TRUE(state.name.empty());
        EXPECT_NE(capture.text().find("clientDownload: file mods/m/a.iwd completed"), std::string::npos);
        EXPECT_NE(capture.text().find("clientDownload: beginning mods/m/a.iwd"), std::string::npos);
    }
}

TEST(Download, OneBlockPerMessageTakesAMessagePerBlock) {
    DownloadState state;
    download_request(state, "a.iwd");
    // 40,960 bytes fill blocks 0 to 19, and the empty block is (40960 - 1) / 2048 + 1 = 20, which
    // makes 21 messages in all.
    const std::size_t size = 20 * 2048;
    std::size_t messages = 0;
    std::uint32_t expected = 0;
    std::int32_t now = 0;
    // Acknowledging the last block clears the name, and that ends the loop.
    while (!state.name.empty()) {
        std::vector<Decoded> sent = step_cod2(state, now, 1, allowed(), serves(size));
        ++messages;
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].number, expected);
        ASSERT_TRUE(download_ack_block(state, expected, now));
        ++expected;
        now += 50;
        // Stops the loop if the transfer never completes, so a regression fails instead of hanging
        // the test run.
        ASSERT_LT(messages, 100u);
    }
    EXPECT_EQ(messages, 21u);
}

TEST(Download, AStalledClientGetsTheWindowAgainAfterASecond) {
    DownloadState state;
    download_request(state, "a.iwd");
    std::vector<Decoded> sent = step_cod2(state, 0, 100, allowed(), serves(20 * 2048));
    // The allowance of 100 is not the limit here: the window of 8 is, so blocks 0 to 7 go out and
    // the rest wait for acknowledgements.
    ASSERT_EQ(sent.size(), 8u);
    ASSERT_TRUE(download_ack_block(state, 0, 100));
    ASSERT_TRUE(download_ack_block(state, 1, 100));
    // From here on the source offers an empty file. Blocks keep coming with the right numbers only
    // because an open stream is used and the source is not asked again.
    sent = step_cod2(state, 100, 100, allowed(), serves(0));
    ASSERT_EQ(sent.size(), 2u);  // blocks 8 and 9 fill the window
    EXPECT_EQ(sent[0].number, 8u);
    // The client stops acknowledging.
    EXPECT_TRUE(step_cod2(state, 600, 100, allowed(), serves(0)).empty());
    // Progress was last made at 100, so this is exactly 1,000 ms later and still too early. The
    // resend needs more than 1,000 ms, which is first true at 1101.
    EXPECT_TRUE(step_cod2(state, 1100, 100, allowed(), serves(0)).empty());
    sent = step_cod2(state, 1101, 100, allowed(), serves(0));
    ASSERT_EQ(sent.size(), 8u);
    // The resend starts at block 2, the one still awaiting acknowledgement, and covers the whole
    // window up to block 9 rather than a single block.
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(sent[i].number, 2 + i);
}

TEST(Download, AcknowledgementsOfOtherBlocksChangeNothing) {
    DownloadState state;
    download_request(state, "a.iwd");
    // 5,000 bytes make blocks of 2,048, 2,048 and 904 bytes, then the empty block 3.
    step_cod2(state, 0, 8, allowed(), serves(5000));
    ASSERT_TRUE(download_ack_block(state, 0, 10));
    // Block 0 is now a duplicate and block 2 is ahead of the expected block 1. Both are rejected,
    // and neither may refresh `last_send_time`, or repeated wrong acknowledgements would keep
    // postponing the resend.
    EXPECT_FALSE(download_ack_block(state, 0, 20));
    EXPECT_FALSE(download_ack_block(state, 2, 20));
    EXPECT_EQ(state.stream->acked_block, 1u);
    EXPECT_EQ(state.stream->last_send_time, 10);

    Cod1Download record;
    // The stream is set up by hand with no block sent. The answers depend on `acked_block` and the
    // size, so 0 to 2 move the window on, 3 completes the transfer, and a second 3 finds no stream
    // and is ignored.
    record.stream.emplace();
    record.stream->size = 5000;
    record.stream->reader = memory_file(5000).reader;
    EXPECT_EQ(download_ack_block_cod1(record, 1, 0), 2);
    EXPECT_EQ(download_ack_block_cod1(record, 0, 0), 0);
    EXPECT_EQ(download_ack_block_cod1(record, 1, 0), 0);
    EXPECT_EQ(download_ack_block_cod1(record, 2, 0), 0);
    EXPECT_EQ(download_ack_block_cod1(record, 3, 0), 1);
    EXPECT_EQ(download_ack_block_cod1(record, 3, 0), 2);
}

TEST(Download, RetransmitRewindsOnlyToTheAckedBlock) {
    DownloadState state;
    download_request(state, "a.iwd");
    step_cod2(state, 0, 8, allowed(), serves(20 * 2048));
    ASSERT_TRUE(download_ack_block(state, 0, 0));
    // The client must acknowledge block 1 next, so a request for block 3 leaves `next_block` at 8,
    // while a request for block 1 rewinds it. Blocks already acknowledged or still ahead cannot be
    // chosen as the restart point.
    download_retransmit(state.stream, 3);
    EXPECT_EQ(state.stream->next_block, 8u);
    download_retransmit(state.stream, 1);
    EXPECT_EQ(state.stream->next_block, 1u);
}

TEST(Download, RequestKeepsSixtyThreeCharactersAndDropsTheTransfer) {
    DownloadState state;
    download_request(state, "a.iwd");
    step_cod2(state, 0, 8, allowed(), serves(5000));
    ASSERT_TRUE(state.stream);
    std::string longer(70, 'x');
    download_request(state, longer);
    EXPECT_FALSE(state.stream);
    EXPECT_EQ(state.name, std::string(63, 'x'));
    // The limit counts characters, not bytes: 62 letters plus one two-byte UTF-8 character are 63
    // characters in 64 bytes. Cutting at 63 bytes would split that last character.
    download_request(state, std::string(62, 'y') + "\xC3\xA9" + "zz");
    EXPECT_EQ(state.name, std::string(62, 'y') + "\xC3\xA9");
    download_stop(state);
    EXPECT_TRUE(state.name.empty());
}

TEST(Download, RefusalBodiesFollowEachGamesLayout) {
    net::MsgBuf cod2;
    msg_write_download_cod2(cod2, DownloadRefusal{"EXE_AUTODL_FILENOTONSERVER\x15x.iwd"});
    // Type byte 5, a 16-bit 0, then -1 as four bytes. CoD4 is compared with the same bytes below,
    // because its refusal keeps the 16-bit 0 although its block numbers are 32-bit.
    std::vector<std::uint8_t> expected = {5, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    for (char c : std::string_view("EXE_AUTODL_FILENOTONSERVER\x15x.iwd")) expected.push_back(static_cast<std::uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(cod2.bytes, expected);

    net::MsgBuf cod4;
    msg_write_download_cod4(cod4, DownloadRefusal{"EXE_AUTODL_FILENOTONSERVER\x15x.iwd"});
    EXPECT_EQ(cod4.bytes, expected);

    net::MsgBuf cod1;
    // 1,104 bytes in all: two single bytes, a two-byte character and 1,100 letters. CoD1 cuts this
    // to 1,023, which gives 7 header bytes + 1,023 + the closing 0. It also works per byte, so the
    // one accented character becomes two dots, while the control byte 0x15 passes through.
    std::string text = "K\x15" + std::string("\xC3\xA9") + std::string(1100, 'n');
    msg_write_download_refusal_cod1(cod1, text);
    ASSERT_EQ(cod1.bytes.size(), 7u + 1023u + 1u);
    EXPECT_EQ(cod1.bytes[0], 6);
    EXPECT_EQ(std::vector<std::uint8_t>(cod1.bytes.begin() + 1, cod1.bytes.begin() + 7),
              (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(cod1.bytes[7], 'K');
    EXPECT_EQ(cod1.bytes[8], 0x15);
    EXPECT_EQ(cod1.bytes[9], '.');
    EXPECT_EQ(cod1.bytes[10], '.');
    EXPECT_EQ(cod1.bytes.back(), 0);

    // Latin-1 in CoD2: one byte for U+00E9, '.' above U+00FF.
    net::MsgBuf latin;
    msg_write_download_cod2(latin, DownloadRefusal{"\xC3\xA9\xE2\x82\xAC"});
    EXPECT_EQ(std::vector<std::uint8_t>(latin.bytes.begin() + 7, latin.bytes.end()),
              (std::vector<std::uint8_t>{0xE9, '.', 0}));
}

TEST(Download, CoD4BlocksAndRedirectsUseLongNumbers) {
    net::MsgBuf msg;
    // A named vector rather than a temporary, because `DownloadBlock` holds only a span and the
    // bytes must still exist when the message is written.
    const std::vector<std::uint8_t> bytes = {1, 2};
    msg_write_download_cod4(msg, DownloadBlock{0, 2, bytes});
    msg_write_download_cod4(msg, DownloadBlock{1, 2, {}});
    send_download_redirect_cod4(msg, "u", 9, 1);
    // One row per message. Block 1 was given size 2 as well, yet its row goes from the number
    // straight to the length, since the size travels with block 0 alone.
    EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{5, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 2,       //
                                                    5, 1, 0, 0, 0, 0, 0,                          //
                                                    5, 0xFF, 0xFF, 0xFF, 0xFF, 'u', 0, 9, 0, 0, 0, 1, 0, 0, 0}));
    net::MsgBuf cod1;
    msg_write_download_redirect_cod1(cod1, "u", 9, 0);
    msg_write_download_block_cod1(cod1, 1, 9, bytes);
    EXPECT_EQ(cod1.bytes, (std::vector<std::uint8_t>{6, 0xFF, 0xFF, 'u', 0, 9, 0, 0, 0, 0, 0, 0, 0,  //
                                                     6, 1, 0, 2, 0, 1, 2}));
}

struct RefusalCase {
    std::string name;
    DownloadSettings settings;
    // The part of the refusal text before the 0x15 separator; the name as requested follows it.
    std::string key;
};

TEST(Download, RefusalsNameTheReason) {
    DownloadSettings off;
    DownloadSettings off_pure;
    off_pure.pure = true;
    const RefusalCase cases[] = {
        {"a.iwd", off, "EXE_AUTODL_SERVERDISABLED"},
        {"a.iwd", off_pure, "EXE_AUTODL_SERVERDISABLED_PURE"},
        {"main/iw_07.iwd", allowed(), "EXE_CANTAUTODLGAMEPAK"},
        {"MAIN\\IW_07.IWD", allowed(), "EXE_CANTAUTODLGAMEPAK"},
        {"main/localized_english_iw03.iwd", allowed(), "EXE_CANTAUTODLGAMEPAK"},
        {"missing.iwd", allowed(), "EXE_AUTODL_FILENOTONSERVER"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool cod4 : {false, true}) {
            DownloadState state;
            download_request(state, c.name);
            // No source here offers a file, so the stock names would be refused as missing if the
            // lookup came first. Getting the stock-archive key shows that the stock test runs
            // before it.
            std::vector<Decoded> sent = cod4 ? step_cod4(state, 0, 8, c.settings, serves_nothing())
                                             : step_cod2(state, 0, 8, c.settings, serves_nothing());
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].kind, Decoded::Refusal);
            // The refusal repeats the name exactly as the client sent it, including its case and
            // backslashes, even where matching ignored both.
            EXPECT_EQ(sent[0].text, c.key + "\x15" + c.name);
            EXPECT_TRUE(state.name.empty());
        }
    }
}

TEST(Download, AnEmptyFileIsNotOnTheServer) {
    LogCapture capture("download_empty.log");
    DownloadState state;
    download_request(state, "a.iwd");
    // An empty file is refused like a missing one, so no stream of size 0 is opened. The
    // last-block formula starts from size - 1, which would wrap around for an unsigned 0.
    std::vector<Decoded> sent = step_cod2(state, 0, 8, allowed(), serves(0));
    ASSERT_EQ(sent.size(), 1u);
    // The literal is split after `\x15` because a hex escape takes every hex digit that follows,
    // and the "a" of the name is one.
    EXPECT_EQ(sent[0].text, "EXE_AUTODL_FILENOTONSERVER\x15" "a.iwd");
    EXPECT_NE(capture.text().find("clientDownload: a.iwd file not found on server"), std::string::npos);
}

TEST(Download, CoD2NamesMustBeSafeIwdPaths) {
    struct Case {
        std::string_view name;
        std::optional<std::string> path;
    };
    // Backslashes become slashes, and empty or "." components vanish, so "/a.iwd" turns into a
    // relative path. Any ".." is refused even inside a component, as in "a..b.iwd", and so is a
    // drive prefix. The extension matches in any case but keeps the case it was sent in.
    const Case cases[] = {
        {"mods/m/a.iwd", "mods/m/a.iwd"}, {"mods\\m\\A.IWD", "mods/m/A.IWD"}, {"a//./b.iwd", "a/b.iwd"},
        {"a.pk3", std::nullopt},          {"a", std::nullopt},                {"a..b.iwd", std::nullopt},
        {"../a.iwd", std::nullopt},       {"a.iwdx", std::nullopt},           {"c:/a.iwd", std::nullopt},
        {"/a.iwd", "a.iwd"},         {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<stdfs::path> path = download_path_cod2(c.name);
        ASSERT_EQ(path.has_value(), c.path.has_value());
        if (path) {
            EXPECT_EQ(path->generic_string(), *c.path);
        }
    }
}

TEST(Download, ServableNamesIgnoreCaseSeparatorAndExtension) {
    const std::vector<std::string> set = {"mods/m/z_mod", "usermaps/mp_x/mp_x"};
    EXPECT_TRUE(is_servable_download("mods/m/z_mod.iwd", set));
    EXPECT_TRUE(is_servable_download("MODS\\M\\Z_MOD.IWD", set));
    EXPECT_TRUE(is_servable_download("usermaps/mp_x/mp_x.ff", set));
    EXPECT_FALSE(is_servable_download("mods/m/other.iwd", set));
    // Only one trailing extension is dropped, which leaves "mods/m/z_mod.iwd", and that is not in
    // the set.
    EXPECT_FALSE(is_servable_download("mods/m/z_mod.iwd.iwd", set));
    EXPECT_FALSE(is_servable_download("mods/m/z_mod.iwd", {}));
}

void write_file_making_dirs(const stdfs::path& path, std::string_view text) {
    stdfs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test opens it. Binary mode keeps the size equal to the text length.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Download, CoD2SourceServesReferencedIwdsFromHomeThenBase) {
    TempDir dir;
    // Each file's text has its own length (4, 5 and 9 bytes for the listed ones), so the size
    // alone tells which root a file came from.
    write_file_making_dirs(dir / "home/mods/m/a.iwd", "home");
    write_file_making_dirs(dir / "base/mods/m/a.iwd", "base!");
    write_file_making_dirs(dir / "base/mods/m/b.iwd", "only base");
    write_file_making_dirs(dir / "base/mods/m/unlisted.iwd", "not referenced");
    const std::vector<std::string> set = {"mods/m/a", "mods/m/b"};
    const std::string home = (dir / "home").string();
    const std::string base = (dir / "base").string();

    auto a = find_download_file_cod2("mods/m/a.iwd", home, base, set);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size, 4u);
    auto b = find_download_file_cod2("mods/m/b.iwd", home, base, set);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, 9u);
    EXPECT_TRUE(find_download_file_cod2("mods/m/b.iwd", "", base, set));
    EXPECT_FALSE(find_download_file_cod2("mods/m/b.iwd", home, "", set));
    // Present on disk but not referenced.
    EXPECT_FALSE(find_download_file_cod2("mods/m/unlisted.iwd", home, base, set));
    DownloadState state;
    download_request(state, "mods/m/unlisted.iwd");
    // The real source behind the full step: a file that exists but is not referenced gives the
    // client the same answer as one that does not exist.
    std::vector<Decoded> sent = step_cod2(state, 0, 8, allowed(), [&](std::string_view name) {
        return find_download_file_cod2(name, home, base, set);
    });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "EXE_AUTODL_FILENOTONSERVER\x15mods/m/unlisted.iwd");
}

// Sets just the three fields these tests rely on: the directory and base name that a request is
// matched against, and the path the file is opened from.
fs::PakArchive mounted(const stdfs::path& path, std::string dir_name, std::string base_name) {
    fs::PakArchive a;
    a.path = path;
    a.dir_name = std::move(dir_name);
    a.base_name = std::move(base_name);
    return a;
}

TEST(Download, LinksCannotLeadADownloadOutOfItsRoot) {
    TempDir dir;
    write_file_making_dirs(dir / "outside/secret.iwd", "secret");
    write_file_making_dirs(dir / "outside/secret.pk3", "secret");
    write_file_making_dirs(dir / "home/main/real.iwd", "real");
    stdfs::create_symlink(dir / "outside/secret.iwd", dir / "home/main/link.iwd");
    stdfs::create_directory_symlink(dir / "outside", dir / "home/escape");
    // The linked names are listed as servable on purpose. The name check then passes, and a
    // refusal can come only from opening the file.
    const std::vector<std::string> set = {"main/link", "escape/secret", "main/real"};
    const std::string home = (dir / "home").string();
    EXPECT_TRUE(find_download_file_cod2("main/real.iwd", home, "", set));
    EXPECT_FALSE(find_download_file_cod2("main/link.iwd", home, "", set));
    EXPECT_FALSE(find_download_file_cod2("escape/secret.iwd", home, "", set));

    // CoD1 roots are the mounted archives' directories.
    write_file_making_dirs(dir / "cod1/main/pak0.pk3", "pak");
    stdfs::create_symlink(dir / "outside/secret.pk3", dir / "cod1/main/pak9.pk3");
    stdfs::create_directory_symlink(dir / "outside", dir / "cod1/main/escape");
    const std::vector<fs::PakArchive> archives = {mounted(dir / "cod1/main/pak0.pk3", "main", "pak0"),
                                                  mounted(dir / "cod1/main/pak9.pk3", "main", "pak9")};
    EXPECT_TRUE(std::holds_alternative<fs::DiskFile>(open_download_cod1("MAIN/PAK0.pk3", true, false, archives)));
    auto linked = open_download_cod1("main/pak9", true, false, archives);
    ASSERT_TRUE(std::holds_alternative<Cod1DownloadRefusal>(linked));
    EXPECT_EQ(refusal_debug_text(std::get<Cod1DownloadRefusal>(linked)), "NotFound");
    // Called directly because a CoD1 request must first match a mounted archive, and
    // "escape/secret" matches none. This way the directory link itself reaches the open.
    EXPECT_FALSE(fs::open_download_file(dir / "cod1/main", "escape/secret.pk3"));
    EXPECT_TRUE(fs::open_download_file(dir / "cod1/main", "pak0.pk3"));
}

TEST(Download, CoD1SourceRefusesWhenDisabledAndFindsTheLastMountedArchive) {
    TempDir dir;
    write_file_making_dirs(dir / "a/main/pak1.pk3", "first");
    write_file_making_dirs(dir / "b/main/PAK1.pk3", "second!");
    const std::vector<fs::PakArchive> archives = {mounted(dir / "a/main/pak1.pk3", "main", "pak1"),
                                                  mounted(dir / "b/main/PAK1.pk3", "main", "PAK1")};
    auto found = open_download_cod1("main/pak1.pk3", true, false, archives);
    ASSERT_TRUE(std::holds_alternative<fs::DiskFile>(found));
    // 7 bytes is "second!", the later of two archives whose names differ only in case; the first
    // one holds 5 bytes.
    EXPECT_EQ(std::get<fs::DiskFile>(found).size, 7u);
    auto off = open_download_cod1("main/pak1.pk3", false, true, archives);
    ASSERT_TRUE(std::holds_alternative<Cod1DownloadRefusal>(off));
    // The archive is mounted and could be opened, so the refusal comes from the setting alone. The
    // pure flag is passed along because it decides which refusal text the client gets.
    EXPECT_EQ(refusal_debug_text(std::get<Cod1DownloadRefusal>(off)), "Disabled { pure: true }");
    EXPECT_EQ(refusal_debug_text(Cod1DownloadRefusal{Cod1DownloadRefusal::Kind::Disabled, false}),
              "Disabled { pure: false }");
    EXPECT_TRUE(std::holds_alternative<Cod1DownloadRefusal>(open_download_cod1("main/pak2", true, false, archives)));
}

TEST(Download, CoD2RedirectsBeforeTheAllowAndStockTests) {
    LogCapture capture("download_redirect2.log");
    DownloadSettings settings;  // downloads not allowed
    settings.www = true;
    settings.base_url = "http://dl.example";
    settings.www_disconnected = true;
    DownloadState state;
    // A stock name with downloads switched off would fail both later tests, so a redirect here
    // shows that CoD2 decides on the web download first. The in-memory file supplies the size that
    // goes into the message.
    download_request(state, "main/iw_07.iwd");
    std::vector<Decoded> sent = step_cod2(state, 0, 8, settings, serves(3000), true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Decoded::Redirect);
    EXPECT_EQ(sent[0].text, "http://dl.example/main/iw_07.iwd");
    EXPECT_EQ(sent[0].size, 3000u);
    EXPECT_EQ(sent[0].flags, 1u);
    EXPECT_TRUE(state.www_redirected);
    EXPECT_TRUE(state.name.empty());
    EXPECT_NE(capture.text().find("Redirecting client to http://dl.example/main/iw_07.iwd"), std::string::npos);

    // A client that does not take web downloads meets the allow test.
    download_request(state, "a.iwd");
    sent = step_cod2(state, 0, 8, settings, serves(3000), false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "EXE_AUTODL_SERVERDISABLED\x15" "a.iwd");
    // The redirect above had set this flag, and it must be false again once the next request is
    // handled in-band.
    EXPECT_FALSE(state.www_redirected);
}

TEST(Download, CoD4RedirectsOnlyAfterTheAllowAndStockTests) {
    DownloadSettings settings;
    settings.www = true;
    settings.base_url = "http://dl.example";
    DownloadState state;
    download_request(state, "a.iwd");
    // These settings and this client would get a redirect from CoD2. CoD4 refuses instead, then
    // refuses the stock name once downloads are allowed, and redirects only the third request,
    // which passes both tests.
    std::vector<Decoded> sent = step_cod4(state, 0, 8, settings, serves(3000), true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "EXE_AUTODL_SERVERDISABLED\x15" "a.iwd");

    settings.allow = true;
    download_request(state, "main/iw_07.iwd");
    sent = step_cod4(state, 0, 8, settings, serves(3000), true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "EXE_CANTAUTODLGAMEPAK\x15main/iw_07.iwd");

    download_request(state, "usermaps/mp_x/mp_x.ff");
    sent = step_cod4(state, 0, 8, settings, serves(3000), true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Decoded::Redirect);
    EXPECT_EQ(sent[0].text, "http://dl.example/usermaps/mp_x/mp_x.ff");
    EXPECT_EQ(sent[0].size, 3000u);
    EXPECT_EQ(sent[0].flags, 0u);
    EXPECT_TRUE(state.www_redirected);
}

TEST(Download, CoD4FallbackInstallsTheStreamAndSendsFromTheNextFrame) {
    DownloadSettings settings = allowed();
    settings.www = true;
    DownloadState state;
    // The state after a failed web download. The fallback flag must win over the redirect, or the
    // client would be sent back to the web server that just failed it.
    state.www_fallback = true;
    state.www_redirected = true;
    download_request(state, "a.iwd");
    // The frame that takes up the fallback opens the stream and clears both flags but writes
    // nothing; block 0 and the empty block follow in the next frame.
    EXPECT_TRUE(step_cod4(state, 0, 8, settings, serves(100), true).empty());
    EXPECT_TRUE(state.stream);
    EXPECT_FALSE(state.www_fallback);
    EXPECT_FALSE(state.www_redirected);
    EXPECT_EQ(step_cod4(state, 50, 8, settings, serves(100), true).size(), 2u);
}

TEST(Download, RedirectUrlsEscapeTheName) {
    LogCapture capture("download_url.log");
    EXPECT_EQ(download_url("http://h/base", "mods/my mod/a&b.iwd"), "http://h/base/mods/my%20mod/a%26b.iwd");
    // Escaping goes byte by byte: the backslash gives %5C, the two-byte character %C3%A9, and the
    // percent sign itself %25. The slash stays as it is, so directories in the name remain path
    // segments.
    EXPECT_EQ(download_url("b", "A-Z_a.z~0/9\\\xC3\xA9%"), "b/A-Z_a.z~0/9%5C%C3%A9%25");
    DownloadSettings settings;
    settings.www = true;
    settings.base_url = "http://h/base";
    DownloadState state;
    download_request(state, "mods/my mod/a&b.iwd");
    std::vector<Decoded> sent = step_cod2(state, 0, 8, settings, serves(10), true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "http://h/base/mods/my%20mod/a%26b.iwd");
    EXPECT_NE(capture.text().find("Redirecting client to http://h/base/mods/my%20mod/a%26b.iwd"), std::string::npos);
}

TEST(Download, AFailedBlockReadRefusesAndEndsTheTransfer) {
    auto failing = [](std::string_view) -> std::optional<fs::DiskFile> {
        return fs::DiskFile{std::make_unique<FailingSource>(5000, 2048), 5000};
    };
    for (bool cod4 : {false, true}) {
        SCOPED_TRACE(cod4);
        LogCapture capture("download_fail.log");
        DownloadState state;
        download_request(state, "a.iwd");
        std::vector<Decoded> sent = cod4 ? step_cod4(state, 0, 8, allowed(), failing)
                                         : step_cod2(state, 0, 8, allowed(), failing);
        // Block 0 was already written when block 1 failed, so it stays in the message and the
        // refusal follows it. Name and stream are then dropped, so the failed read is not tried
        // again in the next frame.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].number, 0u);
        EXPECT_EQ(sent[1].kind, Decoded::Refusal);
        EXPECT_EQ(sent[1].text, "EXE_AUTODL_FILENOTONSERVER\x15" "a.iwd");
        EXPECT_TRUE(state.name.empty());
        EXPECT_FALSE(state.stream);
        EXPECT_NE(capture.text().find("clientDownload: a.iwd read failed: disk gone"), std::string::npos)
            << capture.text();
    }

    LogCapture capture("download_fail1.log");
    Cod1Download record;
    record.name = "main/pak1";
    WwwFlags www;
    net::MsgBuf msg;
    Cod1DownloadFileSource source = [](std::string_view) -> Cod1DownloadResult {
        return fs::DiskFile{std::make_unique<FailingSource>(5000, 2048), 5000};
    };
    // False tells the caller to drop the record; the refusal has already been written into `msg`
    // by then.
    EXPECT_FALSE(client_download_cod1(record, msg, 0, 8, source, std::nullopt, false, www));
    std::vector<Decoded> sent = decode(msg, 6, false);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].text, "EXE_AUTODL_FILENOTONSERVER\x15main/pak1");
    EXPECT_NE(capture.text().find("clientDownload: main/pak1 read failed: disk gone"), std::string::npos);
}

TEST(Download, CoD1RefusesWithTheKindAndRedirectsUntilAcked) {
    LogCapture capture("download_cod1.log");
    Cod1Download record;
    record.name = "main/z_mod";
    WwwFlags www;
    net::MsgBuf msg;
    Cod1DownloadFileSource refused = [](std::string_view) -> Cod1DownloadResult {
        return Cod1DownloadRefusal{Cod1DownloadRefusal::Kind::Disabled, true};
    };
    EXPECT_FALSE(client_download_cod1(record, msg, 0, 1, refused, std::nullopt, true, www));
    std::vector<Decoded> sent = decode(msg, 6, false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "EXE_AUTODL_SERVERDISABLED_PURE\x15main/z_mod");
    EXPECT_NE(capture.text().find("clientDownload: main/z_mod refused: Disabled { pure: true }"), std::string::npos);

    Cod1DownloadFileSource found = [](std::string_view) -> Cod1DownloadResult { return memory_file(3000); };
    Cod1WebSetting web{"http://w", false, true};
    // The refusal above returned false, after which the caller discards the record, so the web
    // case starts from a new one. `www` is kept and carries its flags through the frames below.
    record = Cod1Download{"main/z_mod", std::nullopt, false};
    // The redirect goes out again in each frame until the client acknowledges it, so losing one
    // message does no harm.
    for (int frame = 0; frame < 2; ++frame) {
        net::MsgBuf m;
        EXPECT_TRUE(client_download_cod1(record, m, frame * 50, 1, found, web, true, www));
        sent = decode(m, 6, false);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, Decoded::Redirect);
        EXPECT_EQ(sent[0].text, "http://w/main/z_mod");
        EXPECT_EQ(sent[0].size, 3000u);
    }
    EXPECT_TRUE(www.redirected);
    EXPECT_FALSE(record.begun);
    std::string text = capture.text();
    // The first and last positions being equal means that the second frame did not log the
    // redirect again.
    EXPECT_EQ(text.find("Redirecting client to"), text.rfind("Redirecting client to"));

    // After a failed web download the next frame serves the file in-band.
    www.fallback = true;
    net::MsgBuf m;
    // Unlike CoD4, CoD1 opens the file and sends block 0 in the same frame that takes up the
    // fallback. The allowance of 1 holds back the blocks after it.
    EXPECT_TRUE(client_download_cod1(record, m, 100, 1, found, web, true, www));
    sent = decode(m, 6, false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, 0u);
    EXPECT_EQ(sent[0].size, 3000u);
    EXPECT_TRUE(record.begun);
    EXPECT_FALSE(www.redirected);
    EXPECT_NE(capture.text().find("falling back to regular downloading for failed file main/z_mod"),
              std::string::npos);

    // Without falling back (UO) the client keeps waiting.
    Cod1Download uo{"main/z_mod", std::nullopt, false};
    WwwFlags uo_www;
    uo_www.fallback = true;
    Cod1WebSetting no_fallback{"http://w", false, false};
    net::MsgBuf quiet;
    // True keeps the record alive although nothing was written, and the flag is used up, so the
    // failure is handled once.
    EXPECT_TRUE(client_download_cod1(uo, quiet, 0, 1, found, no_fallback, true, uo_www));
    EXPECT_TRUE(quiet.bytes.empty());
    EXPECT_FALSE(uo_www.fallback);

    // A web-acked client downloads elsewhere.
    WwwFlags acked;
    acked.acked = true;
    Cod1Download other{"x", std::nullopt, false};
    net::MsgBuf none;
    // The source passed here refuses everything, so a true result with no bytes shows that the
    // step returned before asking it.
    EXPECT_TRUE(client_download_cod1(other, none, 0, 1, refused, web, true, acked));
    EXPECT_TRUE(none.bytes.empty());
}

TEST(Download, SettingsReadTheCvarsLeniently) {
    CvarStore cvars;
    // Lenient parsing reads the leading 1 and ignores the rest, and any value other than 0 counts
    // as true, as the 2 below does. `sv_wwwDlDisconnected` is left unset and must read as false.
    set_cvar(cvars, "sv_allowDownload", "1x");
    set_cvar(cvars, "sv_pure", "0");
    set_cvar(cvars, "sv_wwwDownload", "2");
    set_cvar(cvars, "sv_wwwBaseURL", "http://b");
    DownloadSettings s = download_settings(cvars);
    EXPECT_TRUE(s.allow);
    EXPECT_FALSE(s.pure);
    EXPECT_TRUE(s.www);
    EXPECT_FALSE(s.www_disconnected);
    EXPECT_EQ(s.base_url, "http://b");
}

}  // namespace
}  // namespace brov::engine
