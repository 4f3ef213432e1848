/*
 * Takes a client's voice datagram, decides who may hear it and copies its frames into a queue per
 * receiver; each queue later leaves as one datagram. relay_voice is the centre: it finds the
 * sender, refreshes its last packet time, then branches on the connection state. An active
 * sender's payload has 8-bit lengths and goes through voice_audible with facts from the running
 * game; any other sender's has 16-bit lengths and is filtered by connection state, mute and
 * cl_voice alone. Parsed frames are views into the incoming payload until queue_voice_packet
 * copies them, so the payload must outlive the relay call.
 */
#include "engine/voice.h"

#include <algorithm>
#include <cmath>

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "engine/cvars.h"
#include "engine/records.h"
#include "math/math.h"

namespace brov::engine {

namespace {

constexpr double PI = 3.14159265358979323846;

// Any nonzero number switches the cvar on, so "2" works like "1".
bool cvar_on(const CvarStore& cvars, std::string_view name) {
    return parse_int_lenient(cvar_string_or(cvars, name, "")) != 0;
}

// Leaves the distance and the cone at 0; voice_settings_cod4 fills them in afterwards.
VoiceSettings switches(const CvarStore& cvars) {
    VoiceSettings s;
    s.global = cvar_on(cvars, "voice_global");
    s.local_echo = cvar_on(cvars, "voice_localEcho");
    s.dead_chat = cvar_on(cvars, "voice_deadChat");
    return s;
}

// Wide selects the 16-bit frame length at compile time. Narrow example: 34 12 02 01 09 02 07 08
// gives qport 0x1234 and count 2, then the frame {9} at offset 4 and the frame {7, 8} at offset 6.
template <bool Wide>
std::optional<VoicePayload> parse_voice(std::span<const std::uint8_t> payload) {
    // The count at index 2 is read without a further check, so three bytes are the minimum.
    if (payload.size() <= 2) return std::nullopt;
    VoicePayload out;
    out.qport = ByteCursor::load_u16(payload.data());
    std::size_t count = payload[2];
    std::size_t at = 3;
    // The count is a single byte, so a payload that claims more frames than it carries reserves
    // 255 views at most.
    out.frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        if constexpr (Wide) {
            if (at + 2 > payload.size()) break;
            length = ByteCursor::load_u16(payload.data() + at);
            at += 2;
            if (length > VOICE_FRAME_BYTES) break;
        } else {
            if (at + 1 > payload.size()) break;
            length = payload[at];
            at += 1;
        }
        // The length checks above leave `at` no greater than the size, so the subtraction cannot
        // wrap. A frame that ends exactly at the payload's end is accepted.
        if (length == 0 || length > payload.size() - at) break;
        out.frames.push_back(payload.subspan(at, length));
        at += length;
    }
    return out;
}
}  // namespace

std::optional<std::size_t> voice_sender(const ServerHost& host, const platform::SocketAddress& from,
                                        std::uint16_t qport) {
    const std::vector<ClientConn>& clients = host.engine.clients;
    for (std::size_t slot = 0; slot < clients.size(); ++slot) {
        const ClientConn& c = clients[slot];
        // Clients that share one IP are told apart by their qport here; relay_voice compares the
        // full address, port included, once the slot is known.
        if (c.in_use && c.state != ConnState::Dropped && c.remote.same_ip(from) && c.qport == qport) return slot;
    }
    return std::nullopt;
}

VoiceSettings voice_settings_cod2(const CvarStore& cvars) { return switches(cvars); }

VoiceSettings voice_settings_cod4(const CvarStore& cvars) {
    VoiceSettings s = switches(cvars);
    s.max_distance = static_cast<float>(parse_float_lenient(cvar_string_or(cvars, "perk_parabolicRadius", "")));
    s.cone_angle = static_cast<float>(parse_float_lenient(cvar_string_or(cvars, "perk_parabolicAngle", "")));
    return s;
}

