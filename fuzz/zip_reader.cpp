// Feeds outside bytes to the archive readers as a whole archive file: the
// central-directory walk behind the pak checksums, the reader's entry index,
// and a capped read of the first entries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fs/pak_checksum.h"
#include "fs/zip.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_zip_reader {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    brov::fs::MemorySource source(bytes);
    auto crcs = brov::fs::read_archive_crcs(source);
    auto reader = brov::fs::ZipReader::from_source(std::make_unique<brov::fs::MemorySource>(std::move(bytes)));
    if (!reader) return 0;
    const auto& entries = (*reader)->entries();
    if (crcs) {
        // One walk serves both: the same entries with a nonzero size.
        std::size_t counted = 0;
        for (const auto& e : entries) counted += e.uncompressed_size != 0;
        if (counted != crcs->size()) __builtin_trap();
    }
    constexpr std::uint64_t LIMIT = 1 << 20;
    for (std::size_t i = 0; i < entries.size() && i < 8; ++i) {
        if ((*reader)->find(entries[i].name) == nullptr) __builtin_trap();
        auto read = (*reader)->read(entries[i], LIMIT);
        if (read && read->size() > LIMIT) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_zip_reader
