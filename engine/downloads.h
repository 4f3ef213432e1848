#pragma once
// In-band downloads of archives to clients of the three games, and the
// redirects that send a client to a web server instead.
//
// A client asks with "download <name>" and acknowledges every block with
// "nextdl <n>". Blocks are at most 2,048 bytes; at most 8 are in flight from
// the block the client must acknowledge next; after more than 1,000 ms
// without progress the window goes out again; every transfer ends with an
// empty block. The games differ only in the message layout, the refusal
// texts and the order of the checks. The file stays open and only the blocks
// in flight are read, by position, from the one descriptor.
//
// Which names a client may fetch is the host's to say: CoD2 and CoD4 serve
// only a name of the host's referenced archives (`is_servable_download`),
// CoD1 only a mounted archive; every file is opened through
// `fs::open_download_file`, so no link can lead a download out of its root.
// Main thread only. Log target "brov_server::download" unless noted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "fs/pak_checksum.h"
#include "fs/read.h"
#include "fs/zip.h"
#include "net/msg.h"

namespace brov::engine {

inline constexpr std::string_view DOWNLOAD_TARGET = "brov_server::download";
inline constexpr std::string_view COD2_BEGIN_TARGET = "brov_server::cod2::house";
inline constexpr std::string_view COD4_DOWNLOAD_TARGET = "brov_server::cod4::download";

inline constexpr std::uint32_t DOWNLOAD_BLOCK_BYTES = 2048;
inline constexpr std::uint32_t DOWNLOAD_WINDOW = 8;
inline constexpr std::int32_t DOWNLOAD_RESEND_MS = 1000;
// A requested name keeps this many characters.
inline constexpr std::size_t DOWNLOAD_NAME_CHARS = 63;
// CoD1 writes at most this many bytes of a string.
inline constexpr std::size_t COD1_STRING_BYTES = 1023;

inline constexpr std::uint8_t DOWNLOAD_MESSAGE_COD1 = 6;
inline constexpr std::uint8_t DOWNLOAD_MESSAGE_COD2 = 5;

// An open transfer. Block n holds the min(2048, size - offset) bytes at
// offset min(n * 2048, size); the last block, (size - 1) / 2048 + 1, is
// always empty.
struct DownloadStream {
    std::unique_ptr<fs::ByteSource> reader;
    std::uint64_t size = 0;
    std::uint32_t acked_block = 0;  // the block the client must acknowledge next
    std::uint32_t next_block = 0;   // the next block to send
    std::int32_t last_send_time = 0;
};

// A CoD2 or CoD4 client's download; an empty name means no request.
struct DownloadState {
    std::string name;
    std::optional<DownloadStream> stream;
    bool www_redirected = false;
    bool www_acked = false;
    bool www_fallback = false;
};

// Nothing to send: no file asked, or the client fetches it from the web.
inline bool download_idle(const DownloadState& state) { return state.name.empty() || state.www_acked; }

// The three web-download bytes of a CoD1 client slot.
struct WwwFlags {
    bool redirected = false;
    bool acked = false;
    bool fallback = false;
};

// The download record of a CoD1 client slot.
struct Cod1Download {
    std::string name;
    std::optional<DownloadStream> stream;
    bool begun = false;
};

// The CoD2/CoD4 download cvars, read by the caller each frame.
struct DownloadSettings {
    std::string base_url;           // sv_wwwBaseURL
    bool allow = false;             // sv_allowDownload
    bool pure = false;              // sv_pure
    bool www = false;               // sv_wwwDownload
    bool www_disconnected = false;  // sv_wwwDlDisconnected
};

// Each flag is true when `parse_int_lenient` of its cvar is not 0.
DownloadSettings download_settings(const CvarStore& cvars);

// The CoD1 web setting; without one no redirect is made.
struct Cod1WebSetting {
    std::string base_url;
    bool www_disconnected = false;
    bool fall_back_after_failure = false;
};

// The contents of one CoD2/CoD4 download message.
struct DownloadRedirect {
    std::string url;
    std::int32_t size = 0;
    std::int32_t flags = 0;  // 1: the client disconnects while it downloads
};
struct DownloadRefusal {
    std::string text;
};
struct DownloadBlock {
    std::uint32_t number = 0;
    std::int32_t size = 0;  // the low 32 bits of the stream size; written with block 0 only
    std::span<const std::uint8_t> bytes;
};
using DownloadMessage = std::variant<DownloadRedirect, DownloadRefusal, DownloadBlock>;

// Message byte 5, then (little-endian): a block as short number, long size
// for block 0, short length, the bytes; a refusal as short 0, long -1, the
// string; a redirect as short -1, the URL string, long size, long flags.
// Strings are Latin-1 ("." above U+00FF), any length, then a 0 byte.
void msg_write_download_cod2(net::MsgBuf& msg, const DownloadMessage& message);
// CoD2's layout with 32-bit block numbers and redirect marker; the refusal
// still opens with a 16-bit 0.
void msg_write_download_cod4(net::MsgBuf& msg, const DownloadMessage& message);
void send_download_redirect_cod4(net::MsgBuf& msg, std::string_view url, std::int32_t size, std::int32_t flags);

// At most the first 1,023 bytes of `text`, each byte of 0x80 or above as
// '.', then a 0 byte.
void msg_write_string_cod1(net::MsgBuf& msg, std::string_view text);
// Message byte 6, then CoD2's layouts with the CoD1 strings.
void msg_write_download_block_cod1(net::MsgBuf& msg, std::uint32_t number, std::int32_t size,
                                   std::span<const std::uint8_t> bytes);
void msg_write_download_redirect_cod1(net::MsgBuf& msg, std::string_view url, std::int32_t size,
                                      std::int32_t flags);
void msg_write_download_refusal_cod1(net::MsgBuf& msg, std::string_view text);

// The bytes of block `number`: empty when size <= number * 2048, else read
// by position; the reader's error otherwise.
Result<std::vector<std::uint8_t>> read_download_block(const DownloadStream& stream, std::uint32_t number);

// Drops an open stream and stores the first 63 characters of `text` as the
// name.
void download_request(DownloadState& state, std::string_view text);
// Clears the name and drops the stream.
void download_stop(DownloadState& state);
// "retransdl": with the acked block number the window is sent again from it;
// any other number, or no stream, changes nothing.
void download_retransmit(std::optional<DownloadStream>& stream, std::uint32_t block);

// CoD2/CoD4 "nextdl": false (nothing changed) unless `block` is the acked
// block. Otherwise the window moves on, or, for the last block, the transfer
// completes ("clientDownload: file {} completed"): name cleared, stream
// dropped.
bool download_ack_block(DownloadState& state, std::uint32_t block, std::int32_t now);
// CoD1 "nextdl": 2 (ignored) without a stream or for another block, 0 when
// the window moved on, 1 when complete ("clientDownload: {} completed"; the
// stream is dropped, the caller drops the record).
std::uint8_t download_ack_block_cod1(Cod1Download& record, std::uint32_t block, std::int32_t now);

// A file source: an open file for a requested name, or none.
using DownloadFileSource = std::function<std::optional<fs::DiskFile>(std::string_view name)>;

// Whether `name` is one of `servable` (names such as "main/iw_00" or
// "usermaps/mp_x/mp_x"): with '\' as '/' and a trailing ".iwd" or ".ff"
// dropped from both, equal with ASCII case ignored.
bool is_servable_download(std::string_view name, std::span<const std::string> servable);
// `fs::is_stock_iw_archive` with base "main" of the name without a trailing
// ".iwd" (ASCII case ignored).
bool is_stock_download(std::string_view name);

// The CoD2 path of a request: the name's components joined with "/", made
// safe, and ending in ".iwd" (the extension exactly "iwd", case ignored).
std::optional<std::filesystem::path> download_path_cod2(std::string_view name);
// CoD2's file source: a servable name's path under `home`, else under `base`
// (skipped when empty or equal to `home` ignoring ASCII case), the first that
// exists opened with `fs::open_download_file`.
std::optional<fs::DiskFile> find_download_file_cod2(std::string_view name, std::string_view home,
                                                    std::string_view base, std::span<const std::string> servable);
// CoD4's file source: a servable name through `fs::open_download_file_cod4`.
std::optional<fs::DiskFile> download_candidate_path(const std::optional<std::filesystem::path>& directory,
                                                    std::string_view name, std::span<const std::string> servable);

// The last of `archives` whose "{dir}/{base}" ("{base}" without a
// directory) equals `name` with ASCII case ignored; null when none does.
const fs::PakArchive* archive_by_display_name(std::string_view name, std::span<const fs::PakArchive> archives);

// Where a CoD1 request leads: the name without a trailing ".pk3" (ASCII case
// ignored) matched against "{dir}/{base}" of the mounted archives, last
// mounted first; the archive's directory and its file name.
struct DownloadLocation {
    std::filesystem::path root;
    std::filesystem::path relative;
};
std::optional<DownloadLocation> download_location_cod1(std::string_view name, std::span<const fs::PakArchive> archives);

// The CoD1 refusal kinds, shown as "Disabled { pure: false }" and "NotFound".
struct Cod1DownloadRefusal {
    enum class Kind : std::uint8_t { Disabled, NotFound };
    Kind kind = Kind::NotFound;
    bool pure = false;
};
std::string refusal_debug_text(const Cod1DownloadRefusal& refusal);
using Cod1DownloadResult = std::variant<fs::DiskFile, Cod1DownloadRefusal>;
using Cod1DownloadFileSource = std::function<Cod1DownloadResult(std::string_view name)>;
// The CoD1 file source: `Disabled` when downloads are off, else the mounted
// archive of `download_location_cod1` opened with `fs::open_download_file`;
// no archive, or an empty or unopenable file, is `NotFound`.
Cod1DownloadResult open_download_cod1(std::string_view name, bool allow, bool pure,
                                      std::span<const fs::PakArchive> archives);

// The redirect URL: the base as set, "/", then the name with every byte
// outside A-Z a-z 0-9 "-._~/" as "%XX" (upper-case hex).
std::string download_url(std::string_view base, std::string_view name);

// The per-frame download step of a CoD2 or CoD4 client, writing at most one
// redirect or refusal, or up to `blocks_allowed` blocks, into `msg`. A block
// that cannot be read logs "clientDownload: {} read failed: {}" at warn
// level and refuses the name as a missing file.
void begin_download_cod2(DownloadState& state, net::MsgBuf& msg, std::int32_t now, std::int32_t blocks_allowed,
                         const DownloadSettings& settings, bool client_www, const DownloadFileSource& source);
void begin_download_cod4(DownloadState& state, net::MsgBuf& msg, std::int32_t now, std::int32_t blocks_allowed,
                         const DownloadSettings& settings, bool client_www, const DownloadFileSource& source);

// The CoD1 step; false when the caller drops the download record (refused,
// or a block that cannot be read, after the refusal message).
bool client_download_cod1(Cod1Download& record, net::MsgBuf& msg, std::int32_t now, std::int32_t blocks_allowed,
                          const Cod1DownloadFileSource& source, const std::optional<Cod1WebSetting>& web,
                          bool client_www, WwwFlags& www);
// The two call sites of the CoD1 client output.
inline bool client_download_cod11(Cod1Download& record, net::MsgBuf& msg, std::int32_t now,
                                  std::int32_t blocks_allowed, const Cod1DownloadFileSource& source,
                                  const std::optional<Cod1WebSetting>& web, bool client_www, WwwFlags& www) {
    return client_download_cod1(record, msg, now, blocks_allowed, source, web, client_www, www);
}
inline bool client_download_cod15(Cod1Download& record, net::MsgBuf& msg, std::int32_t now,
                                  std::int32_t blocks_allowed, const Cod1DownloadFileSource& source,
                                  const std::optional<Cod1WebSetting>& web, bool client_www, WwwFlags& www) {
    return client_download_cod1(record, msg, now, blocks_allowed, source, web, client_www, www);
}

}  // namespace brov::engine
