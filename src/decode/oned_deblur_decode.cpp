#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "decode/mode_image.h"
#include "decode/oned_deblur.h"
#include "decode/oned_deblur_entry.h"
#include "decode/oned_side_edges.h"
#include "platform/core/log.h"
#include "platform/core/math_utils.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"
#include "symbology/databar/stacked_widths.h"

namespace quorvex::qcr {

namespace {

// Areas of small modules are stretched until the symbol is this long, by steps of half, at most four times.
constexpr double kStretchedLength = 1500.0;
constexpr float kLargestStretch = 4.0f;
constexpr float kSmallModule = 4.0f;
constexpr float kOnedDeblurDecodeLargeModule = 8.0f;
constexpr int kLargestShrink = 128;
constexpr int kVertexSlack = 5;
constexpr int kWholeBandRows = 20;
constexpr double kLeastBandRows = 30.0;
constexpr double kLargestBandRows = 256.0;
constexpr int kQuarterBandsRows = 300;
// The equalised retry of a band runs only below this confidence, on a band of about 50 rows.
constexpr int kEqualizedBelowConfidence = 60;
constexpr int kEqualizedBandDivisor = 50;
constexpr int kEqualizingShare = 6;
// A later try replaces a held result only when it is this much more confident.
constexpr int kReplacingMargin = 5;
constexpr uint64_t kOnedDeblurDecodePlainLinearFormats = 0x3007FF;
constexpr double kTruncatedHeightModules = 25.0;
// An Omnidirectional symbol is this many modules long. Blur widens what the area measures as its module, which then
// makes a tall symbol look short; the symbol's length in the area bounds the module it can have.
constexpr double kOmniSymbolModules = 96.0;
constexpr int kSameRectangle = 3;
constexpr char kOnedDeblurDecodeGroupSeparator = '\x1d';
// Side edges of symbols longer than this many modules are turned to run along the bars first.
constexpr double kLongSymbolModules = 45.0;
// A row band of a stacked symbol higher than this is read in its middle, about this many pixels high.
constexpr int kWholeRowBandRows = 20;
constexpr double kRowBandRows = 30.0;

bool IsNear(const QVRect& a, const QVRect& b) {
  return std::abs(a.x - b.x) <= kSameRectangle && std::abs(a.y - b.y) <= kSameRectangle &&
         std::abs(a.width - b.width) <= kSameRectangle && std::abs(a.height - b.height) <= kSameRectangle;
}

// The rectangle turned to `degrees` that holds the points: its width runs along that direction.
std::pair<double, double> ExtentsAtAngle(const QuadPoints& points, int degrees) {
  const double radians = degrees * std::numbers::pi / 180.0;
  const double ux = std::cos(radians);
  const double uy = std::sin(radians);
  double alongLow = 0, alongHigh = 0, acrossLow = 0, acrossHigh = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const double along = points[i].x * ux + points[i].y * uy;
    const double across = points[i].y * ux - points[i].x * uy;
    if (i == 0 || along < alongLow) alongLow = along;
    if (i == 0 || along > alongHigh) alongHigh = along;
    if (i == 0 || across < acrossLow) acrossLow = across;
    if (i == 0 || across > acrossHigh) acrossHigh = across;
  }
  return {alongHigh - alongLow, acrossHigh - acrossLow};
}

}  // namespace

std::shared_ptr<OneD_Debluring> OnedDeblurCache::Borrow(const QVRect& rect, bool equalized) {
  const std::lock_guard lock(m_lock);
  for (Entry& entry : m_entries) {
    if (!IsNear(entry.rect, rect) || entry.equalized != equalized) continue;
    // Another thread reads the band with it now: the caller makes its own.
    if (entry.lent) return nullptr;
    entry.lent = true;
    entry.deblurrer->ResetParameters();
    return entry.deblurrer;
  }
  return nullptr;
}

