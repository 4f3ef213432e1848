#pragma once
// A file's contents as one 64-bit value, and the running program's own, which
// names the build: what was made by one build of the program is told apart
// from what another made.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace brov::platform {

// SipHash-1-3 with zero keys over the file's bytes; none when it cannot be
// read.
std::optional<std::uint64_t> file_hash(const std::filesystem::path& path);
// `file_hash` of the running program's own file, computed once.
std::optional<std::uint64_t> program_file_hash();

}  // namespace brov::platform
