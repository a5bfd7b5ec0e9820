#pragma once

#include <array>
#include <cstdint>

#include "codec/result.h"
#include "codemodel/decode_hints.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"
#include "settings/modes.h"

namespace quorvex::qcr {

enum class DecodeKind {
  Format = 0,  // one format, read from a binarisation
  Deblur = 1,  // a whole family, read from grey levels by its deblurrer
  Probe = 2,   // EAN and UPC, looked for on the module lattice of the grey levels
};

// One attempt on a located barcode: one format on one binarisation of one deblur mode's image. What all units of a
// mode share is not copied into each: the decoder that runs them holds the mode's image and the area, with its best
// score, locked formats, reading direction and lists of undecoded PDF417 and DataMatrix symbols. A threshold bin
// carries no flag of its kind: its side of the best threshold tells it (see the bin images).
struct MultiThreadUnit {
  static constexpr int kSkipDirection = 2;

  uint64_t formats = 0;  // the format that the unit stands for; its hints may add variants of it
  DecodeKind decodeKind = DecodeKind::Format;
  DecodeHints hints;  // their stop flag cancels the unit
  // What the units of one located barcode share (`pdf417Infos`, `dataMatrixInfos`, the best score and locked formats)
  // lives in the area that their decoder holds, not behind pointers in each unit; the area's direction record
  // (`directionRecord`) is not kept, as `directionOrder` below carries the reading order.
  int unitId = 0;
  int queueId = -1;  // the unit's place in its mode's list

  // A bin is its value and index: its binary image is made from the value alone, so no per-bin flag (`binFlag`) is
  // kept.
  int binValue = 0;
  int binIndex = 0;
  QVMatrix binaryImage;  // made just before the unit runs
  Matrix3 transform;     // from the decoding section's image into the one that the unit reads

  // From the possible-format entry of a linear unit. The entry keeps no mark byte, so none is copied (`entryMarked`).
  int entryIndex = -1;
  int priority = 0;
  std::array<int, 2> directionOrder{0, 1};
  bool scoredWithoutGuards = false;

  int deblurLevel = 4;              // of a deep-analysis or probing unit: the deblur mode's level
  DeblurMode deblurMode = DM_SKIP;  // of a probing unit: the deblur mode it probes for

  bool attempted = false;
  QVRef<codec::Result> result;
  bool doubtful = false;  // the result is handed over, but settles nothing
  // Raised by another thread: the unit still runs once the mode's units have been stopped.
  StopFlag runAfterStop{};
};

}  // namespace quorvex::qcr
