// Estimates the element widths of a zone from the run lengths of its rows.
#include <algorithm>
#include <cmath>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinRowRuns = 10;
constexpr int kModulePercentile = 20;

// Formats whose elements are whole multiples of one module.
constexpr uint64_t kOneWidthFormats =
    BF_CODE_128 | BF_CODE_93 | kEanUpcFormats | BF_MSI_CODE | (BF_GS1_DATABAR & ~BF_GS1_DATABAR_TRUNCATED);

// How often each length occurs.
class LengthHistogram {
 public:
  void Add(int length, int count = 1) {
    if (length >= std::ssize(m_counts)) m_counts.resize(length + 1);
    m_counts[length] += count;
    m_total += count;
  }
  LengthHistogram& operator+=(const LengthHistogram& other) {
    for (int length = other.End() - 1; length >= 0; --length) Add(length, other.Count(length));
    return *this;
  }

  int Total() const { return m_total; }
  int End() const { return static_cast<int>(m_counts.size()); }
  int Count(int length) const { return m_counts[length]; }

 private:
  std::vector<int> m_counts;
  int m_total = 0;
};

// Sets of quarters and of colours, as bits.
enum Quarters { kFirstHalf = 0b0011, kSecondHalf = 0b1100, kOuter = 0b1001, kInner = 0b0110, kAllQuarters = 0b1111 };
enum Colours { kModuleEstimationSpaces = 1, kBars = 2, kBothColours = 3 };

// The run lengths of the rows that cross the whole symbol, by quarter of the row and colour.
class RunLengths {
 public:
  explicit RunLengths(const QCROnedDecoderBase& decoder) {
    const std::optional<int> typical = TypicalRunCount(decoder);
    for (const RowRef& row : decoder.m_rows.all) {
      if (typical && row->Window().Count() >= *typical) AddRow(*row);
    }
  }

  LengthHistogram Of(int quarters, int colours) const {
    LengthHistogram sum;
    for (int quarter = 0; quarter < 4; ++quarter) {
      if ((quarters >> quarter & 1) == 0) continue;
      if (colours & kModuleEstimationSpaces) sum += m_lengths[quarter][0];
      if (colours & kBars) sum += m_lengths[quarter][1];
    }
    return sum;
  }

  // Whether most rows have the run count of a Code 128 symbol, and so no noise.
  bool FitCode128() const { return m_code128Rows > 0.7 * m_rows; }

 private:
  // The mean over the rows; in a high zone over those of its middle half. Kept: when no row has ten runs (or none of
  // the middle half has), there is no mean and no row is taken at all, rather than every row against a count of 0.
  static std::optional<int> TypicalRunCount(const QCROnedDecoderBase& decoder) {
    constexpr int kHighZone = 100;
    const int height = decoder.m_inputs.binaryImage.GetRows();
    int sum = 0;
    int count = 0;
    for (const RowRef& row : decoder.m_rows.all) {
      const bool central = height <= kHighZone || (row->m_nRowPos >= height / 4 && row->m_nRowPos <= height * 3 / 4);
      if (!central || row->Window().Count() < kMinRowRuns) continue;
      sum += row->Window().Count();
      ++count;
    }
    return count > 0 ? std::optional(MathUtils::round(static_cast<double>(sum) / count)) : std::nullopt;
  }

  void AddRow(const QCROnedRowDecoder& row) {
    const std::vector<OnedRun>& runs = row.m_vecRuns;
    const auto [first, last] = row.Window();
    const int quarterRuns = row.Window().Count() / 4;
    for (int quarter = 0; quarter < 4; ++quarter) {
      const int from = std::max(first + quarter * quarterRuns, first + 1);
      const int to = std::min(first + (quarter + 1) * quarterRuns, last - 1);
      for (int i = from; i <= to; ++i) m_lengths[quarter][IsBarRun(runs[i]) ? 1 : 0].Add(runs[i].length);
    }
    const int barToBar = (last - (IsBarRun(runs[last]) ? 0 : 1)) - (first + (IsBarRun(runs[first]) ? 0 : 1));
    ++m_rows;
    if (barToBar % 6 == 0) ++m_code128Rows;
  }

