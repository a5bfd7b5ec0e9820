// Code 39, its full-ASCII form and the Italian pharmaceutical Code 32.
#include "settings/format_specification.h"
#include "symbology/oned/chosen_characters.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/formats/text_rules.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/width_table.h"

namespace quorvex::qcr {
namespace {

// ISO/IEC 16388, table 1, in the order of kCode39Alphabet.
constexpr WidthTable<43, 9> kCode39Widths(
    "111331311 311311113 113311113 313311111 111331113 311331111 113331111 111311313 311311311 113311311 "
    "311113113 113113113 313113111 111133113 311133111 113133111 111113313 311113311 113113311 111133311 "
    "311111133 113111133 313111131 111131133 311131131 113131131 111111333 311111331 113111331 111131331 "
    "331111113 133111113 333111111 131131113 331131111 133131111 131111313 331111311 133111311 131313111 "
    "131311131 131113131 111313131");

// `Code32Alphabet`: the 32 Code 32 characters in value order, a constant of the one file that reads it, so nothing has
// to build it at load.
constexpr std::string_view kCode32Alphabet = "0123456789BCDFGHJKLMNPQRSTUVWXYZ";

// A character has two wide bars and a wide space, or three wide spaces. Gives its row, or -1 when the wide elements
// do not stand out. The row is found by searching the 43 rows for those wide elements, which gives what an index keyed
// by the wide elements' places would: one row for each of the 43 sets, none for any other.
int Code39ClassifyWideElements(std::span<const int> widths, std::span<const int> rank, int narrowWidth) {
  const int bar1 = widths[rank[0]], bar2 = widths[rank[1]], bar3 = widths[rank[2]];
  const int space1 = widths[rank[5]], space2 = widths[rank[6]], space3 = widths[rank[7]], space4 = widths[rank[8]];
  const auto tolerance = [narrowWidth](int width) { return width / (narrowWidth >= 2 ? 4 : 2); };
  const auto order = std::tuple(bar1 + bar2, bar1) <=> std::tuple(space2 + space3, space2);
  if (order > 0) {
    const bool unclear = space2 - bar1 > tolerance(space2) || bar2 - bar3 < tolerance(bar3) ||
                         space1 - space2 < tolerance(space2) || bar3 - space1 > tolerance(bar3) ||
                         space2 - bar2 > tolerance(space2);
    return unclear ? -1 : kCode39Widths.FindByWideElements({rank[0], rank[1], rank[5]});
  }
  const bool unclear = order == 0 || bar1 - space2 > tolerance(bar1) || space3 - space4 < tolerance(space4) ||
                       bar1 - space3 > tolerance(bar1);
  return unclear ? -1 : kCode39Widths.FindByWideElements({rank[5], rank[6], rank[7]});
}

bool IsShift(char character) { return kFullAsciiShifts.find(character) != std::string_view::npos; }

enum class AsciiMode { Plain, Full, FullWhenValid };

// A request for one of the two forms alone is read in that form whatever specifications the task holds: those of
// other formats would otherwise turn a Code 39 Extended request into plain text.
AsciiMode ChooseAsciiMode(const QCROnedDecoderBase& decoder) {
  if (!HasAnyFormat(decoder.RequestedFormats(), BF_CODE_39_EXTENDED)) return AsciiMode::Plain;
  if (!HasAnyFormat(decoder.RequestedFormats(), BF_CODE_39)) return AsciiMode::Full;
  if (decoder.FormatSpecifications().empty()) return AsciiMode::FullWhenValid;
  const auto* plain = decoder.FindFormatSpecificationFor(BF_CODE_39);
  const auto* extended = decoder.FindFormatSpecificationFor(BF_CODE_39_EXTENDED);
  if (extended && !plain) return AsciiMode::Full;
  if (!extended || extended->requireStartStopChars) return AsciiMode::Plain;
  return plain->requireStartStopChars ? AsciiMode::Full : AsciiMode::FullWhenValid;
}

struct FullAsciiText {
  std::string text;
  bool valid = true;  // every shift found a partner
};

// `first` is the character that stands in for the start guard; it can shift the first data character.
FullAsciiText Code39DecodeFullAscii(std::string_view raw, char first) {
  FullAsciiText result;
  char shift = IsShift(first) ? first : '\0';
  for (size_t i = 0; i < raw.size(); ++i) {
    if (shift != '\0') {
      const std::optional<char> decoded = DecodeFullAsciiPair(shift, raw[i]);
      if (!decoded && i > 0) result.text += shift;
      result.text += decoded.value_or(raw[i]);
      result.valid = result.valid && decoded.has_value();
      shift = '\0';
    } else if (IsShift(raw[i])) {
      shift = raw[i];
    } else {
      result.text += raw[i];
    }
  }
  // A shift with nothing after it is kept as it stands rather than lost from the text.
  if (shift != '\0') result.text += shift;
  return result;
}

// "A" and nine digits, when the characters are the base-32 form of a number with a valid check digit.
std::optional<std::string> DecodeCode32(std::string_view raw) {
  constexpr size_t kDigits = 9;
  int64_t value = 0;
  for (const char character : raw) {
    const size_t digit = kCode32Alphabet.find(character);
    if (digit == std::string_view::npos) return std::nullopt;
    value = value * 32 + static_cast<int64_t>(digit);
    if (value > 999'999'999) return std::nullopt;
  }
  std::string digits = std::to_string(value);
  digits.insert(0, kDigits - digits.size(), '0');
  // The check digit is the Luhn sum itself rather than its complement.
  std::string luhn = digits;
  luhn.back() = static_cast<char>('0' + (10 - (digits.back() - '0')) % 10);
  return value > 0 && HasLuhnCheckDigit(luhn) ? std::optional("A" + digits) : std::nullopt;
}

// Without guards, the end units hold data characters.
void NameEndUnit(OnedUnit& unit) {
  OnedPattern& pattern = unit.Best();
  const int row = kCode39Widths.Find(pattern.Modules());
  if (row >= 0) pattern.m_nRow = row;
  pattern.m_chChar = row >= 0 ? kCode39Alphabet[row] : '*';
}

// The guard rows of "*" come from the shared guard tables by format, so no row is chosen here.
class QCRCode39FragmentDecoder final : public QCRIFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool /*second*/) const override { return kCode39Widths.Descriptor(); }

