/*
 * Checks the zone walker at two levels. The `ZoneWalker` tests call single primitives on a
 * hand-built walker over a few bytes and compare positions, high-water marks, maps and inflated
 * bytes after each call, so later expectations in a test depend on the calls before them. The
 * `ZoneWalk` tests mostly lay out a whole zone with `ZoneImageWriter`, pass it through the asset
 * list walk and look at the handles, the missing counts or the joined error text. Error messages
 * are compared word for word, so changing one in the walker means changing it here too.
 */
#include "cod4/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cod4/zone_testing.h"
#include "fs/file_set.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::cod4 {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_offset;
using tools::ZoneImageWriter;

// Type numbers as the asset list stores them, which differ from kept variants: type 31 is kept as
// variant 24 and type 32 as variant 25.
constexpr std::uint32_t RAW_FILE = 31;
constexpr std::uint32_t STRING_TABLE = 32;
constexpr std::uint32_t LOCALIZE = 22;
constexpr std::uint32_t LIGHT_DEF = 17;

// Counts the pieces a reader takes, over bytes held in memory.
class CountingStream final : public ZoneStream {
  public:
    explicit CountingStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        // The limit stands for the XFile size: a read longer than what is left of it can be
        // refused before any byte is taken.
        set_limit(bytes_.size());
    }
    // Offers all remaining bytes in one span, so the number of pieces is decided by the reader and
    // not by how this stream hands out its data.
    Result<std::span<const std::uint8_t>> available() override {
        return std::span<const std::uint8_t>(bytes_.data() + at_, bytes_.size() - at_);
    }
    Status check_source_end() override { return ok(); }
    int pieces = 0;

  protected:
    // Each call is one consumed piece, so a reader that took everything at once would leave
    // `pieces` at 1.
    void drop(std::size_t n) override {
        at_ += n;
        ++pieces;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Blocks other than `block` keep size 0, so taking even one byte in them fails the size check.
std::array<std::uint32_t, ZONE_BLOCK_COUNT> sizes_with(ZoneBlock block, std::uint32_t size) {
    std::array<std::uint32_t, ZONE_BLOCK_COUNT> sizes{};
    sizes[static_cast<std::size_t>(block)] = size;
    return sizes;
}

// A walker over `bytes` whose `Virtual` block holds `virtual_size` bytes,
// positioned at 0.
ZoneWalker walker_over(std::vector<std::uint8_t> bytes, std::uint32_t virtual_size, bool keep = true) {
    auto stream = std::make_unique<MemoryZoneStream>(bytes);
    stream->set_limit(bytes.size());
    auto sizes = sizes_with(ZoneBlock::Virtual, virtual_size);
    sizes[static_cast<std::size_t>(ZoneBlock::Temp)] = 64;
    sizes[static_cast<std::size_t>(ZoneBlock::Runtime)] = 64;
    // A nonzero size matters here: one byte would fit, so when a test takes it and fails, the
    // cause is the kind of block and not its size.
    sizes[static_cast<std::size_t>(ZoneBlock::LargeRuntime)] = 64;
    // `Virtual` starts at 0 because there is no asset list in front, so the first byte taken has
    // the packed address 4 << 28 | 0 = 0x40000000.
    return ZoneWalker(std::move(stream), sizes, 0, keep, {});
}

TEST(ZoneWalker, TakesBytesInsideTheBlock) {
    ZoneWalker w = walker_over(std::vector<std::uint8_t>(16, 7), 8);
    ASSERT_TRUE(take_block_bytes_srv(w, 8));
    // Taking nothing is valid even with the block exactly full, since 8 + 0 does not pass 8.
    Result<std::vector<std::uint8_t>> none = take_block_bytes_srv(w, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(w.position(ZoneBlock::Virtual), 8u);
    EXPECT_EQ(w.stream->inflated(), 8u);
    // The stream still has 8 bytes, so it is the block's size that stops this read: 8 + 1 passes
    // 8. The failed take must leave the high-water mark at 8.
    Result<std::vector<std::uint8_t>> past = take_block_bytes_srv(w, 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "1 bytes at Virtual 0x8 pass the block's size 0x8");
    EXPECT_EQ(w.high_water[4], 8u);

    ZoneWalker big = walker_over({}, 0x0FFFFFFF);
    // The length is one more than 32 bits can hold. Cut to 32 bits it would become 0 and pass, so
    // the check has to be done in 64 bits.
    Result<std::vector<std::uint8_t>> huge = take_block_bytes_srv(big, 0x100000000ull);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), "4294967296 bytes at Virtual 0x0 pass the block's size 0xfffffff");
}

