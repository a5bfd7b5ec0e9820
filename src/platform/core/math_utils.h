#pragma once

#include <cmath>

namespace quorvex::MathUtils {

inline constexpr double kPi = 3.14159265358979323846;

// The platform's `int32` is plain int throughout: every target is 64-bit Linux, where int has 32 bits.
// Conversions to int stop here, far outside any image, which leaves room to add and subtract the results.
inline constexpr int kIntLimit = 1 << 28;

// Toward zero, like a cast, but defined for every value: NaN gives 0 and huge values stop at the limit.
constexpr int trunc(double value) {
  if (value > -kIntLimit && value < kIntLimit) return static_cast<int>(value);
  return value > 0 ? kIntLimit : value < 0 ? -kIntLimit : 0;
}

// The nearest integer, halves away from zero.
constexpr int round(double value) { return trunc(value < 0 ? value - 0.5 : value + 0.5); }

// The remainder in [0, modulus), also of a negative value.
constexpr int Wrap(int value, int modulus) {
  const int remainder = value % modulus;
  return remainder < 0 ? remainder + modulus : remainder;
}

// The shorter way round between two angles on a circle of `period` degrees: 0 to period / 2.
constexpr int AngleDistance(int a, int b, int period) {
  const int difference = Wrap(a % period - b % period, period);
  return difference > period - difference ? period - difference : difference;
}

// The smaller of two sizes over the larger: 1 when they are equal, 0 when one is not positive.
constexpr float SizeLikeness(float a, float b) {
  if (!(a > 0 && b > 0)) return 0;
  return a < b ? a / b : b / a;
}

constexpr bool IsWithin(float value, float low, float high) { return value >= low && value <= high; }

template <class T>
constexpr T Square(T value) {
  return value * value;
}

constexpr double ToRadians(double degrees) { return degrees * (kPi / 180); }
constexpr double ToDegrees(double radians) { return radians * (180 / kPi); }

}  // namespace quorvex::MathUtils
