/*
 * Builds small zone images, changes chosen bytes and checks what opening returns or the exact
 * error it gives. Some tests wrap an image as a fastfile, write it to a temporary directory and
 * open it by path, which covers the file header, the zlib layer and the path context. Others hand
 * the bare image to `open_image`, which starts at the XFile header. Tests of where the data end
 * carry the opened header on into the asset walk, because a wrong end does not show at opening.
 * The last ones call the stream and byte readers directly on handwritten bytes.
 */
#include "cod4/zone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4 {
namespace {

using brov::testing::TempDir;
using testing::open_image;
using testing::patch_u32;
using tools::FF_INLINE;
using tools::FfBlock;
using tools::ZoneImageWriter;

// Offsets into the inflated image, not into the file. The XFile header fills bytes 0 to 43: two
// sizes, then nine block sizes, 8 + 9 * 4 = 44. The 16 list bytes follow, with the string count at
// 44, its pointer at 48 and the asset count at 52.
constexpr std::size_t STRING_COUNT_AT = 44;
constexpr std::size_t ASSET_COUNT_AT = 52;

// A zone of one raw file, whose walk ends exactly where its stream does.
ZoneImageWriter one_raw_file() {
    // The asset count is fixed here and the entry is filled in before the raw file's data are
    // added: an inline header means that its data follow in the stream.
    ZoneImageWriter w({}, 1);
    w.entry(0, 31, FF_INLINE);
    tools::ff_raw_file(w, "maps/a.gsc", "main() {}");
    return w;
}

// Keeps the path as text beside the result, because an error from `open_fastfile` carries that
// same text as its outermost context.
struct Opened {
    std::string path;
    Result<FastfileHeader> header;
};

// Uses one fixed path per directory, so a later call in the same test puts its bytes where the
// earlier file was. The check is an EXPECT because gtest's ASSERT macros return without a value
// and cannot stand in a function that returns one.
Opened open_bytes(const TempDir& dir, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir / "zone/english/test.ff";
    EXPECT_TRUE(tools::write_file_bytes(path, bytes));
    return {path.string(), open_fastfile(path)};
}

TEST(Fastfile, RefusesBadFileHeaders) {
    TempDir dir;
    const std::vector<std::uint8_t> image = one_raw_file().image();
    std::vector<std::uint8_t> bare = tools::fastfile_bytes(image);
    // Leaves just the 12-byte file header. That header is valid, so opening gets past it and fails
    // on the first inflated byte.
    bare.resize(12);
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string root;
    } cases[] = {
        {tools::fastfile_bytes(image, "IWff0100"), "signed fastfile (IWff0100) not supported"},
        {tools::fastfile_bytes(image, "IWffu10X"), "not a fastfile: magic [49, 57, 66, 66, 75, 31, 30, 58]"},
        {tools::fastfile_bytes(image, "IWffu100", 6), "fastfile version 6, expected 5"},
    };
    // `message` is the outermost context, here the path, and `root` the innermost cause. The magic
    // is reported as hex bytes, so the last letter of "IWffu10X" shows as 58.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        Opened opened = open_bytes(dir, c.bytes);
        ASSERT_FALSE(opened.header);
        EXPECT_EQ(opened.header.error().message(), opened.path);
        EXPECT_EQ(opened.header.error().root(), c.root);
    }

    Opened header_only = open_bytes(dir, bare);
    ASSERT_FALSE(header_only.header);
    const Error& e = header_only.header.error();
    EXPECT_EQ(e.message(), header_only.path);
    // Two causes lie under the path: the truncation context with its offset, then the zlib error
    // it wraps. Only the prefix of the zlib text is compared.
    ASSERT_EQ(e.causes().size(), 2u);
    EXPECT_EQ(e.causes()[0], "zone truncated at inflated offset 0x0");
    EXPECT_TRUE(e.root().starts_with("zlib: ")) << e.root();

    std::vector<std::uint8_t> short_file = tools::fastfile_bytes(image);
    // Seven bytes end inside the 12-byte file header, so this fails before any inflating, under a
    // different context.
    short_file.resize(7);
    Opened cut = open_bytes(dir, short_file);
    ASSERT_FALSE(cut.header);
    EXPECT_EQ(cut.header.error().causes().at(0), "fastfile header");

    Result<FastfileHeader> missing = open_fastfile(dir / "none.ff");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), (dir / "none.ff").string());
}

