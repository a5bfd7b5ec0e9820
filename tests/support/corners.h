/*
 * Checks corner i against corner i, so both quads must start at the same corner.
 */
#pragma once

#include <gtest/gtest.h>

#include "platform/core/point.h"

namespace quorvex::test {

inline void ExpectCorners(const QuadPoints& found, const QuadPoints& drawn, double tolerance) {
  for (int i = 0; i < 4; ++i) EXPECT_LE(found[i].DistanceTo(drawn[i]), tolerance) << "corner " << i;
}

}  // namespace quorvex::test