// The comparison is exact and case-sensitive: "DEAD" counts as playing.
std::uint32_t voice_play_state(std::string_view sessionstate) {
    if (sessionstate == "dead") return VOICE_DEAD;
    if (sessionstate == "spectator") return VOICE_SPECTATOR;
    if (sessionstate == "intermission") return VOICE_INTERMISSION;
    return VOICE_PLAYING;
}

std::uint32_t voice_team(std::string_view sessionteam) {
    if (sessionteam == "axis") return VOICE_TEAM_AXIS;
    if (sessionteam == "allies") return VOICE_TEAM_ALLIES;
    if (sessionteam == "spectator") return VOICE_TEAM_SPECTATOR;
    return VOICE_TEAM_NONE;
}

std::optional<VoicePayload> parse_voice_packet_u8(std::span<const std::uint8_t> payload) {
    return parse_voice<false>(payload);
}

std::optional<VoicePayload> parse_voice_packet_u16(std::span<const std::uint8_t> payload) {
    return parse_voice<true>(payload);
}

std::array<double, 2> view_angles_radians(const VoiceInfo& info) {
    return {static_cast<double>(info.angles[0]) * PI / 180.0, static_cast<double>(info.angles[1]) * PI / 180.0};
}

// The order of the tests matters: the receiver's own refusals come first, so neither `global` nor
// a shared team can override a mute. Then come the play states, then the cases heard at any
// distance, and last the perk with its range and cone.
bool voice_audible(const VoiceSettings& settings, const VoiceInfo& sender, const VoiceInfo& receiver,
                   bool receiver_is_sender) {
    if (receiver.cl_voice != VoiceFlag::On || receiver.muted || (receiver_is_sender && !settings.local_echo))
        return false;
    // Differing states pass only with dead chat on and one side dead. A spectator and a playing
    // client stay apart even then.
    if (sender.play_state != receiver.play_state &&
        !(settings.dead_chat && (sender.play_state == VOICE_DEAD || receiver.play_state == VOICE_DEAD)))
        return false;
    // The teamless rule looks at the sender alone: a teamless speaker reaches both teams, while a
    // teamless receiver gets no such pass for a speaker on a team.
    if (receiver.play_state == VOICE_INTERMISSION || settings.global || sender.team == VOICE_TEAM_NONE ||
        sender.team == receiver.team)
        return true;
    if ((receiver.perk_flags & VOICE_PERK_PARABOLIC) == 0) return false;
    double diff[3];
    // Points from the receiver to the sender, the direction the view is compared with below.
    for (int i = 0; i < 3; ++i) diff[i] = static_cast<double>(sender.origin[i]) - static_cast<double>(receiver.origin[i]);
    double distance = std::sqrt(diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2]);
    if (distance > static_cast<double>(settings.max_distance)) return false;
    auto [pitch, yaw] = view_angles_radians(receiver);
    double cp = math::cos(pitch);
    // Positive pitch looks down, hence the minus: a pitch of 90 degrees gives a view of about (0,
    // 0, -1).
    double view[3] = {cp * math::cos(yaw), cp * math::sin(yaw), -math::sin(pitch)};
    // The cosine of the angle between the view and the sender. At distance 0 there is no direction
    // to divide out, so 0 stands in, as if the sender were exactly to the side.
    double d = distance == 0 ? 0.0 : (view[0] * diff[0] + view[1] * diff[1] + view[2] * diff[2]) / distance;
    // The cone angle is measured from the view axis to the edge, not across the whole opening: 60
    // degrees needs d of about 0.5 or more.
    return d >= math::cos(static_cast<double>(settings.cone_angle) * PI / 180.0);
}

