#include "symbology/postal/four_state_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "settings/format_specification.h"
#include "symbology/postal/bar_contours.h"

namespace quorvex::qcr {
namespace {

// A tracker has no fit to the outer lines: its score is that of its width, or half of that.
enum class TrackerScore { Whole, Halved };

// Twice the middle of a run, so that it stays whole.
int DoubledCentre(const SegmentInfo& run) { return 2 * run.normalizedStart + run.normalizedLength; }

// The runs that the outer lines found under one bar of the middle line; null where a line found none.
struct BarCredits {
  const SegmentInfo* middle;
  const SegmentInfo* ascender;
  const SegmentInfo* descender;
};

// The mean distance from the middle of one bar to the next; 0 without two bars.
int BarPitch(const std::vector<BarCredits>& credits) {
  if (credits.size() < 2) return 0;
  const int span = DoubledCentre(*credits.back().middle) - DoubledCentre(*credits.front().middle);
  return span / static_cast<int>(2 * (credits.size() - 1));
}

// Whether one outer line gave a bar to its neighbour. Seen at a slant the bars lean, so an outer line crosses them to
// one side of the middle line, by an amount that changes only slowly along the symbol. When that amount jumps by more
// than half a bar pitch from one bar found to the next, the line has credited a bar to the wrong one of two
// neighbours: where bars lean by about half a pitch, an ascender or descender may go to either. A run credited to two
// neighbouring bars, where ink joins them along that line, tells nothing of the lean and is passed over.
bool CreditsJump(const std::vector<BarCredits>& credits, const SegmentInfo* BarCredits::*line, int pitch) {
  std::optional<int> last;
  for (size_t i = 0; i < credits.size(); ++i) {
    const SegmentInfo* run = credits[i].*line;
    if (run == nullptr) continue;
    const bool shared =
        (i > 0 && credits[i - 1].*line == run) || (i + 1 < credits.size() && credits[i + 1].*line == run);
    if (shared) continue;
    // Offsets are taken between doubled centres, so half a pitch is a pitch of them.
    const int offset = DoubledCentre(*run) - DoubledCentre(*credits[i].middle);
    if (last && std::abs(offset - *last) > pitch) return true;
    last = offset;
  }
  return false;
}

struct MeasuredBars {
  BarStateList bars;
  std::vector<QVPoint> middles;  // of each bar on the middle line
  bool creditsInDoubt = false;   // an outer line may have given a bar to the wrong one of two neighbours
};

MeasuredBars FourStateDecoderMeasureBars(const RunList& middle, const RunList& upper, const RunList& lower,
                                         TrackerScore trackerScore) {
  const int barLength = MeanBarLength(middle);
  BarFinder ascenders(upper), descenders(lower);
  std::vector<BarCredits> credits;
  MeasuredBars measured;
  for (const SegmentInfo& run : middle) {
    if (!IsBarRun(run)) continue;
    const std::optional<int> up = ascenders.MeasureBarUnder(run), down = descenders.MeasureBarUnder(run);
    credits.push_back({&run, ascenders.FoundBar(), descenders.FoundBar()});
    const int fit = up > 0 && down > 0 ? (*up + *down) / 2 : std::max(up, down).value_or(0);
    const int widthScore = BarWidthScore(run.normalizedLength + 1, barLength);
    const bool averaged = fit > 0 || trackerScore == TrackerScore::Halved;
    measured.bars.push_back(
        {MakeBarState(up.has_value(), down.has_value()), averaged ? (widthScore + fit) >> 1 : widthScore});
  }
  // Bars left out of the reading, for standing far from the others, are left out of the doubt too.
  const IsolatedEndBars isolated = CountIsolatedEndBars(middle, barLength);
  TrimIsolatedEndBars(isolated, measured.bars);
  TrimIsolatedEndBars(isolated, credits);
  const int pitch = BarPitch(credits);
  measured.creditsInDoubt =
      CreditsJump(credits, &BarCredits::ascender, pitch) || CreditsJump(credits, &BarCredits::descender, pitch);
  for (const BarCredits& bar : credits) {
    measured.middles.push_back((bar.middle->startPoint + bar.middle->endPoint) / 2);
  }
  return measured;
}

// KIX has neither a check character nor error correction: a bar given to its neighbour reads as another text.
PostalResult UnlessKixInDoubt(PostalResult result, bool inDoubt) {
  return result && inDoubt && result->format == BF_KIX ? nullptr : result;
}

// Whether `count` further bars of the symbol follow the last bar that a line from `from` to `to` crosses: each after a
// gap no wider than about the one before that bar, and of about its width. A symbol seen at a slant grows towards its
// nearer end, so the widths are those of the line's own last bar and gap rather than the symbol's mean.
bool BarsContinuePast(const QVMatrix& image, QVPoint from, QVPoint to, int count = 1) {
  constexpr int kLookAheadPerBar = 60;
  constexpr double kMaxGap = 1.5, kMinBar = 0.6, kMaxBar = 1.6;  // of the last gap and bar inside the line
  QV_BinaryImageProbeLine line(image, from, to);
  const auto& runs = line.GetSegmentInfoVector();
  size_t lastBar = runs.size();
  while (lastBar > 0 && runs[lastBar - 1].color != kInk) --lastBar;
  if (lastBar < 2) return false;
  line.ExtendProbeLine(kLookAheadPerBar * count);
  // The line may end inside its last bar, which is then measured whole, and the gap after it may have begun inside.
  const int gapWidth = runs[lastBar - 2].length, barWidth = runs[lastBar - 1].length;
  for (size_t gap = lastBar; gap < lastBar + 2 * count; gap += 2) {
    if (gap + 1 >= runs.size() || runs[gap].color == kInk) return false;
    const int nextBar = runs[gap + 1].length;
    if (runs[gap].length > kMaxGap * gapWidth + 1 || nextBar < kMinBar * barWidth || nextBar > kMaxBar * barWidth) {
      return false;
    }
  }
  return true;
}

// The text without the separators that were put between its fields; customer information may hold spaces of its own.
std::string AustraliaPostBytes(std::string text) {
  text.erase(std::remove(text.begin() + text.rfind(','), text.end(), ' '), text.end());
  std::erase(text, ',');
  return text;
}

}  // namespace

PostalResult QCRFourStateBarcodeDecoder::DecodeBars(RunList upper, RunList lower) const {
  const int quarter = m_image.GetRows() / 4;
  const RunList middle = ProbeRow(m_image.GetRows() / 2);
  RefitOuterRow(upper, -quarter, CentralBarLength(middle));
  RefitOuterRow(lower, quarter, CentralBarLength(middle));
  MeasuredBars rowBars = FourStateDecoderMeasureBars(middle, upper, lower, TrackerScore::Whole);
  const PostalResult result =
      UnlessKixInDoubt(DecodeStateRecords(std::move(rowBars.bars), rowBars.middles), rowBars.creditsInDoubt);
  // A KIX reading from rows in doubt is left to the outlines of the bars, which do not depend on where the rows cross.
  if (result) return result;
  BarOutlines outlines = ReadBarOutlines(m_image, m_area.angle);
  const PostalResult fromOutlines = DecodeStateRecords(std::move(outlines.bars), outlines.middles);
  // Outlines whose order is in doubt give KIX and Royal Mail 4-State no reading. KIX has neither a check character
  // nor error correction, so two bars swapped by their lean would read as another text; the check character of Royal
  // Mail 4-State sums the rows and the columns of the characters, and leaning bars swap many pairs at once: two
  // characters changed may keep it.
  if (fromOutlines && outlines.orderInDoubt && (fromOutlines->format & (BF_KIX | BF_RM4SCC))) return nullptr;
  return fromOutlines;
}

// Moves a row towards the middle when it misses the bars, and again when it only grazes their tips.
void QCRFourStateBarcodeDecoder::RefitOuterRow(RunList& row, int offset, int barLength) const {
  constexpr size_t kFewRuns = 10;
  constexpr int kMaxSlivers = 2;
  int y = m_image.GetRows() / 2 + offset;
  if (row.size() <= kFewRuns) row = ProbeRow(y -= offset / 4);

  int slivers = 0;
  for (size_t i = 1; i + 1 < row.size(); ++i) slivers += 3 * row[i].normalizedLength < barLength;
  if (slivers > kMaxSlivers) row = ProbeRow(y - offset / 4);
}

PostalResult QCRFourStateBarcodeDecoder::DecodeFromProbeSegments(const QV_LineSegmentEnhanced& middle,
                                                                 const QV_LineSegmentEnhanced& descenders,
                                                                 const QV_LineSegmentEnhanced& ascenders) const {
  const RunList middleRuns = ProbeSegment(middle), upper = ProbeSegment(ascenders), lower = ProbeSegment(descenders);
  MeasuredBars bars = FourStateDecoderMeasureBars(middleRuns, upper, lower, TrackerScore::Halved);
  const PostalResult result = UnlessKixInDoubt(DecodeStateRecords(std::move(bars.bars)), bars.creditsInDoubt);
  // KIX has no check character and its length varies: lines that stop short of the symbol's end read a shorter text.
  if (result && result->format == BF_KIX &&
      (BarsContinuePast(m_image, middle.Start(), middle.End()) ||
       BarsContinuePast(m_image, middle.End(), middle.Start())))
    return nullptr;
  if (!result || upper.empty() || lower.empty()) return result;
  // Placed by the lines it was read along, not by the area they were laid in.
  const QuadPoints corners = CalcCodeCornersFromProbeLines(upper, middleRuns, lower);
  SetCorners(*result, corners);
  for (const PostalResult& turned : result->extraResults) SetCorners(*turned, corners);
  return result;
}

PostalResult QCRFourStateBarcodeDecoder::DecodeStateRecords(BarStateList bars, std::span<const QVPoint> middles) const {
  FourStateOptions options{.formats = m_hints.formats,
                           .mirrorModeOf = [this](uint64_t format) { return MirrorModeOf(format); }};
  if (const auto* specification = FindFormatSpecification(BF_AUSTRALIANPOST)) {
    options.australianEncodingTable = specification->australianPostEncodingTable;
  }
  const size_t measured = bars.size();
  auto symbol = ReadFourStateSymbol(std::move(bars), options);
  if (!symbol || (middles.size() == measured && IsPartOfLongerSymbol(*symbol, middles))) return nullptr;
  const PostalResult result = BuildFourStateResult(*symbol);
  if (symbol->format != BF_KIX) return result;

  // Every KIX character is another one when turned.
  TurnOver(symbol->bars);
  symbol->translation.text = TranslateKix(symbol->bars).value().text;
  const PostalResult turned = BuildFourStateResult(*symbol);
  turned->reversed = !result->reversed;
  turned->angle = MathUtils::Wrap(result->angle + 180, 360);
  result->extraResults = {turned};
  return result;
}

// KIX has no check character and its length varies, so that the bars of a part of a symbol read as a shorter text. A
// Royal Mail 4-State symbol found among more bars may be a part of them whose last character happens to fit as the
// check character of those before it. Either is a part where a further bar of the symbol follows one of its ends.
bool QCRFourStateBarcodeDecoder::IsPartOfLongerSymbol(const FourStateSymbol& symbol,
                                                      std::span<const QVPoint> middles) const {
  const bool isFramedRoyalMail = symbol.format == BF_RM4SCC && symbol.bars.size() < middles.size();
  if (symbol.format != BF_KIX && !isFramedRoyalMail) return false;
  const QVPoint first = middles[symbol.firstGiven], last = middles[symbol.firstGiven + symbol.bars.size() - 1];
  // The image that the area was found in goes on beyond the cut-out that the bars were measured in.
  const std::optional<Matrix3>& toCodeImage = m_area.postal.toCodeImage;
  const bool seesBeyond = toCodeImage && !m_area.codeImage.empty() && !m_area.inverted;
  const QVMatrix& image = seesBeyond ? m_area.codeImage : m_image;
  // A part of a longer Royal Mail 4-State symbol leaves a character's four bars or more outside its frame, so that two
  // of them follow it at one end at least. The bars beside a whole symbol that its frame was found among are print,
  // which may stand a module from it.
  const int further = isFramedRoyalMail ? 2 : 1;
  const auto continuesPast = [&](QVPoint from, QVPoint to) {
    if (seesBeyond) {
      from = toCodeImage->Map(from);
      to = toCodeImage->Map(to);
    }
    // Thresholded apart and at a scale of its own, or where the outline of a leaning bar placed it, an end may lie
    // beside its bar on either side: the bar ahead of it may then be the reading's own end bar.
    return BarsContinuePast(image, from, to, image.IsInk(to) ? further : further + 1);
  };
  return continuesPast(first, last) || continuesPast(last, first);
}

PostalResult QCRFourStateBarcodeDecoder::BuildFourStateResult(const FourStateSymbol& symbol) const {
  const std::string& text = symbol.translation.text;
  std::vector<int> values;
  for (const BarStateRecord& bar : symbol.bars) values.push_back(static_cast<int>(bar.state));
  const PostalResult result = MakeResult(symbol.format, text, symbol.translation.scores, values);
  const std::string bytes = symbol.format == BF_AUSTRALIANPOST ? AustraliaPostBytes(text) : text;
  result->rawBytes.assign(bytes.begin(), bytes.end());
  result->mirrored = symbol.mirrored;
  OrientResult(*result, symbol.bars.size(), symbol.flipped);
  return result;
}

}  // namespace quorvex::qcr
