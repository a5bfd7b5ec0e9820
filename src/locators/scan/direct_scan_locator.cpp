#include "locators/scan/direct_scan_locator.h"

#include <algorithm>
#include <utility>

#include "locators/scan/row_runs.h"
#include "platform/core/format_groups.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

constexpr BarcodeFormat kRowFormats = kLinearFormats | BF_GS1_DATABAR | BF_GS1_COMPOSITE;

constexpr int kWindowRuns = 8;
constexpr int kFinderRuns = 5;
constexpr int kMinRemainingColumns = 16;
constexpr float kMinRingScore = 0.8f;
constexpr float kMinEvenScore = 0.85f;

bool IsPlausibleBarCount(int count) { return count >= 10 && count <= 310; }

}  // namespace

// One pass of a window of eight runs along a stretch of a row. Even runs are ink. A test that succeeds sets the result.
// The stretch's runs are read once into a list and the window is an index into it: each sum and widest run is taken
// from the list for the window it describes, which gives what a ring with running sums would (the later of equal
// widest runs included), and runs past the list read as zero width, the padding of the last windows. Which families
// are still asked follows from the window's place, so no working copy of the family flags is kept. With no ring there
// is no `UpdateRingSumAndMax` either: nothing keeps a running sum or maximum to update. The ring's scores read the
// window from the list: `ScoreFinderRunRing` is ScoreFinderRuns on the five runs, and `ScoreAlternateRuns` is
// ScoreRunRatios on every other run.
class QCR_BarcodeZoneDirectScanLocator::RowScan {
 public:
  RowScan(QCR_BarcodeZoneDirectScanLocator& locators, int row, ColumnRange stretch)
      : m_locators(locators), m_runs(locators.m_runs), m_row(row), m_stretch(stretch) {}

  QVRef<QCR_CodeArea> Run() {
    for (int restart = 0; restart >= 0 && !m_result && m_stretch.last - m_runs.Start(restart) >= kMinRemainingColumns;)
      restart = SlideFrom(restart);
    return m_result;
  }

 private:
  static constexpr int kDone = -1;

  // The runs start with ink, so the oldest run's colour flips with each shift of the window.
  bool OldestIsInk() const { return m_first % 2 == 0; }
  int Width(int run) const { return m_runs.Width(m_first + run); }
  int Sum(int count) const { return m_runs.Sum(m_first, count); }
  int Widest(int count) const { return m_runs.WidestRun(m_first, count) - m_first; }
  RowCrossing Crossing(int count) const { return {m_row, m_runs.Columns(m_first, count)}; }

  bool Take(const QCRDirectScanLocatorBase& locator, bool found) {
    if (found) m_result = locator.CurrentArea();
    return found;
  }

  // Returns the run to start again from after a stretch of modules.
  int SlideFrom(int start) {
    m_barCount = 0;
    const bool onlySevenRuns = m_runs.size() - start == kWindowRuns - 1;
    for (m_first = start; m_first + kFinderRuns <= m_runs.size(); ++m_first) {
      // The last windows are for a finder pattern or bullseye, or a linear code that ends with the stretch.
      m_closing = m_first + kWindowRuns >= m_runs.size();
      if (TestFinder() || ((!m_closing || (onlySevenRuns && m_first == start)) && TestPdf417())) return kDone;
      if ((!m_closing && TestPostal()) || TestLinear(m_closing)) return kDone;
      if (OldestIsInk() || Width(Widest(kFinderRuns)) == 1) continue;
      // Of the module stretches and bullseyes, only a MaxiCode's may still lie so near the end.
      if (m_closing && !m_locators.m_maxiCode) continue;
      if (!StartsModuleStretch()) {
        if (TestOffCentreBullseye()) return kDone;
      } else if (const int next = TestModuleStretch(); m_result || next > m_first + ModuleStretch::kMinRuns) {
        return next + next % 2;
      }
    }
    return kDone;
  }

  bool HasFinderRuns() const {
    return kFinderCoreShare.Holds(Width(2), Sum(kFinderRuns)) && Widest(kFinderRuns) == 2 &&
           ScoreFinderRuns(m_runs.Window<kFinderRuns>(m_first), 0.74f) >= kMinRingScore;  // `ScoreFinderRunRing`
    // The middle run's minimum of 0.74 cannot decide here: within the share of 3/7 the middle's likeness is at
    // least 0.81. It stays for the other callers of the score.
  }

