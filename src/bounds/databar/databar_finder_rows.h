// Groups the DataBar finders found in an area into the rows of a symbol.
#pragma once

#include <span>
#include <vector>

#include "codemodel/area_records.h"

namespace quorvex::qcr {

// One finder pattern that several probe lines agree on. The chain's `m_finderKind`, `m_finderValue`, `m_score`,
// `m_startsWithSpace`, `m_runModuleSize`, `m_startPos`/`m_endPos`, `m_minRowOffset`/`m_maxRowOffset` and
// `m_startPoint`/`m_endPoint` are kind, value, score, startsWithSpace, runModuleSize, start/endPosition, the row
// offsets and start/endPoint.
struct DataBarFinderHit {
  DataBarKind kind = DataBarKind::Omnidirectional;
  int value = 0;
  int score = 0;
  bool startsWithSpace = true;
  bool reversed = false;
  float moduleSize = -1;     // pixels
  float runModuleSize = -1;  // steps along the probe line, like the two positions
  int startPosition = 0;
  int endPosition = 0;
  int minRowOffset = 0;  // the distances of its probe lines from the top of the frame
  int maxRowOffset = 0;
  QVPoint startPoint;
  QVPoint endPoint;
};
using DataBarFinderHits = std::vector<DataBarFinderHit>;

struct DataBarFinderRow {
  DataBarFinderHits hits;
  // Another row lies above or below it. A flag rather than an identifier of the pair (`m_stackPairId`): every marking
  // would hand out fresh identifiers, so two rows would differ in theirs exactly when both are marked.
  bool isStacked = false;
};
using DataBarFinderRows = std::vector<DataBarFinderRow>;

// Its confidence goes to the caller's out value rather than into the record.
struct DataBarSymbolCandidate {
  DataBarFinderRows rows;   // empty when no two hits belong together
  bool anyStacked = false;  // this or a weaker candidate has rows on top of each other

  bool Found() const { return !rows.empty(); }
};

// The most convincing symbol among the hits, which come best first. `confidence` is left as it is when there are
// several hits but no symbol.
DataBarSymbolCandidate GroupFinderHits(std::span<const DataBarFinderHit> hits, float& confidence);

DataBarFinderHits AllHits(const DataBarFinderRows& rows);
// Both are 0 without hits. The module size is that of the hits that have one.
int MeanHitScore(std::span<const DataBarFinderHit> hits);
float MeanHitModuleSize(std::span<const DataBarFinderHit> hits);

bool HaveSimilarModules(float a, float b);

// What holds in every way that the rows can be part of an Expanded Stacked symbol.
struct ExpandedRowCompleteness {
  bool anyRow = false;   // some row shows the finders at both its ends
  bool fullRow = false;  // and it is not the shorter last row
};
ExpandedRowCompleteness JudgeExpandedRows(const DataBarFinderRows& rows);

}  // namespace quorvex::qcr
