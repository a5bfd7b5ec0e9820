#pragma once

#include <map>
#include <optional>
#include <span>
#include <vector>

#include "decode/bin_values.h"
#include "platform/core/timeout_checker.h"
#include "settings/modes.h"
#include "symbology/oned/oned_entries.h"

namespace quorvex::qcr {

// Whether two bar profiles show the same bars: more than 70 % of the first one's rows (90 % of a postal area's probe
// lines) agree with the other's row of that index in their count of runs, and in a linear area also in the length of
// their bars, to less than two modules. Alike when enough rows agree, not only when all do. An empty profile is like
// no other. This is `IsSameBarProfile`.
bool AreBarProfilesAlike(std::span<const ScanRowStatistics> a, std::span<const ScanRowStatistics> b,
                         const QCR_CodeArea& area);

// The binarisations of one deblur mode's image, each made when it is first asked for. A bin is named by its value: a
// grey threshold in DM_THRESHOLD_BINARIZATION, else the exponent of a block size. The area must outlive it.
class BinImages {
 public:
  // In DM_BASED_ON_LOC_BIN the image is binary already; there are no bin values, and every bin is that image.
  // The repair of a threshold's bars gives up once the time is spent, which may be null.
  BinImages(DeblurMode mode, QVMatrix image, const QCR_CodeArea& area, const QVTimeoutChecker* timeout = nullptr);

  const std::vector<int>& GetBinValues() const { return m_values; }
  // The bin on which the linear formats of the area are judged.
  int GetJudgedBinValue() const;
  // Empty when the bin is of no use: it shows the same bars as an earlier one, or needed too much repair.
  QVMatrix GetUnitBinaryImage(int binValue);

 private:
  using BarProfile = std::vector<ScanRowStatistics>;

  QVMatrix BinarizeAtThreshold(int threshold) const;
  bool RepeatsEarlierProfile(const QVMatrix& binary);

  DeblurMode m_mode;
  QVMatrix m_image;
  const QCR_CodeArea& m_area;
  const QVTimeoutChecker* m_timeout;
  std::vector<int> m_values;
  ThresholdRegion m_region;
  std::map<int, QVMatrix> m_binaries;
  std::vector<BarProfile> m_profiles;
};

}  // namespace quorvex::qcr
