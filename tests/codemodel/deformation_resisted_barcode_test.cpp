/*
 * Checks who frees the image that a CDeformationResistedBarcode holds: a move passes the duty on,
 * a replacement frees the old image at once, and a null deleter means no duty at all. A recording
 * deleter stands in for real freeing, and a fresh candidate zone is checked for empty defaults.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "quorvex/image_data.h"
#include "quorvex/intermediate_results.h"

namespace quorvex::qcr::intermediate_results {
namespace {

// Shared by both blocks of the ownership test, so each clears it before making its barcode.
std::vector<const CImageData*> g_deleted;
void Delete(const CImageData* image) { g_deleted.push_back(image); }

TEST(DeformationResistedBarcode, HandsAnOwnedImageToItsDeleterOnceAndOnlyFromTheLastOwner) {
  // Never read: the deleter only records what it is given.
  const auto* first = reinterpret_cast<const CImageData*>(0x10);
  const auto* second = reinterpret_cast<const CImageData*>(0x20);
  g_deleted.clear();
  {
    CDeformationResistedBarcode owner(first, Delete, {}, 0x8000000);
    CDeformationResistedBarcode moved(std::move(owner));
    EXPECT_EQ(owner.GetImageData(), nullptr);
    EXPECT_EQ(moved.GetImageData(), first);
    EXPECT_EQ(moved.GetFormat(), 0x8000000u);
    EXPECT_TRUE(g_deleted.empty());
  }
  EXPECT_EQ(g_deleted, std::vector<const CImageData*>{first});

  g_deleted.clear();
  {
    CDeformationResistedBarcode barcode(first, Delete, {}, 0);
    barcode.SetImageData(second, nullptr);  // the replaced image is freed; the new one is not owned
    EXPECT_EQ(g_deleted, std::vector<const CImageData*>{first});
  }
  // Unchanged after destruction: second has no deleter, and first is not freed again.
  EXPECT_EQ(g_deleted, std::vector<const CImageData*>{first});
}

TEST(CandidateBarcodeZone, StartsWithoutFormatsAtTheOrigin) {
  const CCandidateBarcodeZone zone;
  EXPECT_EQ(zone.GetPossibleFormats(), 0u);
  EXPECT_EQ(zone.GetLocation(), CQuadrilateral{});
  // Comparing with a default CQuadrilateral shows only that the two agree; this pins each corner
  // to zero.
  for (const auto& point : zone.GetLocation().points) EXPECT_EQ(std::pair(point.x, point.y), std::pair(0, 0));
}

}  // namespace
}  // namespace quorvex::qcr::intermediate_results