TEST(Fastfile, ChecksTheXFileLimits) {
    // The cases sit on both sides of each bound. Four blocks of 0x0FFFFFFF make 0x3FFFFFFC, so 4
    // more reach 0x40000000, which opens, and 5 more give 0x40000001, which does not. A single
    // block fails at 0x10000000, the first value that the 28 position bits of a packed address
    // cannot hold.
    struct Case {
        std::uint32_t xfile;
        std::array<std::uint32_t, 9> blocks;
        std::uint32_t strings = 0;
        std::uint32_t assets = 0;
        std::string error;  // empty: opens
    } cases[] = {
        {0x40000000, {0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 4}, 0, 0, ""},
        {0x40000001, {}, 0, 0, "XFile size 0x40000001"},
        {0x100, {0, 0, 0, 0, 0x10000000}, 0, 0, "block 4 size 0x10000000"},
        {0x100, {0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 5}, 0, 0, "blocks total 0x40000001 bytes"},
        {0x100, {}, 0x100000, 0, ""},
        {0x100, {}, 0x100001, 0, "script string count 1048577"},
        {0x100, {}, 0, 0x100001, "asset count 1048577"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // No pointers: the counts alone are read and checked.
        ZoneImageWriter w({}, 0, false, false);
        std::vector<std::uint8_t> image = w.image();
        patch_u32(image, 0, c.xfile);
        // The block sizes start at byte 8, after the XFile size and the second size, so block 4 is
        // patched at 8 + 4 * 4 = 24.
        for (std::size_t b = 0; b < 9; ++b) patch_u32(image, 8 + 4 * b, c.blocks[b]);
        patch_u32(image, STRING_COUNT_AT, c.strings);
        patch_u32(image, ASSET_COUNT_AT, c.assets);
        Result<FastfileHeader> header = open_image(image);
        // Even the case with 0x100000 strings opens with an empty list: its pointer is null, so no
        // entries are read and the footprint in `Virtual` stays 0.
        if (c.error.empty()) {
            ASSERT_TRUE(header) << header.error().joined();
            EXPECT_TRUE(header->script_strings.empty());
            EXPECT_TRUE(header->assets.empty());
            EXPECT_EQ(header->asset_list_end, 0u);
        } else {
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error().message(), c.error);
        }
    }
}

