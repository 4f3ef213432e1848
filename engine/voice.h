#pragma once
// The voice relay of CoD2 and CoD4: clients send their voice chat as
// connectionless datagrams whose first line is "v"; each frame is passed on
// to the clients that may hear it, into a queue per receiver that the game's
// client output sends and empties.
//
// The sender is the connected record whose address is the datagram's, IP and
// port, and whose qport opens the payload: a datagram from another port of
// the same IP is ignored, so nobody behind that address can speak as the
// player. A talkative or hostile client cannot grow memory between client
// messages: a receiver's queue holds at most 40 frames, and one CoD2 payload
// relays at most its first 40. Malformed payloads never fail; parsing stops
// at the first bad frame and keeps what came before. Main thread only. Log
// target "brov_server::voice".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/socket_address.h"

namespace brov::engine {

struct ServerHost;

inline constexpr std::string_view VOICE_TARGET = "brov_server::voice";
inline constexpr std::size_t VOICE_QUEUE_LIMIT = 40;
// CoD2 relays at most this many frames of one payload.
inline constexpr std::size_t VOICE_FRAMES_PER_PAYLOAD_COD2 = 40;
// The longest frame the 16-bit layout carries.
inline constexpr std::size_t VOICE_FRAME_BYTES = 256;
inline constexpr std::size_t VOICE_MUTE_SLOTS = 65;
inline constexpr std::uint8_t VOICE_PERK_PARABOLIC = 2;

// One queued frame with the slot that spoke it.
struct VoiceFrame {
    std::uint8_t sender = 0;
    std::uint16_t length = 0;
    std::array<std::uint8_t, VOICE_FRAME_BYTES> bytes{};

    std::span<const std::uint8_t> view() const { return std::span<const std::uint8_t>(bytes).first(length); }
};

// A connection's voice: the frames waiting to be sent, whom it muted (by
// sender slot 0 to 64), and its `cl_voice` userinfo flag (set: it receives
// voice) as the game's userinfo code stores it.
struct ClientVoice {
    std::vector<VoiceFrame> queue;
    std::array<bool, VOICE_MUTE_SLOTS> muted{};
    bool cl_voice = false;
};

// Who may hear whom, from the cvars: CoD4 takes the distance and the cone
// (degrees) from `perk_parabolicRadius` and `perk_parabolicAngle`, CoD2 has
// both 0; the three switches are `voice_global`, `voice_localEcho`,
// `voice_deadChat`.
struct VoiceSettings {
    float max_distance = 0;
    float cone_angle = 0;
    bool global = false;
    bool local_echo = false;
    bool dead_chat = false;
};

VoiceSettings voice_settings_cod2(const CvarStore& cvars);
VoiceSettings voice_settings_cod4(const CvarStore& cvars);

// The play state and team values.
enum : std::uint32_t { VOICE_PLAYING = 0, VOICE_DEAD = 1, VOICE_SPECTATOR = 2, VOICE_INTERMISSION = 3 };
enum : std::uint32_t { VOICE_TEAM_NONE = 0, VOICE_TEAM_AXIS = 1, VOICE_TEAM_ALLIES = 2, VOICE_TEAM_SPECTATOR = 3 };

// A slot's voice flag as the relay reads it: the connection's `cl_voice`,
// or no client in the slot.
enum class VoiceFlag : std::uint8_t { Off = 0, On = 1, NoClient = 2 };

inline VoiceFlag voice_flag(bool cl_voice) { return cl_voice ? VoiceFlag::On : VoiceFlag::Off; }

// One slot's facts for one relayed datagram.
struct VoiceInfo {
    std::uint32_t play_state = VOICE_PLAYING;
    std::uint32_t team = VOICE_TEAM_NONE;
    std::uint8_t perk_flags = 0;
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};  // pitch, yaw, roll in degrees
    bool muted = false;             // this slot muted the sender
    VoiceFlag cl_voice = VoiceFlag::NoClient;
};

// From the client's `sessionstate`: "dead", "spectator", "intermission",
// anything else playing.
std::uint32_t voice_play_state(std::string_view sessionstate);
// From `sessionteam`: "axis", "allies", "spectator", anything else none.
std::uint32_t voice_team(std::string_view sessionteam);

