/*
 * Lists the archives of a search path in the game's order, reduces each one to a checksum of its
 * entries' CRCs, and judges the checksum reports of clients. A scan sorts the files of each
 * directory by key, reads their central directories and hashes the CRC lists with MD4. The hash is
 * then folded from 16 bytes to 32 bits. Both verifiers check the layout of their own command first
 * and then hand the numbers to one shared rule. The functions keep no state between calls.
 */
#include "fs/pak_checksum.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "base/byte_cursor.h"
#include "base/log.h"
#include "base/text.h"

namespace brov::fs {

namespace {

constexpr std::string_view PAK_CHECKSUM_LOG_TARGET = "brov_common::pk3";

// The shift count must be 1 to 31, since shifting a 32-bit value by 32 is undefined. The tables
// below pass 3 to 19.
std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Mixes one 64-byte block into the running state. The caller must supply 64 readable bytes and
// feed the blocks in message order.
void md4_block(std::uint32_t state[4], const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = ByteCursor::load_u32(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    auto f = [](std::uint32_t p, std::uint32_t q, std::uint32_t r) { return (p & q) | (~p & r); };
    auto g = [](std::uint32_t p, std::uint32_t q, std::uint32_t r) { return (p & q) | (p & r) | (q & r); };
    auto h = [](std::uint32_t p, std::uint32_t q, std::uint32_t r) { return p ^ q ^ r; };
    static constexpr int R1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = rotl(a + f(b, c, d) + x[i], R1[i % 4]);
        // Instead of renaming the registers at each step as the RFC does, the values move along by
        // one place. Four steps bring them back to their own names, so after 16 steps a, b, c and
        // d again match state[0] to state[3].
        a = d, d = c, c = b, b = t;
    }
    static constexpr int R2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        // Reads the words column by column: i = 0, 1, 2, 3 gives 0, 4, 8, 12, and i = 4 starts the
        // next column at 1.
        int k = (i % 4) * 4 + i / 4;
        std::uint32_t t = rotl(a + g(b, c, d) + x[k] + 0x5A827999u, R2[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    static constexpr int R3[4] = {3, 9, 11, 15};
    static constexpr int ORDER3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = rotl(a + h(b, c, d) + x[ORDER3[i]] + 0x6ED9EBA1u, R3[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Writes the low byte first whatever the host's byte order, so checksums agree between machines.
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t fold_digest(const std::array<std::uint8_t, 16>& digest) {
    std::uint32_t out = 0;
    for (int w = 0; w < 4; ++w) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(digest[4 * w + i]) << (8 * i);
        out ^= v;
    }
    return out;
}

// Changes the bytes a to z and leaves the rest alone, so the result does not depend on the locale.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    return out;
}

bool starts_with_at(std::string_view token) { return !token.empty() && token.front() == '@'; }

// Steps shared by both verifiers: distinct checksums, all the server's, and
// the check value.
bool verify_sums(std::span<const std::uint32_t> values, std::span<const std::uint32_t> server_sums,
                 std::uint32_t feed) {
    // The last value is the check value, so an empty list has nothing to compare with.
    if (values.empty()) return false;
    std::size_t count = values.size() - 1;
    std::uint32_t x = feed;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v = values[i];
        // Searches the values before position i, so the second copy of a repeated checksum is the
        // one that fails.
        if (std::find(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i), v) !=
            values.begin() + static_cast<std::ptrdiff_t>(i))
            return false;
        if (std::find(server_sums.begin(), server_sums.end(), v) == server_sums.end()) return false;
        x ^= v;
    }
    // With feed 0 and checksums 7 and 9, 7 ^ 9 is 14, and 14 ^ 2 is 12, which the last value must
    // equal. With no checksums the last value must be the feed itself.
    return (x ^ static_cast<std::uint32_t>(count)) == values.back();
}

}  // namespace

std::array<std::uint8_t, 16> md4(std::span<const std::uint8_t> bytes) {
    std::uint32_t state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    std::size_t full = bytes.size() / 64;
    for (std::size_t i = 0; i < full; ++i) md4_block(state, bytes.data() + 64 * i);
    std::uint8_t tail[128] = {};
    std::size_t rest = bytes.size() - 64 * full;
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (rest) std::memcpy(tail, bytes.data() + 64 * full, rest);
    tail[rest] = 0x80;
    // The padding needs one byte for 0x80 and eight for the length. A rest of 55 fills one block
    // exactly (55 + 1 + 8 = 64); a rest of 56 spills into a second.
    std::size_t tail_len = rest < 56 ? 64 : 128;
    std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // MD4 stores the message length in bits, low byte first, in the last eight bytes of the final
    // block.
    for (int i = 0; i < 8; ++i) tail[tail_len - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    md4_block(state, tail);
    if (tail_len == 128) md4_block(state, tail + 64);
    std::array<std::uint8_t, 16> digest{};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) digest[4 * w + i] = static_cast<std::uint8_t>(state[w] >> (8 * i));
    return digest;
}

std::uint32_t md4_fold(std::span<const std::uint8_t> bytes) { return fold_digest(md4(bytes)); }

std::uint32_t md4_fold(std::string_view bytes) {
    return md4_fold(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

PakChecksums checksum_with_feed(std::span<const std::uint32_t> crcs, std::uint32_t feed) {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(4 + 4 * crcs.size());
    put_le32(buffer, feed);
    for (std::uint32_t crc : crcs) put_le32(buffer, crc);
    PakChecksums out;
    // Both sums come from one buffer; skipping its first four bytes leaves out the feed. A feed of
    // 0 still adds four zero bytes to the pure sum, so the two inputs differ even then.
    out.checksum = md4_fold(std::span<const std::uint8_t>(buffer).subspan(4));
    out.pure = md4_fold(std::span<const std::uint8_t>(buffer));
    return out;
}

std::uint32_t pak_pure_checksum(const PakArchive& archive, std::uint32_t feed) {
    return checksum_with_feed(archive.crcs, feed).pure;
}

bool is_localized_archive_name(std::string_view base_name) {
    return base_name.size() >= 10 && equal_folded(base_name.substr(0, 10), "localized_");
}

Result<std::vector<std::uint32_t>> read_archive_crcs(const ByteSource& source) {
    ZipCentralDirectory dir = BROV_TRY(read_zip_central_directory(source));
    std::vector<std::uint32_t> crcs;
    BROV_TRY(walk_zip_central_directory(dir, [&](const ZipCentralRecord& rec) {
        // Directory entries and empty files leave no trace in the list, so adding one to an
        // archive does not change its checksum.
        if (rec.uncompressed_size != 0) crcs.push_back(rec.crc32);
    }));
    return crcs;
}

Result<std::vector<std::uint32_t>> read_archive_crcs(const std::filesystem::path& path) {
    std::unique_ptr<FileSource> file = BROV_TRY(FileSource::open(path));
    return read_archive_crcs(*file);
}

// Takes the count from the end record without walking the directory. It includes entries of size
// 0, so it can exceed the length of the CRC list.
Result<std::uint16_t> archive_entry_count(const std::filesystem::path& path) {
    std::unique_ptr<FileSource> file = BROV_TRY(FileSource::open(path));
    ZipEndRecord end = BROV_TRY(find_zip_end_record(*file));
    return end.total_entries;
}

std::string archive_sort_key(std::string_view file_name, bool iwd) {
    if (!iwd) {
        std::string key = fold_name(file_name);
        // The list is sorted greatest first, so "zz" brings map archives to the front, while the
        // space below sorts before letters and digits and sends localized ones to the back.
        if (key.starts_with("mp_")) return std::string("zz").append(std::string_view(key).substr(3));
        if (key.starts_with("localized_")) return std::string(" ").append(std::string_view(key).substr(10));
        return key;
    }
    std::string name = ascii_upper(file_name);
    for (char& c : name)
        if (c == ':' || c == '\\') c = '/';
    if (name.starts_with("LOCALIZED_")) {
        std::string language = leading_letters(std::string_view(name).substr(10));
        // English archives fall through to the "0" prefix and sort among the ordinary ones;
        // "localized_french_iw00.iwd" becomes "1LOCALIZED_FRENCH_IW00.IWD".
        if (language != "ENGLISH") return std::string("1").append(name);
    }
    return std::string("0").append(name);
}

Result<std::vector<std::filesystem::path>> list_archive_files(const std::filesystem::path& dir, bool iwd) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return make_error("cannot list {}: {}", dir.string(), ec.message());
    std::string_view wanted = iwd ? "iwd" : "pk3";
    std::vector<std::pair<std::string, std::filesystem::path>> found;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || !equal_folded(std::string_view(name).substr(dot + 1), wanted)) continue;
        found.emplace_back(archive_sort_key(name, iwd), it->path());
    }
    // Equal keys keep the listing's order: the position breaks ties.
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // std::sort is not stable, so indices are sorted instead of the entries, and the index settles
    // ties.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (found[a].first != found[b].first) return found[a].first > found[b].first;
        return a < b;
    });
    std::vector<std::filesystem::path> out;
    out.reserve(found.size());
    // Each index occurs once in the order, so no path is moved from twice.
    for (std::size_t i : order) out.push_back(std::move(found[i].second));
    return out;
}

