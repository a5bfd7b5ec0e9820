#pragma once

#include "platform/imaging/transform.h"
#include "support/symbols.h"

namespace quorvex::test {

// Module-sized pictures of stacked symbols: modules of two pixels, rows three modules high, a narrow quiet zone.
inline constexpr int kStackedModule = 2;
inline constexpr int kStackedRowHeight = 3 * kStackedModule;

inline Picture DrawRows(const QVMatrix& modules) {
  constexpr int kQuietZoneModules = 6;
  return DrawModules(QVTransform::Scale(modules, 1, kStackedRowHeight / kStackedModule, Interpolation::Nearest),
                     kStackedModule, kQuietZoneModules);
}

}  // namespace quorvex::test
