#pragma once
// The decode tables of wavelet-compressed .iwi images, found inside an
// install's executables (they are not in the data archives).
//
// A find is only accepted when its FNV-1a digest equals one of three
// expected digests. Those digests belong to the retail executables, which
// this project does not use, so they are configuration: none are set by
// default, and without them no file is read and the mount warns that
// wavelet images draw grey. Once found, the tables are kept for the process.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace brov::fs {

struct WaveletEntry {
    std::uint16_t value = 0;
    std::uint8_t length = 0;  // code length, 1 to 12
};

inline constexpr std::size_t WAVELET_TABLE_ENTRIES = 4096;
inline constexpr std::size_t WAVELET_TABLE_BYTES = WAVELET_TABLE_ENTRIES * 4;

struct WaveletTables {
    std::array<std::array<WaveletEntry, WAVELET_TABLE_ENTRIES>, 3> tables{};
};

// The expected digest of each table slot, in slot order.
struct WaveletDigests {
    std::array<std::uint64_t, 3> slots{};
};

// FNV-1a, 64 bits, one byte at a time.
std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes);

// The digests the process-wide finder uses; none by default.
void set_wavelet_digests(std::optional<WaveletDigests> digests);
std::optional<WaveletDigests> wavelet_digests();

// Searches `bytes` at every 4-byte-aligned offset for the three tables (a
// stored table is 4,096 records of u16 value, u16 length; each length 1 to
// 12, and record i equal to record i & (2^length - 1)). A candidate whose
// digest matches a slot fills it; none unless all three slots fill.
std::optional<WaveletTables> scan_wavelet_tables(std::span<const std::uint8_t> bytes, const WaveletDigests& digests);

// Tries gfx_d3d_mp_x86_s.dll, gfx_d3d_x86_s.dll and iw3mp.exe in
// `install_dir`, in this order, and returns the first file's tables.
// Without digests, reads nothing and gives none.
std::optional<WaveletTables> search_wavelet_tables(const std::filesystem::path& install_dir,
                                                   const std::optional<WaveletDigests>& digests);

// A once-only cell of tables: filled by the first successful find, never
// replaced; safe to read and fill from any thread.
class WaveletCell {
public:
    WaveletCell() = default;
    ~WaveletCell();
    WaveletCell(const WaveletCell&) = delete;
    WaveletCell& operator=(const WaveletCell&) = delete;

    // The stored tables, or null.
    const WaveletTables* get() const { return tables_.load(std::memory_order_acquire); }
    // Stores `tables` unless the cell is full; the stored tables either way.
    const WaveletTables& store(const WaveletTables& tables);

private:
    std::atomic<const WaveletTables*> tables_{nullptr};
};

// The process's cell.
WaveletCell& process_wavelet_cell();

// True when `cell` holds the tables after the call: it searches
// `install_dir` when the cell is empty, else warns "no wavelet decode tables
// in {}: wavelet .iwi images draw grey" and gives false. The default is the
// process's cell and digests.
bool find_wavelet_tables(const std::filesystem::path& install_dir);
bool find_wavelet_tables(const std::filesystem::path& install_dir, WaveletCell& cell,
                         const std::optional<WaveletDigests>& digests);

}  // namespace brov::fs