  RunRange GetGuardSearchRange(std::span<const OnedRun> runs, RunRange window, bool forward, uint64_t /*format*/,
                               int /*divisor*/) const override {
    // Kept: the range ends on a bar and must also hold the gap after the start character, so in a list of fewer than
    // 46 runs a start character that begins more than one run in is not found.
    const RunRange range = QCRIFragmentDecoder::GetGuardSearchRange(runs, window, forward, BF_CODE_39, 4);
    return WidenGuardRange(range, window, forward, 11);
  }

  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    return MatchCharacter(*this, context, widths, RankElements(widths.widths), 0, reading.unit);
  }

  bool MatchCandidateRows(FragmentContext& context, ElementWidths widths, std::span<const int> rankOrder, int /*key*/,
                          CandidateRows& rows) const override {
    const int row = Code39ClassifyWideElements(widths.widths, rankOrder, context.state.nNarrowWidth);
    return row >= 0 && MatchTableRow(context, widths, row, rows.accepted);
  }

  // Only the base character: full-ASCII pairs are decoded over the whole raw text when it is built.
  void PatternIndexToChar(OnedPattern& pattern) const override { pattern.m_chChar = kCode39Alphabet[pattern.m_nRow]; }

  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override {
    // A character that nothing read ends the text: Code 39 carries no check character that would notice it missing.
    const auto chosen = ChosenCharacters::Choose(decoder, choices);
    if (!chosen) return false;
    NameEndUnit(decoder.FragmentUnit(0));
    NameEndUnit(decoder.FragmentUnit(decoder.FragmentSize() - 1));
    result.text = result.rawText = chosen->Text();

    // The mode is chosen afresh for each fragment. The request is fixed for the decoder's life, so this gives every
    // fragment the mode that a flag carried from one fragment to the next would.
    const AsciiMode mode = ChooseAsciiMode(decoder);
    const FullAsciiText fullAscii = Code39DecodeFullAscii(result.rawText, *chosen->start->m_chChar);
    decoder.m_textVerdict.code39Extended =
        mode == AsciiMode::Full || (mode == AsciiMode::FullWhenValid && fullAscii.valid);
    if (decoder.m_textVerdict.code39Extended) result.text = fullAscii.text;
    // The shared check, which takes any text: a modulo-43 character that a symbol carries stays in it as data.
    if (!VerifyCheckDigit(decoder, result.text)) return false;
    if (HasAnyFormat(decoder.RequestedFormats(), BF_CODE_32)) {
      if (const auto code32 = DecodeCode32(result.rawText)) {
        result.text = *code32;
        decoder.SetFormat(BF_CODE_32);
      }
    }

    result.moduleCounts = chosen->ModuleCounts(true);
    result.averageScore = chosen->AverageScore();
    // No area here is built from a caller's target region, so none loses the 5 that such an area would.
    result.score = chosen->MarkDown(MathUtils::trunc(0.7 * chosen->MinScore() + 0.3 * result.averageScore), 0.5);
    return !result.text.empty();
  }
};

}  // namespace

const QCRIFragmentDecoder& Code39FragmentDecoder() {
  static const QCRCode39FragmentDecoder instance;
  return instance;
}

}  // namespace quorvex::qcr
