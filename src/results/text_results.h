#pragma once

#include <span>

#include "quorvex/text_results.h"
#include "results/result_items.h"

namespace quorvex::qcr {

// What a reader keeps of one barcode.
struct TextResult {
  QVRef<BarcodeResultItemImp> item;
  int pageNumber = 0;
  Matrix3 orientation;
};

// From the stored image to the upright one, by the Exif orientation tag; the identity for a value outside 2 to 8.
Matrix3 PageOrientationMatrix(int orientation, int width, int height);

// The records for a caller, who gives them back to DestroyTextResultArray.
tagTextResultArray* CreateTextResultArray(std::span<const TextResult> results);
void DestroyTextResultArray(tagTextResultArray* results);

}  // namespace quorvex::qcr
