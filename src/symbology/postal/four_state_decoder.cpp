#include "symbology/postal/four_state_decoder.h"

#include <algorithm>

#include "settings/format_specification.h"
#include "symbology/postal/bar_contours.h"

namespace quorvex::qcr {
namespace {

// A tracker has no fit to the outer lines: its score is that of its width, or half of that.
enum class TrackerScore { Whole, Halved };

BarStateList FourStateDecoderMeasureBars(const RunList& middle, const RunList& upper, const RunList& lower,
                                         TrackerScore trackerScore) {
  const int barLength = MeanBarLength(middle);
  BarFinder ascenders(upper), descenders(lower);
  BarStateList bars;
  for (const SegmentInfo& run : middle) {
    if (!IsBarRun(run)) continue;
    const std::optional<int> up = ascenders.MeasureBarUnder(run), down = descenders.MeasureBarUnder(run);
    const int fit = up > 0 && down > 0 ? (*up + *down) / 2 : std::max(up, down).value_or(0);
    const int widthScore = BarWidthScore(run.normalizedLength + 1, barLength);
    const bool averaged = fit > 0 || trackerScore == TrackerScore::Halved;
    bars.push_back({MakeBarState(up.has_value(), down.has_value()), averaged ? (widthScore + fit) >> 1 : widthScore});
  }
  TrimIsolatedEndBars(middle, bars, barLength);
  return bars;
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
  const PostalResult result =
      DecodeStateRecords(FourStateDecoderMeasureBars(middle, upper, lower, TrackerScore::Whole));
  if (result) return result;
  bool orderInDoubt = false;
  const PostalResult fromOutlines = DecodeStateRecords(ExtractBarStates(m_image, m_area.angle, &orderInDoubt));
  // Outlines whose order is in doubt give KIX and Royal Mail 4-State no reading. KIX has neither a check character
  // nor error correction, so two bars swapped by their lean would read as another text; the check character of Royal
  // Mail 4-State sums the rows and the columns of the characters, and leaning bars swap many pairs at once: two
  // characters changed may keep it.
  if (fromOutlines && orderInDoubt && (fromOutlines->format & (BF_KIX | BF_RM4SCC))) return nullptr;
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
  const PostalResult result =
      DecodeStateRecords(FourStateDecoderMeasureBars(middleRuns, upper, lower, TrackerScore::Halved));
  if (!result || upper.empty() || lower.empty()) return result;
  // Placed by the lines it was read along, not by the area they were laid in.
  const QuadPoints corners = CalcCodeCornersFromProbeLines(upper, middleRuns, lower);
  SetCorners(*result, corners);
  for (const PostalResult& turned : result->extraResults) SetCorners(*turned, corners);
  return result;
}

PostalResult QCRFourStateBarcodeDecoder::DecodeStateRecords(BarStateList bars) const {
  FourStateOptions options{.formats = m_hints.formats,
                           .mirrorModeOf = [this](uint64_t format) { return MirrorModeOf(format); }};
  if (const auto* specification = FindFormatSpecification(BF_AUSTRALIANPOST)) {
    options.australianEncodingTable = specification->australianPostEncodingTable;
  }
  auto symbol = ReadFourStateSymbol(std::move(bars), options);
  if (!symbol) return nullptr;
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
