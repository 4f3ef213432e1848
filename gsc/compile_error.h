#pragma once
// Error records of the script compiler front end; its stages return them
// through `Outcome`.
//
// A `ParseError` (lexer and parser) and a `CompileError` (checks and the
// function compiler) are both a message and the source line it refers to;
// they stay plain records rather than `brov::Error` because the loader turns
// them into its own load error with the script's path.

#include <cstdint>
#include <string>
#include <utility>

#include "base/outcome.h"

namespace brov::gsc {

// The error of the checks and the compiler of one function or file.
struct CompileError {
    std::string msg;
    std::uint32_t line = 0;

    friend bool operator==(const CompileError&, const CompileError&) = default;
};

// Either a value or the single error that ended the work.
using brov::Outcome;

}  // namespace brov::gsc
