/*
 * Builds synthetic decode tables, embeds them in byte buffers or in files named like the
 * executables, and checks the path from scan through search to the cell. The expected digests are
 * computed from the tables themselves, so no real executable is needed. Tests that fill a cell or
 * search with digests pass their own, which leaves the process-wide cell and digests untouched.
 */
#include "fs/iwi/wavelet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "base/log.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"

namespace brov::fs {
namespace {

using brov::testing::TempDir;

// A table of codes that all have `length` bits: every record is its own base
// for length 12, and for shorter lengths records repeat with that period.
std::vector<std::uint8_t> table(std::uint16_t salt, std::uint16_t length = 12) {
    std::vector<std::uint8_t> out(WAVELET_TABLE_BYTES);
    for (std::size_t i = 0; i < WAVELET_TABLE_ENTRIES; ++i) {
        // The mask makes records repeat as table_shaped demands, and the salt gives each table its
        // own digest. For length 7 and salt 0x200, record 130 holds 2 ^ 0x200 = 0x202, the same as
        // record 2.
        std::uint16_t value = static_cast<std::uint16_t>((i & ((1u << length) - 1)) ^ salt);
        out[4 * i] = static_cast<std::uint8_t>(value);
        out[4 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        out[4 * i + 2] = static_cast<std::uint8_t>(length);
        out[4 * i + 3] = 0;
    }
    return out;
}

std::uint64_t digest_of(const std::vector<std::uint8_t>& t) { return fnv1a_64(t); }

void put(std::vector<std::uint8_t>& file, std::size_t at, const std::vector<std::uint8_t>& t) {
    // Padding of 0x11 reads as a length of 0x1111, far above 12, so a gap can never pass for a
    // record.
    if (file.size() < at + t.size()) file.resize(at + t.size(), 0x11);
    std::copy(t.begin(), t.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

struct Fixture {
    // Lengths 12 and 1 are the limits of the allowed range. The tables must stay declared before
    // `digests`, because members are initialised in that order and the digests are computed from
    // them.
    std::vector<std::uint8_t> t0 = table(0x100, 12), t1 = table(0x200, 7), t2 = table(0x300, 1);
    WaveletDigests digests{{digest_of(t0), digest_of(t1), digest_of(t2)}};
};

TEST(Wavelet, FindsTablesAtAnyAlignedOffsetInAnyOrder) {
    Fixture f;
    std::vector<std::uint8_t> file(12, 0x11);
    // The tables lie in the order t2, t0, t1 with gaps of 40 and 4 bytes, all at multiples of 4.
    // The 6 bytes added at the end make the total size no multiple of 4.
    put(file, 12, f.t2);
    put(file, 12 + WAVELET_TABLE_BYTES + 40, f.t0);
    put(file, file.size() + 4, f.t1);
    file.resize(file.size() + 6, 0x22);
    auto tables = scan_wavelet_tables(file, f.digests);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->tables[0][5].value, 5 ^ 0x100);
    EXPECT_EQ(tables->tables[0][5].length, 12);
    EXPECT_EQ(tables->tables[1][130].value, (130 & 127) ^ 0x200);
    EXPECT_EQ(tables->tables[1][130].length, 7);
    // Length 1 leaves two distinct records, and 4095 & 1 = 1 selects the second.
    EXPECT_EQ(tables->tables[2][4095].value, 1 ^ 0x300);
}

TEST(Wavelet, RejectsBadStructureAndOtherDigests) {
    Fixture f;
    for (std::uint8_t bad_length : {0, 13}) {
        SCOPED_TRACE(int(bad_length));
        std::vector<std::uint8_t> broken = f.t0;
        // Byte 2 is the low byte of the first record's length; 0 and 13 lie just outside the range
        // 1 to 12.
        broken[2] = bad_length;
        std::vector<std::uint8_t> file;
        put(file, 0, broken);
        put(file, file.size(), f.t1);
        put(file, file.size(), f.t2);
        EXPECT_FALSE(scan_wavelet_tables(file, f.digests));
        WaveletDigests with_broken = f.digests;
        // Even when the expected digest is that of the broken table, the shape test rejects it
        // before any digest is compared.
        with_broken.slots[0] = digest_of(broken);
        EXPECT_FALSE(scan_wavelet_tables(file, with_broken));
    }
    // A valid structure (constant codes of length 12) with another digest
    // is passed over; the real tables after it still fill.
    std::vector<std::uint8_t> constant(WAVELET_TABLE_BYTES);
    // Every value is 0 and every record its own base, so the shape holds. As t0 also has length 12
    // throughout, each window sliding from here into t0 is well shaped too, and only the digest
    // tells where t0 starts.
    for (std::size_t i = 0; i < WAVELET_TABLE_ENTRIES; ++i) constant[4 * i + 2] = 12;
    std::vector<std::uint8_t> file;
    put(file, 0, constant);
    put(file, file.size(), f.t0);
    put(file, file.size(), f.t1);
    EXPECT_FALSE(scan_wavelet_tables(file, f.digests));  // two of three
    put(file, file.size(), f.t2);
    EXPECT_TRUE(scan_wavelet_tables(file, f.digests));
}

TEST(Wavelet, SearchTakesTheFirstExecutableWithAllThree) {
    Fixture f;
    brov::testing::TempDir install;
    // The first executable lacks t2, so the search has to go on, past the absent
    // gfx_d3d_x86_s.dll, to iw3mp.exe.
    std::vector<std::uint8_t> two;
    put(two, 0, f.t0);
    put(two, two.size(), f.t1);
    std::vector<std::uint8_t> three;
    put(three, 0, f.t1);
    put(three, three.size(), f.t2);
    put(three, three.size(), f.t0);
    ASSERT_TRUE(tools::write_fixture_bytes(install / "gfx_d3d_mp_x86_s.dll", two));
    ASSERT_TRUE(tools::write_fixture_bytes(install / "iw3mp.exe", three));
    EXPECT_TRUE(search_wavelet_tables(install.path(), f.digests));
    // Now both files lack t2 and no file is left to try.
    ASSERT_TRUE(tools::write_fixture_bytes(install / "iw3mp.exe", two));
    EXPECT_FALSE(search_wavelet_tables(install.path(), f.digests));
    // Without digests nothing is read.
    ASSERT_TRUE(tools::write_fixture_bytes(install / "iw3mp.exe", three));
    EXPECT_FALSE(search_wavelet_tables(install.path(), std::nullopt));

    // A local cell starts empty, so this call has to search; the value read back shows that slot 1
    // received t1.
    WaveletCell cell;
    EXPECT_TRUE(find_wavelet_tables(install.path(), cell, f.digests));
    ASSERT_NE(cell.get(), nullptr);
    EXPECT_EQ(cell.get()->tables[1][3].value, 3 ^ 0x200);
    // A full cell answers without searching.
    EXPECT_TRUE(find_wavelet_tables(install.path() / "gone", cell, std::nullopt));
}

TEST(Wavelet, DefaultFinderWarnsAndGoesOn) {
    brov::testing::TempDir dir;
    log::init("trace", "never", (dir / "log.txt").string());
    brov::testing::TempDir install;
    // Holds only while nothing in the test process has called set_wavelet_digests.
    EXPECT_EQ(wavelet_digests(), std::nullopt);
    WaveletCell cell;
    EXPECT_FALSE(find_wavelet_tables(install.path(), cell, wavelet_digests()));
    // The file is read back through a separate stream, so the warning must have been written out
    // by then.
    log::flush();
    std::ifstream in(dir / "log.txt");
    std::stringstream text;
    text << in.rdbuf();
    // Moves logging away from the file in `dir` before `dir` goes out of scope, and ahead of the
    // check so that it happens whatever the outcome.
    log::init("off", "never", "/dev/null");
    EXPECT_NE(text.str().find("no wavelet decode tables in " + install.path().string() +
                              ": wavelet .iwi images draw grey"),
              std::string::npos);
}

}  // namespace
}  // namespace brov::fs
