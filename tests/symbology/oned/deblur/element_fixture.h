#pragma once

#include <vector>

#include "platform/imaging/matrix.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::test {

inline constexpr int kFirstElement = 10;

// Records of the given widths in samples, one after the other from sample 10, with the closing record.
inline std::vector<qcr::OnedDeblurBar> ElementRecords(const std::vector<int>& widths, double moduleSize = 0) {
  std::vector<qcr::OnedDeblurBar> records;
  int x = kFirstElement;
  for (int width : widths) {
    qcr::OnedDeblurBar record;
    record.startPixel = x;
    record.endPixel = x + width - 1;
    record.localModuleSize = moduleSize;
    records.push_back(record);
    x += width;
  }
  records.emplace_back();
  return records;
}

// Black bars (255 in the projection) on white at those widths; as wide as asked, or with 10 white columns after.
inline QVMatrix BarsImage(const std::vector<int>& widths, int columns = 0) {
  int x = kFirstElement;
  for (int w : widths) x += w;
  QVMatrix image(2, columns > 0 ? columns : x + kFirstElement, 255);
  x = kFirstElement;
  for (size_t k = 0; k < widths.size(); ++k) {
    if (k % 2 == 0) image.Fill({x, 0, widths[k], 2}, 0);
    x += widths[k];
  }
  return image;
}

}  // namespace quorvex::test
