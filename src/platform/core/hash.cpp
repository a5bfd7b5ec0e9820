/*
 * Turns text into the decimal digits of its std::hash value; different texts can collide.
 */
#include "platform/core/hash.h"

#include <functional>

namespace quorvex::QVHashAlgorithm {

std::string GenerateHash(std::string_view text) { return std::to_string(std::hash<std::string_view>{}(text)); }

}  // namespace quorvex::QVHashAlgorithm
