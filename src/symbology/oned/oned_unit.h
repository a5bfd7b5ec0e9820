// The records of linear decoding: runs, candidate readings, character positions and chains of them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

// Positions along a row are kept in pixels and on a scale on which the row is this long.
inline constexpr int kRowScale = 10000;
// Scores run from 0 to this.
inline constexpr int kFullScore = 100;
// The module width of run lists that are given in tenths of a module.
inline constexpr int kTenthsPerModule = 10;

using OnedRun = QV_BinaryImageProbeLine::SegmentInfo;

inline bool IsBarRun(const OnedRun& run) { return run.color != 0; }
inline int NormalizedEnd(const OnedRun& run) { return run.normalizedStart + run.normalizedLength; }

// First and last run index, both included.
struct RunRange {
  int first = -1;
  int last = -1;

  bool IsSet() const { return first != -1 && last != -1; }
  int Count() const { return last - first + 1; }
  bool operator==(const RunRange&) const = default;
};

enum class RunDirection { None = -1, Backward = 0, Forward = 1 };

// Sub-pixel extent of one element, in pixels. Only the start and end are kept: nothing reads more of an edge.
struct ElementEdges {
  float start = 0;
  float end = 0;
};

// The pixels from the start of run `first` to the end of run `last`; 0 when the edges do not cover them. A reversed
// list runs against the runs.
float EdgeSpan(std::span<const ElementEdges> edges, bool reversed, int first, int last);

// One candidate reading of one character position. It copies its row's module counts (`m_nModules`, in place of the
// pointer `m_pRowModules`) and keeps the row's index rather than pointing into the table; a base character and special
// code (`m_chBaseChar`, `m_nSpecial`) are not kept, as the families that have them read them from the table row where
// needed. Candidates and units are plain values, copied where they are needed: nothing
// shares one, so they carry no count of their own.
struct OnedPattern {
  static constexpr int kMaxElements = 16;

  std::array<int, kMaxElements> m_nModules{};  // module count of each element
  int m_nFirstElement = 0;  // index into the matched widths; a run index once a unit holds the pattern
  int m_nLastElement = 0;
  int m_nScore = 0;       // ranks candidates; 0 marks an empty slot
  int m_nMatchScore = 0;  // the score before position weighting
  int m_nElementCount = 0;
  int m_nRow = -1;               // row of the symbology's width table or guard table
  int m_nFinderValue = -1;       // DataBar only
  int m_nModuleWidth = 0;        // on the row scale, where the matcher measures it
  std::optional<char> m_chChar;  // none until read: a line feed is a character too, so no value stands for none

  std::span<const int> Modules() const { return {m_nModules.data(), static_cast<size_t>(m_nElementCount)}; }
  void SetModules(std::span<const int> modules);

  // A candidate for a table row that covers the elements from 0 on.
  static OnedPattern ForRow(std::span<const int> modules, int row, int score);
};

// Best first; candidates of equal score keep the order in which they were found.
void SortByScore(std::span<OnedPattern> patterns);

// Named kinds rather than the bit values 0, 1, 2, 4, 8, 17, 33 and 129 that such a kind could be: nothing outside the
// decoder sees the numbers, and no kind is tested by a bit of it here.
enum class UnitKind {
  Gap,  // runs that nothing has matched yet
  Data,
  StartGuard,
  StopGuard,
  MiddleGuard,
  ItfBarDigit,  // the two digits of an ITF pair cover the same runs
  ItfSpaceDigit,
  ParityDigit,  // an EAN/UPC digit read with number sets A and B
};

// One character position. A unit of a row covers runs; a unit merged over rows holds positions on the row scale in
// the same two fields.
struct OnedUnit {
  static constexpr int kSlots = 3;

  int m_nFirstRun = 0;
  int m_nLastRun = 0;
  int m_nScore = 0;
  UnitKind m_nKind = UnitKind::Gap;
  std::array<OnedPattern, kSlots> m_patForward;  // best first
  // Up to three more candidates, found only with sub-pixel edges. No slots are kept for readings against the row's
  // direction: no step here reads a character both ways, so this second list holds further candidates instead.
  std::vector<OnedPattern> m_patReverse;
  bool m_bConfirmed = false;         // other rows agree with it
  bool m_bStandsInForGuard = false;  // a character at the end of a symbol without guards
  int m_nRowPos = -1;
  int m_nIndex = -1;  // its place among the decoder's units
  int m_nDataBarValue = -1;

  OnedPattern& Best() { return m_patForward[0]; }
  const OnedPattern& Best() const { return m_patForward[0]; }
  RunRange Range() const { return {m_nFirstRun, m_nLastRun}; }
  int Span() const { return m_nLastRun - m_nFirstRun; }
  bool IsMatched() const { return m_nKind != UnitKind::Gap; }
  bool IsEndGuard() const { return m_nKind == UnitKind::StartGuard || m_nKind == UnitKind::StopGuard; }
  bool IsGuard() const { return IsEndGuard() || m_nKind == UnitKind::MiddleGuard; }
  bool IsCharacter() const { return IsMatched() && !IsGuard(); }

  // The leading forward slots that are in use.
  std::span<const OnedPattern> ForwardCandidates() const;
  int CandidateCount() const;
  OnedPattern& Candidate(int index);
  const OnedPattern& Candidate(int index) const;
  void ClearCandidates();
  // Takes the first `limit` of the sorted candidates and becomes a character with the best one's score.
  void SetCandidates(std::span<const OnedPattern> sorted, int limit = kSlots);
};

// A chain of units in reading order.
struct ContinousOnedUnit {
  std::vector<int> m_vecUnits;
  int m_nDataBarPosition = -1;  // handed to each unit that is built into the chain
};

// The units at the two ends of a row or a symbol; -1 where there is none.
struct GuardPair {
  int start = -1;
  int stop = -1;
};

}  // namespace quorvex::qcr
