#pragma once

#include <string>
#include <string_view>

namespace quorvex::QVHashAlgorithm {

// A short text that stands for the given one as a cache key or an identifier. Not cryptographic.
std::string GenerateHash(std::string_view text);

}  // namespace quorvex::QVHashAlgorithm
