#include "decode/composite_search.h"

#include <algorithm>

#include "bounds/bound_detector.h"
#include "bounds/probes/pixel_profile.h"
#include "codec/symbol_constants.h"
#include "codemodel/geometry.h"
#include "decode/composite_geometry.h"
#include "decode/derived_barcode.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

using CompositeSearchLine = QV_LineSegmentEnhanced;
using Reading = QCRDecodeResultAndTransformMat;

// ISO/IEC 24723: the data columns of a CC-A or CC-B component follow from the linear symbol.
int ComponentColumns(uint64_t linearFormat) {
  if (linearFormat & (BF_UPC_E | BF_GS1_DATABAR_STACKED | BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL)) return 2;
  return linearFormat & (BF_EAN_8 | BF_GS1_DATABAR_LIMITED) ? 3 : 4;
}

// ISO/IEC 24723: of Code 128 symbols only GS1-128, whose first character is FNC1, carries a component; plain Code 128
// beneath one is some other symbol, or bars misread. A check of ours, made before any geometry: without it such bars
// were joined to the component above them into a composite that no encoder made.
bool MayCarryComponent(const DecodeBarcodeObject& linear) {
  const std::vector<uint8_t>& bytes = linear.data.bytes;
  return !(linear.data.format & BF_CODE_128) || (!bytes.empty() && bytes.front() == kGroupSeparator);
}

// Both callers hand the linear reading first and the stacked one second, so the parts are not told apart by format:
// the linear one always leads the text and the bytes.
QVRef<DecodeBarcodeObject> AssembleCompositeResult(const Reading& linear, const Reading& twoD,
                                                   const LocalizedBarcodeObject& located) {
  using intermediate_results::EBRT_PARTIAL_RESULT, intermediate_results::EBRT_STANDARD_RESULT;
  const DecodeBarcodeObject &bars = *linear.result, &rows = *twoD.result;
  const QuadPoints lower = linear.toSection.Map(bars.GetVertices()), upper = twoD.toSection.Map(rows.GetVertices());
  std::vector<uint8_t> bytes = bars.data.bytes;
  bytes.insert(bytes.end(), rows.data.bytes.begin(), rows.data.bytes.end());

  const auto composite = MakeRef<DecodeBarcodeObject>(rows);
  composite->InitWithFormat(located.GetSourceImageObject(), located.GetRegionImageInfo(),
                            bars.data.text + '|' + rows.data.text, std::move(bytes),
                            {upper[0], upper[1], lower[2], lower[3]}, BF_GS1_COMPOSITE,
                            MathUtils::round(bars.data.moduleSize * GetTransformUnitLength(linear.toSection)));
  auto& extended = composite->extendedResults;
  // Every reading carries its standard extended result first; the guard only keeps the replacement in bounds.
  if (extended.empty()) extended.emplace_back();
  extended.front() = MakeRef<ExtendedDecodeBarcodeObject>(rows, EBRT_STANDARD_RESULT);
  extended.push_back(MakeRef<ExtendedDecodeBarcodeObject>(rows, EBRT_PARTIAL_RESULT));
  extended.push_back(MakeRef<ExtendedDecodeBarcodeObject>(bars, EBRT_PARTIAL_RESULT));
  return composite;
}

// The runs begin with the first bar.
std::vector<SegmentInfo> RunsFromFirstBar(const QVMatrix& image, const CompositeSearchLine& line) {
  ScanParameters parameters(image, line);
  parameters.firstRunColor = kInk;
  return QV_BinaryImageProbeLine(parameters).GetSegmentInfoVector();
}

// From the first to the last bar of at least two runs that begin with one.
CompositeSearchLine SpanOfBars(std::span<const SegmentInfo> runs) {
  return {runs.front().startPoint, runs[runs.size() - (runs.back().color == kPaper ? 2 : 1)].endPoint};
}