TEST(ZoneWalker, RuntimeAndDeferredBlocks) {
    ZoneWalker w = walker_over({1, 2, 3}, 8);
    push_block_srv(w, ZoneBlock::Runtime);
    // `Runtime` data is not in the stream: 16 zeros come back though the stream holds only 3
    // bytes, and the inflated count stays 0.
    Result<std::vector<std::uint8_t>> zeros = take_block_bytes_srv(w, 16);
    ASSERT_TRUE(zeros);
    EXPECT_EQ(*zeros, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(w.stream->inflated(), 0u);
    ASSERT_TRUE(pop_block_srv(w));
    push_block_srv(w, ZoneBlock::LargeRuntime);
    Result<std::vector<std::uint8_t>> deferred = take_block_bytes_srv(w, 1);
    ASSERT_FALSE(deferred);
    EXPECT_EQ(deferred.error().message(), "deferred block data (no stock zone has any)");
}

TEST(ZoneWalker, InlineStrings) {
    {
        ZoneWalker w = walker_over({'a', 'b', 0}, 3);
        Result<std::optional<std::string>> s = read_zone_string_srv(w, {TokenKind::Inline, 0});
        ASSERT_TRUE(s) << s.error().joined();
        EXPECT_EQ(*s, "ab");
        EXPECT_EQ(w.position(ZoneBlock::Virtual), 3u);
        EXPECT_EQ(w.strings.at(packed_address(ZoneBlock::Virtual, 0)), "ab");
        // The string by its address is a copy of it.
        EXPECT_EQ(read_zone_string_srv(w, {TokenKind::Offset, 0x40000000}).value(), "ab");
    }
    {
        // The NUL is the fourth byte but the block has room for three, so the search for it must
        // stop at the block's end even though the stream goes on.
        ZoneWalker w = walker_over({'a', 'b', 'c', 0}, 3);
        Result<std::optional<std::string>> s = read_zone_string_srv(w, {TokenKind::Inline, 0});
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message(), "no NUL in the 3 bytes a string may take at inflated offset 0x0");
    }
    {
        // Latin-1 0xE9 becomes the two UTF-8 bytes C3 A9 in the result, while the zone still holds
        // one byte for it.
        ZoneWalker w = walker_over({0xE9, 0}, 8);
        EXPECT_EQ(read_zone_string_srv(w, {TokenKind::Inline, 0}).value(), "\xC3\xA9");
        // No string was entered at `Virtual` position 5, so the result is empty and the miss is
        // counted under "string" without failing the read.
        EXPECT_EQ(read_zone_string_srv(w, {TokenKind::Offset, 0x40000005}).value(), std::nullopt);
        EXPECT_EQ(w.missing.at("string"), 1u);
        Result<std::optional<std::string>> insert = read_zone_string_srv(w, {TokenKind::Insert, 0});
        ASSERT_FALSE(insert);
        EXPECT_EQ(insert.error().message(), "-2 token on a plain pointer");
    }
}

