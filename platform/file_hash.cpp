#include "platform/file_hash.h"

#include <string>

#include "base/error.h"
#include "base/hash.h"
#include "fs/install.h"

namespace brov::platform {

std::optional<std::uint64_t> file_hash(const std::filesystem::path& path) {
    Result<std::string> bytes = fs::read_disk_file(path);
    if (!bytes) return std::nullopt;
    return siphash13(SipKeys{0, 0}, bytes->data(), bytes->size());
}

std::optional<std::uint64_t> program_file_hash() {
    // The kernel's link to the running program's file.
    static const std::optional<std::uint64_t> hash = file_hash("/proc/self/exe");
    return hash;
}

}  // namespace brov::platform