std::vector<PakArchive> scan_pak_archives(std::span<const std::filesystem::path> dirs, bool iwd) {
    std::string_view kind = iwd ? "iwd" : "pk3";
    std::vector<PakArchive> plain;
    std::vector<PakArchive> localized;
    for (std::size_t d = dirs.size(); d-- > 0;) {
        Result<std::vector<std::filesystem::path>> files = list_archive_files(dirs[d], iwd);
        if (!files) continue;
        for (const std::filesystem::path& file : *files) {
            Result<std::vector<std::uint32_t>> crcs = read_archive_crcs(file);
            if (!crcs) {
                log::warn(PAK_CHECKSUM_LOG_TARGET, "skipping unreadable {} {}: {}", kind, file.string(), crcs.error().message());
                continue;
            }
            PakArchive archive;
            archive.path = file;
            archive.dir_name = utf8_lossy(file.parent_path().filename().string());
            archive.base_name = utf8_lossy(file.stem().string());
            archive.crcs = std::move(*crcs);
            // This must follow the move into the archive, because it hashes the archive's own
            // list.
            archive.checksum = checksum_with_feed(archive.crcs, 0).checksum;
            archive.localized = is_localized_archive_name(archive.base_name);
            (archive.localized ? localized : plain).push_back(std::move(archive));
        }
    }
    // Appending after the loop puts localized archives behind the plain ones of every directory,
    // not just of their own, and keeps their relative order.
    for (PakArchive& a : localized) plain.push_back(std::move(a));
    return plain;
}