TEST(Fastfile, ReadsScriptStringsAndTheAssetList) {
    // Three 4-byte string pointers fill positions 0 to 11, so "a" starts at 12. With its NUL it
    // ends at 14, and "bc" with its NUL ends at 17.
    const std::uint32_t first = tools::ff_address(FfBlock::Virtual, 12);
    {
        // The third string is an offset token to the first one's address and must come out as its
        // text.
        ZoneImageWriter w({{FF_INLINE, "a"}, {FF_INLINE, "bc"}, {tools::ff_offset(first), ""}}, 0);
        Result<FastfileHeader> header = open_image(w.image());
        ASSERT_TRUE(header) << header.error().joined();
        EXPECT_EQ(header->script_strings, (std::vector<std::optional<std::string>>{"a", "bc", "a"}));
        EXPECT_EQ(header->asset_list_end, 20u);  // 17, rounded up for the entries
    }
    {
        // A null pointer gives `nullopt`, which stays distinct from an empty string. The Latin-1
        // byte E9 comes out as the two UTF-8 bytes C3 A9.
        ZoneImageWriter w({{0, ""}, {FF_INLINE, "caf\xE9"}}, 0);
        Result<FastfileHeader> header = open_image(w.image());
        ASSERT_TRUE(header) << header.error().joined();
        EXPECT_EQ(header->script_strings,
                  (std::vector<std::optional<std::string>>{std::nullopt, "caf\xC3\xA9"}));
    }
    {
        // Position 13 holds the NUL of "a", not the start of a string, so the token is refused.
        // The message prints the raw token, which is the address plus one: 0x4000000d + 1 =
        // 0x4000000e.
        ZoneImageWriter w({{FF_INLINE, "a"}, {FF_INLINE, "bc"}, {tools::ff_offset(first + 1), ""}}, 0);
        Result<FastfileHeader> header = open_image(w.image());
        ASSERT_FALSE(header);
        EXPECT_EQ(header.error().message(), "script string 2: token 0x4000000e names no earlier string");
    }
    {
        // Counts without pointers read nothing: the raw file's entry is
        // still read from right after the 16 list bytes.
        ZoneImageWriter w({}, 1);
        w.entry(0, 31, FF_INLINE);
        std::vector<std::uint8_t> image = w.image();
        patch_u32(image, STRING_COUNT_AT, 5);
        patch_u32(image, 48, 0);
        Result<FastfileHeader> header = open_image(image);
        ASSERT_TRUE(header) << header.error().joined();
        EXPECT_TRUE(header->script_strings.empty());
        ASSERT_EQ(header->assets.size(), 1u);
        EXPECT_EQ(header->assets[0].asset_type, 31);
        EXPECT_EQ(header->assets[0].header.kind, TokenKind::Inline);
        // The single 8-byte entry is the whole footprint; the five strings that were counted but
        // have no pointer add nothing.
        EXPECT_EQ(header->asset_list_end, 8u);
        EXPECT_EQ(header->stream->inflated(), 44u + 16 + 8);
    }
    {
        // The same rule for the other list: a count of 3 with a null asset pointer yields no
        // entries.
        ZoneImageWriter w({}, 0, true, false);
        std::vector<std::uint8_t> image = w.image();
        patch_u32(image, ASSET_COUNT_AT, 3);
        Result<FastfileHeader> header = open_image(image);
        ASSERT_TRUE(header) << header.error().joined();
        EXPECT_TRUE(header->assets.empty());
    }
    {
        ZoneImageWriter w({}, 6);
        // Type 33 is one above `MAX_ASSET_TYPE`. The message counts entries from 0 and prints the
        // type in hex.
        w.entry(4, 33, FF_INLINE);
        Result<FastfileHeader> header = open_image(w.image());
        ASSERT_FALSE(header);
        EXPECT_EQ(header.error().message(), "asset 4: unknown type 0x21");
    }
    // Two pointers take 8 bytes and the strings 2 + 3, which makes 13, rounded up to 16; ten
    // entries of 8 bytes bring it to 96. A block of exactly 96 bytes is enough, one of 95 is not.
    for (std::uint32_t size : {96u, 95u}) {
        ZoneImageWriter w({{FF_INLINE, "a"}, {FF_INLINE, "bc"}}, 10);
        EXPECT_EQ(w.asset_list_end(), 96u);
        w.set_block_size(FfBlock::Virtual, size);
        Result<FastfileHeader> header = open_image(w.image());
        if (size == 96) {
            ASSERT_TRUE(header) << header.error().joined();
            EXPECT_EQ(header->asset_list_end, 96u);
        } else {
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error().message(), "the asset list takes 0x60 virtual bytes, the block 0x5f");
        }
    }
    {
        // With no room left in `Virtual` an inline string may still be read
        // when empty; only the footprint check then refuses it.
        ZoneImageWriter w({{FF_INLINE, ""}}, 0);
        // The one string pointer uses up the 4 bytes, leaving room for 0 characters before the
        // NUL. The empty string then ends at 5, which rounds up to 8.
        w.set_block_size(FfBlock::Virtual, 4);
        Result<FastfileHeader> empty = open_image(w.image());
        ASSERT_FALSE(empty);
        EXPECT_EQ(empty.error().message(), "the asset list takes 0x8 virtual bytes, the block 0x4");
        // Here the first byte is not a NUL, so the read itself fails, at 44 + 16 + 4 = 64, or
        // 0x40, before the footprint is checked.
        ZoneImageWriter x({{FF_INLINE, "z"}}, 0);
        x.set_block_size(FfBlock::Virtual, 4);
        Result<FastfileHeader> header = open_image(x.image());
        ASSERT_FALSE(header);
        EXPECT_EQ(header.error().message(),
                  "no NUL in the 1 bytes a string may take at inflated offset 0x40");
    }
}

TEST(Fastfile, EndsWhereTheXFileSizeSays) {
    TempDir dir;
    const ZoneImageWriter writer = one_raw_file();
    const std::vector<std::uint8_t> image = writer.image();
    // The extra byte goes inside the zlib stream while the XFile size stays as it was. In
    // `appended`, the extra byte follows the finished zlib stream instead.
    std::vector<std::uint8_t> longer = image;
    longer.push_back(0);
    ZoneImageWriter promised = one_raw_file();
    // The XFile size leaves out the 44 header bytes. One more than the true value puts the limit
    // one byte past the data that exist.
    promised.set_xfile_size(static_cast<std::uint32_t>(image.size() - 44 + 1));
    std::vector<std::uint8_t> appended = tools::fastfile_bytes(image);
    appended.push_back(0x5A);
    struct Case {
        std::vector<std::uint8_t> file;
        std::string error;
    } cases[] = {
        {tools::fastfile_bytes(image), ""},
        {appended, "bytes after the zlib stream"},
        {tools::fastfile_bytes(longer),
         fmt::format("inflated data runs past the XFile size ({:#x})", image.size())},
        {tools::fastfile_bytes(promised.image()),
         fmt::format("inflated {} bytes, XFile size says {}", image.size(), image.size() + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Opened opened = open_bytes(dir, c.file);
        // Opening succeeds even for the files with a wrong end; the mismatch is reported by the
        // walk.
        ASSERT_TRUE(opened.header) << opened.header.error().joined();
        Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*opened.header), false);
        if (c.error.empty()) {
            ASSERT_TRUE(walked) << walked.error().joined();
            ASSERT_EQ(walked->raw_file_count(), 1u);
            EXPECT_EQ(walked->raw_file(0).name, "maps/a.gsc");
        } else {
            ASSERT_FALSE(walked);
            EXPECT_EQ(walked.error().joined(), c.error);
        }
    }
}