void queue_voice_packet(ClientVoice& voice, std::uint8_t sender, std::span<const std::uint8_t> frame) {
    // A full queue drops the new frame and keeps the older ones.
    if (voice.queue.size() >= VOICE_QUEUE_LIMIT || frame.size() > VOICE_FRAME_BYTES) return;
    // The whole capacity at once, so relaying never reallocates a queue.
    if (voice.queue.capacity() < VOICE_QUEUE_LIMIT) voice.queue.reserve(VOICE_QUEUE_LIMIT);
    VoiceFrame& f = voice.queue.emplace_back();
    f.sender = sender;
    // A frame may be 256 bytes long, one more than a byte can count, so the length is kept in 16
    // bits.
    f.length = static_cast<std::uint16_t>(frame.size());
    std::copy(frame.begin(), frame.end(), f.bytes.begin());
}

void parse_mute_client(ClientVoice& voice, std::string_view number, bool mute) {
    std::int32_t n = parse_int_lenient(number);
    // The cast lets one comparison reject both ends: -1 becomes 4294967295, far above the last
    // slot, 64.
    if (static_cast<std::uint32_t>(n) >= VOICE_MUTE_SLOTS) {
        if (mute) {
            log::info(VOICE_TARGET, "Invalid mute client {}", n);
        } else {
            log::info(VOICE_TARGET, "Invalid unmute client {}", n);
        }
        return;
    }
    voice.muted[static_cast<std::size_t>(n)] = mute;
}

std::vector<std::uint8_t> relay_voice_packet(std::span<const VoiceFrame> frames) {
    // The last zero holds the place of the frame count, which is known only after the loop.
    std::vector<std::uint8_t> out = {0xFF, 0xFF, 0xFF, 0xFF, 'v', 0, 0};
    std::uint8_t count = 0;
    for (const VoiceFrame& f : frames) {
        // Skipping an oversized frame lets the shorter ones behind it through, and stopping at 255
        // keeps the one-byte count from wrapping.
        if (f.length > 0xFF || count == 0xFF) continue;
        out.push_back(f.sender);
        out.push_back(static_cast<std::uint8_t>(f.length));
        out.insert(out.end(), f.bytes.begin(), f.bytes.begin() + f.length);
        ++count;
    }
    out[6] = count;
    return out;
}

std::optional<std::vector<std::uint8_t>> take_voice_datagram(ClientVoice& voice) {
    if (voice.queue.empty()) return std::nullopt;
    std::vector<std::uint8_t> out = relay_voice_packet(voice.queue);
    // Clearing keeps the vector's capacity, so the reservation made in queue_voice_packet serves
    // the following frames too.
    voice.queue.clear();
    return out;
}

const CvarStore& voice_cvars(const ServerHost& host, const VoiceGame* game) {
    const CvarStore* own = game != nullptr ? game->cvars() : nullptr;
    return own != nullptr ? *own : host.cvars;
}