// What the relay asks of the running game.
class VoiceGame {
public:
    virtual ~VoiceGame() = default;
    // The play state, team, perk flags, origin and angles of the client in
    // `slot`, or none when the game has no client there.
    virtual std::optional<VoiceInfo> voice_facts(std::size_t slot) const = 0;
    // Sets the talking flag of the client in `slot`, stamped with the game
    // state's current time.
    virtual void mark_talking(std::size_t slot) = 0;
    // The store the voice cvars are read from while the game runs, where
    // the game keeps its own; none: the server's.
    virtual const CvarStore* cvars() const = 0;
};

// A voice payload: the qport and the frames, viewing the payload's bytes.
struct VoicePayload {
    std::uint16_t qport = 0;
    std::vector<std::span<const std::uint8_t>> frames;
};

// qport (16 bits), frame count (one byte), then frames with an 8-bit or a
// 16-bit length, little-endian. None for 2 bytes or fewer. Parsing stops at a
// length of 0, a 16-bit length above 256, or a frame past the end.
std::optional<VoicePayload> parse_voice_packet_u8(std::span<const std::uint8_t> payload);
std::optional<VoicePayload> parse_voice_packet_u16(std::span<const std::uint8_t> payload);

// Pitch and yaw of `info` in radians (times pi / 180, in double precision).
std::array<double, 2> view_angles_radians(const VoiceInfo& info);

// Whether the receiver hears the sender; geometry in double precision.
bool voice_audible(const VoiceSettings& settings, const VoiceInfo& sender, const VoiceInfo& receiver,
                   bool receiver_is_sender);

// Appends a copy while the queue holds fewer than 40 frames; otherwise, and
// for a frame longer than 256 bytes, drops it silently.
void queue_voice_packet(ClientVoice& voice, std::uint8_t sender, std::span<const std::uint8_t> frame);

// "muteplayer" (mute) and "unmuteplayer": the number read with
// `parse_int_lenient`; above 64 as unsigned (negative numbers included) logs
// "Invalid mute client {}" / "Invalid unmute client {}" at info level and
// changes nothing.
void parse_mute_client(ClientVoice& voice, std::string_view number, bool mute);

// FF FF FF FF, "v", a zero byte, the frame count, then per frame the sender
// slot, the length (one byte) and the bytes. A frame of 256 bytes does not
// fit its length byte and is left out.
std::vector<std::uint8_t> relay_voice_packet(std::span<const VoiceFrame> frames);
// The datagram of a client's queued frames, none when there are none; the
// queue is emptied.
std::optional<std::vector<std::uint8_t>> take_voice_datagram(ClientVoice& voice);

// The first record in use and not dropped on the IP of `from` (the port
// not compared) whose qport is `qport`; none when there is none.
std::optional<std::size_t> voice_sender(const ServerHost& host, const platform::SocketAddress& from,
                                        std::uint16_t qport);

// The store the relay reads `sv_voice` and the hearing cvars from: the
// game's own while it has one, else the server's.
const CvarStore& voice_cvars(const ServerHost& host, const VoiceGame* game);

// Relays one voice payload (the bytes after the line "v" and its separator)
// into the receivers' queues. `game` is the running game, or none without a
// game state (then an active sender's voice goes nowhere). `frame_cap` is the
// most frames of one payload an active sender relays.
void relay_voice(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                 VoiceGame* game, const VoiceSettings& settings, std::size_t frame_cap);
// With each game's settings and cap (CoD4 relays every frame).
void relay_voice_cod2(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                      VoiceGame* game);
void relay_voice_cod4(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                      VoiceGame* game);
// The game's relay by `host.game`.
void relay_voice_for(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                     VoiceGame* game);
// The CoD4 handler's voice word: the payload is the connectionless payload
// after its first two bytes (the word and one separator); fewer than 2
// bytes left are ignored.
void oob_voice_cod4(ServerHost& host, const platform::SocketAddress& from, std::span<const std::uint8_t> oob_payload,
                    VoiceGame* game);

// After `slot`'s message: an active client that is not a bot gets all of
// its queued voice in one datagram, in the order queued, and its queue is
// emptied. A packet longer than 255 bytes does not fit its length byte and
// is left out, the others kept. Anyone else keeps the queue.
void send_queued_voice(ServerHost& host, std::size_t slot);

}  // namespace brov::engine