TEST(Fastfile, StreamReadsStayInsideTheLimit) {
    MemoryZoneStream stream(std::vector<std::uint8_t>{'a', 'b', 0, 'c', 'd'});
    // The limit cuts off the final 'd', although the stream holds it.
    stream.set_limit(4);
    std::uint8_t two[2];
    ASSERT_TRUE(read_inflated_exact_srv(stream, two));
    // 2 + 3 = 5 passes the limit of 4. The refusal comes before any byte is taken, so `inflated`
    // stays at 2 and the next read starts there.
    Result<std::vector<std::uint8_t>> vec = read_inflated_vec_srv(stream, 3);
    ASSERT_FALSE(vec);
    EXPECT_EQ(vec.error().message(), "3 bytes at inflated offset 0x2 pass the XFile size");
    EXPECT_EQ(stream.inflated(), 2u);
    Result<std::vector<std::uint8_t>> empty = read_inflated_cstring_srv(stream, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // The cap of 5 is more than the limit allows: after the NUL at offset 2 was consumed, only 'c'
    // remains, hence "1 bytes" at 0x3.
    Result<std::vector<std::uint8_t>> capped = read_inflated_cstring_srv(stream, 5);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().message(), "no NUL in the 1 bytes a string may take at inflated offset 0x3");

    MemoryZoneStream cut(std::vector<std::uint8_t>{1, 2});
    // This time the limit allows the read but the data run out after two bytes. The message names
    // the offset where the read began, not where the data ended.
    cut.set_limit(10);
    std::uint8_t four[4];
    Status truncated = read_inflated_exact_srv(cut, four);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().message(), "zone truncated at inflated offset 0x0");
}

TEST(ZoneBytes, ReadersAndArraySizes) {
    // The last four bytes are the token 0x40000011, which decodes to address 0x40000010: block 4,
    // offset 0x10.
    ZoneBytes b{{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x11, 0, 0, 0x40}, 0x40000010};
    EXPECT_EQ(read_u32_at(b, 0), 1u);
    EXPECT_EQ(read_pointer_token(b, 4).kind, TokenKind::Inline);
    EXPECT_EQ(read_pointer_token(b, 8).kind, TokenKind::Insert);
    const PointerToken offset = read_pointer_token(b, 12);
    EXPECT_EQ(offset.kind, TokenKind::Offset);
    EXPECT_EQ(offset.block_bits(), 4u);
    EXPECT_EQ(offset.offset(), 0x10u);
    EXPECT_EQ(decode_pointer_token(0).kind, TokenKind::Null);
    // Element 2 of 4-byte elements starts 8 bytes in, so its address is 0x40000010 + 8.
    const ZoneBytes third = slice_zone_array(b, 2, 4);
    EXPECT_EQ(third.address, 0x40000018u);
    EXPECT_EQ(third.bytes, (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    // Bytes 13 to 16 would be needed, but the buffer ends at 15. Element 4 in the next check
    // starts right at the end, at byte 16.
    EXPECT_THROW(read_u32_at(b, 13), InternalError);
    EXPECT_THROW(slice_zone_array(b, 4, 4), InternalError);

    EXPECT_EQ(checked_array_size({}).value(), 1u);
    EXPECT_EQ(checked_array_size({3, 0, 7}).value(), 0u);
    EXPECT_EQ(checked_array_size({0xFFFFFFFF, 0xFFFFFFFF}).value(), 0xFFFFFFFE00000001u);
    // 2^31 * 2^31 * 4 is 2^64, the first value that no longer fits in 64 bits.
    Result<std::uint64_t> wraps = checked_array_size({2147483648u, 2147483648u, 4});
    ASSERT_FALSE(wraps);
    EXPECT_EQ(wraps.error().message(), "array size [2147483648, 2147483648, 4] overflows");
}

}  // namespace
}  // namespace brov::cod4