bool verify_pure_checksums(std::span<const std::string_view> tokens, std::span<const std::uint32_t> server_sums,
                           std::uint32_t feed) {
    if (tokens.size() < 3 || !starts_with_at(tokens[1])) return false;
    std::vector<std::uint32_t> values;
    values.reserve(tokens.size() - 2);
    // The unsigned cast lets negative spellings match: -5 becomes 4294967291, the same 32 bits.
    for (std::size_t i = 2; i < tokens.size(); ++i)
        values.push_back(static_cast<std::uint32_t>(parse_int_lenient(tokens[i])));
    return verify_sums(values, server_sums, feed);
}

bool verify_pure_checksums_cod1(std::span<const std::string_view> tokens, const PureCheckCod1& check) {
    // Six tokens are the command, two module sums, the "@" token, one checksum and the check
    // value. The minimum also keeps the indexing and the subspan below in range.
    if ((check.first_found & check.second_found) == 0 || tokens.size() < 6) return false;
    if (starts_with_at(tokens[1]) || parse_checksum_token(tokens[1]) != static_cast<std::uint32_t>(check.first_sum))
        return false;
    if (starts_with_at(tokens[2]) || parse_checksum_token(tokens[2]) != static_cast<std::uint32_t>(check.second_sum))
        return false;
    if (!starts_with_at(tokens[3])) return false;
    std::vector<std::uint32_t> values = parse_checksum_tokens(tokens.subspan(4));
    std::vector<std::uint32_t> server(check.server_sums.size());
    // The conversion to unsigned keeps the bits, so negative sums compare equal to the parsed
    // tokens.
    std::transform(check.server_sums.begin(), check.server_sums.end(), server.begin(),
                   [](std::int32_t v) { return static_cast<std::uint32_t>(v); });
    return verify_sums(values, server, static_cast<std::uint32_t>(check.feed));
}

}  // namespace brov::fs