void OnedDeblurCache::Add(const QVRect& rect, bool equalized, std::shared_ptr<OneD_Debluring> deblurrer) {
  const std::lock_guard lock(m_lock);
  m_entries.push_back({rect, equalized, std::move(deblurrer), true});
}

void OnedDeblurCache::Return(const OneD_Debluring* deblurrer) {
  const std::lock_guard lock(m_lock);
  for (Entry& entry : m_entries) {
    if (entry.deblurrer.get() == deblurrer) entry.lent = false;
  }
}

OnedDeblurBands ChooseOnedDeblurBands(int h, int w) {
  const double t = std::min(std::max(0.25 * h, kLeastBandRows), 0.9 * h);
  const double bandRows = t < kLargestBandRows ? t : kLargestBandRows;
  const double k = h / bandRows;
  OnedDeblurBands bands{.main = {0, 0, w, h}, .equalized = {0, 0, w, h}};
  if (h > kWholeBandRows) {
    bands.main = {0, static_cast<int>((0.5 - 1 / (2 * k)) * h), w, static_cast<int>(bandRows)};
    const int k2 = std::max(2, h / kEqualizedBandDivisor);
    bands.equalized = {0, static_cast<int>((0.5 - 1.0 / (2 * k2)) * h), w, h / k2};
  }
  if (h > kQuarterBandsRows) {
    const double f = 1 / (2 * k);
    const auto top = [&](int quarter) {
      if (f <= 0.25) return static_cast<int>(((quarter == 0 ? 0.25 : 0.75) - f) * h);
      return quarter == 0 ? 0 : static_cast<int>((1 - 2 * f) * h);
    };
    bands.quarters = {{{0, top(0), w, static_cast<int>(bandRows)}, {0, top(1), w, static_cast<int>(bandRows)}}};
  }
  return bands;
}

std::optional<QVRect> ChooseStackedRowBand(int rows, int columns, int rowCount, int row) {
  const int step = 100 / rowCount;
  const int y0 = std::max(static_cast<int>(row * step / 100.0 * rows), 0);
  const int y1 = std::clamp(static_cast<int>((row + 1) * step / 100.0 * rows), 0, rows - 2);
  // A picture of a row or two has no band for this row.
  if (y1 < y0) return std::nullopt;
  // The band ends at the picture's last column.
  const int n = y1 - y0 + 1;
  if (n <= kWholeRowBandRows) return QVRect{0, y0, columns, n};
  const int k = std::max(2, static_cast<int>(n / kRowBandRows));
  return QVRect{0, y0 + static_cast<int>((0.5 - 1.0 / (2 * k)) * n), columns, n / k};
}

float OnedDeblurScale(const QCR_CodeArea& area) {
  const float m = area.moduleSize;
  if (m < kSmallModule) {
    const QuadPoints& v = area.GetVertices();
    const double length = (v[2].DistanceTo(v[3]) + v[0].DistanceTo(v[1])) * 0.5;
    float s = 1.0f;
    while (length * s < kStretchedLength && s < kLargestStretch) s += 0.5f;
    return s;
  }
  if (m > kOnedDeblurDecodeLargeModule) {
    int n = 2;
    while (m / n > kOnedDeblurDecodeLargeModule && n <= kLargestShrink) n *= 2;
    return 1.0f / static_cast<float>(n);
  }
  return 1.0f;
}

bool HasVerticesNearImage(const QCR_CodeArea& area, int rows, int columns) {
  return std::ranges::all_of(area.GetVertices(), [&](QVPoint p) {
    return p.x >= -kVertexSlack && p.x < columns + kVertexSlack && p.y >= -kVertexSlack && p.y < rows + kVertexSlack;
  });
}

bool ReplacesHeldDeblurResult(const codec::Result* held, const codec::Result& candidate) {
  const int confidence = held ? held->confidence : 0;
  return !(confidence > 0 && candidate.confidence < confidence + kReplacingMargin);
}

