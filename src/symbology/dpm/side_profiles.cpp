/*
 * Averages the pixels of a search range into one value per column or per row, and stores the list
 * in the slot for that direction. The quad side only decides the direction; the pixels come from
 * the range clipped to the image.
 */
#include "symbology/dpm/side_profiles.h"

#include <algorithm>
#include <cstdlib>

namespace quorvex::qcr::dpm {

bool ComputeSideProfile(const QVMatrix& image, const QuadPoints& vertices, SearchRange range, int side, bool raw,
                        SideProfiles& profiles) {
  const QVPoint from = vertices[side % 4];
  const QVPoint to = vertices[(side + 1) % 4];
  const bool vertical = std::abs(from.y - to.y) > std::abs(from.x - to.x);
  // The two opposite sides of an upright quad share one slot, so a call for the second replaces
  // the profile of the first.
  std::vector<double>& profile = (raw ? profiles.raw : profiles.inverted)[vertical ? 1 : 0];
  profile.clear();
  // The widening to two columns or rows must not leave the image: a range on its last column keeps one.
  const int lastColumn = image.GetCols() - 1;
  const int lastRow = image.GetRows() - 1;
  const int left = std::max(range.left, 0);
  const int top = std::max(range.top, 0);
  const int right = std::min(std::max(range.right, left + 1), lastColumn);
  const int bottom = std::min(std::max(range.bottom, top + 1), lastRow);
  // A range wholly beyond the last column has left above lastColumn and fails here, as does an
  // empty image.
  if (left > right || top > bottom) return false;
  const auto value = [raw](double sum, int count) {
    const double mean = sum / count;
    return raw ? mean : 255.0 - mean;
  };
  if (vertical) {
    for (int y = top; y <= bottom; ++y) {
      double sum = 0;
      for (int x = left; x <= right; ++x) sum += image.at(x, y);
      profile.push_back(value(sum, right - left + 1));
    }
  } else {
    for (int x = left; x <= right; ++x) {
      double sum = 0;
      for (int y = top; y <= bottom; ++y) sum += image.at(x, y);
      profile.push_back(value(sum, bottom - top + 1));
    }
  }
  return true;
}

}  // namespace quorvex::qcr::dpm