  std::array<std::array<LengthHistogram, 2>, 4> m_lengths;
  int m_rows = 0;
  int m_code128Rows = 0;
};

// The lengths around a percentile.
struct Band {
  int percentile = kModulePercentile;
  bool hasLowerBound = true;
  int fixedUpper = 0;  // replaces the upper percentile when set
  float minLength = 0;
};

struct BandEstimate {
  std::optional<float> width;
  float share = 0;  // of all lengths
};

// The mean length of a band, which is widened until it holds enough. Nothing when there are too few lengths at all.
std::optional<BandEstimate> EstimateWidthInBand(const LengthHistogram& lengths, const Band& band) {
  constexpr int kEnough = 15;
  const int64_t total = lengths.Total();
  if (total < kMinRowRuns) return std::nullopt;
  int64_t count = 0;
  int64_t sum = 0;
  std::vector<bool> taken(lengths.End());
  for (int halfWidth = 10; halfWidth <= 20 && count <= kEnough; halfWidth += 5) {
    const int upper = band.fixedUpper != 0 ? band.fixedUpper : band.percentile + halfWidth;
    const int lower = band.hasLowerBound ? band.percentile - halfWidth : 0;
    if (lower < 0 || upper > 100) break;
    int64_t shorter = 0;
    for (int length = 0; length < lengths.End() && 100 * shorter / total <= upper; ++length) {
      const int64_t from = 100 * shorter / total;
      shorter += lengths.Count(length);
      const int64_t to = 100 * shorter / total;
      if (length <= band.minLength || taken[length] || to < lower) continue;
      taken[length] = to <= upper;
      const int64_t counted = taken[length] ? lengths.Count(length) : total * (upper - from) / 100;
      count += counted;
      sum += counted * length;
    }
  }
  if (count == 0) return BandEstimate{};
  return BandEstimate{static_cast<float>(sum) / count, static_cast<float>(count) / total};
}

// Up to which percentile the lengths of the format are those of narrow elements; 0 for no rule.
int NarrowShareOf(uint64_t format) {
  if (format == BF_CODE_128) return 35;
  if (EanRunCount(format) != 0) return 40;
  const bool mostlyNarrow =
      format == BF_CODE_39 || format == BF_CODE_39_EXTENDED || format == BF_CODE_11 || format == BF_MATRIX_25;
  return mostlyNarrow ? 60 : 0;
}

bool DifferByQuarter(float a, float b) { return std::abs(a - b) > std::min(a, b) / 4; }

class ModuleEstimator {
 public:
  ModuleEstimator(QCROnedDecoderBase& decoder, bool screening)
      : m_decoder(decoder), m_format(decoder.mBarcodeFormat), m_screening(screening), m_lengths(decoder) {
    m_moduleBand.hasLowerBound = m_format != BF_CODE_128 || !m_lengths.FitCode128();
    m_moduleBand.fixedUpper = NarrowShareOf(m_format);
  }

  ModuleStatFlags Compare() {
    ModuleStatFlags flags;
    flags.coloursDiffer =
        Differ(m_lengths.Of(kAllQuarters, kModuleEstimationSpaces), m_lengths.Of(kAllQuarters, kBars), m_screening);
    if (m_screening) return flags;
    flags.halvesDiffer = Differ(m_lengths.Of(kFirstHalf, kBothColours), m_lengths.Of(kSecondHalf, kBothColours));
    // When the middle does not differ, the two estimates are not averaged: no record takes that mean, as every record
    // is then filled from all lengths again.
    flags.middleDiffers = Differ(m_lengths.Of(kOuter, kBothColours), m_lengths.Of(kInner, kBothColours));
    return flags;
  }

