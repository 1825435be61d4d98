// Differential checks of the fast reader and the number writer against the
// standard library they stand in for: the reader against the formatted
// extractions of std::istringstream, the writer against snprintf's "%g".
// Shared by the unit tests (generated cases) and the differential fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

// Runs the operations that ops encodes (a byte each, some with a parameter
// byte) on text through both readers, chunkSize bytes per read for the fast
// one, and compares every result, the state after every operation and the
// rest of the text at the end. Returns "" when they agree, else what differs.
std::string compareReaders(std::string_view text, std::string_view ops, std::size_t chunkSize);

// "" when formatNumber(value) is what snprintf("%g") writes, else both texts.
std::string compareNumberFormat(double value);

// A text of count tokens that hit the extraction rules: numbers in every form
// (signs, leading zeros, points, exponents, overflow, underflow, long digit
// strings, decimal halfway cases), near-numbers, words, NUL and high bytes,
// separated by every kind of white space.
std::string generateTokens(std::mt19937_64& random, int count);

// A decimal number that needs more than 53 bits, mostly with a positive
// decimal exponent, in the forms the reader's slow path takes (long
// mantissas, leading zeros, large exponents, halfway cases).
std::string largeNumber(std::mt19937_64& random);

// A sequence of count operations for compareReaders.
std::string generateOperations(std::mt19937_64& random, int count);

// A double drawn to cover what the writer meets: plain values, values at
// powers of ten and at the rounding boundaries of six digits, halfway cases,
// extremes, subnormals, zeros, infinities and NaNs of both signs.
double generateNumber(std::mt19937_64& random);