void PlaceOnedDeblurDataBarResult(codec::Result& result, const QCR_CodeArea& area, const StraightenedArea& picture) {
  const float m = area.moduleSize;
  // Kept: the module that the height is measured in is bounded by the symbol's length in the picture, rather than the
  // area's module alone, so that a blurred tall symbol, whose area measures its module too wide, stays Omnidirectional.
  const double scaledModule = std::min<double>(m * picture.scale, picture.width / kOmniSymbolModules);
  if (result.format == BF_GS1_DATABAR_OMNIDIRECTIONAL && scaledModule * kTruncatedHeightModules > picture.height) {
    result.format = BF_GS1_DATABAR_TRUNCATED;
  }
  const int orientation = area.GetOrientationAngle();
  result.angle = (orientation + (result.reversed ? 180 : 0)) % 360;
  const QuadPoints& v = area.GetVertices();
  const auto [along, across] = ExtentsAtAngle(v, orientation);
  result.width = MathUtils::trunc(along);
  result.height = MathUtils::trunc(across);
  result.moduleSize = MathUtils::round(m);
  result.points.resize(std::max<size_t>(result.points.size(), 4));
  for (int i = 0; i < 4; ++i) {
    const QVPoint p = v[result.reversed ? (i + 2) % 4 : i];
    result.points[i] = codec::ResultPoint(p.x, p.y);
  }
}

void PlaceOnedDeblurLinearResult(codec::Result& result, const QCR_CodeArea& area, float scale,
                                 const BandPlacement& band) {
  // An area whose angle was never measured is turned as its quadrilateral runs.
  const int angle = area.GetAngle() == QCR_CodeArea::kAngleUnset ? area.GetOrientationAngle() : area.GetAngle();
  result.angle = (angle + (result.reversed ? 180 : 0)) % 360;
  result.moduleSize = MathUtils::trunc(result.moduleSize / scale);
  // Kept: a reading without its four corners has nothing to move onto the area's edges, so its points stay as read;
  // every linear decoder gives four, and this only keeps a short list from being read past its end.
  if (result.points.size() < 4) return;
  std::array<QVPoint, 4> mapped;
  for (int i = 0; i < 4; ++i) {
    const QVPoint p{MathUtils::trunc(result.points[i].x), MathUtils::trunc(result.points[i].y) + band.top};
    mapped[i] = band.toSource.Map(p);
  }
  const QV_LineSegmentEnhanced start(mapped[0], mapped[3]);
  const QV_LineSegmentEnhanced end(mapped[1], mapped[2]);
  const QV_Quad quad(mapped);
  const QVPoint mid0 = area.GetEdge(0).GetMidPoint();
  const QVPoint mid2 = area.GetEdge(2).GetMidPoint();
  const float straight = quad.GetEdge(0).CalcAbsDistanceToPoint(mid0) + quad.GetEdge(2).CalcAbsDistanceToPoint(mid2);
  const float crossed = quad.GetEdge(0).CalcAbsDistanceToPoint(mid2) + quad.GetEdge(2).CalcAbsDistanceToPoint(mid0);
  const QV_LineSegmentEnhanced& c = straight <= crossed ? area.GetEdge(0) : area.GetEdge(2);
  const QV_LineSegmentEnhanced& d = straight <= crossed ? area.GetEdge(2) : area.GetEdge(0);
  const std::pair<const QV_LineSegmentEnhanced*, const QV_LineSegmentEnhanced*> corners[4] = {
      {&start, &c}, {&end, &c}, {&end, &d}, {&start, &d}};
  for (int i = 0; i < 4; ++i) {
    // Parallel lines keep the mapped point.
    const std::optional<QVPointF> p = corners[i].first->CalcLineIntersection(*corners[i].second);
    result.points[i] = p ? codec::ResultPoint(p->x, p->y) : codec::ResultPoint(mapped[i].x, mapped[i].y);
  }
}

