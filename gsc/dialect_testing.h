#pragma once
// Short names of the three script dialects, so that the lexer and parser
// case tables stay one case a line (tests only).

#include "gsc/lex.h"

namespace brov::gsc {

inline constexpr ScriptDialect D0 = ScriptDialect::Cod1;
inline constexpr ScriptDialect D1 = ScriptDialect::Cod2;
inline constexpr ScriptDialect D2 = ScriptDialect::Cod4;

}  // namespace brov::gsc
