#pragma once
// The uninitialised-variable check of the CoD2 and CoD4 dialects: a local may
// not be read before it is assigned on every path that reaches the read.
//
// A forward data-flow walk over one function's syntax tree: the state is the
// set of lower-cased local names assigned on every path, or unreachable.
// Code after `return`, `break` or `continue` is unreachable and not examined.

#include "gsc/ast.h"
#include "gsc/compile_error.h"
#include "gsc/lex.h"

#include <optional>

namespace brov::gsc {

// Nothing when the function passes, or dialect is 0 (the check does not run
// there); else "uninitialised variable '{}'" naming the variable as written at
// the first offending read, with the line of the statement being examined.
Outcome<void, CompileError> check_uninitialised(const FunctionDef& function, ScriptDialect dialect);

}  // namespace brov::gsc
