/*
 * Checks how a localization unit stores, replaces, refuses and clones located barcodes when its
 * own image is a reduced copy of the original. A caller's location goes through two mappings: the
 * caller's matrix takes it to the original image, then the unit's transform takes it to the unit's
 * image. Cases that change a unit build their own HalfImageUnit, so no change reaches the next
 * case.
 */
#include "codemodel/localization_result_unit.h"

#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

// Nine values row by row, taking the caller's coordinates to those of the original image; here
// both are the same.
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A caller whose coordinates are twice those of the original image.
constexpr double kHalving[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 1};

// The corners run from (from, from) by way of (to, from), so points[0] holds from and points[2]
// holds to in both coordinates. The tests read these two.
CQuadrilateral Square(int from, int to) { return {{{from, from}, {to, from}, {to, to}, {from, to}}}; }

// A unit over an image that is the original reduced to half, holding one located barcode.
struct HalfImageUnit {
  // AddElement keeps the object itself with its coordinates untouched, so 30 to 60 already counts
  // in the half-size image. AddLocalizedBarcode, in contrast, copies and converts.
  HalfImageUnit() {
    located->SetPossibleFormats(BF_CODE_128);
    EXPECT_EQ(located->SetLocation(Square(30, 60)), kOk);
    unit->AddElement(located);
  }

  // Members are initialised in the order declared, before the constructor body runs. The unit is
  // built from source and half, so both must stay above it.
  QVRef<QVSourceImageObject> source = MakeRef<QVSourceImageObject>(QVMatrix(200, 200, 255), nullptr, 0);
  QVRef<QVRegionImageInfo> half = MakeRef<QVRegionImageInfo>(QVMatrix(100, 100, 255), Matrix3::Scaling(0.5, 0.5));
  QVRef<BarcodeLocalizationResultUnit> unit = MakeRef<BarcodeLocalizationResultUnit>("unit", source, half);
  QVRef<LocalizedBarcodeObject> located = MakeRef<LocalizedBarcodeObject>();
};

// The located barcode that a caller hands in, in the caller's coordinates.
QVRef<LocalizedBarcodeObject> CallersBarcode(const CQuadrilateral& location) {
  // It is given no source image or region, so those found on the stored copy must come from the
  // unit.
  auto barcode = MakeRef<LocalizedBarcodeObject>();
  barcode->SetPossibleFormats(BF_QR_CODE);
  barcode->SetLocation(location);
  return barcode;
}

TEST(LocalizationResultUnit, StoresACopyOfTheCallersBarcodeInItsOwnImage) {
  const struct {
    const double* matrix;
    // With the identity, 40 is halved once by the unit's transform to 20; with kHalving it becomes
    // 20 in the original and then 10 in the unit's image.
    int expectedFrom;
  } kCases[] = {{kIdentity, 20}, {kHalving, 10}};
  for (const auto& c : kCases) {
    HalfImageUnit fixture;
    const QVRef<LocalizedBarcodeObject> given = CallersBarcode(Square(40, 80));
    ASSERT_EQ(fixture.unit->AddLocalizedBarcode(given.get(), c.matrix), kOk);
    ASSERT_EQ(fixture.unit->GetCount(), 2);
    auto* stored = dynamic_cast<LocalizedBarcodeObject*>(fixture.unit->GetLocalizedBarcode(1));
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, given.get());
    EXPECT_EQ(stored->GetPossibleFormats(), BF_QR_CODE);
    EXPECT_EQ(stored->GetLocation().points[0].x, c.expectedFrom);
    // The far corner starts at 80, twice the near one, and scaling keeps that ratio.
    EXPECT_EQ(stored->GetLocation().points[2].y, 2 * c.expectedFrom);
    EXPECT_EQ(stored->GetSourceImageObject(), fixture.source);
    EXPECT_EQ(stored->GetRegionImageInfo(), fixture.half);
    // The conversion is done on the copy, so the caller's barcode keeps its own coordinates.
    EXPECT_EQ(given->GetLocation().points[0].x, 40);

    ASSERT_EQ(fixture.unit->SetLocalizedBarcode(0, given.get(), c.matrix), kOk);
    EXPECT_EQ(fixture.unit->GetCount(), 2);
    EXPECT_EQ(fixture.unit->GetLocalizedBarcode(0)->GetLocation().points[0].x, c.expectedFrom);
    EXPECT_EQ(fixture.unit->GetLocalizedBarcode(0)->GetPossibleFormats(), BF_QR_CODE);
    // Only the element at the index given is replaced.
    ASSERT_EQ(fixture.unit->SetLocalizedBarcode(1, fixture.located.get(), kIdentity), kOk);
    // The barcode's 30 is read as a caller's coordinate although it was set for the half-size
    // image, so it is halved to 15.
    EXPECT_EQ(fixture.unit->GetLocalizedBarcode(1)->GetLocation().points[0].x, 15);
    EXPECT_EQ(fixture.unit->GetLocalizedBarcode(0)->GetLocation().points[0].x, c.expectedFrom);
  }
}

