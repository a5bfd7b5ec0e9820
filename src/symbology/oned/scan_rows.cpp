// Lays the scan rows of a zone and prepares them for the row loop.
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/math_utils.h"
#include "platform/core/sequences.h"
#include "platform/imaging/image_process.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/scan_rows.h"

namespace quorvex::qcr {
namespace {

// A sixteenth of the extent, or down to a sixty-fourth while that is more than `maxStep`.
int RowStep(int extent, int divisor, int minStep, int maxStep) {
  while (extent / divisor > maxStep && divisor < 64) divisor *= 2;
  return std::max(extent / divisor, minStep);
}

// More runs than a symbol of the format is likely to have.
int SuspiciousRunCount(uint64_t format) {
  if (format == BF_EAN_13 || format == BF_UPC_A) return 70;
  return format == BF_EAN_8 ? 60 : format == BF_UPC_E ? 45 : 130;
}

// Fills holes in the bars along their length.
QVMatrix CloseAlongBars(const QVMatrix& image, int size) {
  return QVBlur::Morphology(image, MorphOperation::Close, MorphShape::Rectangle, 1, size);
}

// In a long zone that is slightly tilted, the outer rows leave the symbol before its end.
bool IsLongAndTilted(const QCR_CodeArea* area) {
  return area && area->angle >= 2 && area->angle <= 4 &&
         area->GetEdge(0).GetRealLength() > 4 * area->GetEdge(1).GetRealLength();
}

}  // namespace

// The kernel falls linearly from 1 at the centre to half at the radius. Kernel and running sum are taken in single
// precision, as the screening limits were set with them: a product such as 12 x 5/6 comes out whole there and a sum
// can round up, so the counts may differ by a unit from exact ones. The running sum is truncated after every addition
// and never divided by the kernel's weight. Every caller weighs the kernel's ends by a half, so that weight is written
// in.
std::vector<int> SmoothProfile(const std::vector<int>& profile, int radius) {
  constexpr float kEndWeight = 0.5f;
  const int count = static_cast<int>(profile.size());
  if (radius < 1 || count < 3) return profile;
  radius = std::min(radius, (count - 1) / 2);
  std::vector<float> kernel(2 * radius + 1);
  for (int k = -radius; k <= radius; ++k)
    kernel[k + radius] = 1.0f - static_cast<float>(std::abs(k)) * (1.0f - kEndWeight) / static_cast<float>(radius);
  std::vector<int> smoothed(count);
  for (int i = 0; i < count; ++i) {
    for (int j = i - radius; j <= i + radius; ++j) {
      const int value = profile[j < 0 ? -j : j >= count ? 2 * (count - 1) - j : j];
      const float sum = static_cast<float>(smoothed[i]) + static_cast<float>(value) * kernel[j - i + radius];
      smoothed[i] = MathUtils::trunc(sum);
    }
  }
  return smoothed;
}

int NoiseLimit(float module) { return MathUtils::round(module / 3 + 0.425); }

void QCROnedDecoderBase::PlanScanRows() {
  const int height = m_inputs.binaryImage.GetRows();
  QVLog::WriteTextLog(9, "codeAreaBinImg height:%d,width:%d", height, m_inputs.binaryImage.GetCols());
  // Each direction plans afresh: rows kept from an earlier plan would be read twice, the one row of a one-row image
  // too, and count twice in the votes. An empty image has no row to plan.
  m_rows.planned.clear();
  if (height < 1 || (m_inputs.area && !m_inputs.area->IsConvex())) return;
  if (height == 1) return m_rows.planned.push_back(0);

  const int step = RowStep(height, mBarcodeFormat == BF_GS1_DATABAR_EXPANDED_STACKED ? 32 : 16, 1, 20);
  std::vector<int> sorted = {step, height - step};
  while (true) {
    size_t widest = 0;
    for (size_t i = 1; i + 1 < sorted.size(); ++i) {
      if (sorted[i + 1] - sorted[i] > sorted[widest + 1] - sorted[widest]) widest = i;
    }
    const int gap = sorted[widest + 1] - sorted[widest];
    if (gap <= std::max(2.0, 1.5 * step)) break;
    m_rows.planned.push_back(sorted[widest] + gap / 2);
    sorted.insert(sorted.begin() + widest + 1, m_rows.planned.back());
  }
  m_rows.planned.insert(m_rows.planned.end(), {step, height - step});
}

// A row keeps no run count or dark length of its own: those who need them take them from the row's window.
// A row's run count is asked of its runs (`RunCount`, for `m_nRunCount`), and no dark length (`m_nDarkLength`) is
// summed up for it, as nothing reads one.
void QCROnedDecoderBase::BuildScanRows(bool reversed, int maxRows) {
  m_rows.all.clear();
  for (const int y : m_rows.planned) {
    m_rows.all.push_back(CreateRowDecoderAtScanPosition(y, reversed));
    if (std::ssize(m_rows.all) == maxRows) break;
  }
  m_rows.byPosition = m_rows.all;
  // Ordered by row position (`CompareRowsByPosition`).
  std::ranges::sort(m_rows.byPosition, {}, [](const RowRef& row) { return row->m_nRowPos; });
}

RowRef QCROnedDecoderBase::CreateRowDecoderAtScanPosition(int y, bool reversed) {
  const auto [left, right] = m_rows.span.value_or(std::array{0, m_inputs.binaryImage.GetCols() - 1});
  RowRef row = MakeRef<QCROnedRowDecoder>(*this, RowLine{{{left, y}, {right, y}}}, reversed);
  row->m_nRowPos = y;
  return row;
}

RowRef QCROnedDecoderBase::CreateRowDecoderAt(int length, std::span<const OnedRun> runs) {
  return MakeRef<QCROnedRowDecoder>(*this, RowLine{{{0, 0}, {length, 0}}}, std::vector(runs.begin(), runs.end()));
}

// Always made forwards: a caller that reads the other way reverses the widths first. The symbol width is taken from
// the finished rows by their caller rather than summed up here. An empty list gives a runless row on a line of one
// pixel, so that the scale never divides by zero.
RowRef QCROnedDecoderBase::CreateRowDecoderFromWidths(std::span<const int> widths) {
  const int total = std::max(Sum(widths), 1);
  // Kept: the scale is carried in single precision. Where a run's exact share ends on a half (a width of 3 in a total
  // of 96, say) it rounds one unit of the row scale lower than a quotient in double would; that is far inside the
  // tolerance of every width match made on the row.
  RowRef row = MakeRef<QCROnedRowDecoder>(*this, RowLine{{{0, 0}, {total - 1, 0}}},
                                          BuildRunsFromWidths(widths, static_cast<float>(kRowScale) / total));
  row->m_nRowPos = m_rows.widthRowCount++;
  return row;
}

void QCROnedDecoderBase::PrepareRowDecoding(bool reversed, bool rowsOnly) {
  const int maxRows = MathUtils::trunc(static_cast<double>(m_rows.planned.size()) * m_rows.weight);
  BuildScanRows(reversed, maxRows);
  if (IsRowRunCountNoisy()) RebuildRowsWithMorphology(reversed, maxRows);
  m_stats.flags |= EstimateModuleWidths(true);
  // The deviation is applied while the decoder reads the non-standard symbol, not whenever the hints' formats include
  // it. Kept so: the deviation belongs to that symbol alone, so the other formats that the same hints ask for, weighed
  // by the same decoder after it, are read from their rows as they are; and a set-up that was refused leaves none.
  if (m_nonStandard.enabled && m_nonStandard.allModuleDeviation != 0) {
    ApplyModuleDeviation();
    m_stats.flags |= EstimateModuleWidths(true);
  }

  const float space = m_moduleRecords.SpaceModule(mBarcodeFormat, ModuleRecords::Part::FirstHalf);
  const float bar = m_moduleRecords.BarModule(mBarcodeFormat, ModuleRecords::Part::SecondHalf);
  if (mBarcodeFormat == BF_ITF && (space > 3 * bar || bar > 3 * space)) return;
  for (const RowRef& row : m_rows.all) {
    if (IsStopRequested()) break;
    row->MergeNarrowRuns(NoiseLimit(space), NoiseLimit(bar));
    if (!rowsOnly) CutRowToGuards(*row, reversed);
  }
  if (!rowsOnly && IsLongAndTilted(m_inputs.area)) {
    std::ranges::stable_partition(m_rows.all, [](const RowRef& row) { return row->HasBothGuards(); });
  }
}

void QCROnedDecoderBase::CutRowToGuards(QCROnedRowDecoder& row, bool reversed) {
  const RowLine ends = GetRowEndPoints(row, reversed);
  if (ends[0].x >= ends[1].x) return;
  row.SetRunWindow(ends, m_nRowBandStart, m_nRowBandEnd, reversed, true);
  if (row.m_nStartGuardUnit != -1) row.m_bStartOpen = false;
  if (row.m_nStopGuardUnit != -1) row.m_bStopOpen = false;
}

// Most rows have too many runs, and they do not agree on how many. No flag of noisy rows is kept: nothing reads one.
// Without rows no count passes the share, so the answer is no.
bool QCROnedDecoderBase::IsRowRunCountNoisy() const {
  std::vector<int> counts;
  // A window that a cut left without runs counts none, rather than a negative number that no histogram bin holds.
  for (const RowRef& row : m_rows.all) counts.push_back(std::max(row->Window().Count(), 0));
  const int threshold = SuspiciousRunCount(mBarcodeFormat);
  const double rows = static_cast<double>(counts.size());
  if (std::ranges::count_if(counts, [threshold](int count) { return count > threshold; }) <= 0.6 * rows) return false;

  const auto [fewest, most] = std::ranges::minmax(counts);
  std::vector<int> histogram(most + 1);
  for (const int count : counts) ++histogram[count];
  const int radius = rows < 6 ? MathUtils::round((most - fewest) * 0.01) : std::max(MathUtils::round(most * 0.01), 2);
  return std::ranges::max(SmoothProfile(histogram, radius)) < 0.7 * rows;
}

// Finds on a thin band of the zone how strong a closing it takes to quieten the rows, then closes the whole zone.
void QCROnedDecoderBase::RebuildRowsWithMorphology(bool reversed, int maxRows) {
  constexpr int kTries = 3;
  const QVMatrix zone = m_inputs.binaryImage;
  const float module = AreaModuleSize();
  const int bandHeight = module < 0 ? zone.GetRows() : std::min(MathUtils::trunc(1.125 * module), zone.GetRows());
  QVMatrix band = zone.Crop({0, (zone.GetRows() - bandHeight) / 2, zone.GetCols(), bandHeight});
  if (band.empty()) return;

  std::vector<int> positions(bandHeight);
  std::iota(positions.begin(), positions.end(), 0);
  std::swap(positions, m_rows.planned);
  int size = std::clamp(MathUtils::trunc(module / 2), 3, 6);
  // Two tries on the band; the third size is taken by the whole zone at once, as after a third try, since the band's
  // last screening would only have fed a flag that nothing reads.
  for (int attempt = 1; attempt < kTries && !IsOutOfTime(); ++attempt) {
    m_inputs.binaryImage = band = CloseAlongBars(band, size);
    BuildScanRows(reversed, maxRows);
    if (!IsRowRunCountNoisy()) break;
    size = size * 3 / 2;
  }
  std::swap(positions, m_rows.planned);
  // Out of time, the zone is read as it was rather than on the thin band: the band serves only to find the size.
  m_inputs.binaryImage = IsOutOfTime() ? zone : CloseAlongBars(zone, size);
  BuildScanRows(reversed, maxRows);
}

// In such a format every element is wider than its module count by the same number of modules.
bool QCROnedDecoderBase::ApplyModuleDeviation() {
  // This check is ours: a deviation of -1 would divide by zero.
  if (m_nonStandard.allModuleDeviation == -1) return false;
  const double surplus = MeanModuleWidth() * static_cast<double>(m_nonStandard.allModuleDeviation) /
                         (m_nonStandard.allModuleDeviation + 1.0);
  for (const RowRef& row : m_rows.all) {
    // A row whose window holds no runs has nothing to shorten.
    if (!row->HasRuns(row->Window())) continue;
    const std::span<OnedRun> runs = std::span(row->m_vecRuns).subspan(row->m_nFirstRun, row->Window().Count());
    // Kept: the points move back towards the line's start, which on a row read right to left is up the x axis; taken
    // off x alone, they would move away from the runs they end and the runs would no longer meet.
    const int step = row->RunsRightToLeft() ? -1 : 1;
    // Later runs move back by the pixels actually taken from the runs before them, so that the runs still tile the row.
    int removed = 0;
    int total = 0;
    for (OnedRun& run : runs) {
      run.startOffset -= removed;
      run.startPoint.x -= step * removed;
      if (run.startOffset < 0 || run.startPoint.x < 0) return false;
      // Kept at a pixel at least: a run of no length would no longer be a bar or a space.
      const int length = run.length > surplus ? std::max(MathUtils::trunc(run.length - surplus), 1) : run.length;
      removed += run.length - length;
      run.endPoint.x -= step * removed;
      total += run.length = length;
    }
    // The window's first run starts at its own offset on the new scale rather than at 0: the rows are fresh here, so
    // their window begins at run 0, which starts at pixel 0, and the two are the same.
    NormalizeRuns(runs, total);
  }
  return true;
}

void QCROnedDecoderBase::MoveIncompleteRowsToEnd() {
  std::ranges::stable_partition(
      m_rows.all, [](const RowRef& row) { return row->m_bSideProbed[kStartSide] && row->m_bSideProbed[kStopSide]; });
}

// Kept: once the rows run out the cursor stays on the last row rather than past it. Besides the loop here, only the
// stacked DataBar rescaling reads it, and it rescales every visited row while the cursor lies within its first rows: a
// zone whose first rows use up a list of five rows is so rescaled whole, as one whose list lasts longer is, rather than
// not at all.
bool QCROnedDecoderBase::NextRow() {
  while (m_rows.cursor + 1 < std::ssize(m_rows.all)) {
    const RowRef& row = m_rows.all[++m_rows.cursor];
    if (row->m_vecUnitIndices.empty()) continue;
    m_rows.visited.push_back(row);
    return true;
  }
  return false;
}

int QCROnedDecoderBase::FindRowWithSegmentCount(int start, int end, int direction, int expectedCount, bool reversed) {
  if (direction != 1 && direction != -1) return 0;
  const int step = direction * RowStep(end - start, 16, 3, 10);
  for (int y = (direction == 1 ? start : end) + step; y > start && y < end; y += step) {
    const int count = CreateRowDecoderAtScanPosition(y, reversed)->RunCount();
    // The row is laid level at y, so y is the middle of its line.
    if (count > 0.9 * expectedCount && count < 1.1 * expectedCount) return y;
  }
  return 0;
}

}  // namespace quorvex::qcr