TEST(ZoneWalker, NullTokensMoveNothing) {
    ZoneWalker w = walker_over({1, 2, 3, 4}, 8);
    const auto before = w.positions;
    EXPECT_EQ(read_zone_string_srv(w, {}).value(), std::nullopt);
    EXPECT_FALSE(align_block_position_srv(w, {}, 16).value());
    EXPECT_EQ(decode_plain_pointer_srv(w, {}, 16).value().kind, TokenKind::Null);
    EXPECT_EQ(read_shared_blob_srv(w, {}, 4, 4, "blob", false).value().bytes, nullptr);
    // Two pointer fields: the one at offset 0 is `Null`, the one at offset 4 is all ones, the
    // inline token. The same structure thus serves for both the case that reserves nothing and the
    // case that reserves.
    const ZoneBytes structure{{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0};
    ASSERT_TRUE(reserve_in_block_srv(w, structure, 0, 4, 8));
    EXPECT_EQ(w.positions, before);
    EXPECT_EQ(w.stream->inflated(), 0u);
    EXPECT_TRUE(w.aliases.empty());
    EXPECT_EQ(w.stack.size(), 1u);

    // Reserving moves `Runtime` from 0 to 8 and records the range as start address and length, but
    // reads nothing from the stream.
    ASSERT_TRUE(reserve_in_block_srv(w, structure, 4, 4, 8));
    EXPECT_EQ(w.position(ZoneBlock::Runtime), 8u);
    EXPECT_EQ(w.stream->inflated(), 0u);
    EXPECT_EQ(w.aliases.at(packed_address(ZoneBlock::Runtime, 0)), 8u);
}

TEST(ZoneWalker, BlockStack) {
    ZoneWalker w = walker_over(std::vector<std::uint8_t>(16, 1), 16);
    // The frame saves `Temp` position 0, which is what the matching pop restores.
    push_block_srv(w, ZoneBlock::Temp);
    ASSERT_TRUE(take_block_bytes_srv(w, 4));
    push_block_srv(w, ZoneBlock::Virtual);
    ASSERT_TRUE(take_block_bytes_srv(w, 4));
    // Popping a `Virtual` frame leaves its position at 4: data there stays addressable for later
    // references, so only `Temp` is rewound.
    ASSERT_TRUE(pop_block_srv(w));
    EXPECT_EQ(w.position(ZoneBlock::Virtual), 4u);
    EXPECT_EQ(w.position(ZoneBlock::Temp), 4u);
    ASSERT_TRUE(pop_block_srv(w));
    EXPECT_EQ(w.position(ZoneBlock::Temp), 0u);
    // The high-water mark survives the rewind and still tells how much `Temp` was needed at its
    // peak.
    EXPECT_EQ(w.high_water[0], 4u);
    // This pop removes the frame the constructor pushed, so the stack is now empty and the next
    // pop underflows.
    ASSERT_TRUE(pop_block_srv(w));
    Status under = pop_block_srv(w);
    ASSERT_FALSE(under);
    EXPECT_EQ(under.error().message(), "block stack underflow");
    Result<std::vector<std::uint8_t>> none = take_block_bytes_srv(w, 1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "no block pushed");
    EXPECT_EQ(current_block_address_srv(w).error().message(), "no block pushed");
    EXPECT_EQ(ok_or_zone_error_srv(std::optional<int>(), "no block pushed").error().message(),
              "no block pushed");

    ZoneWalker slots = walker_over({}, 16);
    ASSERT_TRUE(take_block_bytes_srv(slots, 0));
    // From the odd position 5 the slot is aligned up to 8 and takes 4 bytes, ending at 12. The
    // stream is empty, which shows that the slot is not read from it, and the stack depth is
    // unchanged afterwards.
    slots.position(ZoneBlock::Virtual) = 5;
    EXPECT_EQ(reserve_insert_slot_srv(slots).value(), packed_address(ZoneBlock::Virtual, 8));
    EXPECT_EQ(slots.position(ZoneBlock::Virtual), 12u);
    EXPECT_EQ(slots.stack.size(), 1u);
}

TEST(ZoneWalker, SharedBlobs) {
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t i = 0; i < 16; ++i) bytes.push_back(i);
    ZoneWalker w = walker_over(bytes, 16);
    SharedBlob first = read_shared_blob_srv(w, {TokenKind::Inline, 0}, 4, 8, "verts", false).value();
    ASSERT_NE(first.bytes, nullptr);
    EXPECT_EQ(first.address, 0x40000000u);
    ASSERT_TRUE(take_recorded_bytes_srv(w, 8));  // a recorded range that is no blob, at 8

    // A reference to a blob's exact start shares the same buffer, so the pointers are equal and
    // `inside` does not count it.
    SharedBlob same = read_shared_blob_srv(w, {TokenKind::Offset, 0x40000000}, 4, 8, "verts", false).value();
    EXPECT_EQ(same.bytes, first.bytes);
    EXPECT_EQ(w.inside, 0);
    // Position 2 lies within the blob at 0 to 7, so the result is a new buffer holding bytes 2 to
    // 5, and `inside` goes up by one.
    SharedBlob inner = read_shared_blob_srv(w, {TokenKind::Offset, 0x40000002}, 4, 4, "verts", false).value();
    ASSERT_NE(inner.bytes, nullptr);
    EXPECT_NE(inner.bytes, first.bytes);
    EXPECT_EQ(*inner.bytes, (std::vector<std::uint8_t>{2, 3, 4, 5}));
    EXPECT_EQ(w.inside, 1);
    // Position 9 falls in the recorded range 8 to 15, which was not entered as a blob. There are
    // no bytes to give, but the address is known, so it counts in `inside` and not as missing.
    SharedBlob recorded =
        read_shared_blob_srv(w, {TokenKind::Offset, 0x40000009}, 4, 4, "verts", false).value();
    EXPECT_EQ(recorded.bytes, nullptr);
    EXPECT_EQ(w.inside, 2);
    // Position 0x100 is in no recorded range, so this one does count as missing, under the kind
    // passed in.
    SharedBlob nowhere =
        read_shared_blob_srv(w, {TokenKind::Offset, 0x40000100}, 4, 4, "verts", false).value();
    EXPECT_EQ(nowhere.bytes, nullptr);
    EXPECT_EQ(w.missing.at("verts"), 1u);
    EXPECT_EQ(read_shared_blob_srv(w, {TokenKind::Insert, 0}, 4, 4, "verts", false).error().message(),
              "-2 token on a plain pointer");
}

