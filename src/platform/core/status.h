#pragma once

#include <string_view>

#include "quorvex/status.h"

namespace quorvex {

// Copies as much of the text as fits, always with a closing NUL. Does nothing without a buffer.
void CopyStringToBuffer(std::string_view text, char* buffer, int bufferSize);

}  // namespace quorvex
