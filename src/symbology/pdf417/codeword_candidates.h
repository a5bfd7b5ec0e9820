// From the blurred edges of one measured codeword cell to whole-codeword hypotheses: trusted edges and one-module
// elements anchor chains of element widths, which join into weighted module patterns that vote in the cell.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/point.h"
#include "symbology/pdf417/barcode_value.h"
#include "symbology/pdf417/codeword_histogram.h"

namespace quorvex::qcr {

inline constexpr int kModuleTableSize = 13;
// Entry k is k modules in pixels.
using ModuleTable = std::array<float, kModuleTableSize>;
ModuleTable MakeModuleTable(float moduleWidth);

// The measured widths of elements that were one module wide, over all cells of a reading.
struct OneModuleWidths {
  std::vector<float> bars;
  std::vector<float> spaces;
};

struct DecodedCandidate {
  int value = 0;
  int cluster = 0;
};

struct CandidateRequest {
  const CellMeasure* cell = nullptr;
  const ModuleTable* modules = nullptr;
  float moduleWidth = 0;
  float codewordWidth = 0;
  int capacity = 0;  // of the cell's buffers
  int row = 0;       // the symbol row of the cell
  float shift = 0;   // moved off the rising edges of every cell
};

struct CandidateOutput {
  codec::pdf417::BarcodeValue* votes = nullptr;      // the cell; null in the decoding mode
  std::vector<DecodedCandidate>* decoded = nullptr;  // selects the decoding mode
  std::vector<int>* edges = nullptr;                 // for each complete candidate its 9 edge columns, then the row
  std::span<const QVPoint> corners;                  // where the cell lies in the source image
  float* mismatch = nullptr;                         // of the best candidate's width to a codeword's
};

void BuildCodewordCandidates(const CandidateRequest& request, OneModuleWidths& widths, const CandidateOutput& out);

// Exposed for tests.
struct ModuleCount {
  int count = 1;
  float residual = 0;
};
ModuleCount NearestModuleCount(const ModuleTable& table, float width);
// Eight counts of 17 modules in the cluster of `row`.
bool IsRowCodewordPattern(std::span<const int> counts, int row);

}  // namespace quorvex::qcr
