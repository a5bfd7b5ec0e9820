// What the row engine asks of a symbology: its guards, its characters and its text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "symbology/oned/oned_unit.h"

namespace quorvex::qcr {

class QCROnedDecoderBase;

// A symbology's width table: one row of module counts per character value. It names no format of its own, as every
// caller knows the format it asked for, and holds no index tables: the families that classify characters keep those
// beside their width tables.
struct PatternTable {
  const int* table = nullptr;
  int rows = 0;
  int elements = 0;  // per row, and so the number of runs that one character covers

  std::span<const int> Row(int row) const { return {table + row * elements, static_cast<size_t>(elements)}; }
};

// What is known about element widths while one stretch of a row is matched. Widths are on the row scale. Whether a
// character was read with the EAN/UPC number sets A and B travels with its reading, not here.
struct FragmentState {
  uint64_t nFormat = 0;
  bool bTwoWidth = false;
  bool bInGuardSearch = false;
  int nModuleWidth = 0;      // 0 until measured
  int nEdgeModuleWidth = 0;  // Code 128, from sub-pixel edges
  int nNarrowWidth = 0;      // -1 when it could not be estimated
  int nWideWidth = 0;
  int nSpaceCorrection = 0;  // ink spread: taken from spaces,
  int nBarCorrection = 0;    // added to bars
  int nUnitsPerPixel = 0;
  float fSpreadForward = 0;  // ink spread in pixels near the start and near the stop guard
  float fSpreadBackward = 0;
  bool bModuleCountScoring = false;  // the widths are whole modules, in tenths
  bool bAllowOneOutlier = false;
  bool bEdgesReversed = false;
  bool bMeasureModuleOnce = false;  // the next width score measures the module itself
  bool bStrictScoring = false;
  // No flag (`bParityTable`) tells that the EAN/UPC table of number sets A and B is in use: the pattern table in hand
  // says so by its row count, and a character read with it says so in its reading (`CharacterReading::tableSwitched`).
};

// Everything that one call into a fragment decoder works on. Nothing but the state is owned. The explicit guard
// modules (`pHeadModules`, `pTailModules`), the non-standard flag (`bNonStandard`) and the Code 128 start
// (`nCode128Subset`) are read through the decoder rather than copied in. `runs`, `edges` and `state` are `pRuns`,
// `pEdges` and `pState`, held as views and by value.
struct FragmentContext {
  QCROnedDecoderBase* pDecoder = nullptr;
  std::span<const OnedRun> runs{};
  std::span<const ElementEdges> edges{};  // usually empty
  const PatternTable* pTable = nullptr;
  FragmentState state{};
};

// The widths of one character, or of a stretch in which a guard is sought.
struct ElementWidths {
  std::span<int> widths{};
  std::span<int> edgeWidths{};  // the same elements from sub-pixel edges, in tenths of a pixel; may be empty
  // The run of each element, where element i is not run i of the row; may be empty.
  std::span<const int> runs{};
};

// What DecodeCharacter makes of one character window.
struct CharacterReading {
  OnedUnit unit;
  OnedUnit secondUnit;          // ITF: the digit that the spaces carry
  bool tableSwitched = false;   // read with number sets A and B
  bool moduleMeasured = false;  // the state's module width holds for this character only
  bool counted = false;         // counts towards the caller's character limit
};

// What a family's classification leaves for the generic character matcher.
struct CandidateRows {
  std::vector<OnedPattern> accepted;
  bool tryAllRows = false;
};

// The text of a fragment.
struct FragmentText {
  std::string text;
  std::string rawText;
  std::vector<int> moduleCounts;  // of every element of the symbol
  bool textFlag = false;          // the symbol announces a composite component
  int score = 100;
  int averageScore = 0;
};

// Hands out one candidate per unit: the next of the caller's choices where a unit has several, else the best.
class CandidateChooser {
 public:
  explicit CandidateChooser(std::span<const int> choices) : m_choices(choices) {}
  // Null for a unit without candidates.
  OnedPattern* Choose(OnedUnit& unit);

