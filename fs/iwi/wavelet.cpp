/*
 * Scans executables for three decode tables and keeps the first full set in a cell that is filled
 * once. find_wavelet_tables asks the cell first, then search_wavelet_tables loads one candidate
 * file at a time and scan_wavelet_tables tests each offset, by shape and then by digest. The
 * expected digests are process-wide state behind a mutex and must be set before the default finder
 * runs, or it finds nothing. The cell needs no lock, since its pointer is published atomically.
 */
#include "fs/iwi/wavelet.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "base/byte_cursor.h"
#include "base/log.h"

namespace brov::fs {

namespace {

constexpr std::string_view WAVELET_LOG_TARGET = "brov_common::iwi::wavelet";

std::mutex digests_mutex;
std::optional<WaveletDigests> configured_digests;

// Whether the 4,096 records at `p` have the shape of a decode table.
bool table_shaped(const std::uint8_t* p) {
    for (std::size_t i = 0; i < WAVELET_TABLE_ENTRIES; ++i) {
        const std::uint8_t* rec = p + 4 * i;
        std::uint16_t length = ByteCursor::load_u16(rec + 2);
        // This test must come before the mask below: with a length of at most 12 the mask is at
        // most 4095, which keeps `base` inside the table.
        if (length < 1 || length > 12) return false;
        // The low `length` bits select the record that this one must repeat. With length 7, record
        // 130 is compared with record 130 & 127 = 2.
        const std::uint8_t* base = p + 4 * (i & ((std::size_t{1} << length) - 1));
        if (ByteCursor::load_u16(base) != ByteCursor::load_u16(rec) ||
            ByteCursor::load_u16(base + 2) != length)
            return false;
    }
    return true;
}

// Expects `p` to have passed table_shaped: lengths are then at most 12, so taking only the low
// byte of the length loses nothing.
void decode_table(const std::uint8_t* p, std::array<WaveletEntry, WAVELET_TABLE_ENTRIES>& out) {
    for (std::size_t i = 0; i < WAVELET_TABLE_ENTRIES; ++i) {
        out[i].value = ByteCursor::load_u16(p + 4 * i);
        out[i].length = p[4 * i + 2];
    }
}

}  // namespace

std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

void set_wavelet_digests(std::optional<WaveletDigests> digests) {
    std::lock_guard lock(digests_mutex);
    configured_digests = digests;
}

std::optional<WaveletDigests> wavelet_digests() {
    std::lock_guard lock(digests_mutex);
    return configured_digests;
}

std::optional<WaveletTables> scan_wavelet_tables(std::span<const std::uint8_t> bytes, const WaveletDigests& digests) {
    WaveletTables tables;
    std::array<bool, 3> filled{};
    std::size_t offset = 0;
    // The size is tested first because the subtraction is unsigned and would wrap on input shorter
    // than one table. The <= admits a table that ends on the last byte.
    while (bytes.size() >= WAVELET_TABLE_BYTES && offset <= bytes.size() - WAVELET_TABLE_BYTES) {
        const std::uint8_t* p = bytes.data() + offset;
        if (!table_shaped(p)) {
            offset += 4;
            continue;
        }
        // Hashing covers 16,384 bytes, so it is done only for offsets that pass the shape test,
        // which usually fails within a few records.
        std::uint64_t digest = fnv1a_64(bytes.subspan(offset, WAVELET_TABLE_BYTES));
        bool stored = false;
        for (std::size_t slot = 0; slot < 3; ++slot) {
            // The first slot with this digest takes the table, so the three digests must differ
            // for all slots to fill.
            if (digest != digests.slots[slot]) continue;
            decode_table(p, tables.tables[slot]);
            filled[slot] = true;
            stored = true;
            break;
        }
        if (!stored) {
            offset += 4;
            continue;
        }
        if (filled[0] && filled[1] && filled[2]) return tables;
        // Continues behind the accepted table, whose records cannot be part of another one.
        offset += WAVELET_TABLE_BYTES;
    }
    return std::nullopt;
}

std::optional<WaveletTables> search_wavelet_tables(const std::filesystem::path& install_dir,
                                                   const std::optional<WaveletDigests>& digests) {
    if (!digests) return std::nullopt;
    for (const char* name : {"gfx_d3d_mp_x86_s.dll", "gfx_d3d_x86_s.dll", "iw3mp.exe"}) {
        std::ifstream in(install_dir / name, std::ios::binary);
        if (!in) continue;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) continue;
        // Each file is scanned from scratch: tables found in different files are never combined
        // into one set.
        if (auto tables = scan_wavelet_tables(bytes, *digests)) return tables;
    }
    return std::nullopt;
}

WaveletCell::~WaveletCell() { delete tables_.load(); }

const WaveletTables& WaveletCell::store(const WaveletTables& tables) {
    auto fresh = std::make_unique<WaveletTables>(tables);
    const WaveletTables* expected = nullptr;
    // On success the cell takes ownership, hence release(). On failure `expected` has been set to
    // the pointer another caller stored, and `fresh` frees the unused copy.
    if (tables_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *expected;
}

WaveletCell& process_wavelet_cell() {
    static WaveletCell cell;
    return cell;
}

bool find_wavelet_tables(const std::filesystem::path& install_dir) {
    return find_wavelet_tables(install_dir, process_wavelet_cell(), wavelet_digests());
}

bool find_wavelet_tables(const std::filesystem::path& install_dir, WaveletCell& cell,
                         const std::optional<WaveletDigests>& digests) {
    // Comes before any look at the digests, so a full cell gives true even when none are passed.
    if (cell.get()) return true;
    if (auto tables = search_wavelet_tables(install_dir, digests)) {
        cell.store(*tables);
        return true;
    }
    // A failure is not remembered: the next call with an empty cell searches, and may warn, again.
    log::warn(WAVELET_LOG_TARGET, "no wavelet decode tables in {}: wavelet .iwi images draw grey", install_dir.string());
    return false;
}

}  // namespace brov::fs
