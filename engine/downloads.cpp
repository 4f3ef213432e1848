/*
 * Sends files to game clients block by block inside game messages, or points the clients to a web
 * server instead. A request stores a name in DownloadState, and the begin functions, called frame
 * after frame, then either go on with the open stream or check the name and open, redirect or
 * refuse it, writing the answer into the caller's MsgBuf. Acks move acked_block forward, which is
 * what lets send_download_window send further blocks, and the ack of an empty closing block ends
 * the transfer. The CoD1 path keeps its state in a Cod1Download and reports the outcome through
 * return values.
 */
#include "engine/downloads.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "engine/cvars.h"
#include "fs/safe_path.h"

namespace brov::engine {

namespace {

constexpr std::string_view KEY_NOT_FOUND = "EXE_AUTODL_FILENOTONSERVER";
constexpr std::string_view KEY_DISABLED = "EXE_AUTODL_SERVERDISABLED";
constexpr std::string_view KEY_DISABLED_PURE = "EXE_AUTODL_SERVERDISABLED_PURE";
constexpr std::string_view KEY_GAME_PAK = "EXE_CANTAUTODLGAMEPAK";

bool ends_with_folded(std::string_view text, std::string_view suffix) {
    // The length is compared first because the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && equal_folded(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view without_suffix(std::string_view text, std::string_view suffix) {
    // The result is a view into the text passed in, so it must not outlive that text.
    return ends_with_folded(text, suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

std::string forward_slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The name as the servable set lists it.
std::string servable_key(std::string_view name) {
    std::string slashed = forward_slashes(name);
    std::string_view key = slashed;
    // At most one ending goes: a.ff.iwd becomes a.ff, and a name with neither ending stays whole.
    if (ends_with_folded(key, ".iwd")) {
        key = without_suffix(key, ".iwd");
    } else {
        key = without_suffix(key, ".ff");
    }
    // Returned as a new string because key points into slashed, which ends with this function.
    return std::string(key);
}

// The Latin-1 string of CoD2 and CoD4, unlimited, then 0.
void write_latin1_string(net::MsgBuf& msg, std::string_view text) {
    encode_latin1_append(text, msg.bytes);
    msg.bytes.push_back(0);
}

// The byte 0x15 parts the message key from the file name. The escape ends at the brace, which is
// not a hex digit.
std::string refusal_text(std::string_view key, std::string_view name) { return fmt::format("{}\x15{}", key, name); }

// The number of the always-empty last block.
std::uint32_t last_block(std::uint64_t size) { return static_cast<std::uint32_t>((size - 1) / DOWNLOAD_BLOCK_BYTES + 1); }

// Sends the window of an open stream: the blocks from the next one up to 8
// past the acked one, the whole window again after more than a second
// without progress, no more than `allowed`. A read error stops the window
// and is returned.
template <typename WriteBlock>
Status send_download_window(DownloadStream& stream, std::int32_t now, std::int32_t allowed, WriteBlock&& write_block) {
    // Nothing is touched when no block may go out, so a frame without allowance does not restart
    // the resend timer.
    if (allowed <= 0) return ok();
    // acked_block is the first block not yet acked, and end is one past the last block that may go
    // out. A file of exactly two blocks has last_block 2, so blocks 0 and 1 carry data, block 2 is
    // empty and end is 3. last_block needs a size above zero, since zero would wrap in its
    // subtraction; servable_file and open_download_cod1 turn empty files away.
    std::uint32_t end = std::min<std::uint32_t>(stream.acked_block + DOWNLOAD_WINDOW, last_block(stream.size) + 1);
    if (stream.acked_block == end) return ok();
    std::uint32_t i = stream.next_block;
    // The whole window is already out, so the client has to answer first. last_send_time is also
    // set by acks, so the wait counts from the last progress of either kind. When it runs out,
    // sending goes back to the oldest unacked block.
    if (i == end) {
        if (now - stream.last_send_time <= DOWNLOAD_RESEND_MS) return ok();
        stream.next_block = stream.acked_block;
        i = stream.acked_block;
    }
    while (allowed > 0 && i < end) {
        Result<std::vector<std::uint8_t>> bytes = read_download_block(stream, i);
        // Blocks written earlier in this loop stay in the message, and next_block still names the
        // block that could not be read.
        if (!bytes) return bytes.error();
        write_block(i, static_cast<std::int32_t>(static_cast<std::uint32_t>(stream.size)), *bytes);
        // Moved on after each block, so when the allowance runs out the next frame carries on
        // exactly where this one stopped.
        stream.next_block = i + 1;
        stream.last_send_time = now;
        --allowed;
        ++i;
    }
    return ok();
}

DownloadStream new_stream(fs::DiskFile file) {
    // The block counters start from the struct's own defaults. The reader is moved out of the
    // file, so the stream owns it from here on.
    DownloadStream stream;
    stream.reader = std::move(file.reader);
    stream.size = file.size;
    return stream;
}

using WriteMessage = void (*)(net::MsgBuf&, const DownloadMessage&);

void refuse(DownloadState& state, net::MsgBuf& msg, WriteMessage write, std::string_view key) {
    // The text needs the name, so it is written before the name is cleared. Clearing the name ends
    // the request; an open stream is left to the caller.
    write(msg, DownloadRefusal{refusal_text(key, state.name)});
    state.name.clear();
}

// The window of a CoD2/CoD4 stream; a read failure refuses the name as a
// missing file and ends the transfer, so the client is not left waiting.
void send_window_cod2_family(DownloadState& state, net::MsgBuf& msg, std::int32_t now, std::int32_t allowed,
                             WriteMessage write) {
    if (!state.stream) return;
    Status sent = send_download_window(*state.stream, now, allowed,
                                       [&](std::uint32_t number, std::int32_t size, std::span<const std::uint8_t> b) {
                                           write(msg, DownloadBlock{number, size, b});
                                       });
    if (sent) return;
    // Logged before refuse, which clears the name this line prints.
    log::warn(DOWNLOAD_TARGET, "clientDownload: {} read failed: {}", state.name, sent.error().message());
    refuse(state, msg, write, KEY_NOT_FOUND);
    state.stream.reset();
}

// The part of a step that needs no new request: nothing without a name or
// while the client downloads from the web server, and the window of an open
// transfer. True when the step is over.
bool continue_transfer(DownloadState& state, net::MsgBuf& msg, std::int32_t now, std::int32_t allowed,
                       WriteMessage write) {
    if (download_idle(state)) return true;
    // A name without a stream is a new request, which the begin functions then check and open.
    if (!state.stream) return false;
    send_window_cod2_family(state, msg, now, allowed, write);
    return true;
}

void redirect(DownloadState& state, net::MsgBuf& msg, WriteMessage write, const DownloadSettings& settings,
              std::uint64_t size) {
    // The URL is built from the name, so this has to come before the name is cleared below.
    // www_redirected stays set after that, which keeps the fact that the client was sent to the
    // web server.
    std::string url = download_url(settings.base_url, state.name);
    log::info(DOWNLOAD_TARGET, "Redirecting client to {}", url);
    state.www_redirected = true;
    write(msg, DownloadRedirect{url, static_cast<std::int32_t>(static_cast<std::uint32_t>(size)),
                                settings.www_disconnected ? 1 : 0});
    state.name.clear();
}

// Like the two refusals after it, this logs first and calls refuse last, because refuse clears the
// name. The key tells the client whether the server is also pure.
void refuse_disabled(DownloadState& state, net::MsgBuf& msg, WriteMessage write, const DownloadSettings& settings) {
    log::info(DOWNLOAD_TARGET, "clientDownload: {} download disabled", state.name);
    refuse(state, msg, write, settings.pure ? KEY_DISABLED_PURE : KEY_DISABLED);
}

void refuse_stock(DownloadState& state, net::MsgBuf& msg, WriteMessage write) {
    log::info(DOWNLOAD_TARGET, "clientDownload: {} cannot download IW iwd files", state.name);
    refuse(state, msg, write, KEY_GAME_PAK);
}

void refuse_missing(DownloadState& state, net::MsgBuf& msg, WriteMessage write) {
    log::info(DOWNLOAD_TARGET, "clientDownload: {} file not found on server", state.name);
    refuse(state, msg, write, KEY_NOT_FOUND);
}

// The checks of an in-band download: allowed, not a stock archive, and a
// non-empty file from the source; otherwise the refusal is written and
// none returned.
std::optional<fs::DiskFile> servable_file(DownloadState& state, net::MsgBuf& msg, WriteMessage write,
                                          const DownloadSettings& settings, const DownloadFileSource& source) {
    // The order decides which refusal the client sees and saves work: with downloads off, the
    // source is not asked and no file is opened.
    if (!settings.allow) {
        refuse_disabled(state, msg, write, settings);
        return std::nullopt;
    }
    if (is_stock_download(state.name)) {
        refuse_stock(state, msg, write);
        return std::nullopt;
    }
    std::optional<fs::DiskFile> file = source(state.name);
    // An empty file is refused like a missing one, because the block arithmetic needs a size of at
    // least one.
    if (!file || file->size == 0) {
        refuse_missing(state, msg, write);
        return std::nullopt;
    }
    return file;
}

void write_block_cod2_family(net::MsgBuf& msg, const DownloadBlock& block, bool wide_number) {
    if (wide_number) {
        net::msg_write_long(msg, block.number);
    } else {
        // The narrow form carries the low 16 bits of the block number.
        net::msg_write_short(msg, static_cast<std::uint16_t>(block.number));
    }
    // The total size travels with block 0 alone, so a receiver has to take it from there.
    if (block.number == 0) net::msg_write_long(msg, static_cast<std::uint32_t>(block.size));
    // The length goes out as 16 bits in front of the data. For the closing block it is zero and no
    // data follows, which is how the client learns that the file is complete.
    net::msg_write_short(msg, static_cast<std::uint16_t>(block.bytes.size()));
    msg.bytes.insert(msg.bytes.end(), block.bytes.begin(), block.bytes.end());
}

void write_download_cod2_family(net::MsgBuf& msg, const DownloadMessage& message, bool wide) {
    net::msg_write_byte(msg, DOWNLOAD_MESSAGE_COD2);
    if (const auto* block = std::get_if<DownloadBlock>(&message)) {
        write_block_cod2_family(msg, *block, wide);
    } else if (const auto* refusal = std::get_if<DownloadRefusal>(&message)) {
        net::msg_write_short(msg, 0);
        net::msg_write_long(msg, 0xFFFFFFFFu);
        write_latin1_string(msg, refusal->text);
    } else {
        const auto& r = std::get<DownloadRedirect>(message);
        // A block number with all bits set marks a redirect. It has the same width as the number
        // of a data block, so the reader can tell the two apart from that field.
        if (wide) {
            net::msg_write_long(msg, 0xFFFFFFFFu);
        } else {
            net::msg_write_short(msg, 0xFFFF);
        }
        write_latin1_string(msg, r.url);
        net::msg_write_long(msg, static_cast<std::uint32_t>(r.size));
        net::msg_write_long(msg, static_cast<std::uint32_t>(r.flags));
    }
}

}  // namespace

DownloadSettings download_settings(const CvarStore& cvars) {
    // Any number other than zero switches a setting on, so 2 counts the same as 1.
    auto flag = [&](std::string_view name) { return parse_int_lenient(cvar_string_or(cvars, name, "")) != 0; };
    DownloadSettings s;
    // Copied into the settings, which are a snapshot: a cvar changed later has no effect until the
    // settings are taken again.
    s.base_url = std::string(cvar_string_or(cvars, "sv_wwwBaseURL", ""));
    s.allow = flag("sv_allowDownload");
    s.pure = flag("sv_pure");
    s.www = flag("sv_wwwDownload");
    s.www_disconnected = flag("sv_wwwDlDisconnected");
    return s;
}

// This and the CoD4 form below differ only in the last argument, which picks 16-bit or 32-bit
// block numbers. Both have the signature of WriteMessage, so the shared steps can take either one.
void msg_write_download_cod2(net::MsgBuf& msg, const DownloadMessage& message) {
    write_download_cod2_family(msg, message, false);
}

void msg_write_download_cod4(net::MsgBuf& msg, const DownloadMessage& message) {
    write_download_cod2_family(msg, message, true);
}

void send_download_redirect_cod4(net::MsgBuf& msg, std::string_view url, std::int32_t size, std::int32_t flags) {
    msg_write_download_cod4(msg, DownloadRedirect{std::string(url), size, flags});
}

void msg_write_string_cod1(net::MsgBuf& msg, std::string_view text) {
    // The limit covers the text alone; the closing zero is added on top of it.
    std::string_view kept = text.substr(0, std::min(text.size(), COD1_STRING_BYTES));
    for (char c : kept) {
        auto b = static_cast<std::uint8_t>(c);
        // Works byte by byte, so a letter that takes two bytes in UTF-8 arrives as two dots.
        msg.bytes.push_back(b >= 0x80 ? static_cast<std::uint8_t>('.') : b);
    }
    msg.bytes.push_back(0);
}

void msg_write_download_block_cod1(net::MsgBuf& msg, std::uint32_t number, std::int32_t size,
                                   std::span<const std::uint8_t> bytes) {
    net::msg_write_byte(msg, DOWNLOAD_MESSAGE_COD1);
    // The body is the same as that of a CoD2 block with a 16-bit number; only the leading message
    // byte is different.
    write_block_cod2_family(msg, DownloadBlock{number, size, bytes}, false);
}

void msg_write_download_redirect_cod1(net::MsgBuf& msg, std::string_view url, std::int32_t size,
                                      std::int32_t flags) {
    net::msg_write_byte(msg, DOWNLOAD_MESSAGE_COD1);
    // Follows the field order of the CoD2 redirect, but the URL goes through the CoD1 string
    // writer, so it can be cut short and loses bytes above 0x7F.
    net::msg_write_short(msg, 0xFFFF);
    msg_write_string_cod1(msg, url);
    net::msg_write_long(msg, static_cast<std::uint32_t>(size));
    net::msg_write_long(msg, static_cast<std::uint32_t>(flags));
}

void msg_write_download_refusal_cod1(net::MsgBuf& msg, std::string_view text) {
    net::msg_write_byte(msg, DOWNLOAD_MESSAGE_COD1);
    // A refusal looks like block 0 with a size of all ones, which is -1 when read as signed,
    // followed by the text in place of data.
    net::msg_write_short(msg, 0);
    net::msg_write_long(msg, 0xFFFFFFFFu);
    msg_write_string_cod1(msg, text);
}

Result<std::vector<std::uint8_t>> read_download_block(const DownloadStream& stream, std::uint32_t number) {
    // Widened before the multiplication, so the offset of a high block number does not wrap at 32
    // bits.
    std::uint64_t start = std::uint64_t{number} * DOWNLOAD_BLOCK_BYTES;
    // A block that starts at or past the end is an empty success and not an error. The closing
    // block relies on this, and it needs no reader.
    if (stream.size <= start) return std::vector<std::uint8_t>{};
    // The last data block is only as long as what is left: a file ten bytes longer than one block
    // gives ten bytes for block 1.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(DOWNLOAD_BLOCK_BYTES, stream.size - start)));
    if (!stream.reader) return make_error("no open file");
    BROV_TRY(stream.reader->read_exact(start, bytes));
    return bytes;
}

void download_request(DownloadState& state, std::string_view text) {
    // A new request drops whatever transfer was running. The text must not point into state.name,
    // which is cleared before the text is read. The www flags are left as they are.
    state.stream.reset();
    state.name.clear();
    std::size_t pos = 0;
    // The limit counts characters, not bytes, and pos moves by whole characters, so a long name is
    // never cut in the middle of one.
    for (std::size_t chars = 0; chars < DOWNLOAD_NAME_CHARS && pos < text.size(); ++chars) next_code_point(text, pos);
    state.name = std::string(text.substr(0, pos));
}

void download_stop(DownloadState& state) {
    // Clears the request and the stream but keeps the www flags, as download_request does.
    state.name.clear();
    state.stream.reset();
}

void download_retransmit(std::optional<DownloadStream>& stream, std::uint32_t block) {
    // Only the oldest unacked block can be asked for again; other numbers are ignored. Nothing is
    // sent here, the next window simply starts from that block.
    if (stream && block == stream->acked_block) stream->next_block = block;
}

bool download_ack_block(DownloadState& state, std::uint32_t block, std::int32_t now) {
    // Without a stream the expected number is 0, so an ack of block 0 is accepted and changes
    // nothing, while other numbers are rejected.
    std::uint32_t acked = state.stream ? state.stream->acked_block : 0;
    if (block != acked) return false;
    // A block that starts before the end held data, so its ack only moves the window on. For a
    // file of one and a half blocks, acks of 0 and 1 land here, and the ack of 2, the empty block,
    // falls through and completes the transfer.
    if (!state.stream || std::uint64_t{block} * DOWNLOAD_BLOCK_BYTES < state.stream->size) {
        if (state.stream) {
            state.stream->acked_block = block + 1;
            state.stream->last_send_time = now;
        }
        return true;
    }
    // The name is printed before download_stop clears it.
    log::info(DOWNLOAD_TARGET, "clientDownload: file {} completed", state.name);
    download_stop(state);
    return true;
}

std::uint8_t download_ack_block_cod1(Cod1Download& record, std::uint32_t block, std::int32_t now) {
    // Returns 2 for an ack that does not fit, 0 when the window moved on and 1 when the file is
    // complete. Unlike download_ack_block, an ack without an open stream is never accepted.
    if (!record.stream || block != record.stream->acked_block) return 2;
    if (std::uint64_t{block} * DOWNLOAD_BLOCK_BYTES < record.stream->size) {
        record.stream->acked_block = block + 1;
        record.stream->last_send_time = now;
        return 0;
    }
    log::info(DOWNLOAD_TARGET, "clientDownload: {} completed", record.name);
    // Only the stream is closed; the name and the begun mark of the record stay for the caller to
    // deal with.
    record.stream.reset();
    return 1;
}

bool is_servable_download(std::string_view name, std::span<const std::string> servable) {
    // The request and the listed entries go through the same folding, so main\foo matches a listed
    // main/foo.iwd.
    std::string key = servable_key(name);
    return std::any_of(servable.begin(), servable.end(),
                       [&](const std::string& entry) { return equal_folded(servable_key(entry), key); });
}

bool is_stock_download(std::string_view name) { return fs::is_stock_iw_archive(without_suffix(name, ".iwd"), "main"); }

std::optional<std::filesystem::path> download_path_cod2(std::string_view name) {
    // Splitting and joining again gives the path one kind of separator before safe_relative_path
    // judges it.
    std::vector<std::string> parts = fs::split_path_components(name);
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    std::optional<std::filesystem::path> path = fs::safe_relative_path(joined);
    if (!path || parts.empty()) return std::nullopt;
    std::string_view last = parts.back();
    // The last dot decides, so a.iwd.txt is turned down, as is a name without a dot.
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || !equal_folded(last.substr(dot + 1), "iwd")) return std::nullopt;
    return path;
}

std::optional<fs::DiskFile> find_download_file_cod2(std::string_view name, std::string_view home,
                                                    std::string_view base, std::span<const std::string> servable) {
    // The list is consulted before the disk, so a name that is not on offer never causes a file
    // lookup.
    if (!is_servable_download(name, servable)) return std::nullopt;
    std::optional<std::filesystem::path> relative = download_path_cod2(name);
    if (!relative) return std::nullopt;
    // When both folders are the same, the second entry is left empty and skipped, so the folder is
    // not searched twice.
    const std::string_view roots[] = {home, equal_folded(home, base) ? std::string_view() : base};
    for (std::string_view dir : roots) {
        if (dir.empty()) continue;
        std::error_code ec;
        std::filesystem::path root(dir);
        // symlink_status looks at the entry itself and does not follow a link, and with the error
        // code it reports trouble without throwing. An entry that cannot be examined leads on to
        // the next folder.
        if (!std::filesystem::exists(std::filesystem::symlink_status(root / *relative, ec))) continue;
        // The first folder that has the entry decides. If opening fails there, the result is none,
        // and the base folder is not tried.
        return fs::open_download_file(root, *relative);
    }
    return std::nullopt;
}

std::optional<fs::DiskFile> download_candidate_path(const std::optional<std::filesystem::path>& directory,
                                                    std::string_view name, std::span<const std::string> servable) {
    if (name.empty() || !is_servable_download(name, servable)) return std::nullopt;
    return fs::open_download_file_cod4(directory, name);
}

const fs::PakArchive* archive_by_display_name(std::string_view name, std::span<const fs::PakArchive> archives) {
    // Searched from the back, so of two archives with the same name the later one in the list
    // wins. The pointer returned leads into the caller's list and is valid only as long as that
    // list is.
    for (auto it = archives.rbegin(); it != archives.rend(); ++it) {
        std::string text = it->dir_name.empty() ? it->base_name : it->dir_name + "/" + it->base_name;
        if (equal_folded(text, name)) return &*it;
    }
    return nullptr;
}

std::optional<DownloadLocation> download_location_cod1(std::string_view name,
                                                       std::span<const fs::PakArchive> archives) {
    // The name is only used to look up a known archive. The path opened later comes from that
    // archive's own entry, not from the text the client sent.
    const fs::PakArchive* archive = archive_by_display_name(forward_slashes(without_suffix(name, ".pk3")), archives);
    if (!archive) return std::nullopt;
    return DownloadLocation{archive->path.parent_path(), archive->path.filename()};
}

std::string refusal_debug_text(const Cod1DownloadRefusal& refusal) {
    if (refusal.kind == Cod1DownloadRefusal::Kind::NotFound) return "NotFound";
    // The doubled braces print as single ones, so a pure server gives: Disabled { pure: true }.
    return fmt::format("Disabled {{ pure: {} }}", refusal.pure);
}

Cod1DownloadResult open_download_cod1(std::string_view name, bool allow, bool pure,
                                      std::span<const fs::PakArchive> archives) {
    // Checked before the archives are searched, so with downloads off the answer is the same
    // whether or not the file exists.
    if (!allow) return Cod1DownloadRefusal{Cod1DownloadRefusal::Kind::Disabled, pure};
    std::optional<DownloadLocation> where = download_location_cod1(name, archives);
    if (!where) return Cod1DownloadRefusal{};
    std::optional<fs::DiskFile> file = fs::open_download_file(where->root, where->relative);
    if (!file || file->size == 0) return Cod1DownloadRefusal{};
    // Moved, not copied, so the open reader passes on to the caller.
    return std::move(*file);
}

std::string download_url(std::string_view base, std::string_view name) {
    std::string url(base);
    // The slash is always added and the base is taken as it is, so a base that already ends in one
    // gives two.
    url += '/';
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        // The slash stays plain so that folders in the name remain folders in the URL. Other bytes
        // outside this set are escaped one by one: my map.iwd becomes my%20map.iwd.
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                     b == '.' || b == '_' || b == '~' || b == '/';
        if (plain) {
            url += c;
        } else {
            url += fmt::format("%{:02X}", b);
        }
    }
    return url;
}

void begin_download_cod2(DownloadState& state, net::MsgBuf& msg, std::int32_t now, std::int32_t blocks_allowed,
                         const DownloadSettings& settings, bool client_www, const DownloadFileSource& source) {
    constexpr WriteMessage write = msg_write_download_cod2;
    // Covers the frames after the first. The code below runs only for a request that has no stream
    // yet.
    if (continue_transfer(state, msg, now, blocks_allowed, write)) return;
    if (client_www && settings.www) {
        // The fallback mark is used up here and sends this one request through the game
        // connection. A file the source does not have also falls through, and servable_file then
        // writes the refusal.
        if (state.www_fallback) {
            state.www_fallback = false;
        } else if (std::optional<fs::DiskFile> file = source(state.name)) {
            redirect(state, msg, write, settings, file->size);
            return;
        }
    }
    // From here on the file goes through the game connection, or is refused.
    state.www_redirected = false;
    std::optional<fs::DiskFile> file = servable_file(state, msg, write, settings, source);
    if (!file) return;
    log::info(COD2_BEGIN_TARGET, "clientDownload: beginning {}", state.name);
    state.stream = new_stream(std::move(*file));
    // The first blocks go out in the same frame that opened the file.
    send_window_cod2_family(state, msg, now, blocks_allowed, write);
}

void begin_download_cod4(DownloadState& state, net::MsgBuf& msg, std::int32_t now, std::int32_t blocks_allowed,
                         const DownloadSettings& settings, bool client_www, const DownloadFileSource& source) {
    constexpr WriteMessage write = msg_write_download_cod4;
    if (continue_transfer(state, msg, now, blocks_allowed, write)) return;
    // Checked ahead of the web branch, so a redirect also needs downloads to be allowed, a name
    // that is not stock and a file with content. The CoD2 step above tries the redirect first.
    std::optional<fs::DiskFile> file = servable_file(state, msg, write, settings, source);
    if (!file) return;
    if (client_www && settings.www) {
        if (state.www_fallback) {
            // The window goes out from the next frame.
            state.www_fallback = false;
            state.www_redirected = false;
            state.stream = new_stream(std::move(*file));
            return;
        }
        // The file was opened only to learn its size; it closes again when this function returns.
        redirect(state, msg, write, settings, file->size);
        return;
    }
    log::info(COD4_DOWNLOAD_TARGET, "clientDownload: beginning {}", state.name);
    state.www_redirected = false;
    state.stream = new_stream(std::move(*file));
    send_window_cod2_family(state, msg, now, blocks_allowed, write);
}

bool client_download_cod1(Cod1Download& record, net::MsgBuf& msg, std::int32_t now, std::int32_t blocks_allowed,
                          const Cod1DownloadFileSource& source, const std::optional<Cod1WebSetting>& web,
                          bool client_www, WwwFlags& www) {
    // The client has confirmed the web download, so there is nothing to send over the game
    // connection.
    if (www.acked) return true;
    // Opened before the web decision, because the redirect carries the size and a missing file has
    // to be refused on either route. The stream is kept, so later calls do not open the file
    // again.
    if (!record.stream) {
        Cod1DownloadResult opened = source(record.name);
        if (const auto* refusal = std::get_if<Cod1DownloadRefusal>(&opened)) {
            log::info(DOWNLOAD_TARGET, "clientDownload: {} refused: {}", record.name, refusal_debug_text(*refusal));
            std::string_view key = refusal->kind == Cod1DownloadRefusal::Kind::NotFound ? KEY_NOT_FOUND
                                   : refusal->pure                                     ? KEY_DISABLED_PURE
                                                                                       : KEY_DISABLED;
            msg_write_download_refusal_cod1(msg, refusal_text(key, record.name));
            // False means that a refusal has been written. The record is not reset here.
            return false;
        }
        record.stream = new_stream(std::move(std::get<fs::DiskFile>(opened)));
    }
    // The choice between web and game connection is made again on each call until begun is set.
    // After that only the window is served.
    if (!record.begun) {
        if (client_www && web) {
            if (!www.fallback) {
                std::string url = download_url(web->base_url, record.name);
                // The redirect is written on each call until the client answers it, but logged
                // only the first time.
                if (!www.redirected) log::info(DOWNLOAD_TARGET, "Redirecting client to {}", url);
                msg_write_download_redirect_cod1(msg, url,
                                                 static_cast<std::int32_t>(static_cast<std::uint32_t>(record.stream->size)),
                                                 web->www_disconnected ? 1 : 0);
                www.redirected = true;
                return true;
            }
            www.fallback = false;
            // Nothing is written in this call. As the fallback mark is already cleared, the next
            // call sends the redirect again.
            if (!web->fall_back_after_failure) return true;
            log::info(DOWNLOAD_TARGET, "falling back to regular downloading for failed file {}", record.name);
        }
        log::info(DOWNLOAD_TARGET, "clientDownload: beginning {}", record.name);
        www.redirected = false;
        record.begun = true;
    }
    // At least one block is allowed per call, so a transfer keeps moving even when the caller's
    // allowance is zero.
    Status sent = send_download_window(*record.stream, now, std::max(blocks_allowed, 1),
                                       [&](std::uint32_t number, std::int32_t size, std::span<const std::uint8_t> b) {
                                           msg_write_download_block_cod1(msg, number, size, b);
                                       });
    if (sent) return true;
    log::warn(DOWNLOAD_TARGET, "clientDownload: {} read failed: {}", record.name, sent.error().message());
    // Blocks read before the failure are already in the message, so the refusal comes after them.
    msg_write_download_refusal_cod1(msg, refusal_text(KEY_NOT_FOUND, record.name));
    return false;
}

}  // namespace brov::engine
