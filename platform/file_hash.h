#pragma once
// A file's contents as one 64-bit value, and the running program's own
// identity, which names the build: what was made by one build of the program
// is told apart from what another made.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace brov::platform {

// SipHash-1-3 with zero keys over the file's bytes, read in pieces of a fixed
// size so that a large file never sits in memory whole; none when it cannot
// be read.
std::optional<std::uint64_t> file_hash(const std::filesystem::path& path);

// The linker's build id of the running program (the GNU build-id note, a hash
// the linker took over the linked image), or none when it carries no such
// note.
std::optional<std::span<const std::uint8_t>> program_build_id();

// The running program's identity, computed once: SipHash-1-3 with zero keys
// over its build id when it has one, which costs the same for any size of
// program; else `file_hash` of the program's own file.
std::optional<std::uint64_t> program_file_hash();

}  // namespace brov::platform