 private:
  std::span<const int> m_choices;
  size_t m_next = 0;
};

// Where the guards of a prepared run list were found, and how well its two ends fit the format's guards.
struct GuardLayout {
  int firstRun = 0;
  int lastRun = 0;
  int score = 0;
};

// How BuildUnitsFromSegments walks its range.
struct UnitBuildRequest {
  RunRange range;
  bool forward = true;
  int characterLimit = -1;  // -1: none
  bool readOn = true;       // false: the first window only
  bool edgesReversed = false;
};

// Instances hold no state: one per family serves every thread.
// A family's guard rows are looked up by format (GuardModules) rather than chosen by an operation of its own
// (`SelectGuardRow`), and there is no hook that takes and drops its arguments (`IgnoreHook`): nothing would call it.
// PatternIndexToChar takes the pattern alone, as no family here reads a previous value or a shift to name a character.
class QCRIFragmentDecoder {
 public:
  virtual ~QCRIFragmentDecoder() = default;

  // Appends a unit for each start guard (forward) or stop guard found in the range to `units`. A family that finds
  // both at once puts the stop guards into `stopUnits`; the shared search leaves it alone.
  virtual bool DecodeFragment(FragmentContext& context, RunRange range, std::vector<int>& units,
                              std::vector<int>& stopUnits, bool forward, bool edgesReversed) const;
  // The same for the EAN/UPC guards, whose elements are all one module wide.
  bool SearchGuardsByModules(std::span<const OnedRun> runs, QCROnedDecoderBase& decoder, RunRange range,
                             std::vector<int>& units, bool forward) const;
  // Appends the places where the start guard (forward) or the stop guard fits the widths.
  virtual bool MatchGuardPattern(FragmentContext& context, ElementWidths widths, bool forward,
                                 std::vector<OnedPattern>& candidates) const;
  // The runs of `window` in which to look for a guard: about its outer 1 / divisor. Unset when there are too few.
  virtual RunRange GetGuardSearchRange(std::span<const OnedRun> runs, RunRange window, bool forward, uint64_t format,
                                       int divisor) const;
  // How well the first and last runs, in tenths of a module, fit the format's guards (0 to 100). The score is only
  // returned: no caller keeps it in a record of its own.
  virtual int MatchFixedLayout(std::span<const OnedRun> runs, uint64_t format) const;

  // `second` asks EAN/UPC for the table of its right half. No family reads a further selector, so none is taken.
  virtual PatternTable GetPatternTable(bool second) const;
  // Reads one character; true when the unit got a candidate.
  virtual bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const = 0;
  // Scores the table rows that the ranking of the elements and the family's key point to.
  virtual bool MatchCandidateRows(FragmentContext& context, ElementWidths widths, std::span<const int> rankOrder,
                                  int key, CandidateRows& rows) const;
  // Adds rows that lie near the widths (in tenths of a module) to the candidates. `pairRatios` are the spans of
  // neighbouring elements in modules.
  virtual void RefineCandidatePatterns(std::vector<OnedPattern>& candidates, const FragmentContext& context,
                                       std::span<const int> widths, int defaultScore, std::span<const int> rowsToAvoid,
                                       std::span<const float> pairRatios) const;
  // Reads characters one after another and appends their units to the fragment; true when there is at least one.
  bool BuildUnitsFromSegments(FragmentContext& context, const UnitBuildRequest& request,
                              ContinousOnedUnit& fragment) const;

  // These work on the decoder's current fragment.
  virtual bool IsFragmentComplete(const QCROnedDecoderBase& decoder) const;
  virtual void PatternIndexToChar(OnedPattern& pattern) const;
  // `choices` holds one candidate index per unit that has several. `result` comes in empty, with the caller's score.
  virtual bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const;
  // No further value is passed in: the shared version reads none, and the families that check a sum work it out from
  // the text.
  virtual bool VerifyCheckDigit(QCROnedDecoderBase& decoder, const std::string& text) const;
};

// The instance that serves a format or a known combination of formats; null for any other value.
const QCRIFragmentDecoder* GetFragmentDecoderForFormat(uint64_t format);

}  // namespace quorvex::qcr