  void FillRecords(const ModuleStatFlags& flags) {
    if (flags.halvesDiffer) {
      for (int quarter = 0; quarter < 4; ++quarter) FillQuarters(1 << quarter, flags.coloursDiffer);
    } else if (flags.middleDiffers) {
      FillQuarters(kOuter, flags.coloursDiffer);
      FillQuarters(kInner, flags.coloursDiffer);
    } else {
      FillQuarters(kAllQuarters, flags.coloursDiffer);
    }
  }

 private:
  // Elements that are all alike are a grating, not a symbol.
  std::optional<float> ShortWidthOf(const LengthHistogram& lengths, const Band& band, bool screen) {
    const BandEstimate estimate = EstimateWidthInBand(lengths, band).value_or(BandEstimate{});
    if (screen && estimate.share > 0.8f) m_decoder.m_stats.abortScan = true;
    return estimate.width;
  }

  // Enough wide elements clear that suspicion again. With ShortWidthOf this is `EstimateNarrowAndWide`: the narrow
  // and the wide estimate each screen for a grating in their own way, so they stay two calls.
  std::optional<float> WideWidthOf(const LengthHistogram& lengths, float narrow, bool screen) {
    const auto estimate = EstimateWidthInBand(lengths, {.percentile = 85, .minLength = 1.5f * narrow});
    if (!estimate) return std::nullopt;
    if (screen) m_decoder.m_stats.abortScan = estimate->share < (m_decoder.m_stats.abortScan ? 0.1f : 0.05f);
    return estimate->width;
  }

  bool Differ(const LengthHistogram& a, const LengthHistogram& b, bool screenSecond = false) {
    constexpr int kMinLengths = 175;
    if (!m_decoder.m_rows.fromWidths && std::min(a.Total(), b.Total()) < kMinLengths) return false;
    const std::optional<float> moduleA = ShortWidthOf(a, m_moduleBand, false);
    const std::optional<float> moduleB = ShortWidthOf(b, m_moduleBand, screenSecond);
    return moduleA && moduleB && DifferByQuarter(*moduleA, *moduleB);
  }

  void FillQuarters(int quarters, bool perColour) {
    if (perColour) {
      Fill(quarters, kBars, m_lengths.Of(quarters, kBars));
      Fill(quarters, kModuleEstimationSpaces, m_lengths.Of(quarters, kModuleEstimationSpaces));
      return;
    }
    // The spaces of these two carry nothing. A format of 0 stores no estimate at all, so it needs no rule of its own.
    // Kept for the pharmacode after a comparison too, where only Industrial 2 of 5 would leave them out: the pharmacode
    // reader asks for no comparison, so that case does not occur.
    const bool barsOnly = m_format == BF_INDUSTRIAL_25 || m_format == BF_PHARMACODE_ONE_TRACK;
    Fill(quarters, kBothColours, m_lengths.Of(quarters, barsOnly ? kBars : kBothColours));
  }

  void Fill(int quarters, int colours, const LengthHistogram& lengths) {
    // One colour alone may well be uniform: the spaces of Industrial 2 of 5 are.
    const bool screen = m_screening && colours == kBothColours;
    if (HasAnyFormat(m_format, kOneWidthFormats)) {
      Store(quarters, colours, &ModuleRecord::space, &ModuleRecord::bar, ShortWidthOf(lengths, m_moduleBand, screen));
    }
    // The spaces of Industrial 2 of 5 are all alike and carry nothing. The scan of possible formats, which would keep
    // them when spaces and bars differ, estimates with its whole mask of formats, never with this one alone.
    if (m_format == BF_INDUSTRIAL_25) colours &= kBars;
    // A pharmacode has narrow and wide bars too, and its reader classes them by the narrow and wide estimates left in
    // the records: without them it would have no reference at all.
    if (!HasAnyFormat(m_format, kTwoWidthFormats | BF_PHARMACODE_ONE_TRACK) || colours == 0) return;

    const auto narrow = ShortWidthOf(lengths, {.percentile = 30, .fixedUpper = NarrowShareOf(m_format)}, screen);
    const auto wide = WideWidthOf(lengths, narrow.value_or(0), screen);
    Store(quarters, colours, &ModuleRecord::narrowSpace, &ModuleRecord::narrowBar, narrow);
    Store(quarters, colours, &ModuleRecord::wideSpace, &ModuleRecord::wideBar, wide);
  }