void relay_voice(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                 VoiceGame* game, const VoiceSettings& settings, std::size_t frame_cap) {
    std::vector<ClientConn>& clients = host.engine.clients;
    // Two bytes are enough to read the qport; the parsers apply their own minimum later.
    if (payload.size() < 2 || clients.empty()) return;
    std::uint16_t qport = ByteCursor::load_u16(payload.data());
    std::optional<std::size_t> found = voice_sender(host, from, qport);
    if (!found) return;
    const std::size_t sender = *found;
    ClientConn& record = clients[sender];
    if (record.remote != from) return;
    // Comes before the `sv_voice` test, so voice datagrams still count as a sign of life while the
    // server has voice switched off.
    record.last_packet_time = host.server_time;
    if (parse_int_lenient(cvar_string_or(voice_cvars(host, game), "sv_voice", "")) == 0) return;
    const auto sender_byte = static_cast<std::uint8_t>(sender);
    if (record.state == ConnState::Active) {
        std::optional<VoicePayload> parsed = parse_voice_packet_u8(payload);
        if (!parsed || parsed->frames.empty() || !game) return;
        // The flag is set before the receivers are judged, so a speaker nobody hears still shows
        // as talking.
        game->mark_talking(sender);
        // Entries start as NoClient, and the slots skipped below stay that way, which keeps them
        // out of the hearing test.
        std::vector<VoiceInfo> infos(clients.size());
        for (std::size_t slot = 0; slot < clients.size(); ++slot) {
            if (!clients[slot].in_use) continue;
            std::optional<VoiceInfo> facts = game->voice_facts(slot);
            if (!facts) continue;
            infos[slot] = *facts;
            const ClientVoice& v = clients[slot].voice;
            // The mute and voice flags come from the connection and replace whatever the game's
            // facts held. A sender slot beyond the mute table counts as not muted here.
            infos[slot].muted = sender < v.muted.size() && v.muted[sender];
            infos[slot].cl_voice = voice_flag(v.cl_voice);
        }
        const VoiceInfo& speaker = infos[sender];
        if (speaker.cl_voice == VoiceFlag::NoClient) return;
        // Who hears the speaker does not change between the frames of one
        // payload, so it is judged once per receiver.
        std::vector<std::uint8_t> hears(clients.size(), 0);
        for (std::size_t slot = 0; slot < clients.size(); ++slot) {
            hears[slot] = infos[slot].cl_voice != VoiceFlag::NoClient &&
                          voice_audible(settings, speaker, infos[slot], slot == sender);
        }
        // With a cap of 40, a payload of 45 frames loses its last 5 for every receiver.
        std::size_t frames = std::min(parsed->frames.size(), frame_cap);
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::size_t slot = 0; slot < clients.size(); ++slot) {
                if (hears[slot]) queue_voice_packet(clients[slot].voice, sender_byte, parsed->frames[i]);
            }
        }
        return;
    }
    // A sender that is not active needs no game: teams, play states and `frame_cap` play no part,
    // and the queue limit is what bounds the relay.
    std::optional<VoicePayload> parsed = parse_voice_packet_u16(payload);
    if (!parsed) return;
    for (std::span<const std::uint8_t> frame : parsed->frames) {
        for (std::size_t slot = 0; slot < clients.size(); ++slot) {
            ClientConn& c = clients[slot];
            // The sender is left out whatever `voice_localEcho` says.
            if (slot == sender || !c.in_use || c.state == ConnState::Dropped) continue;
            if (c.voice.muted[sender % VOICE_MUTE_SLOTS] || !c.voice.cl_voice) continue;
            queue_voice_packet(c.voice, sender_byte, frame);
        }
    }
}

void relay_voice_cod2(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                      VoiceGame* game) {
    // The settings are read anew for each datagram, so a changed cvar applies from the next one.
    relay_voice(host, from, payload, game, voice_settings_cod2(voice_cvars(host, game)), VOICE_FRAMES_PER_PAYLOAD_COD2);
}

void relay_voice_cod4(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                      VoiceGame* game) {
    // SIZE_MAX lifts the cap per payload; a receiver's queue still stops at its own limit.
    relay_voice(host, from, payload, game, voice_settings_cod4(voice_cvars(host, game)), SIZE_MAX);
}

void relay_voice_for(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                     VoiceGame* game) {
    if (host.game == GameKind::Cod4) {
        relay_voice_cod4(host, from, payload, game);
    } else {
        relay_voice_cod2(host, from, payload, game);
    }
}

void oob_voice_cod4(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> oob_payload,
                    VoiceGame* game) {
    // Two bytes for the word and its separator plus two for the qport.
    if (oob_payload.size() < 4) return;
    relay_voice_cod4(host, from, oob_payload.subspan(2), game);
}

void send_queued_voice(ServerHost& host, std::size_t slot) {
    ClientConn& conn = brov::at(host.engine.clients, slot);
    // The state is tested before the queue is taken, because taking it empties it.
    if (!conn.in_use || conn.state != ConnState::Active || conn.bot) return;
    if (std::optional<std::vector<std::uint8_t>> datagram = take_voice_datagram(conn.voice)) {
        host.outgoing.push_back(OutgoingPacket{conn.remote, std::move(*datagram)});
    }
}

}  // namespace brov::engine