// One search from the component that has been read, in the located barcode's code image.
class CompositeSearch {
 public:
  CompositeSearch(const LocatedBarcodeDecoder& decoder, const Reading& reading, const LocalizedBarcodeObject& located)
      : m_decoder(decoder),
        m_reading(reading),
        m_located(located),
        m_formats(decoder.GetTaskSetting().GetBarcodeFormatIds()),
        m_image(located.codeImage),
        m_inkImage(m_image),
        m_area(located.GetTransformedCodeArea()) {
    const Matrix3 toCodeImage = located.GetTransformMatrix().value_or(Matrix3()) * reading.toSection;
    m_symbol = toCodeImage.Map(reading.result->GetVertices());
    m_module = reading.result->data.moduleSize * GetTransformUnitLength(toCodeImage);
  }

  QVRef<DecodeBarcodeObject> FromLinear() {
    if (!MayCarryComponent(*m_reading.result)) return nullptr;
    ExtendLinearEdgesBySimilarity(m_symbol, WholeModule(), *m_area, m_image);
    const uint64_t format = m_reading.result->data.format;
    const auto corners = format & kEanUpcFormats ? FindAboveEanUpc() : FindAboveLinear();
    if (!corners) return nullptr;

    QCR_CodeArea candidate = MakeTwoDCandidate(*corners, format);
    constexpr int kMinHeightModules = 3;
    if (kMinHeightModules * (m_module + 0.5) > MathUtils::trunc(Height(candidate))) return nullptr;
    const BarcodeFormatContainer families = candidate.format;
    for (const FormatFamily one : {family::kMicroPdf417, family::kPdf417}) {
      if (!families.Has(one)) continue;
      candidate.format.families = one;
      if (const auto twoD = Decode(candidate)) return AssembleCompositeResult(m_reading, *twoD, m_located);
    }
    return nullptr;
  }

  QVRef<DecodeBarcodeObject> FromTwoD() {
    const int module = m_reading.result->data.moduleSize;
    GrowAreaOverLinearComponent(module);
    auto corners = PartBeyondEdge(*m_area, m_symbol, 2);
    if (!corners) return nullptr;
    ExtendCompositeCandidateSides(*corners, m_image, module);

    QCR_CodeArea candidate = MakeCandidate(*corners, family::kOneD, family::kOneD);
    BarcodeFormatClassifier(m_image, candidate, m_formats).Classify(family::kOneD);
    if (!candidate.format.Has(family::kOneD)) return nullptr;
    const auto linear = Decode(candidate);
    // Beneath a component the candidate can reach over the supplement of an EAN or UPC symbol whose own bars could
    // not be read; a supplement read alone belongs to that symbol and is no linear component, so joining it would
    // report the supplement's digits as the linear text. Only such a lone supplement is left here: a symbol read
    // with its supplement keeps its own EAN or UPC format (joining a supplement changes its text, not its format),
    // so it carries no supplement bit and is joined like any other linear reading.
    if (!linear || (linear->result->data.format & kAddOnFormats)) return nullptr;
    return AssembleCompositeResult(*linear, m_reading, m_located);
  }

 private:
  static float Height(const QV_Quad& quad) {
    return quad.GetEdge(0).CalcAbsDistanceToPoint(quad.GetEdge(2).GetMidPoint());
  }
  int WholeModule() const { return MathUtils::trunc(m_module); }

  QCR_CodeArea MakeArea(const QuadPoints& corners, FormatFamily families) const {
    QCR_CodeArea area(m_image.GetCols(), m_image.GetRows());
    area.SetVertices(corners);
    area.format.families = families;
    return area;
  }

  // The candidate takes the located area's confidence for each of the families it may be rated as.
  QCR_CodeArea MakeCandidate(const QuadPoints& corners, FormatFamily families, FormatFamily rated) const {
    QCR_CodeArea candidate = MakeArea(corners, families);
    candidate.pdf417.compositeComponent = true;
    candidate.angle = m_area->angle;
    candidate.moduleSize = m_area->moduleSize;
    const int confidence = m_area->format.Confidence(m_area->format.families);
    for (FormatFamily one = 1; one != 0 && one <= rated; one <<= 1) {
      if (rated & one) candidate.format.SetConfidence(one, confidence);
    }
    return candidate;
  }