  void Store(int quarters, int colours, ModuleRecords::Field space, ModuleRecords::Field bar,
             std::optional<float> width) {
    for (int quarter = 0; width && quarter < 4; ++quarter) {
      if ((quarters >> quarter & 1) == 0) continue;
      ModuleRecord& record = m_decoder.m_moduleRecords.quarters[quarter];
      if (colours & kModuleEstimationSpaces) record.*space = *width;
      if (colours & kBars) record.*bar = *width;
    }
  }

  QCROnedDecoderBase& m_decoder;
  const uint64_t m_format;
  const bool m_screening;
  const RunLengths m_lengths;
  Band m_moduleBand;
};

}  // namespace

ModuleStatFlags QCROnedDecoderBase::EstimateModuleWidths(bool separate, bool screening) {
  ModuleEstimator estimator(*this, screening);
  const ModuleStatFlags flags = separate ? estimator.Compare() : ModuleStatFlags{};
  estimator.FillRecords(flags);
  return flags;
}

// Asked for on its own right after an estimate, by the two callers that want it, rather than as an output of the
// estimate.
bool QCROnedDecoderBase::AreSpacesRegular() const {
  const float module = m_moduleRecords.SpaceModule(mBarcodeFormat, ModuleRecords::Part::FirstHalf);
  const LengthHistogram spaces = RunLengths(*this).Of(kAllQuarters, kModuleEstimationSpaces);
  int regular = 0;
  for (int length = 0; length < spaces.End(); ++length) {
    if (length >= 0.75 * module && length <= 1.25 * module) regular += spaces.Count(length);
  }
  // The fewer pixels a module has, the more its lengths scatter. Kept: without any space length the share is 0 of 0,
  // and no space is irregular, so such rows count as regular.
  return regular >= 0.6 * std::clamp(0.2 + 0.2 * module, 0.2, 1.0) * spaces.Total();
}

float QCROnedDecoderBase::EstimateRowInkSpread() const {
  constexpr float kMinMeasurable = 5;
  LengthHistogram spaces;
  LengthHistogram bars;
  for (const RowRef& row : m_rows.all) {
    if (row->Window().Count() < kMinRowRuns) continue;
    for (int i = row->m_nFirstRun; i <= row->m_nLastRun; ++i) {
      (IsBarRun(row->m_vecRuns[i]) ? bars : spaces).Add(row->m_vecRuns[i].length);
    }
  }
  const Band band{.hasLowerBound = false, .fixedUpper = NarrowShareOf(mBarcodeFormat)};
  const float space = EstimateWidthInBand(spaces, band).value_or(BandEstimate{}).width.value_or(0);
  const float bar = EstimateWidthInBand(bars, band).value_or(BandEstimate{}).width.value_or(0);
  // A quarter of the narrower is enough here, where the module tests ask for more. Kept: a colour with too few lengths
  // for an estimate gives no spread at all, rather than one measured against a width of 0, which would take half the
  // other colour's width for ink spread.
  if (std::min(space, bar) <= 0 || std::max(space, bar) < kMinMeasurable ||
      std::abs(space - bar) < std::min(space, bar) / 4) {
    return 0;
  }
  const std::vector<OnedRun>& runs = m_rows.all[0]->m_vecRuns;
  // A first row without a first run of a pixel or more has no scale: no spread rather than a division by 0.
  return runs.empty() || runs[0].length <= 0 ? 0 : (space - bar) / 2 * (runs[0].normalizedLength / runs[0].length);
}

