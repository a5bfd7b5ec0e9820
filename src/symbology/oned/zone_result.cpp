#include "symbology/oned/zone_result.h"

#include <algorithm>

#include "codec/symbol_constants.h"
#include "codemodel/reading_angle.h"
#include "platform/core/log.h"
#include "platform/core/sequences.h"
#include "symbology/oned/oned_decoder.h"

namespace quorvex::qcr {
namespace {

// Only the result names the add-on by its digit count; the decoder keeps the pair, as nothing after the result reads
// its format.
uint64_t ReportedFormat(const QCROnedDecoderBase& decoder, const std::string& text) {
  // Kept for zone results too, not only for those of prepared rows: a decoder set up for a non-standard barcode was
  // asked for that format, and both roads read the same symbol for it, so both name it so.
  if (decoder.m_nonStandard.enabled) return BF_NONSTANDARD_BARCODE;
  if (decoder.mBarcodeFormat == kAddOnFormats) return text.size() == 2 ? BF_TWO_DIGIT_ADD_ON : BF_FIVE_DIGIT_ADD_ON;
  return decoder.mBarcodeFormat == BF_CODE_39 && decoder.m_textVerdict.code39Extended ? BF_CODE_39_EXTENDED
                                                                                      : decoder.mBarcodeFormat;
}

void StoreCharacterDetails(const QCROnedDecoderBase& decoder, codec::OneDDetails& details) {
  for (size_t i = 0; i < details.checkDigits.size(); ++i) {
    details.checkDigits[i] = decoder.m_textVerdict.checkChars[i].value_or(codec::OneDDetails::kNoCheckDigit);
  }
  // Kept: only a fragment of more than three units names its end characters. One of three units (the two guards and a
  // single character, such as Code 39 "A" or Codabar "A1B") reports none, as its result always has; the formats alone
  // would give it the guards.
  if (decoder.FragmentSize() <= 3 || !decoder.HasFormat(kCode39Pair | BF_CODABAR | BF_CODE_93)) return;
  details.startCharacter = decoder.FragmentUnit(0).Best().m_chChar.value_or(0);
  details.stopCharacter = decoder.FragmentUnit(decoder.FragmentSize() - 1).Best().m_chChar.value_or(0);
}

// The module width of the confirmed characters that follow the first confirmed unit of that kind; -1 without any.
// Kind and format are not checked: the only caller asks for a guard of an EAN/UPC fragment.
int GetGuardModuleWidthOverRows(const QCROnedDecoderBase& decoder, UnitKind kind) {
  double width = 0;
  int modules = 0;
  for (const RowRef& row : decoder.m_rows.visited) {
    bool behindGuard = false;
    for (const int index : row->m_vecUnitIndices) {
      const OnedUnit& unit = decoder.Unit(index);
      if (!unit.m_bConfirmed) continue;
      behindGuard |= unit.m_nKind == kind;
      if (!behindGuard || unit.m_nKind == kind) continue;
      modules += unit.IsEndGuard() ? 3 : unit.IsGuard() ? 5 : 7;
      for (int i = unit.m_nFirstRun; i <= unit.m_nLastRun; ++i) width += row->m_vecRuns[i].normalizedLength;
    }
  }
  return modules > 0 ? MathUtils::round(width / modules) : -1;
}

// All digits of an EAN/UPC symbol are equally wide, and its guards are narrower.
bool AreEanUnitsPlausible(const QCROnedDecoderBase& decoder) {
  const int module = decoder.ModulesOnRowScale(1);
  for (int i = 0; i + 1 < decoder.FragmentSize(); ++i) {
    const OnedUnit& unit = decoder.FragmentUnit(i);
    const OnedUnit& next = decoder.FragmentUnit(i + 1);
    const auto [narrower, wider] = std::minmax({unit.Span() + 1, next.Span() + 1});
    if (unit.IsCharacter() && next.IsCharacter() && wider > 1.5 * narrower) return false;
    const int maxModules = unit.IsEndGuard() ? 5 : 8;
    // Without a module on the row scale there is nothing to measure a guard by; every guard would fail.
    if (unit.IsGuard() && module > 0 && unit.Span() > maxModules * module &&
        unit.Span() > maxModules * GetGuardModuleWidthOverRows(decoder, unit.m_nKind)) {
      return false;
    }
  }
  // Kept: as for the guards above, no module on the row scale leaves the stop guard unmeasured rather than failed.
  const OnedUnit& stop = decoder.FragmentUnit(decoder.FragmentSize() - 1);
  if (module <= 0 || !stop.IsEndGuard() || !decoder.HasFormat(BF_UPC_E | BF_EAN_8)) return true;
  return stop.Span() <= (decoder.HasFormat(BF_UPC_E) ? 9 : 5) * module;
}

// Pixels per module on the rows whose two guards were confirmed.
std::optional<float> MeasureModuleOnConfirmedRows(const RowList& rows, int symbolModules) {
  int length = 0;
  int modules = 0;
  for (int i = 0; i < std::ssize(rows); ++i) {
    const QCROnedRowDecoder& row = *rows[i];
    // A guard of ours: a confirmed row without runs in its window has no extent to measure, and is passed over as an
    // unconfirmed one is.
    if (!row.m_bStartConfirmed || !row.m_bStopConfirmed || !row.HasRuns(row.Window())) continue;
    const OnedRun& last = row.m_vecRuns[row.m_nLastRun];
    // The pixels from the first run's start to the last run's last pixel, both counted.
    length += last.startOffset + last.length - row.m_vecRuns[row.m_nFirstRun].startOffset;
    modules += symbolModules;
    QVLog::WriteTextLog(9, "rowId :%d", i);
    QVLog::WriteTextLog(9, "length :%d", length);
    QVLog::WriteTextLog(9, "totalModule :%d", modules);
  }
  return modules > 0 ? std::optional(static_cast<float>(length) / modules) : std::nullopt;
}

// A merged unit holds its extent on the row scale. A fragment of three units or fewer has no digits between its
// guards, and its ends need not be guards at all: it reports none.
void StoreFragmentGuardRanges(const QCROnedDecoderBase& decoder, codec::OneDDetails& details) {
  constexpr int kMinUnits = 4;
  if (decoder.FragmentSize() < kMinUnits || !decoder.HasFormat(kEanUpcFormats)) return;
  const auto rangeOf = [](const OnedUnit& unit) {
    return codec::OneDDetails::GuardRange{static_cast<float>(unit.m_nFirstRun) / kRowScale,
                                          static_cast<float>(unit.m_nLastRun) / kRowScale};
  };
  details.startGuard = rangeOf(decoder.FragmentUnit(0));
  details.endGuard = rangeOf(decoder.FragmentUnit(decoder.FragmentSize() - 1));
  for (const int index : decoder.m_zoneUnits.fragment) {
    if (decoder.Unit(index).m_nKind == UnitKind::MiddleGuard) details.middleGuard = rangeOf(decoder.Unit(index));
  }
}

}  // namespace

ZoneGeometry MeasureZone(const ZoneCorners& corners, int moduleSize, int angle) {
  const auto side = [&corners](int from) { return corners[from].DistanceTo(corners[(from + 1) % 4]); };
  return {corners, moduleSize, MathUtils::trunc((side(0) + side(2)) / 2), MathUtils::trunc((side(1) + side(3)) / 2),
          angle};
}

codec::BitMatrix BuildModuleRow(std::span<const int> widths, bool startsWithBar) {
  codec::BitMatrix matrix(Sum(widths), 1);
  int x = 0;
  bool isBar = startsWithBar;
  for (const int width : widths) {
    if (isBar) matrix.setRegion(x, 0, width, 1);
    x += width;
    isBar = !isBar;
  }
  return matrix;
}

// The raw bytes start as the text's own bytes, copied here; results that carry other raw bytes replace them.
OnedResult MakeOnedResult(const std::string& text, uint64_t format, const ZoneGeometry& geometry) {
  std::vector<codec::ResultPoint> points;
  if (geometry.corners) {
    for (const QVPoint corner : *geometry.corners) points.emplace_back(corner);
  }
  return MakeRef<codec::Result>(text, codec::ByteArray(text.begin(), text.end()), codec::ByteArray(), std::move(points),
                                format, geometry.moduleSize, geometry.width, geometry.height, geometry.angle);
}

OnedResult MakeFragmentResult(QCROnedDecoderBase& decoder, const FragmentText& text, const ZoneGeometry& geometry,
                              Separators separators) {
  const OnedResult result = MakeOnedResult(text.text, ReportedFormat(decoder, text.text), geometry);
  // These formats carry their text as it was read; the others carry the raw text, a Code 128 check character too.
  if (!decoder.HasFormat(BF_GS1_DATABAR | BF_CODABAR | BF_INDUSTRIAL_25 | BF_ITF)) {
    result->rawBytes.assign(text.rawText.begin(), text.rawText.end());
  }
  if (separators == Separators::Dropped) std::erase(result->text, kGroupSeparator);
  result->linkageFlag = text.textFlag;
  result->elementWidths = text.moduleCounts;
  result->moduleMatrix = decoder.BuildRowBitMatrix(text.moduleCounts);
  StoreCharacterDetails(decoder, result->oneDDetails);
  return result;
}

// The widths alternate bar and space for Industrial 2 of 5 too: its text's module counts carry the narrow space after
// each bar already, so they are not taken for bars alone with a space added between them.
codec::BitMatrix QCROnedDecoderBase::BuildRowBitMatrix(std::span<const int> widths) {
  return BuildModuleRow(widths, !HasFormat(BF_GS1_DATABAR));
}

bool QCROnedDecoderBase::CheckFragmentUnitWidths() const {
  // A fragment of fewer than two units holds no character between guards, and the MSI test reads a second unit.
  if (FragmentSize() < 2) return false;
  const OnedUnit& first = FragmentUnit(0);
  // A decoder reads the formats of one fragment decoder, so at most one of these tests applies, and each answers at
  // once rather than falling through to the others.
  if (HasFormat(kEanUpcFormats)) return AreEanUnitsPlausible(*this);
  if (HasFormat(BF_CODE_128)) {
    return FragmentUnit(FragmentSize() - 1).Best().m_nModuleWidth * 1.4 > first.Best().m_nModuleWidth;
  }
  // The start guard of MSI is a quarter of a digit.
  return !HasFormat(BF_MSI_CODE) || 0.4 * FragmentUnit(1).Span() >= first.Span();
}

int QCROnedDecoder::CalcRowScore(int score, std::span<const int> moduleCounts) {
  const auto scaled = [this](int value) {
    return std::min(MathUtils::trunc(value * m_textVerdict.scoreFactor), kFullScore);
  };
  // The factor is not capped at 1 for an area built from a caller's target region: no area here is built so.
  QVLog::WriteTextLog(9, "adjust score :%d", score);
  if (HasFormat(BF_GS1_DATABAR | BF_CODE_128) || !m_inputs.area || AreaModuleSize() >= 2) {
    QVLog::WriteTextLog(9, "return");
    return scaled(score);
  }

  // With modules of less than two pixels, a good fit says less.
  const int symbolModules = Sum(moduleCounts);
  const float moduleSize = MeasureModuleOnConfirmedRows(m_rows.visited, symbolModules).value_or(MeanModuleWidth());
  const double proportion = (moduleSize + 6.0) / 10.0;
  m_textVerdict.scoreFactor *= proportion;
  QVLog::WriteTextLog(9, "moduleSize :%f", moduleSize);
  QVLog::WriteTextLog(9, "propotionMS :%f", proportion);
  QVLog::WriteTextLog(9, "minScoreProportion :%f", m_textVerdict.scoreFactor);
  score = scaled(score);
  if (score < 60 && moduleSize < 4) {
    score = MathUtils::trunc(score * proportion);
    QVLog::WriteTextLog(9, "score : %f", static_cast<double>(score));
  }
  score = scaled(score);
  QVLog::WriteTextLog(9, "finalScore :%d", score);
  return score;
}

OnedResult QCROnedDecoder::BuildZoneResult(bool reversed) {
  // The angle, the box and the module size all come from the area.
  if (!m_inputs.area || (!m_inputs.secondPass && !CheckFragmentUnitWidths())) return {};
  AssignCandidateChars();
  const std::optional<FragmentText> text = DecodeFragmentText();
  if (!text) return {};

  ZoneCorners corners =
      mBarcodeFormat == BF_GS1_DATABAR_LIMITED
          ? FitZoneToBars(reversed, text->textFlag)
          : ProbeRowsBetweenEdges(static_cast<int>(text->moduleCounts.size()), reversed, text->textFlag);
  // Corners up to the image's width and height themselves count as inside; the rectangle excludes its far edges.
  const QVRect reach{0, 0, m_inputs.binaryImage.GetCols() + 1, m_inputs.binaryImage.GetRows() + 1};
  if (!std::ranges::all_of(corners, [&reach](QVPoint corner) { return reach.Contains(corner); })) {
    corners = m_inputs.area->GetVertices();
  }

  // Industrial 2 of 5 has no space module, so it takes the area's below, as MSI and DataBar do.
  int moduleSize = MathUtils::round(m_moduleRecords.SpaceModule(mBarcodeFormat, ModuleRecords::Part::FirstHalf));
  if (moduleSize == 0 || HasFormat(BF_MSI_CODE | BF_GS1_DATABAR)) moduleSize = MathUtils::round(AreaModuleSize());
  // The angle is that of the area the rows were laid in: the zone's, or that of rows built from widths when they came
  // with their own. The corners fall back on the zone's area whatever the rows.
  return BuildVotedResult(*text, MeasureZone(corners, moduleSize, ReadingAngle(ResultArea()->angle, reversed)),
                          reversed);
}

OnedResult QCROnedDecoder::BuildVotedResult(const FragmentText& text, const ZoneGeometry& geometry, bool reversed,
                                            Separators separators) {
  const OnedResult result = MakeFragmentResult(*this, text, geometry, separators);
  result->confidence = CalcRowScore(text.score, text.moduleCounts);
  result->reversed = reversed;
  StoreFragmentGuardRanges(*this, result->oneDDetails);
  return result;
}

}  // namespace quorvex::qcr
