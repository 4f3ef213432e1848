#pragma once
// What the usercmd decoders of the three games read alike: the header of
// branch bits, the keyed field reads and the two-bit move codes.
//
// Every usercmd is delta-coded against the previous one and its fields are
// scrambled with a 32-bit per-message key: a field is XORed with as many low
// bits of a mask as it is wide. The mask is the key itself or `kt`, the key
// XOR the usercmd's decoded `server_time`. Fields of 8, 16 and 32 bits come
// as whole bytes from the byte stream (low byte first); every other width,
// and the one field marked bit-packed, as single bits (see net/msg.h). None of
// these reads fails: past the end they yield 0 and set the reader's sticky
// `overflowed` flag, which each game's decoder or caller judges.

#include <cstdint>

#include "net/msg.h"

namespace brov::net {

enum class UsercmdBranch : std::uint8_t {
    // Nothing but the time: the previous command with the new `server_time`.
    Unchanged = 0,
    Compact = 1,
    Full = 2,
};

// The word a decoder's failure text names the branch by: "unchanged",
// "compact" or "full".
const char* usercmd_branch_name(UsercmdBranch branch);

// The header all three games open a usercmd with.
struct UsercmdHeader {
    std::int32_t server_time = 0;
    // The time came as a byte added to the previous time.
    bool time_delta = false;
    UsercmdBranch branch = UsercmdBranch::Unchanged;
    // The key XOR `server_time`.
    std::uint32_t kt = 0;
    // The key in the full branch, `kt` in the compact one.
    std::uint32_t branch_mask = 0;
    // The new bit 0 of `buttons` (0 or 1); meaningless when unchanged.
    std::uint32_t button0 = 0;
};

// Reads the time bit and its time, the changed bit and, for a changed
// command, the branch bit and bit 0 of the buttons. A branch bit differing
// from bit 0 of the key means changed, resp. full; so past the end (bits 0)
// a key with bit 0 set reads as the full branch and one with bit 0 clear as
// unchanged.
UsercmdHeader read_usercmd_header(MsgReader& reader, std::uint32_t key, std::int32_t previous_time);

// An unsigned field of `bits` bits XOR the low `bits` bits of `mask`; 8, 16
// and 32 bits come from the byte stream, other widths (1 to 31) as single
// bits.
std::uint32_t read_keyed_field(MsgReader& reader, unsigned bits, std::uint32_t mask);
// The same, always as single bits (the bit-packed byte of CoD4).
std::uint32_t read_keyed_bits(MsgReader& reader, unsigned bits, std::uint32_t mask);

// A presence bit; when 1 the keyed field follows and its value is stored in
// `value`, when 0 `value` keeps what it holds. Returns the presence bit.
bool read_optional_keyed(MsgReader& reader, unsigned bits, std::uint32_t mask, std::uint32_t& value);

// An angle of the 32-bit angle slots behind its presence bit: the 16-bit
// field XOR the mask, or when absent the previous angle cut to its low 16
// bits; 0..65535 either way.
std::int32_t read_keyed_angle(MsgReader& reader, std::uint32_t mask, std::int32_t previous);

// A two-bit move code to its axis value: bit 0 gives 127, else bit 1 gives
// -127, else 0.
constexpr std::int8_t move_from_code(std::uint32_t code) {
    return (code & 1u) != 0 ? std::int8_t{127} : (code & 2u) != 0 ? std::int8_t{-127} : std::int8_t{0};
}

// The code a previous axis value stands for when its field is absent: above
// 10 gives 1, below -10 gives 2, otherwise 0.
constexpr std::uint32_t move_code_of(std::int8_t value) { return value > 10 ? 1u : value < -10 ? 2u : 0u; }

struct MoveAxes {
    std::int8_t forward = 0;
    std::int8_t right = 0;
};

// The four-bit move field: bits 0-1 the forward code, bits 2-3 the right one.
constexpr MoveAxes moves_from_codes(std::uint32_t codes) {
    return {move_from_code(codes & 3u), move_from_code((codes >> 2) & 3u)};
}

// The four-bit move field that re-derives both axes from previous values.
constexpr std::uint32_t codes_of_moves(std::int8_t forward, std::int8_t right) {
    return move_code_of(forward) | (move_code_of(right) << 2);
}

}  // namespace brov::net
