#pragma once
// The lines of the CoD1 client log (`--client-log`): one record per client
// event (entering, a reliable command, a move message with its usercmds, a
// think that produced events, a snapshot sent), each formatted whole and
// handed to the installed sink as one write. Without a sink nothing is
// formatted, so the per-message paths cost a test of one pointer.
//
// Every line starts "{kind} w={:.1}" with the milliseconds since the log was
// opened; texts from clients go through `client_log_escape`. A lost write
// loses that line only. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cod1/net/usercmd.h"
#include "game/cod1/pmove.h"
#include "platform/socket_address.h"

namespace brov::hosts::cod1 {

// Where the lines go: the process installs one when the log is opened.
class ClientLogSinkCod1 {
public:
    virtual ~ClientLogSinkCod1() = default;
    // Milliseconds since the log was opened.
    virtual double elapsed_ms() = 0;
    // One write of `lines` (line feeds between lines, none at the end) and
    // a closing line feed.
    virtual void write(std::string_view lines) = 0;
};

// Installs `sink`, replacing an earlier one; null switches the log off.
void set_client_log_sink_cod1(std::unique_ptr<ClientLogSinkCod1> sink);
// Whether a sink is installed.
bool client_log_active_cod1();
// How many lines were formatted since the process started, for the tests
// that show a switched-off log formats nothing.
std::uint64_t client_log_lines_formatted_cod1();

// "enter w= svs= slot= proto= addr= name=": a human client entered the game.
void client_log_enter_cod1(std::int32_t server_time, std::size_t slot, std::int32_t protocol,
                           const platform::SocketAddress& address, std::string_view name);
// "ccmd w= svs= slot= seq= ok= text=": `executed` is false when the flood
// limit refused the command.
void client_log_command_cod1(std::int32_t server_time, std::size_t slot, std::int32_t sequence, bool executed,
                             std::string_view text);
// "move w= svs= slot= seq= ack= delta= n=" and a "cmd slot= st= b= wb= w= fl=
// a= mv=" line per usercmd, in one write.
void client_log_move_cod1(std::int32_t server_time, std::size_t slot, std::int32_t sequence,
                          std::int32_t acknowledge, std::uint8_t delta, std::span<const brov::cod1::UserCmdCod1> usercmds);
// "ran slot= st= ev=": the events' numbers joined by ",". Nothing for no
// events.
void client_log_ran_line_cod1(std::size_t slot, std::int32_t usercmd_time,
                              std::span<const game::cod1::MoveEvent> events);
// A line the caller formatted (the snapshot line).
void client_log_line_cod1(std::string_view text);

}  // namespace brov::hosts::cod1
