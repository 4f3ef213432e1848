#pragma once
// The CoD1-family entity fields an entity's box is built from, read for
// every state of every frame: their rows are found once per table (see
// `named_rows`), and each answers as `netfield_get_i32` does by name: 0 when
// the table has no such row or the words end before it.

#include <array>
#include <cstdint>

#include "net/codec.h"

namespace brov::net {

struct Cod1NetfieldSet;

enum class EntityCoreField : std::uint8_t { EType, Solid, Index };
std::uint32_t netfield_get_core(const Cod1NetfieldSet& set, Words entity_words, EntityCoreField field);
// The nine words of "apos.<member>" (with `apos`) or "pos.<member>", in the
// order of the trajectory members.
std::array<std::uint32_t, 9> netfield_get_trajectory(const Cod1NetfieldSet& set, Words entity_words, bool apos);

}  // namespace brov::net