TEST(LocalizationResultUnit, RefusesBadArgumentsAndChangesNothing) {
  const QVRef<LocalizedBarcodeObject> given = CallersBarcode(Square(40, 80));
  LocalizedBarcodeObject concave;
  // The third corner, (10, 10), lies inside the triangle of the other three, which makes the
  // outline concave.
  concave.InitQVRegionObject(nullptr, QV_Quad({0, 0}, {90, 0}, {10, 10}, {0, 90}));
  const struct {
    const char* what;
    // The unit is passed in rather than captured, so each call can run on a fresh one.
    std::function<int(BarcodeLocalizationResultUnit&)> call;
    int status;
  } kCases[] = {
      {"add nothing", [](auto& unit) { return unit.AddLocalizedBarcode(nullptr, kIdentity); }, kNullArgument},
      {"add without matrix", [&](auto& unit) { return unit.AddLocalizedBarcode(given.get(), nullptr); }, kNullArgument},
      {"add concave", [&](auto& unit) { return unit.AddLocalizedBarcode(&concave, kIdentity); }, kInvalidQuadrilateral},
      {"set before", [&](auto& unit) { return unit.SetLocalizedBarcode(-1, given.get(), kIdentity); },
       kIndexOutOfRange},
      {"set past", [&](auto& unit) { return unit.SetLocalizedBarcode(1, given.get(), kIdentity); }, kIndexOutOfRange},
      // The index is judged before the element.
      {"set nothing past", [](auto& unit) { return unit.SetLocalizedBarcode(1, nullptr, kIdentity); },
       kIndexOutOfRange},
      {"set nothing", [](auto& unit) { return unit.SetLocalizedBarcode(0, nullptr, kIdentity); }, kNullArgument},
      {"set concave", [&](auto& unit) { return unit.SetLocalizedBarcode(0, &concave, kIdentity); },
       kInvalidQuadrilateral},
      {"remove past", [](auto& unit) { return unit.RemoveLocalizedBarcode(1); }, kIndexOutOfRange},
      {"replace", [](auto& unit) { return unit.Replace(&unit); }, kUnsupportedOperation},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The unit holds one element, so index 1 is the first one past the end.
    HalfImageUnit fixture;
    EXPECT_EQ(c.call(*fixture.unit), c.status);
    ASSERT_EQ(fixture.unit->GetCount(), 1);
    // The same pointer shows that nothing was replaced, and the 30 below that nothing was
    // converted in place.
    EXPECT_EQ(fixture.unit->GetLocalizedBarcode(0), fixture.located.get());
    EXPECT_EQ(fixture.unit->GetLocalizedBarcode(0)->GetLocation().points[0].x, 30);
    EXPECT_EQ(fixture.unit->GetLocalizedBarcode(-1), nullptr);
    EXPECT_EQ(fixture.unit->GetLocalizedBarcode(1), nullptr);
  }
}

TEST(LocalizationResultUnit, AClonesIdentityPlaceAndBarcodesAreThoseOfTheOriginal) {
  HalfImageUnit fixture;
  CIntermediateResultUnit* clone = fixture.unit->Clone();
  const auto* located = dynamic_cast<const intermediate_results::CLocalizedBarcodesUnit*>(clone);
  ASSERT_NE(located, nullptr);
  EXPECT_EQ(clone->GetType(), IRUT_LOCALIZED_BARCODES);
  EXPECT_STREQ(clone->GetHashId(), "unit");
  EXPECT_STREQ(clone->GetOriginalImageHashId(), fixture.unit->GetOriginalImageHashId());
  double toLocal[9];
  clone->GetTransformMatrix(TMT_ORIGINAL_TO_LOCAL_IMAGE, toLocal);
  // Elements 0 and 4 are the x and y scales of the row-ordered matrix.
  EXPECT_EQ(toLocal[0], 0.5);
  EXPECT_EQ(toLocal[4], 0.5);
  ASSERT_EQ(located->GetCount(), 1);
  // The clone refers to the same barcode object, so a change to that barcode shows in both units;
  // only the lists are separate.
  EXPECT_EQ(located->GetLocalizedBarcode(0), fixture.located.get());

  // The clone's list is its own.
  fixture.unit->RemoveAllLocalizedBarcodes();
  EXPECT_EQ(located->GetCount(), 1);
  clone->Release();
}

}  // namespace
}  // namespace quorvex::qcr
