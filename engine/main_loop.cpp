/*
 * Supplies the parts of the main loop that don't depend on the game's server type: settings, frame
 * arithmetic, the slow-tick tally, the real network and two minimal steps for records without a
 * console or game. Each tick, the loop drains datagrams through LoopNetwork, asks frames_due how
 * many frames to run, and itself moves the schedule on by that many. While profiling, it also
 * feeds OobWordTally per datagram and clears it at the end of the tick.
 */
#include "engine/main_loop.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"

namespace brov::engine {
namespace {

// The lossy conversion alters malformed input, so the text comes back equal only when it was valid
// UTF-8.
bool valid_text(std::string_view s) { return utf8_lossy(s) == s; }

}  // namespace

LoopSettings LoopSettings::from_environment(bool trace) {
    LoopSettings s;
    s.trace = trace;
    if (const char* path = std::getenv("BROV_TICK_TRACE")) s.tick_trace_path = std::filesystem::path(path);
    if (const char* ms = std::getenv("BROV_TICK_PROFILE_MS")) {
        if (valid_text(ms)) s.profile_ms = std::string(ms);
    }
    return s;
}

std::pair<std::int32_t, std::int32_t> frame_msec_and_remainder_cod4(const CvarStore& cvars) {
    const Cvar* fps = cvar_find(cvars, "sv_fps");
    std::int32_t rate = fps ? parse_int_lenient(fps->value) : 0;
    // This also catches the 0 of a missing cvar before it can divide. A rate of 30 gives 33 ms and
    // remainder 10.
    if (rate < 10 || rate > 1000) rate = 20;
    return {1000 / rate, 1000 % rate};
}

FramesDue frames_due(platform::Instant next_frame, platform::Instant reading, std::chrono::milliseconds frame_length) {
    platform::Clock::duration behind = reading > next_frame ? reading - next_frame : platform::Clock::duration::zero();
    // Bounds the catch-up burst: exactly 5 s behind at 50 ms still runs 101 frames, anything later
    // runs one and drops the backlog.
    if (behind > RESYNC_AFTER) return FramesDue{1, reading};
    auto behind_ms = std::chrono::duration_cast<std::chrono::milliseconds>(behind).count();
    auto frame_ms = std::max<std::int64_t>(1, frame_length.count());
    // At 120 ms behind with 50 ms frames this is 2 + 1 = 3. The schedule is returned unmoved
    // because the tick adds the 150 ms itself, landing 30 ms ahead of the reading.
    return FramesDue{static_cast<std::uint32_t>(behind_ms / frame_ms + 1), next_frame};
}

double duration_ms_f64(platform::Clock::duration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    auto secs = ns / 1'000'000'000;
    auto rest = ns % 1'000'000'000;
    return (static_cast<double>(secs) + static_cast<double>(rest) / 1e9) * 1000.0;
}

float duration_ms_f32(platform::Clock::duration d) { return static_cast<float>(duration_ms_f64(d)); }

void OobWordTally::add(std::span<const std::uint8_t> datagram, platform::Clock::duration took) {
    if (!has_oob_marker(datagram)) return;
    // The shared entry is the default, kept when the word doesn't parse or the table is full.
    Entry* entry = &other_;
    if (std::optional<ConnectionlessWord> parsed = parse_connectionless(datagram)) {
        std::string_view word = parsed->word;
        if (word.size() > OOB_TALLY_WORD_BYTES) {
            // word[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut
            // moves back, so a two-byte character at bytes 31 and 32 is dropped whole and 31 bytes
            // remain.
            std::size_t cut = OOB_TALLY_WORD_BYTES;
            while (cut > 0 && (static_cast<std::uint8_t>(word[cut]) & 0xC0) == 0x80) --cut;
            word = word.substr(0, cut);
        }
        // The search compares words already cut, so long words that share their kept bytes count
        // as one.
        Entry* found = nullptr;
        for (std::size_t i = 0; i < used_ && !found; ++i) {
            if (std::string_view(entries_[i].word.data(), entries_[i].length) == word) found = &entries_[i];
        }
        if (!found && used_ < entries_.size()) {
            found = &entries_[used_++];
            std::copy(word.begin(), word.end(), found->word.begin());
            found->length = word.size();
        }
        if (found) entry = found;
    }
    entry->total += took;
    entry->count += 1;
}

void OobWordTally::clear() {
    for (std::size_t i = 0; i < used_; ++i) entries_[i] = Entry{};
    used_ = 0;
    other_ = Entry{};
}

std::string OobWordTally::heaviest() const {
    const Entry* best = nullptr;
    for (std::size_t i = 0; i < used_; ++i) {
        if (!best || entries_[i].total > best->total) best = &entries_[i];
    }
    // Strictly greater, so a named word wins a tie with the shared entry.
    if (other_.count > 0 && (!best || other_.total > best->total)) {
        return fmt::format("other words {:.1f} ms (x{})", duration_ms_f32(other_.total), other_.count);
    }
    if (!best) return {};
    return fmt::format("{:?} {:.1f} ms (x{})", std::string_view(best->word.data(), best->length),
                       duration_ms_f32(best->total), best->count);
}

std::string slow_tick_spans_text(const std::string& spans, platform::Clock::duration packets_step,
                                 platform::Clock::duration tick, const OobWordTally& words) {
    // Doubling the step avoids a rounded half: 10 ms of a 20 ms tick passes, 9 ms does not.
    if (packets_step * 2 < tick) return spans;
    std::string word = words.heaviest();
    if (word.empty()) return spans;
    return spans.empty() ? "packets mostly " + word : spans + "; packets mostly " + word;
}

LoopNetwork::LoopNetwork(platform::Receiver receiver)
    : receiver_(std::move(receiver)), held_(platform::RECEIVE_BATCH) {}

LoopNetwork::~LoopNetwork() {
    // The thread receives by itself again: nobody takes the socket's
    // datagrams any more.
    if (receiver_.hold) {
        receiver_.hold->hold_until(std::nullopt);
        receiver_.hold->release();
    }
}

bool LoopNetwork::take_waiting(std::uint32_t room) {
    if (!receiver_.hold) return false;
    // Only once what the last take left has been handed out, so that the
    // order holds.
    if (held_next_ < held_count_) return false;
    held_next_ = 0;
    // The batch size caps the take as well as `room`. A take of zero leaves both indexes at 0, so
    // `try_take` falls through to the queue.
    held_count_ = receiver_.hold->take_waiting(
        receiver_.socket, std::span<platform::InboundPacket>(held_.data(), std::min<std::size_t>(room, held_.size())));
    return held_count_ > 0;
}

bool LoopNetwork::take_until(platform::Instant deadline, platform::InboundPacket& into) {
    // Looks only at the queue, not at `held_`, so callers must try `try_take` first, as
    // MainLoop::wait does, or newer datagrams could overtake held ones.
    if (receiver_.inbound.pop_into_until(into, deadline)) return true;
    if (receiver_.inbound.disconnected()) std::this_thread::sleep_until(deadline);
    return false;
}

bool is_quit_command(std::string_view line) {
    std::string_view text = trim_white_space(line);
    // Without a blank the search gives npos and the whole text is the word. "quit now" matches,
    // "quitting" does not.
    std::string_view word = text.substr(0, text.find_first_of(" \t"));
    return equal_folded(word, "quit");
}

void run_quit_only(LoopFields& fields) {
    while (!fields.command_queue.empty()) {
        std::string line = std::move(fields.command_queue.front());
        fields.command_queue.pop_front();
        // No early exit: lines queued behind a "quit" are still removed.
        if (is_quit_command(line)) fields.quitting = true;
    }
}

void empty_frames(std::int32_t& server_time, std::uint32_t frames, std::int32_t frame_ms) {
    platform::tick_trace("SV_Frame frames {} svs {}", frames, server_time);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Added as unsigned because signed overflow is undefined: 2147483647 plus 50 becomes
        // -2147483599.
        server_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(server_time) +
                                                static_cast<std::uint32_t>(frame_ms));
    }
}

}  // namespace brov::engine
