#pragma once

#include <optional>

#include "platform/analysis/code_conn_block.h"
#include "platform/analysis/contour_image.h"

namespace quorvex {

// Each finder pattern is recognised at its innermost dark part, which the rings around it shield from damage.

// The QR or Micro QR finder pattern whose 3 x 3 core is this contour; or, where the core touches the outer ring, whose
// light ring is this hole.
std::optional<CodeConnBlock> FindQRFinderBlock(const QVContourImg& source, int contour);

// The Aztec bullseye whose 5 x 5 ring is this contour.
std::optional<CodeConnBlock> FindAztecBlock(const QVContourImg& source, int contour);

// The MaxiCode bullseye whose innermost ring is this contour.
std::optional<CodeConnBlock> FindMaxiCodeBlock(const QVContourImg& source, int contour);

}  // namespace quorvex