  bool ProbeMaxicodeBullseye() {
    auto& maxiCode = m_locators.m_maxiCode;
    return maxiCode &&
           Take(*maxiCode, maxiCode->LocateMaxicodeAlongLine({m_runs.Middle(m_first + 2), m_row}, Sum(kFinderRuns)));
  }

  bool TestFinder() {
    auto& qr = m_locators.m_qr;
    if (!OldestIsInk() || !HasFinderRuns()) return false;
    return (qr && Take(*qr, qr->ScanRuns(Crossing(kFinderRuns)))) || ProbeMaxicodeBullseye();
  }

  bool TestPdf417() {
    auto& pdf417 = m_locators.m_pdf417;
    const auto pattern = pdf417 ? ClassifyPDF417Window(m_runs, m_first, m_row) : std::nullopt;
    return pattern && Take(*pdf417, pdf417->ScanRuns(*pattern));
  }

  bool TestPostal() {
    auto& postal = m_locators.m_postal;
    if (!postal || !OldestIsInk()) return false;
    // Only the widest ink run's width is read, so which of equal ones it is does not matter.
    const std::array bars{Width(0), Width(2), Width(4), Width(6)};
    const std::array spaces{Width(1), Width(3), Width(5), Width(7)};
    if (std::ranges::max(bars) > 0.3f * (bars[0] + bars[1] + bars[2] + bars[3])) return false;
    // The spaces' score is `ScoreAlternateRuns`: the window's four light runs, each against a quarter of their sum.
    if (ScoreRunRatios(bars, {1, 1, 1, 1}) < kMinEvenScore || ScoreRunRatios(spaces, {1, 1, 1, 1}) < kMinEvenScore)
      return false;
    const ColumnRange columns = Crossing(kWindowRuns).columns;
    return Take(*postal, postal->ScanRuns(m_row, columns.first, columns.last) &&
                             postal->CurrentArea()->GetBoundingRect().Right() > m_stretch.first);
  }

  // Counts windows without a dominant run, and examines every so many of them and the one that ends their series.
  // The linear locator here never makes a PDF417 area, so nothing is handed on to the PDF417 locator.
  bool TestLinear(bool closing) {
    if (!m_locators.m_oneD) return false;
    const int widest = Width(Widest(kWindowRuns));
    if (!closing && (widest < 10 || widest < 0.35f * Sum(kWindowRuns))) {
      return ++m_barCount % (m_locators.m_options.oneDStacked ? 8 : 16) == 0 && CheckOneDWindow();
    }
    return IsPlausibleBarCount(std::exchange(m_barCount, 0)) && CheckOneDWindow();
  }

  // The share of ink must suit a barcode; where it is low, the six runs before the window count too.
  bool CheckOneDWindow() {
    constexpr float kMaxInkRatio = 4;
    std::array<int, 2> sums{};  // of ink, and of background
    int badPairs = 0;
    bool thin = false;
    for (int run = 0; run < 6; run += 2) {
      const int ink = Width(OldestIsInk() ? run : run + 1);
      const int background = Width(OldestIsInk() ? run + 1 : run);
      const float ratio = (ink + 1.0f) / (background + 1.0f);
      badPairs += ratio > kMaxInkRatio || ratio < 0.2f;
      thin = thin || ratio < 0.3125f;
      sums[0] += ink;
      sums[1] += background;
    }
    const auto inkRatio = [&] { return static_cast<float>(sums[0]) / sums[1]; };
    if (badPairs >= 2 || inkRatio() > kMaxInkRatio || inkRatio() < 1 / 4.05f) return false;
    if (inkRatio() < 1 / 2.45f) {
      // Kept within the list: a window is only examined once eight or more bar-like windows of its pass lie before it,
      // so the six runs before it are always in the list, as they are in the row; the bound only keeps the index safe.
      for (int run = std::max(m_first - 6, 0); run < m_first; ++run) sums[run % 2] += m_runs.Width(run);
      if (inkRatio() > kMaxInkRatio || inkRatio() < 1 / (m_locators.m_turned ? 2.0f : 2.7f)) return false;
      thin = true;
    }
    return HandWindowToOneDLocator(m_locators.m_turned && (badPairs > 0 || thin));
  }