// The narrow widths stand for the module of every two-width symbology, Code 39 Extended and Code 32 among them: they
// are Code 39 bars. The decoder reads both as Code 39, so its format never names them alone here.
void QCROnedDecoderBase::EstimateInkSpread() {
  using Part = ModuleRecords::Part;
  if (!m_stats.flags.coloursDiffer || mBarcodeFormat == BF_MSI_CODE || mBarcodeFormat == BF_INDUSTRIAL_25) return;
  const bool perHalf = m_stats.flags.halvesDiffer && HasFormat(kEanWithMiddleGuard);
  for (int half = 0; half < 2; ++half) {
    const Part part = !perHalf ? Part::Whole : half == 0 ? Part::FirstHalf : Part::SecondHalf;
    const float space = m_moduleRecords.SpaceModule(mBarcodeFormat, part);
    const float bar = m_moduleRecords.BarModule(mBarcodeFormat, part);
    if (space > 0 && bar > 0) m_stats.inkSpread[half] = (space - bar) / 2;
  }
}

void QCROnedDecoderBase::EnsureInkSpread() {
  if (m_stats.inkSpread[0] <= 0) EstimateInkSpread();
  // Kept: without a symbol width yet there is no row scale to put the spread on, and the normal form stays unset
  // (0) rather than a division by zero; the next call, once the width is measured, fills it.
  if (m_stats.inkSpreadNorm[0] > 0 || m_stats.symbolWidth <= 0) return;
  for (int half = 0; half < 2; ++half) {
    m_stats.inkSpreadNorm[half] =
        MathUtils::trunc(static_cast<double>(m_stats.inkSpread[half]) / m_stats.symbolWidth * kRowScale);
  }
}

int QCROnedDecoderBase::ModulesOnRowScale(double modules) const {
  // The widths, then their share of the symbol, then the scale, in this order and in double precision: the tolerances
  // are defined so. Where the value is a whole number it can land a hair below it and truncate one lower (1.2 modules
  // of 1.375 pixels over 20 pixels give 824, where another order gives 825).
  if (m_stats.symbolWidth <= 0) return 0;
  return MathUtils::trunc(static_cast<double>(MeanModuleWidth()) * modules / m_stats.symbolWidth * kRowScale);
}

int QCROnedDecoderBase::ReliableModuleOnRowScale() {
  // Kept: a missing symbol width is taken from the row image even where the mean module is then not used, since the
  // ink-spread equivalents and the placement tolerance read the width too, and without one they would be left out.
  // The decoders measure the width before they read their rows, so it is rarely missing here.
  if (m_stats.symbolWidth <= 0) m_stats.symbolWidth = RowImage().GetCols();
  return MeanModuleWidth() > kSmallModulePixels && !m_stats.flags.VariesAlongRow() ? ModulesOnRowScale(1) : 0;
}

FragmentContext QCROnedDecoderBase::MakeRowContext(const QCROnedRowDecoder& row, const PatternTable& table) {
  // The line's length along its longer axis, which on the level rows of a zone is its extent in x.
  const auto onRowScale = [&row](float pixels) {
    return pixels > 0 ? MathUtils::trunc(static_cast<double>(pixels) / row.LineLength() * kRowScale) : -1;
  };
  FragmentContext context{.pDecoder = this, .runs = row.m_vecRuns, .pTable = &table};
  FragmentState& state = context.state;
  state.nFormat = mBarcodeFormat;
  state.nNarrowWidth = onRowScale(m_moduleRecords.MeanNarrow());
  state.nWideWidth = onRowScale(m_moduleRecords.MeanWide());
  state.nModuleWidth = ReliableModuleOnRowScale();
  EnsureInkSpread();
  state.nSpaceCorrection = m_stats.inkSpreadNorm[0];
  state.nBarCorrection = m_stats.inkSpreadNorm[1];
  state.fSpreadForward = m_stats.inkSpread[0];
  state.fSpreadBackward = m_stats.inkSpread[1];
  return context;
}

}  // namespace quorvex::qcr
