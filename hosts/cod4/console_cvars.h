#pragma once
// The CoD4 console commands that show, set and register cvars: the bare
// cvar name, set/seta/sets/setu, reset, setfromdvar, setdvartotime, toggle,
// togglep, vstr and the domain commands dvar_bool, dvar_int and dvar_float.
// Every set goes through `guarded_cvar_set_cod4`, which keeps the file
// system cvars as they are. The domains live in the host's `cvar_bounds`
// under the lower-cased name: kind 0 bool, 1 integer (bounds as signed
// 32-bit bits), 2 number (bounds as float bits). Main thread only.

#include <span>
#include <string>
#include <string_view>

#include "engine/oob.h"
#include "engine/records.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

inline constexpr std::uint32_t CVAR_DOMAIN_BOOL = 0;
inline constexpr std::uint32_t CVAR_DOMAIN_INT = 1;
inline constexpr std::uint32_t CVAR_DOMAIN_NUMBER = 2;

// "Domain is 0 or 1", "Domain is any integer from {} to {}" or "Domain is
// any number from {} to {}" (script number text); an unknown kind reads as
// the bool text.
std::string domain_text(const engine::CvarBound& bound);

// False with "{} is write protected.\n" for a file system cvar; otherwise
// the cvar is set with the CoD4 side effects and true is returned.
bool guarded_cvar_set_cod4(Cod4Host& host, std::string_view name, std::string_view value,
                           engine::ConsoleCapture& capture);

// The bare cvar name: one word shows the cvar, more set it (an integer
// domain refuses a value outside its bounds). False when no cvar has the
// name of word 0; `words` is never empty.
bool cvar_fallback_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture);

// Runs the cvar command that the lower-cased `lowered` names with the words
// as typed; false when it names none of them.
bool cod4_cvar_command(Cod4Host& host, std::string_view lowered, std::span<const std::string> words,
                       engine::ConsoleCapture& capture);

}  // namespace brov::hosts::cod4