TEST(ZoneWalker, SkippedArraysPassThroughPieces) {
    CountingStream* counting = nullptr;
    auto stream = std::make_unique<CountingStream>(std::vector<std::uint8_t>(200'000, 3));
    // The walker takes ownership of the stream, so this plain pointer is valid only while `w`
    // lives.
    counting = stream.get();
    ZoneWalker w(std::move(stream), sizes_with(ZoneBlock::Virtual, 300'000), 0, false, {});
    Result<std::optional<std::vector<std::uint8_t>>> skipped = read_block_array_srv(w, 4, 200'000);
    ASSERT_TRUE(skipped) << skipped.error().joined();
    EXPECT_FALSE(*skipped);
    // With pieces of at most 65,536 bytes, 200,000 bytes take three full ones (196,608) and a last
    // one of 3,392.
    EXPECT_EQ(counting->pieces, 4);
    EXPECT_EQ(w.stream->inflated(), 200'000u);
    EXPECT_EQ(w.position(ZoneBlock::Virtual), 200'000u);
    EXPECT_LE(w.scratch.capacity(), 65'536u);

    // A length that fits its block but not the rest of the XFile fails
    // before anything is read or allocated.
    ZoneWalker kept = walker_over(std::vector<std::uint8_t>(100, 1), 0x0FFFFFFF);
    // 0x0FFFFFFF bytes just fit the block, so the block check passes and the stream's limit of 100
    // bytes has to refuse the read.
    Result<std::optional<std::vector<std::uint8_t>>> too_long = read_block_array_srv(kept, 1, 0x0FFFFFFF);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(), "268435455 bytes at inflated offset 0x0 pass the XFile size");
}

TEST(ZoneWalk, EntriesAndTheirHandles) {
    {
        ZoneImageWriter w({}, 0);
        Result<ZoneAssets> walked = walk_image(w);
        ASSERT_TRUE(walked) << walked.error().joined();
        EXPECT_TRUE(walked->entries.empty());
    }
    {
        // Type 24 is not walked, and reads nothing.
        ZoneImageWriter w({}, 1);
        w.entry(0, 24, FF_INLINE);
        Result<ZoneAssets> walked = walk_image(w);
        ASSERT_TRUE(walked) << walked.error().joined();
        ASSERT_EQ(walked->entries.size(), 1u);
        EXPECT_EQ(walked->entries[0], std::nullopt);
    }
    {
        ZoneImageWriter w({}, 3);
        w.entry(0, RAW_FILE, FF_INLINE);
        tools::ff_raw_file(w, "same.cfg", "one");
        // The token is the address of entry 0's own slot in the asset list, so it resolves to the
        // handle recorded there and appends no new record.
        w.entry(1, RAW_FILE, ff_offset(w.entry_slot(0)));
        w.entry(2, RAW_FILE, FF_INLINE);
        tools::ff_raw_file(w, "same.cfg", "two");
        Result<ZoneAssets> walked = walk_image(w);
        ASSERT_TRUE(walked) << walked.error().joined();
        ASSERT_EQ(walked->entries.size(), 3u);
        // The 24 here is the kept variant of raw files, unrelated to asset type 24 above. Entry 2
        // gets index 1 although its name repeats, because records are appended without merging
        // equal names.
        EXPECT_EQ(walked->entries[0], (AssetHandle{24, 0}));
        EXPECT_EQ(walked->entries[1], (AssetHandle{24, 0}));
        EXPECT_EQ(walked->entries[2], (AssetHandle{24, 1}));
        ASSERT_EQ(walked->raw_file_count(), 2u);
        EXPECT_EQ(walked->raw_file(1).name, "same.cfg");
        EXPECT_EQ(std::string(walked->raw_file(1).bytes.begin(), walked->raw_file(1).bytes.end()), "two");
    }
}

TEST(ZoneWalk, Failures) {
    struct Case {
        std::string name;
        ZoneImageWriter writer;
        std::string joined;
    };
    std::vector<Case> cases;
    {
        ZoneImageWriter w({}, 2);
        w.entry(0, LOCALIZE, FF_INLINE);
        tools::ff_localize(w, "MENU_OK", "OK");
        w.entry(1, LIGHT_DEF, FF_INLINE);
        // The light's image token points at the slot of entry 0, which holds a localize. The slot
        // does resolve, so this is a kind mismatch and an error, not a missing reference.
        tools::ff_light_def(w, "light", ff_offset(w.entry_slot(0)), 1, 2);
        cases.push_back({"image names a localize", w, "asset 1 (lightdef): Image handle names a localize"});
    }
    {
        ZoneImageWriter w({}, 1);
        // String tables are walked with flags 0, so `ALLOW_INSERT` is not set and an insert token
        // is refused.
        w.entry(0, STRING_TABLE, FF_INSERT);
        cases.push_back(
            {"insert string table", w, "asset 0 (stringtable): -2 token on a StringTable handle"});
    }
    {
        ZoneImageWriter w({}, 4);
        for (std::size_t i = 0; i < 3; ++i) {
            w.entry(i, RAW_FILE, FF_INLINE);
            tools::ff_raw_file(w, "f" + std::to_string(i), "x");
        }
        w.entry(3, RAW_FILE, FF_INLINE);
        tools::ff_raw_file(w, "cut", "data");
        // The asset list takes 4 * 8 = 0x20 bytes, the first three files 5 each (name and data
        // with their NULs) and "cut" 4, which gives 0x33. The last 5 bytes would end at 0x38, one
        // past the shortened size 0x37.
        w.set_block_size(tools::FfBlock::Virtual, w.position(tools::FfBlock::Virtual) - 1);
        cases.push_back(
            {"entry 3", w, "asset 3 (rawfile): 5 bytes at Virtual 0x33 pass the block's size 0x37"});
    }
    {
        ZoneImageWriter w({}, 1);
        // Only the entry is written and no header follows, so the zone's `Temp` block has size 0
        // and the walk fails on taking the 732-byte header.
        w.entry(0, 16, FF_INLINE);
        cases.push_back({"gfx_map", w, "asset 0 (gfx_map): 732 bytes at Temp 0x0 pass the block's size 0x0"});
    }
    {
        ZoneImageWriter w({}, 1);
        w.entry(0, RAW_FILE, FF_INLINE);
        tools::ff_raw_file(w, "a", "b");
        const std::uint8_t extra[] = {9};
        // Every asset walks without error and one byte remains, so the failure comes from the end
        // check and its message carries no asset prefix.
        w.raw(extra);
        cases.push_back({"short walk", w, "last body ends at 0x54, stream at 0x55"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<ZoneAssets> walked = walk_image(c.writer);
        ASSERT_FALSE(walked);
        EXPECT_EQ(walked.error().joined(), c.joined);
    }
}

TEST(ZoneWalk, UnwalkedKindsResolveReferences) {
    ZoneImageWriter w({}, 3);
    w.entry(0, 6, FF_NULL);
    // Nothing is entered at this address, so the entry ends up with no handle and one missing
    // "Image" is counted, yet the walk goes on.
    w.entry(1, 6, ff_offset(0x40001000));
    // Entry 1's slot is a real address but got no handle, so a reference to it is missing as well,
    // counted under the kind that asked.
    w.entry(2, 25, ff_offset(w.entry_slot(1)));
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->entries, (std::vector<std::optional<AssetHandle>>(3)));
    EXPECT_EQ(walked->missing.at("Image"), 1u);
    EXPECT_EQ(walked->missing.at("Fx"), 1u);
}

TEST(ZoneWalk, EverySeedZoneWalksWhole) {
    for (const auto& [name, image] : tools::ff_seed_zones()) {
        // Both settings must consume the same bytes: skipped arrays are still read past, otherwise
        // the walk would not end where the stream does.
        for (bool keep : {false, true}) {
            SCOPED_TRACE(name);
            auto header = testing::open_image(image);
            ASSERT_TRUE(header) << header.error().joined();
            // Taken before the walk, because the walk consumes the header.
            const std::size_t entries = header->assets.size();
            Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), keep);
            ASSERT_TRUE(walked) << walked.error().joined();
            EXPECT_EQ(walked->entries.size(), entries);
            // `Temp` is back at 0 once every `Temp` frame has been popped.
            EXPECT_EQ(walked->positions[0], 0u);
        }
    }
}

TEST(ZoneWalk, RawFilesServeTheFileSource) {
    ZoneImageWriter w({}, 2);
    w.entry(0, RAW_FILE, FF_INLINE);
    tools::ff_raw_file(w, "maps/mp/gametypes/dm.gsc", "zone dm");
    w.entry(1, RAW_FILE, FF_INLINE);
    tools::ff_raw_file(w, "Mp/Config.cfg", "set x 1");
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    brov::testing::TempDir game;
    ASSERT_TRUE(tools::write_zip(game / "main/iw_00.iwd", {{"maps/mp/iwd.gsc", "iwd"}}));
    auto files = fs::mount_game_dir(game / "main", std::nullopt);
    ASSERT_TRUE(files) << files.error().message();
    Cod4FileSource source(std::move(*files), false);
    source.add_zone_last(std::make_shared<const ZoneAssets>(std::move(*walked)));
    const auto dm = source.read_file("maps/mp/gametypes/dm.gsc");
    ASSERT_TRUE(dm);
    EXPECT_EQ(std::string(dm->begin(), dm->end()), "zone dm");
    // The zone spells this name "Mp/Config.cfg", so the lookup has to ignore case.
    EXPECT_TRUE(source.has_file("mp/config.cfg"));
}

// The writer sizes a block from its aligned positions too: a weapon whose
// last arrays are empty inline knot lists ends `Virtual` at their aligned
// start, past the last byte written.
TEST(ZoneImageWriterSizes, ABlockEndingInAnEmptyAlignedArrayWalks) {
    tools::FfWeapon weapon;
    weapon.tokens = {{1908, FF_INLINE}, {1916, FF_INLINE}, {1912, FF_INLINE}, {1920, FF_INLINE}};
    weapon.strings = {{1904, "player"}};
    ZoneImageWriter w({}, 1);
    w.entry(0, 23, FF_INLINE);
    tools::ff_weapon(w, weapon);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->kept.weapons.size(), 1u);
    // An empty list takes no bytes but still aligns the position, which is why the walk ends on a
    // multiple of 4 beyond the writer's last byte.
    EXPECT_EQ(walked->positions[4] % 4, 0u);
    EXPECT_GT(walked->positions[4], w.high_water(tools::FfBlock::Virtual));
}

TEST(ZoneWalk, LeftoverFrames) {
    ZoneWalker w = walker_over({}, 8);
    // The check pops the top frame as if it were the initial one and reports what is left, so
    // `Virtual` goes and `Temp` appears in the message.
    w.stack = {{ZoneBlock::Temp, 0}, {ZoneBlock::Virtual, 0}};
    Status left = check_block_stack_end_srv(w);
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().message(), "block stack left [Frame { block: Temp, saved: 0 }]");
    w.stack.clear();
    EXPECT_EQ(check_block_stack_end_srv(w).error().message(), "block stack underflow");
}

TEST(ZoneWalk, TypeNames) {
    EXPECT_EQ(short_type_name_srv("brov_cod4::assets::misc::RawFile"), "RawFile");
    EXPECT_EQ(short_type_name_srv("Plain"), "Plain");
    EXPECT_EQ(kept_variant_type_srv(25), 32);
    EXPECT_EQ(kept_variant_type_srv(0), 1);
    // Variants and types drift apart because unwalked types have no variant: type 0 shifts variant
    // 0 to type 1, and type 18 helps shift variant 17 to type 19.
    EXPECT_EQ(kept_variant_type_srv(17), 19);
    EXPECT_EQ(asset_type_name(26), "impactfx");
    EXPECT_EQ(asset_type_variant(18), -1);
    // A variant out of range is a programming error, so it throws instead of returning a zone
    // error.
    EXPECT_THROW(kept_variant_type_srv(26), InternalError);
    // Every kept variant maps back to a type that keeps it.
    for (std::int32_t v = 0; v < 26; ++v) EXPECT_EQ(asset_type_variant(kept_variant_type_srv(v)), v);
}

}  // namespace
}  // namespace brov::cod4
