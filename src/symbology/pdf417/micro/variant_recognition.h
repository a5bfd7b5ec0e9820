// A MicroPDF417 does not state its size. That follows from its width and from the row addresses at its sides.
#pragma once

#include <optional>

#include "symbology/pdf417/detection_result.h"
#include "symbology/pdf417/micro/variants.h"

namespace quorvex::codec::pdf417 {

// Consecutive row addresses; the default stands for "fewer than three".
struct AddressRun {
  int first = -1;
  int length = 0;

  bool operator==(const AddressRun&) const = default;
};

// A run may wrap from 52 to 1.
AddressRun FindLongestRapRun(const DetectionResultColumn& column);

struct RecognizedVariant {
  // Such a CC-A begins with its first data column.
  bool lacksLeftAddress() const { return isCompositeA && variant.dataColumns == 3; }

  MicroVariant variant;
  bool isCompositeA = false;
};

// `compositeColumns` is given for the component of a GS1 composite, and admits the CC-A variants.
std::optional<RecognizedVariant> RecognizeMicroPDF417Variant(int symbolWidth, const WidthRange& codewordWidths,
                                                             AddressRun left, AddressRun right,
                                                             std::optional<int> compositeColumns);

enum class AddressColumn { Left, Centre, Right };

// An address below the column's first one is a row of a run that wrapped from 52 to 1, or none.
enum class AddressWrap { None, Past52 };

// Turns the addresses of a column into row numbers, where they fit their height in the image, and into clusters.
// Recognition numbers the left addresses without wrapping them; every other column wraps.
void AssignRapRowNumbers(DetectionResultColumn& column, AddressColumn place, const MicroVariant& variant,
                         const AddressRun& run, AddressWrap wrap);

}  // namespace quorvex::codec::pdf417