  // The window's six oldest runs go to the linear locator in place of the whole ring and its position: its span ends
  // before the two newest runs, and it reads no run outside that span. Their colour goes as a flag, not as a pixel
  // value.
  bool HandWindowToOneDLocator(bool checkRunRatios) {
    QCR1DDirectScanLocator& oneD = *m_locators.m_oneD;
    return Take(oneD, oneD.ScanRuns({m_runs.Window<6>(m_first), Crossing(6), OldestIsInk(), checkRunRatios}));
  }

  static int ModuleTolerance(int width) { return width < 6 ? 2 : std::max(3, width / 4); }

  // Near the end of the stretch the DataMatrix and Aztec locators are no longer asked.
  QCRDMDirectScanLocator* DataMatrix() const { return m_closing ? nullptr : Locator(m_locators.m_dataMatrix); }
  QCRAztecDirectScanLocator* Aztec() const { return m_closing ? nullptr : Locator(m_locators.m_aztec); }
  template <class T>
  static T* Locator(std::optional<T>& locator) {
    return locator ? &*locator : nullptr;
  }

  bool StartsModuleStretch() const {
    if (!DataMatrix() && !(m_locators.m_oneD && !m_closing) && !Aztec() && !m_locators.m_maxiCode) return false;
    // The seven runs of a stretch must all be there. Past the end of the stretch there are none: no run that has left
    // the window stands in for one.
    if (m_first + ModuleStretch::kMinRuns > m_runs.size()) return false;
    const int widest = Width(Widest(kFinderRuns));
    const auto isNear = [&](int width) { return std::abs(width - widest) <= ModuleTolerance(widest); };
    return isNear(MathUtils::round(0.2 * Sum(kFinderRuns))) && isNear(Width(5)) && isNear(Width(6)) &&
           ScoreRunRatios(m_runs.Window<kFinderRuns>(m_first), {1, 1, 1, 1, 1}) >= kMinEvenScore;
  }

  // A timing side, the middle of a bullseye, or narrow bars. Returns the run after the stretch.
  int TestModuleStretch() {
    const int widest = Width(Widest(kFinderRuns));
    const auto extend = [&](const RowRuns& runs, int first, int& deviations) {
      int next = first + ModuleStretch::kMinRuns;
      for (; next < runs.size() && std::abs(runs.Width(next) - widest) <= ModuleTolerance(widest) + 1; ++next)
        deviations += std::abs(runs.Width(next) - widest);
      return next;
    };
    int deviations = 0;
    int next = extend(m_runs, m_first, deviations);
    // Where the scanned part of the row ends within the stretch, the stretch is followed on to the end of the row.
    const RowRuns* runs = &m_runs;
    int first = m_first;
    const QVMatrix& image = m_locators.m_image.GetBinImg();
    if (next >= m_runs.size() - 1 && m_runs.Start(m_runs.size()) < image.GetCols()) {
      m_restOfRow.Read(image, m_row, {m_runs.Start(m_first), image.GetCols() - 1}, false);
      runs = &m_restOfRow;
      first = 0;
      deviations = 0;
      next = extend(m_restOfRow, first, deviations);
    }
    const int further = next - first - ModuleStretch::kMinRuns;
    const ModuleStretch stretch{*runs, m_row, first, further,
                                static_cast<float>(runs->Sum(first, next - first)) / (next - first)};
    next = std::min(m_first + (next - first), m_runs.size());

    // The DataMatrix side walk takes the module size, not a count of modules expected; the MaxiCode locator takes the
    // stretch alone.
    QCRDMDirectScanLocator* dataMatrix = DataMatrix();
    QCRAztecDirectScanLocator* aztec = Aztec();
    auto& maxiCode = m_locators.m_maxiCode;
    const bool found =
        (dataMatrix && further >= 3 && Take(*dataMatrix, dataMatrix->LocateDataMatrixFromStretch(stretch))) ||
        (aztec && further < 42 && Take(*aztec, aztec->ScanRuns(stretch))) ||
        (maxiCode && further >= 2 && Take(*maxiCode, maxiCode->ScanRuns(stretch)));
    const bool tooEvenForBars = further >= 8 && deviations <= further;
    if (!found && further > 0 && !tooEvenForBars && m_locators.m_oneD && IsPlausibleBarCount(m_barCount + further))
      HandWindowToOneDLocator(false);
    return next;
  }

