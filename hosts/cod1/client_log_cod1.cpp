/*
 * Formats one text record per client event and hands it to the installed sink. The record
 * functions share one path: test for a sink, raise the counter, build the text, then `emit`, which
 * guards the sink against re-entry. The sink, the counter and the guard are process-wide state
 * without locks. Installing or removing a sink also sets or clears the think's ran-line callback,
 * so that both change together.
 */
#include "hosts/cod1/client_log_cod1.h"

#include <fmt/format.h>

#include "base/internal_error.h"
#include "game/cod1/think.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/client.h"

namespace brov::hosts::cod1 {

namespace {

// A static inside the function is built on first use, so the slot works whatever the order in
// which other static objects start.
std::unique_ptr<ClientLogSinkCod1>& sink_slot() {
    static std::unique_ptr<ClientLogSinkCod1> sink;
    return sink;
}

// Counts records, not text lines: a move with three usercmds adds 1.
std::uint64_t formatted = 0;
bool writing = false;

void emit(const std::string& lines) {
    ClientLogSinkCod1* sink = sink_slot().get();
    if (sink == nullptr) return;
    // The flag is up only while the sink writes, so a sink whose `write` logs again ends here
    // instead of recursing.
    if (writing) internal_error("a client log line written inside another");
    writing = true;
    sink->write(lines);
    writing = false;
}

// The callers have tested for a sink already; the 0.0 keeps the function defined without one.
double wall() { return sink_slot() ? sink_slot()->elapsed_ms() : 0.0; }

}  // namespace

void set_client_log_sink_cod1(std::unique_ptr<ClientLogSinkCod1> sink) {
    sink_slot() = std::move(sink);
    // The think's ran lines come here only while a sink takes them.
    game::cod1::set_think_log_ran_line_cod1(sink_slot() ? &client_log_ran_line_cod1 : nullptr);
}

bool client_log_active_cod1() { return sink_slot() != nullptr; }

std::uint64_t client_log_lines_formatted_cod1() { return formatted; }

void client_log_enter_cod1(std::int32_t server_time, std::size_t slot, std::int32_t protocol,
                           const platform::SocketAddress& address, std::string_view name) {
    if (!client_log_active_cod1()) return;
    ++formatted;
    emit(fmt::format("enter w={:.1f} svs={} slot={} proto={} addr={} name={}", wall(), server_time, slot, protocol,
                     address.text(), client_log_escape(name)));
}

void client_log_command_cod1(std::int32_t server_time, std::size_t slot, std::int32_t sequence, bool executed,
                             std::string_view text) {
    if (!client_log_active_cod1()) return;
    ++formatted;
    emit(fmt::format("ccmd w={:.1f} svs={} slot={} seq={} ok={} text={}", wall(), server_time, slot, sequence,
                     executed ? 1 : 0, client_log_escape(text)));
}

void client_log_move_cod1(std::int32_t server_time, std::size_t slot, std::int32_t sequence,
                          std::int32_t acknowledge, std::uint8_t delta, std::span<const brov::cod1::UserCmdCod1> usercmds) {
    if (!client_log_active_cod1()) return;
    ++formatted;
    std::string lines = fmt::format("move w={:.1f} svs={} slot={} seq={} ack={} delta={} n={}", wall(), server_time,
                                    slot, sequence, acknowledge, delta, usercmds.size());
    // Each usercmd brings its own leading line feed, so the text never ends in one and a move
    // without usercmds stays a single line.
    for (const brov::cod1::UserCmdCod1& cmd : usercmds) {
        fmt::format_to(std::back_inserter(lines), "\ncmd slot={} st={} b={} wb={} w={} fl={} a={},{},{} mv={},{},{}",
                       slot, cmd.server_time, cmd.buttons, cmd.wbuttons, cmd.weapon, cmd.flags, cmd.angles[0],
                       cmd.angles[1], cmd.angles[2], cmd.forward_move, cmd.right_move, cmd.up_move);
    }
    emit(lines);
}

void client_log_ran_line_cod1(std::size_t slot, std::int32_t usercmd_time,
                              std::span<const game::cod1::MoveEvent> events) {
    if (!client_log_active_cod1() || events.empty()) return;
    ++formatted;
    std::string names;
    for (const game::cod1::MoveEvent& event : events) {
        // The list is empty only before the first number, so the comma falls between numbers
        // alone.
        if (!names.empty()) names += ',';
        names += std::to_string(event.event);
    }
    emit(fmt::format("ran slot={} st={} ev={}", slot, usercmd_time, names));
}

void client_log_line_cod1(std::string_view text) {
    if (!client_log_active_cod1()) return;
    ++formatted;
    emit(std::string(text));
}

}  // namespace brov::hosts::cod1