namespace {

class OnedDeblurDecode {
 public:
  explicit OnedDeblurDecode(const DeblurAreaRequest& request)
      : m_request(request),
        m_area(request.area),
        m_cache(request.oned && request.oned->deblurrers ? *request.oned->deblurrers : m_ownCache) {}

  QVRef<codec::Result> Run() {
    const DecodeHints& hints = m_request.hints;
    // The area has no stop flag of its own: the unit's skip flag is the one a confident reading raises. An empty
    // picture has nothing to cut out.
    if (hints.stop.IsRaised() || m_request.image.empty()) return nullptr;
    QVLog::WriteTextLog(9, "DeblurDecode Begin");
    const auto started = std::chrono::steady_clock::now();
    if (IsAreaImageBinary(m_request.image, m_area)) return nullptr;
    // A probe reads the area at its own size.
    m_picture.scale = IsProbing() ? 1.0f : OnedDeblurScale(m_area);
    if (!HasVerticesNearImage(m_area, m_request.image.GetRows(), m_request.image.GetCols())) return nullptr;
    const QuadPoints& corners = m_area.GetVertices();
    if (!IsProbing() && corners[0].DistanceTo(corners[1]) / m_area.moduleSize > kLongSymbolModules &&
        RefineOnedSideEdges(m_request.image, m_area, m_picture.scale) && m_request.oned) {
      m_request.oned->vertices = m_area.GetVertices();
    }
    if (QVLog::AllowLogging(9, kLogText)) {
      QVLog::WriteTextLog(9, "location loc codeArea %s, locatedType %d, iScale %d", m_area.ToString().c_str(),
                          static_cast<int>(m_area.format.families), 1);
    }
    QVRef<codec::Result> result = Read();
    // The cost is logged whenever the reading began, also when it ends early, as when a stacked row stopped its
    // deblurrer: the time spent is worth knowing whether or not anything was read.
    if (QVLog::AllowLogging(9, kLogText)) {
      const auto elapsed = std::chrono::steady_clock::now() - started;
      QVLog::WriteTextLog(9, "deblurCost %d",
                          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
    return result;
  }

 private:
  QVRef<codec::Result> Read() {
    const QuadPoints& v = m_area.GetVertices();
    const float s = m_picture.scale;
    // The width stays a double until it is cut to whole pixels; no width a picture can have rounds otherwise.
    m_picture.width = (v[2].DistanceTo(v[3]) + v[0].DistanceTo(v[1])) * 0.5 * s;
    m_picture.height = static_cast<float>((v[1].DistanceTo(v[2]) + v[0].DistanceTo(v[3])) * 0.5 * s);
    const int margin = MathUtils::trunc(2 * m_area.moduleSize * s);
    auto normalized = QV_ImageProcess::BarcodeImgNormalized(m_request.image, v, static_cast<int>(m_picture.width),
                                                            static_cast<int>(m_picture.height), margin, margin);
    // Kept: a quadrilateral too thin to straighten gives no picture, and there is then nothing to cut bands from.
    if (!normalized || normalized->image.empty()) return nullptr;
    m_normalized = std::move(normalized->image);
    m_toSource = normalized->transform.Inverted();
    const bool stackedRows = m_area.format.Has(family::kDataBar) && m_area.scanRows.rows.size() > 1;
    QVRef<codec::Result> result = stackedRows ? ReadStackedRows() : ReadBands();
    if (!result) return nullptr;
    PlaceResult(*result);
    // The deblurred reading of a family keeps no group separators in its text, as the readings of the same symbols
    // from thresholded runs give theirs, so that one symbol reads alike whichever way it was read; a probe's is left
    // as it was read.
    if (!IsProbing()) std::erase(result->text, kOnedDeblurDecodeGroupSeparator);
    return result;
  }

  QVRef<codec::Result> ReadBands() {
    const OnedDeblurBands bands = ChooseOnedDeblurBands(m_normalized.GetRows(), m_normalized.GetCols());
    const FormatFamily families = m_area.format.families;
    QVRef<codec::Result> held;
    int probeVerdict = -1;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 0 && (!(families & family::kOneD) || m_area.scanRows.confirmed)) continue;
      if (pass == 1 && (!(families & family::kDataBar) || held)) continue;
      // The area is read as a plain linear symbol first, then as DataBar; the units after this one find it as it was
      // last read.
      if (pass == 1 || (families & family::kDataBar))
        SetFamilies(pass == 0 ? family::kOneD : family::kOneD | family::kDataBar);
      for (int attempt = 0; attempt < 4 && !m_request.hints.stop.IsRaised(); ++attempt) {
        if (pass == 1 && attempt > 0) break;
        const int confidence = held ? held->confidence : 0;
        QVRect rect = bands.main;
        bool equalized = false;
        if (attempt == 1) {
          // A band of low contrast is tried again with its grey levels spread, unless a fair reading is held.
          if (confidence >= kEqualizedBelowConfidence || IsProbing() ||
              !QV_ImageProcess::IsImgNeedGrayEqualized(m_normalized.View(bands.main), kEqualizingShare)) {
            continue;
          }
          equalized = true;
          rect = bands.equalized;
        } else if (attempt >= 2) {
          if (held || !bands.quarters) continue;
          rect = (*bands.quarters)[attempt - 2];
        }
        QVRef<codec::Result> result = TryBand(rect, equalized, probeVerdict);
        // The result is placed by the band it was read in; a later band whose reading was refused would move its
        // points off the symbol.
        if (result && ReplacesHeldDeblurResult(held.get(), *result)) {
          held = result;
          m_band = rect;
        }
      }
      // Kept: the probe's cost goes back through the request after every pass, and the unit's caller writes it into the
      // located barcode's deblur-mode group, under that barcode's lock, once the unit ends; the next unit is the first
      // to ask for it, so writing it from here would change nothing it reads.
      if (IsProbing()) m_request.oned->probeOutcome = probeVerdict;
    }
    return held;
  }

