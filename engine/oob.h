#pragma once
// What a connectionless datagram meets on a CoD2 server: the dispatcher of
// the out-of-band words, the getinfo/getstatus replies of CoD2 and CoD4, the
// out-of-band builders every game replies with, and the console capture that
// rcon output is sent back in.
//
// A text datagram's command line is its payload up to the first NUL or LF
// byte, at most 1023 bytes, each byte one Latin-1 character, split by the
// command tokenizer; word 0 in ASCII lower case is the command. CoD2 replies
// are Latin-1 on the wire, "." standing for characters above U+00FF.
// Malformed, unknown and rate-limited datagrams get no answer. Log target of
// the dispatcher: "brov_server::cod2::oob".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"

namespace brov::engine {

inline constexpr std::string_view COD2_OOB_TARGET = "brov_server::cod2::oob";
inline constexpr std::size_t COMMAND_LINE_LIMIT = 1023;
inline constexpr std::size_t CONSOLE_CHUNK_LIMIT = 16367;

// What a console command prints while it runs for rcon: finished chunks of at
// most 16,367 bytes, each cut at a character boundary, and the current text.
struct ConsoleCapture {
    std::vector<std::string> chunks;
    std::string current;
};

// Appends UTF-8 text, moving full chunks to the list.
void push_console_output(ConsoleCapture& capture, std::string_view text);

// "print\n{}" for each finished chunk, then for the current text (also when
// it is empty), in order.
std::vector<std::string> oob_print_packet(const ConsoleCapture& capture);

// FF FF FF FF, then `text` encoded as Latin-1 ("." above U+00FF). The
// CoD1/UO replies go through it too: the players' names and the texts are
// UTF-8 inside the server and one byte a character on the wire.
std::vector<std::uint8_t> make_oob_packet_cod2(std::string_view text);
// FF FF FF FF, then the bytes unchanged.
std::vector<std::uint8_t> make_oob_packet_cod4(std::string_view bytes);

// Appends the command line of `payload` (see above) to `out` as UTF-8.
void latin1_append_line(std::string& out, std::span<const std::uint8_t> payload);

// The voice payload of a datagram whose first line's first word is "v" or
// "V": the bytes after the line's NUL or LF. None otherwise, and for a
// payload with neither byte.
std::optional<std::span<const std::uint8_t>> recognize_voice_packet(std::span<const std::uint8_t> payload);

// The statusResponse texts: "statusResponse\n", the serverinfo with the
// challenge, pswrd and mod pairs, "\n", then "{score} {ping} \"{name}\"\n"
// per slot in use and not dropped. CoD2 reads the host's cvars; the other
// reads pswrd and mod from `cvars`, the store of the running level while
// there is one, so a change the level makes shows at once.
std::string status_response_cod2(const ServerHost& host, std::string_view challenge);
std::string status_response(const ServerHost& host, const CvarStore& cvars, std::string_view challenge);

// Queues the CoD2 reply to getstatus (`status`) or getinfo.
void oob_info_status_cod2(ServerHost& host, const platform::SocketAddress& to, bool status, std::string_view challenge);

// Handles one CoD2 connectionless payload (the four 0xFF bytes removed).
void oob_dispatch_cod2(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                       platform::Instant arrival);

}  // namespace brov::engine