  // A row one, two or three modules off the centre of a bullseye.
  bool TestOffCentreBullseye() {
    const bool oneOff = HasFinderRuns();
    if (kBullseyeRingShare.Holds(Width(3), Sum(7)) && Widest(kFinderRuns) == 3 &&
        ScoreRunRatios(m_runs.Window<7>(m_first), {1, 1, 1, 5, 1, 1, 1}) >= kMinRingScore) {
      return ProbeAztecBullseye(7, 11, 0.5);
    }
    if (kBullseyeCoreShare.Holds(Width(2), Sum(kFinderRuns)) &&
        ScoreRunRatios(m_runs.Window<kFinderRuns>(m_first), {1, 1, 7, 1, 1}) >= kMinRingScore) {
      return ProbeAztecBullseye(kFinderRuns, 11, 0.7);
    }
    return oneOff && (ProbeAztecBullseye(kFinderRuns, 7, 0.5) || ProbeMaxicodeBullseye());
  }

  // A vertical line through the suspected centre goes to the Aztec locator's `CheckBullseyeAcross`, its
  // `LocateFromProbe` under the name of what it checks.
  bool ProbeAztecBullseye(int runCount, float modules, double overshoot) {
    QCRAztecDirectScanLocator* aztec = Aztec();
    if (!aztec) return false;
    const RowCrossing crossing = Crossing(runCount);
    const float moduleSize = crossing.columns.Width() / modules;
    const QVPoint middle = MidPoint(crossing.First(), crossing.Last());
    const QVPoint reach(0, MathUtils::round(4 * moduleSize));
    return Take(*aztec, aztec->CheckBullseyeAcross(StretchedAtBothEnds({middle - reach, middle + reach}, overshoot),
                                                   moduleSize));
  }

  QCR_BarcodeZoneDirectScanLocator& m_locators;
  const RowRuns& m_runs;
  int m_row;
  ColumnRange m_stretch;
  int m_first = 0;  // the oldest run of the window
  int m_barCount = 0;
  bool m_closing = false;  // the window reaches the end of the stretch
  QVRef<QCR_CodeArea> m_result;
  RowRuns m_restOfRow;
};

QCR_BarcodeZoneDirectScanLocator::QCR_BarcodeZoneDirectScanLocator(const QVMatrix& binaryImage,
                                                                   const DirectScanOptions& options)
    : m_image(binaryImage), m_options(options) {
  m_image.SetOptionBarcodeFormat(options.formats);
  if (options.formats & (BF_QR_CODE | BF_MICRO_QR)) m_qr.emplace(m_image, excludedBoxes);
  if (options.formats & BF_PDF417) m_pdf417.emplace(m_image);
  if (options.formats & kRowFormats) m_oneD.emplace(m_image, options.oneDStacked);
  if (options.formats & BF_DATAMATRIX) m_dataMatrix.emplace(m_image, options.minDataMatrixRatio);
  if (options.formats & BF_AZTEC) m_aztec.emplace(m_image);
  if (options.formats & BF_MAXICODE) m_maxiCode.emplace(m_image);
  if (options.formats & BF_POSTALCODE) m_postal.emplace(m_image);
}

QVRef<QCR_CodeArea> QCR_BarcodeZoneDirectScanLocator::ScanRow(int row, ColumnRange stretch) {
  m_runs.Read(m_image.GetBinImg(), row, stretch, true);
  return RowScan(*this, row, stretch).Run();
}

void QCR_BarcodeZoneDirectScanLocator::UseTurnedImage(const QVMatrix& turnedImage) {
  m_image = QVContourImg(turnedImage);
  m_image.SetOptionBarcodeFormat(m_options.formats);
  m_turned = true;
  // The results are cleared only here, between the passes: within a pass each locator's list of earlier areas is what
  // drops a repeat of one. There is no clearing operation of the manager's own, as nothing else would call it. The QR
  // locator keeps no rectangles of its own to empty: its finder search lives for one row, and the boxes it keeps out of
  // are the caller's, which go on into the turned image.
  const auto clear = [](auto&... locators) { ((locators ? locators->ClearResults() : void()), ...); };
  clear(m_oneD, m_qr, m_pdf417, m_dataMatrix, m_aztec, m_maxiCode, m_postal);
}

}  // namespace quorvex::qcr