  // Only Code 128 can carry a full PDF417 component.
  QCR_CodeArea MakeTwoDCandidate(const QuadPoints& corners, uint64_t linearFormat) const {
    constexpr FormatFamily kStacked = family::kPdf417 | family::kMicroPdf417;
    constexpr int kSurePdf417 = 30;
    const bool mayBePdf417 = !(linearFormat & (BF_GS1_DATABAR | kEanUpcFormats));
    // A component that can only be a MicroPDF417 is still rated as a PDF417 as well.
    QCR_CodeArea candidate = MakeCandidate(corners, mayBePdf417 ? kStacked : family::kMicroPdf417, kStacked);
    candidate.pdf417.compositeColumns = ComponentColumns(linearFormat);
    candidate.pdf417.compositeInverted = !m_inkImage.SharesPixelsWith(m_image);

    const CompositeSearchLine& top = candidate.GetEdge(0);
    CompositeSearchLine bottom = top.Translated(
        Direction::Right, MathUtils::trunc(top.GetMidPoint().DistanceTo(candidate.GetEdge(2).GetMidPoint())));
    bottom.SwapVertices();
    candidate.SetEdge(2, bottom);
    candidate.InitQuad();

    BarcodeFormatClassifier(m_image, candidate, m_formats).Classify(kStacked);
    const BarcodeFormatContainer& verdict = candidate.format;
    const bool isPdf417 = verdict.IsConfirmed(family::kPdf417) && verdict.Confidence(family::kPdf417) >= kSurePdf417;
    if (mayBePdf417 && !isPdf417) candidate.format.Add(family::kMicroPdf417);
    return candidate;
  }

  // The new located barcode is given no hash id of its own making (`SetRegionHashId`): its id is its area's, and the
  // whole-tree decode keeps no node data that anything could find by it. Locking and the tried flag are the caller's.
  std::optional<Reading> Decode(const QCR_CodeArea& candidate) const {
    return m_decoder.DecodeWithWholeTree(LocateBeside(m_located, candidate, m_formats));
  }

  // EAN and UPC have no linkage flag; their separator tells that a component is there.
  std::optional<QuadPoints> FindAboveEanUpc() const {
    auto corners = FindTwoDComponentBeyondEdge(QV_Quad(m_symbol), WholeModule(), m_image);
    if (!corners) corners = FindFromTopOfArea();
    if (!corners) return std::nullopt;
    QCR_CodeArea area = MakeArea(*corners, family::kMicroPdf417);
    area.localizationMode = LM_CONNECTED_BLOCKS;
    area.barDirection = BarDirection::AlongEdges1And3;
    CodeAreaBdInfo bounds(area);
    if (!CodeAreaBoundDetector(bounds, m_image, {.formatIds = BF_MICRO_PDF417}).DetectBound()) return std::nullopt;
    return area.GetVertices();
  }

  // The symbol's corners can follow the guard bars up through the separator, where the located area has stopped. A
  // second search from there is ours: without it, small EAN and UPC composites read less (6 fewer of 40 drawn at the
  // smallest size in four scorecard runs).
  std::optional<QuadPoints> FindFromTopOfArea() const {
    constexpr int kMinOvershoot = 2, kMaxOvershoot = 12;  // modules
    QV_Quad symbol(m_symbol);
    const auto depthOf = [&](int edge) {
      return symbol.GetEdge(0).CalcDistanceToPoint(m_area->GetEdge(edge).GetMidPoint());
    };
    const float overshoot = std::min(depthOf(0), depthOf(2));
    if (overshoot < kMinOvershoot * m_module || overshoot > kMaxOvershoot * m_module) return std::nullopt;
    symbol.TranslateEdge(0, EdgeMove::Inward, MathUtils::round(overshoot));
    symbol.InitQuad();
    return FindTwoDComponentBeyondEdge(symbol, WholeModule(), m_image);
  }

