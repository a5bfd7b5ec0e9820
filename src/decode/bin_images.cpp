#include "decode/bin_images.h"

#include <algorithm>

#include "codec/binarizer.h"
#include "decode/bar_repair.h"
#include "platform/imaging/image_process.h"
#include "symbology/postal/postal.h"

namespace quorvex::qcr {
namespace {

// A mode's image that is already binary is taken as it is, having no grey levels to threshold by blocks.
QVMatrix BinarizeUnitImage(const QVMatrix& image, int blockExponent) {
  if (image.IsBinary()) return codec::BinarizerToNothing(image, true).getBinaryImage();
  return codec::HybridBinarizer(image, blockExponent, true).getBinaryImage();
}

// The modes whose units decode a binarisation of the mode's grey image.
bool MakesUnitImages(DeblurMode mode) {
  return IsAnyOf(mode, {DM_DIRECT_BINARIZATION, DM_THRESHOLD_BINARIZATION, DM_GRAY_EQUALIZATION, DM_SMOOTHING,
                        DM_MORPHING, DM_SHARPENING, DM_SHARPENING_SMOOTHING});
}

}  // namespace

bool AreBarProfilesAlike(std::span<const ScanRowStatistics> a, std::span<const ScanRowStatistics> b,
                         const QCR_CodeArea& area) {
  // An area that may be postal too is compared as a postal one alone, by the counts of its probe lines: that is all
  // its profile holds (see RepeatsEarlierProfile), so the linear test, which adds bar lengths, has nothing to read.
  const bool isPostal = area.format.Has(family::kPostal);
  const double minShare = isPostal ? 0.9 : 0.7;
  const int tolerance = MathUtils::trunc(2 * area.moduleSize);
  int alikeRows = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    alikeRows += a[i].runCount == b[i].runCount && (isPostal || std::abs(a[i].barLength - b[i].barLength) < tolerance);
  }
  return alikeRows > minShare * static_cast<double>(a.size());
}

BinImages::BinImages(DeblurMode mode, QVMatrix image, const QCR_CodeArea& area, const QVTimeoutChecker* timeout)
    : m_mode(mode), m_image(std::move(image)), m_area(area), m_timeout(timeout) {
  if (mode == DM_THRESHOLD_BINARIZATION) {
    m_region = CollectThresholdCandidates(m_image, area);
    m_values = m_region.levels.thresholds;
  } else if (mode != DM_BASED_ON_LOC_BIN && mode != DM_DEEP_ANALYSIS) {
    m_values = CollectBlockSizeExponents(m_image.GetCols(), m_image.GetRows(), area);
  }
}

int BinImages::GetJudgedBinValue() const {
  if (m_values.empty()) return -1;
  if (m_mode == DM_THRESHOLD_BINARIZATION) return m_values.front();
  const auto spansModule = [this](int exponent) { return std::ldexp(1.0, exponent) > m_area.moduleSize; };
  // The exponent lists made here hold no negative value, so a found one needs no fallback to the first.
  const auto found = std::ranges::find_if(m_values, spansModule);
  return found != m_values.end() ? *found : m_values.front();
}

// This is `BinarizeForDecodeBin`: the bin's image is made on first asking and kept, and its bar profile is compared
// with those of the earlier bins here too, so no separate caches of results and profiles go between calls.
// Every family binarises its units' image, an area that may be one of several matrix families too (QR and Micro QR,
// for one): a format unit reads nothing but that image, so without one it would be built and run for nothing.
QVMatrix BinImages::GetUnitBinaryImage(int binValue) {
  // This mode's image is the localisation's binary image itself, so its units decode that image, uncached and
  // unprofiled, rather than none.
  if (m_mode == DM_BASED_ON_LOC_BIN) return m_image;
  // A value below 1 names no bin: -1 is what an area without bins is judged on. The block exponents made start at 1,
  // and a threshold of 0 comes only from a region whose ink and paper peaks lie within a grey level of black.
  if (binValue < 1 || !MakesUnitImages(m_mode) || m_image.empty()) return {};
  const auto [entry, isNew] = m_binaries.try_emplace(binValue);
  if (isNew) {
    QVMatrix binary =
        m_mode == DM_THRESHOLD_BINARIZATION ? BinarizeAtThreshold(binValue) : BinarizeUnitImage(m_image, binValue);
    if (!binary.empty() && !RepeatsEarlierProfile(binary)) entry->second = std::move(binary);
  }
  return entry->second;
}

// The best threshold is checked against the levels of ink and paper. The others make bars too thick or too thin by
// design, which half a module of morphology takes back. The best one's image is made at that threshold too: taken as
// the exponent of a block size, a grey level names a block larger than any image and gives the global-histogram image
// whatever the threshold, which read 4 symbols fewer of 4,425 drawn ones and misread one more.
QVMatrix BinImages::BinarizeAtThreshold(int threshold) const {
  const int best = m_values.front();
  if (threshold == best && m_region.levels.darkLevel == m_region.levels.brightLevel) return {};
  QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(m_image, threshold);
  // The check repaints bars over the whole height, and with them the data of any code that varies along it.
  if (threshold == best && !m_area.format.Has(family::kOneD | family::kDataBar)) return binary;
  // The check binarises the grey image at the ink and the paper level itself; those two images serve it alone.
  if (threshold == best)
    return CheckThresholdImageBars(m_image, binary, m_area.moduleSize, m_region, m_timeout) ? binary : QVMatrix();
  const int kernel = std::max(1, MathUtils::round(0.5 * m_area.moduleSize));
  // A threshold's kind is read from its side of the best one rather than kept: above it erodes, below it dilates, and
  // no third kind can arise.
  const MorphOperation operation = threshold > best ? MorphOperation::Erode : MorphOperation::Dilate;
  return QVBlur::Morphology(binary, operation, MorphShape::Rectangle, kernel, kernel);
}

// An area that may be either postal or linear is profiled by its postal probe lines alone: a profile of its scan rows
// would be compared with the probe lines of the other bins, counts of unlike things. This is
// `CheckBarProfileAgainstCache`, the cache being the profiles of the earlier bins.
bool BinImages::RepeatsEarlierProfile(const QVMatrix& binary) {
  constexpr int kPostalProbeLines = 4;
  BarProfile profile;
  if (m_area.format.Has(family::kPostal)) {
    // The bars of each probe line stand in the place of a scan row's runs.
    for (int bars : CountPostalBarsPerProbeLine(m_area, binary, kPostalProbeLines))
      profile.push_back({.runCount = bars});
  } else if (m_area.format.Has(family::kOneD)) {
    // Called directly rather than looked up in the module entry table, where it would always be found.
    profile = ListScanRowStatistics(binary);
  }
  const auto isAlike = [&](const BarProfile& other) { return AreBarProfilesAlike(profile, other, m_area); };
  const bool repeats = std::ranges::any_of(m_profiles, isAlike);
  m_profiles.push_back(std::move(profile));
  return repeats;
}

}  // namespace quorvex::qcr
