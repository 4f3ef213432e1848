#pragma once
// A software model of the x87 extended float: a 64-bit significand rounded to
// nearest even after every operation, so that the results the retail clients
// computed on their FPU come out bit for bit the same on every CPU.
//
// The model has no infinities, NaNs, subnormals or exponent limits: the
// exponent just grows or shrinks. Each operation stands for one x87
// instruction and rounds exactly once. Every function is pure and may run on
// any thread.

#include <cstdint>

namespace brov {

// (-1)^sign * mantissa * 2^exponent. Bit 63 of the mantissa is set in every
// nonzero value; a zero mantissa is a zero whose exponent carries no meaning.
struct Ext80 {
    std::uint64_t mantissa = 0;
    std::int32_t exponent = 0;
    std::uint8_t sign = 0;

    friend bool operator==(const Ext80&, const Ext80&) = default;
};

inline bool x87_is_zero(const Ext80& a) { return a.mantissa == 0; }
// The value with its sign flipped (fchs); zeros flip too.
inline Ext80 x87_neg(const Ext80& a) { return Ext80{a.mantissa, a.exponent, static_cast<std::uint8_t>(a.sign ^ 1U)}; }
// The magnitude (fabs).
inline Ext80 x87_abs(const Ext80& a) { return Ext80{a.mantissa, a.exponent, 0}; }

// Exact widenings. The biased exponent 0x7FF is not special: an infinity
// converts as 2^1024 (2^128 for a single) and a NaN as a finite value of that
// size carrying its fraction bits.
Ext80 x87_from_f32(float x);
Ext80 x87_from_f64(double x);

// Narrowings, rounded to nearest even. `x87_to_f32` keeps single subnormals
// and gives an infinity for a rounded magnitude of 2^128 or more.
// `x87_to_f64` has no special treatment of the double's subnormal range: the
// 53-bit rounded significand is scaled by the exponent as one double would.
float x87_to_f32(const Ext80& a);
double x87_to_f64(const Ext80& a);

// a + b. Both zero: -0 only for (-0) + (-0). Exact cancellation gives +0
// with exponent 0.
Ext80 x87_add_core(const Ext80& a, const Ext80& b);
Ext80 x87_add(const Ext80& a, const Ext80& b);
Ext80 x87_sub(const Ext80& a, const Ext80& b);
Ext80 x87_mul(const Ext80& a, const Ext80& b);
// a / b. A zero dividend gives a zero whatever b is; a zero divisor of a
// nonzero dividend is an internal error.
Ext80 x87_div(const Ext80& a, const Ext80& b);
// -1, 0 or +1: the sign of a - b (so +0 and -0 compare equal).
int x87_cmp(const Ext80& a, const Ext80& b);
// The root of the magnitude (the sign of a nonzero operand is ignored); a
// zero is returned unchanged, so the root of -0 is -0.
Ext80 x87_sqrt(const Ext80& a);
// The largest integral value not above a.
Ext80 x87_floor(const Ext80& a);

// fsin / fcos: the argument is reduced with the x87's own 66-bit pi and the
// reduced value's sine taken in correctly rounded double precision. An
// operand of 2^63 or more in magnitude is returned unchanged, as the FPU
// leaves an out-of-range operand.
enum class X87Trig : std::uint8_t { Sine = 0, Cosine = 1 };
Ext80 x87_sin_cos(const Ext80& x, X87Trig which);
Ext80 x87_sin(const Ext80& x);
Ext80 x87_cos(const Ext80& x);

}  // namespace brov
