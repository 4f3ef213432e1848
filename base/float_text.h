#pragma once
// Float text as the server's messages print it: the shortest decimal that reads
// back to the same value, never in exponent form ("1", "0.25", "0.0000001",
// "-0", "inf", "-inf", "NaN").

#include <string>

namespace brov {

std::string float_text(float value);
std::string float_text(double value);

}  // namespace brov