  void SetFamilies(FormatFamily families) {
    m_area.format.families = families;
    if (m_request.oned) m_request.oned->families = families;
  }

  // Every row of a stacked DataBar symbol is deblurred in its own band; the rows' counts are then decoded together,
  // each way of reading a row with the same way of the others.
  QVRef<codec::Result> ReadStackedRows() {
    const int h = m_normalized.GetRows();
    const int w = m_normalized.GetCols();
    const int rows = static_cast<int>(m_area.scanRows.rows.size());
    std::vector<StackedRowCounts> readings;
    int perRow = 0;
    for (int i = 0; i < rows; ++i) {
      const std::optional<QVRect> band = ChooseStackedRowBand(h, w, rows, i);
      if (!band) return nullptr;
      const QVMatrix rowImage = m_normalized.View(*band).Clone();
      perRow = 0;
      int moduleSize = 0;
      if (!DeblurDecodeStackedRow(rowImage, i, perRow, readings, moduleSize)) return nullptr;
    }
    const auto format =
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(m_area.scanRows.stackedFormat)));
    for (int j = 0; j < perRow; ++j) {
      std::vector<StackedRowCounts> symbolRows;
      for (int r = 0; r < rows; ++r) {
        const size_t index = static_cast<size_t>(j + r * perRow);
        // Every row that was read gave the same number of readings, so the index always holds: the test only keeps
        // a shorter list from being read past its end.
        if (index < readings.size()) symbolRows.push_back(readings[index]);
      }
      // Called directly rather than through the module entry table: the stacked decoder lies in a unit that this one
      // may include, so no entry can be missing and that road to no result does not exist.
      if (QVRef<codec::Result> result = DecodeDataBarStackedFromWidths(symbolRows, format, m_request.hints)) {
        return result;
      }
    }
    return nullptr;
  }

  // Reads one row band in each preparation and reading mode that suits DataBar; false when the deblurrer gave up.
  bool DeblurDecodeStackedRow(const QVMatrix& rowImage, int rowIndex, int& count,
                              std::vector<StackedRowCounts>& readings, int& moduleSize) {
    struct StackedStep {
      int preparation;
      std::vector<int> readingModes;
    };
    const StackedStep steps[] = {{0, {0}}, {1, {1, 4}}};
    OneD_Debluring deblurrer(rowImage);
    for (const StackedStep& step : steps) {
      deblurrer.m_preparationMode = step.preparation;
      deblurrer.PrepareBarRecords(step.preparation == 1);
      for (size_t m = 0; m < step.readingModes.size(); ++m) {
        deblurrer.m_readingMode = step.readingModes[m];
        // The row has two direction records, with no evidence for either direction and every format.
        const std::vector<DirectionHint> records{{.formats = ~BF_NULL}, {.formats = ~BF_NULL}};
        deblurrer.m_hintRecords = &records;
        deblurrer.m_targetFormat = BF_NULL;
        if (m > 0) deblurrer.PrepareBarRecords(true);
        int twoWidth = 0;
        StackedRowCounts reading;
        std::vector<DeblurElement> elements;
        const int status = deblurrer.DeblurAndDecode(&m_area, twoWidth, reading.counts, reading.groups, elements,
                                                     moduleSize, BF_GS1_DATABAR, rowIndex, nullptr);
        deblurrer.m_hintRecords = nullptr;
        if (status != 0) return false;
        readings.push_back(std::move(reading));
        ++count;
        LogDeblurCounts(m, elements);
      }
    }
    return true;
  }

  bool IsProbing() const { return m_request.oned && m_request.oned->probing; }

  // A probing try raises `probeVerdict` to what the deblurrer found.
  QVRef<codec::Result> TryBand(const QVRect& rect, bool equalized, int& probeVerdict) {
    std::shared_ptr<OneD_Debluring> deblurrer = m_cache.Borrow(rect, equalized);
    if (!deblurrer) {
      QVMatrix image =
          equalized ? QVHistogram::EqualizeHist(m_normalized.View(rect), 0, 255) : m_normalized.View(rect).Clone();
      deblurrer = std::make_shared<OneD_Debluring>(std::move(image));
      m_cache.Add(rect, equalized, deblurrer);
    }
    int moduleSize = 0;
    const OnedTrySetup setup{.level = m_request.level,
                             .equalized = equalized,
                             .probing = IsProbing(),
                             .eanUpcLikely = m_request.oned && m_request.oned->eanUpcLikely == 1};
    QVRef<codec::Result> result =
        TryOnedDeblurDecode(*deblurrer, m_area, moduleSize, m_request.hints, setup, {m_toSource, rect.y});
    if (setup.probing) probeVerdict = std::max(probeVerdict, deblurrer->m_probeVerdict);
    deblurrer->m_codeArea = nullptr;
    m_cache.Return(deblurrer.get());
    return result;
  }

  void PlaceResult(codec::Result& result) {
    if (result.format & kOnedDeblurDecodePlainLinearFormats) {
      PlaceOnedDeblurLinearResult(result, m_area, m_picture.scale, {m_toSource, m_band.y});
    } else {
      PlaceOnedDeblurDataBarResult(result, m_area, m_picture);
    }
  }

  const DeblurAreaRequest& m_request;
  QCR_CodeArea m_area;  // the decode's copy; what later units are to see of it goes back through the request
  OnedDeblurCache m_ownCache;
  OnedDeblurCache& m_cache;
  StraightenedArea m_picture;
  QVMatrix m_normalized;
  Matrix3 m_toSource;
  QVRect m_band;
};

}  // namespace

QVRef<codec::Result> DeblurOnedArea(const DeblurAreaRequest& request) { return OnedDeblurDecode(request).Run(); }

}  // namespace quorvex::qcr
