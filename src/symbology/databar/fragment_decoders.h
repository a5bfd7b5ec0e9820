// How the row engine finds, reads and joins the characters of the three GS1 DataBar symbologies (ISO/IEC 24724).
#pragma once

#include <array>
#include <optional>

#include "bounds/databar/databar_finder.h"
#include "symbology/oned/fragment_decoder.h"

namespace quorvex::qcr {

inline constexpr int kDataBarCharacterElements = 8;
using CharacterElements = std::array<int, kDataBarCharacterElements>;

// OnedUnit::m_nDataBarValue in an Omnidirectional symbol: the unit's place from left to right.
enum OmniPosition { kLeftOutside, kLeftFinder, kLeftInside, kRightInside, kRightFinder, kRightOutside, kOmniUnitCount };

// OnedUnit::m_nDataBarValue in an Expanded symbol, where each finder stands between two characters.
enum ExpandedPosition { kExpandedFinder, kRightOfFinder, kLeftOfFinder, kExpandedUnitsPerFinder };

inline bool IsFinderUnit(const OnedUnit& unit) { return unit.Best().m_nElementCount == kDataBarFinderElements; }
inline bool IsCharacterUnit(const OnedUnit& unit) { return unit.Best().m_nElementCount == kDataBarCharacterElements; }

// A character's value is its candidate's m_nRow; a finder's is both that and m_nFinderValue.
class QCRDatabarFragmentDecoder : public QCRIFragmentDecoder {
 protected:
  // Narrows the range to its outermost bars; nothing when it is invalid or holds none.
  static std::optional<RunRange> BeginSearch(FragmentContext& context, RunRange range);
  static OnedPattern MakeFinderPattern(const FinderWidths& modules, int value, int score, int firstRun,
                                       int moduleWidth);
  // Returns the new unit's index.
  static int AppendUnit(FragmentContext& context, const OnedPattern& pattern, UnitKind kind, int position);

  // The next choice for a unit, which lowers the text's score to its own; null when the unit has no reading.
  static const OnedPattern* ChooseCandidate(CandidateChooser& chooser, OnedUnit& unit, FragmentText& result);
  static void AppendModuleCounts(const OnedPattern& pattern, bool reversed, FragmentText& result);
  static void SetGtinText(const QCROnedDecoderBase& decoder, uint64_t value, FragmentText& result);
};

// Also serves the Truncated and the two stacked forms.
class QCRDataBarOmnidirectionalFragmentDecoder final : public QCRDatabarFragmentDecoder {
 public:
  bool DecodeFragment(FragmentContext& context, RunRange range, std::vector<int>& units, std::vector<int>& stopUnits,
                      bool forward, bool edgesReversed) const override;
  RunRange GetGuardSearchRange(std::span<const OnedRun> runs, RunRange window, bool forward, uint64_t format,
                               int divisor) const override;
  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override;
  bool IsFragmentComplete(const QCROnedDecoderBase& decoder) const override;
  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override;
};

class QCRDatabarExpandedFragmentDecoder final : public QCRDatabarFragmentDecoder {
 public:
  bool DecodeFragment(FragmentContext& context, RunRange range, std::vector<int>& units, std::vector<int>& stopUnits,
                      bool forward, bool edgesReversed) const override;
  RunRange GetGuardSearchRange(std::span<const OnedRun> runs, RunRange window, bool forward, uint64_t format,
                               int divisor) const override;
  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override;
  bool IsFragmentComplete(const QCROnedDecoderBase& decoder) const override;
  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override;
};

// Limited has no finder. Its two data characters act as start and stop guard, and the one character that the row
// engine reads between them is the check character.
class QCRDatabarLimitedFragmentDecoder final : public QCRDatabarFragmentDecoder {
 public:
  bool DecodeFragment(FragmentContext& context, RunRange range, std::vector<int>& units, std::vector<int>& stopUnits,
                      bool forward, bool edgesReversed) const override;
  PatternTable GetPatternTable(bool second) const override;
  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override;
  bool IsFragmentComplete(const QCROnedDecoderBase& decoder) const override;
  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override;
};

}  // namespace quorvex::qcr