  // Without the linkage flag, a component is only sought where the symbol leaves a part of its area free.
  std::optional<QuadPoints> FindAboveLinear() {
    const double areaHeight = m_area->GetEdge(3).GetRealLength();
    if (m_reading.result->linkageFlag) {
      AlignSymbolToArea();
      GrowAreaOverTwoDComponent();
    } else if (areaHeight > 10 * (areaHeight - m_symbol[0].DistanceTo(m_symbol[3]))) {
      return std::nullopt;
    }
    auto corners = PartBeyondEdge(*m_area, m_symbol, 0);
    if (corners) ExtendCompositeCandidateSides(*corners, m_inkImage, WholeModule());
    return corners;
  }

  // The symbol takes the area's edge below it, and a top edge parallel to that.
  void AlignSymbolToArea() {
    QCR_CodeArea symbol = MakeArea(m_symbol, family::kNone);
    if (m_area->GetArea() <= symbol.GetArea()) return;
    const auto distanceTo = [&](int edge) {
      return symbol.GetEdge(2).GetMidPoint().DistanceTo(m_area->GetEdge(edge).GetMidPoint());
    };
    const CompositeSearchLine bottom = m_area->GetEdge(distanceTo(0) <= distanceTo(2) ? 0 : 2);
    const CompositeSearchLine top(bottom.End(), bottom.Start());
    const float height = std::min(top.CalcAbsDistanceToPoint(m_symbol[0]), top.CalcAbsDistanceToPoint(m_symbol[1]));
    symbol.SetEdge(0, top.Translated(Direction::Left, MathUtils::trunc(height)));
    symbol.SetEdge(2, bottom);
    symbol.InitQuad();
    m_symbol = symbol.GetVertices();
  }

  // Makes the area reach to the top of the component, when it does not yet, and narrows it to the component's rows.
  void GrowAreaOverTwoDComponent() {
    constexpr int kModulesIntoComponent = 6, kMinPixelsIntoComponent = 3;
    QCR_CodeArea whole = MakeArea(m_symbol, family::kDataBar);
    whole.barDirection = BarDirection::AlongEdges1And3;
    // The reading's own module size decides, so that a reading without one falls back on the area's height.
    const bool hasModule = m_reading.result->data.moduleSize > 0;
    const double reach = hasModule ? kModulesIntoComponent * m_module : 0.1 * m_area->GetEdge(3).GetRealLength();
    whole.TranslateEdge(0, EdgeMove::Outward, std::max(MathUtils::trunc(reach), kMinPixelsIntoComponent));

    const auto [row, cutAtEnd] = FindComponentRow(whole.GetEdge(0));
    const int cutAtStart =
        MathUtils::trunc(MathUtils::trunc(whole.GetEdge(0).GetRealLength()) - row.GetRealLength() - cutAtEnd);
    if (IsInkBelowSymbol()) m_inkImage = QVColor::InvertColor(m_image);
    whole.SetEdge(0, FindFarBound(row, whole, 0, MathUtils::trunc(0.5 * m_module), m_inkImage));
    whole.InitQuad();
    if (Height(whole) <= Height(*m_area)) return;

    SetAreaTo(whole);
    m_area->TranslateEdge(1, EdgeMove::Inward, cutAtEnd);
    m_area->TranslateEdge(3, EdgeMove::Inward, cutAtStart);
    m_area->InitQuad();
  }

  // The stretch of the line that crosses the component, and the length of what follows it.
  std::pair<CompositeSearchLine, int> FindComponentRow(const CompositeSearchLine& line) const {
    constexpr size_t kMinRuns = 21;
    constexpr int kQuietZoneModules = 20;
    const std::vector<SegmentInfo> runs = RunsFromFirstBar(m_image, line);
    if (runs.size() < kMinRuns) return {line, 0};
    auto end = std::find_if(runs.begin() + 2, runs.end(), [this](const SegmentInfo& run) {
      return run.length > MathUtils::trunc(kQuietZoneModules * m_module);
    });
    if ((end - 1)->color == kPaper) --end;
    return {SpanOfBars({runs.begin(), end}), runs.back().endOffset - (end - 1)->endOffset};
  }

