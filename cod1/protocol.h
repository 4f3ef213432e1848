#pragma once
// The constant profiles of the three CoD1-family protocols: 1 (CoD 1.1),
// 6 (CoD 1.5) and 22 (United Offensive 1.51). Each is one read-only record
// handed around by reference; the netfield and value-map parts are added by
// the code that needs them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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
};

const Cod1Protocol& cod1_protocol_1_1();
const Cod1Protocol& cod1_protocol_1_5();
const Cod1Protocol& cod1_protocol_uo();

// The profile of protocol 1, 6 or 22; none (nullptr) for every other number.
const Cod1Protocol* cs_layout_for_protocol(std::uint32_t protocol);

}  // namespace brov::cod1
