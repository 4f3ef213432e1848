#pragma once
// The constant profiles of the three CoD1-family protocols: 1 (CoD 1.1),
// 6 (CoD 1.5) and 22 (United Offensive 1.51). Each is one read-only record
// handed around by reference; the netfield and value-map parts are added by
// the code that needs them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brov::cod1 {

// First and last configstring index of one kind, both inclusive.
struct CsRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

struct Cod1ConfigstringLayout {
    // The match-timeout configstring, one past the last index of kind 10;
    // none for 1.1.
    std::optional<std::uint32_t> timeout_index;
    // Kinds 0 to 10; the configstring table looks names up within a kind.
    std::array<CsRange, 11> kinds{};
};

// A master server the profile reports to on its own.
struct Cod1Master {
    std::string_view host;
    std::uint16_t port = 0;
};

// The master server brov reports to when nothing else names one.
inline constexpr std::string_view DEFAULT_MASTER_SERVER = "codmaster.activision.com";

// A map over one 32-bit entity-state word, applied when entity states are
// written for a protocol.
using ValueMap = std::uint32_t (*)(std::uint32_t);

// The word maps of a protocol: the identity for 1.1 and 1.5. United
// Offensive numbers its eFlags bits and its events differently from 1.1.
struct Cod1ValueMaps {
    ValueMap eflags_insert = nullptr;  // UO: `insert_bit7`
    ValueMap eflags_remove = nullptr;  // UO: `remove_bit7`
    ValueMap event_map = nullptr;      // UO: `map_event_uo`
    ValueMap event_unmap = nullptr;    // UO: `unmap_event_uo`
};

struct Cod1Protocol {
    Cod1ConfigstringLayout cs_layout;
    std::int32_t number = 0;
    std::string_view patch;                 // "1.1", "1.5", "1.51"
    std::optional<Cod1Master> own_master;   // UO only
    // Stock archive names: data directories, name prefixes and suffixes.
    std::span<const std::string_view> data_dirs;
    std::span<const std::string_view> pak_prefixes;
    std::span<const std::string_view> pak_suffixes;
    // The client modules whose archives the pure check looks for.
    std::string_view cgame_module;
    std::string_view ui_module;
    Cod1ValueMaps value_maps;
};

const Cod1Protocol& cod1_protocol_1_1();
const Cod1Protocol& cod1_protocol_1_5();
const Cod1Protocol& cod1_protocol_uo();

// The protocol a server speaks: its profile, with the number and the patch
// text it answers with. The level start sets all three from one profile.
struct SpokenProtocol {
    const Cod1Protocol* profile = &cod1_protocol_1_1();
    std::int32_t number = 1;
    std::string patch = "1.1";
};

// The identity map of the 1.1 and 1.5 profiles.
std::uint32_t same_value(std::uint32_t v);

// Keeps the low seven bits, makes bit 7 zero and moves bits 7 and up one place
// up (32 bits): 0x80 becomes 0x100.
std::uint32_t insert_bit7(std::uint32_t v);
// Keeps the low seven bits, drops bit 7 and moves bits 8 and up one place down
// with the sign bit copied (an arithmetic shift of the signed word): 0x180
// becomes 0x80.
std::uint32_t remove_bit7(std::uint32_t v);

// United Offensive's event numbers from 1.1's. A number with bit 0x1000
// (one `unmap_event_uo` gives for an event UO has no 1.1 number for) comes
// back without that bit; numbers from 202 up are their own.
std::uint32_t map_event_uo(std::uint32_t n);
// The inverse: 1.1's event numbers from UO's; a UO event without a 1.1
// number gets bit 0x1000. `map_event_uo(unmap_event_uo(n))` is n for every
// n without bit 0x1000.
std::uint32_t unmap_event_uo(std::uint32_t n);

// The profile of protocol 1, 6 or 22; none (nullptr) for every other number.
const Cod1Protocol* cs_layout_for_protocol(std::uint32_t protocol);

}  // namespace brov::cod1