  // A symbol that is light on dark has ink for its quiet zone.
  bool IsInkBelowSymbol() const {
    constexpr int kLines = 3;
    CompositeSearchLine line(m_symbol[2], m_symbol[3]);
    for (int i = 0; i < kLines && !line.IsOutOfBounds(m_image.GetCols(), m_image.GetRows()); ++i) {
      if (QV_BinaryImageProbeLine(m_image, line).CalcWhitePixelRatio() > 0.9f) return true;
      line.TranslateBasedOnDirection(Direction::Left, std::max(1, MathUtils::round(m_module)));
    }
    return false;
  }

  void GrowAreaOverLinearComponent(int module) {
    constexpr float kMinInkOfBars = 0.1f;
    QCR_CodeArea whole = MakeArea(m_symbol, family::kNone);
    const int reach = module > 0 ? 2 * module : MathUtils::trunc(0.1 * m_area->GetEdge(3).GetRealLength());
    whole.TranslateEdge(2, EdgeMove::Outward, reach);
    if (CalcMaxPixelRatioAlongParallelLines(m_image, whole.GetEdge(2), kInk, 0) < kMinInkOfBars) {
      whole.TranslateEdge(2, EdgeMove::Outward, 2 * reach);  // it fell into the separator
    }
    const std::vector<SegmentInfo> runs = RunsFromFirstBar(m_image, whole.GetEdge(2));
    whole.SetEdge(2, FindFarBound(runs.size() > 2 ? SpanOfBars(runs) : whole.GetEdge(2), whole, 2, module, m_image));
    whole.InitQuad();
    SetAreaTo(whole);
  }

  // The area takes the grown quadrilateral and measures its angle from it: the quadrilateral was never given an
  // angle of its own to pass on, and the candidate copies the area's angle.
  void SetAreaTo(const QV_Quad& whole) {
    m_area->SetVertices(whole.GetVertices());
    m_area->UpdateAngle();
  }

  const LocatedBarcodeDecoder& m_decoder;
  const Reading& m_reading;
  const LocalizedBarcodeObject& m_located;
  const uint64_t m_formats;
  const QVMatrix& m_image;
  QVMatrix m_inkImage;         // the same, or inverted so that the symbol is ink
  QVRef<QCR_CodeArea> m_area;  // the located area; it grows to cover both components
  QuadPoints m_symbol;         // the component that has been read
  float m_module;
};

}  // namespace

QVRef<DecodeBarcodeObject> DecodeCompositeFromLinear(const LocatedBarcodeDecoder& decoder, const Reading& reading,
                                                     const LocalizedBarcodeObject& located) {
  return located.codeImage.empty() ? nullptr : CompositeSearch(decoder, reading, located).FromLinear();
}

QVRef<DecodeBarcodeObject> DecodeCompositeFromEanUpc(const LocatedBarcodeDecoder& decoder, const Reading& reading,
                                                     const LocalizedBarcodeObject& located) {
  const uint64_t format = reading.result->data.format;
  const bool isPlainSymbol = format == BF_EAN_13 || format == BF_EAN_8 || format == BF_UPC_A || format == BF_UPC_E;
  return isPlainSymbol ? DecodeCompositeFromLinear(decoder, reading, located) : nullptr;
}

QVRef<DecodeBarcodeObject> DecodeCompositeFromTwoD(const LocatedBarcodeDecoder& decoder, const Reading& reading,
                                                   const LocalizedBarcodeObject& located) {
  return located.codeImage.empty() ? nullptr : CompositeSearch(decoder, reading, located).FromTwoD();
}

}  // namespace quorvex::qcr
