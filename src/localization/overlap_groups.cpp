#include "localization/overlap_groups.h"

#include <algorithm>
#include <span>

#include "codemodel/work_modes.h"
#include "localization/duplicate_areas.h"

namespace quorvex::qcr {
namespace {

using Barcode = LocalizedBarcodeObject;
using Barcodes = std::span<const QVRef<Barcode>>;

bool HasDeblurWorkMode(const Barcode& barcode) {
  const auto& states = barcode.GetWorkModesState();
  return states && states->GetState(work_mode::kDnnDeblur).has_value();
}

bool IsUnread(const Barcode& barcode, const QCR_BarcodeReaderTaskSetting& taskSetting) {
  const auto result = barcode.GetDecodeResult();
  return !result || result->GetConfidence() < GetConfidenceThreshold(*result, taskSetting);
}

bool ShareFamily(const Barcode& a, const Barcode& b) { return a.format.Has(b.format.families); }

bool AreComparable(const Barcode& a, const Barcode& b) {
  return &a != &b && a.grayscaleMode == b.grayscaleMode && ShareFamily(a, b);
}

bool IsCentreInside(const Barcode& inner, const Barcode& outer) {
  return outer.CalcPointPositionRelation(inner.CalcCentralPoint()) == QuadRelation::Inside;
}

bool IsTaller(const Barcode& a, const Barcode& b) {
  return a.GetEdge(1).GetRealLength() > b.GetEdge(1).GetRealLength();
}

bool SharesEdge(const Barcode& barcode, int edge, const Barcode& other) {
  return CountMatchingEdgesOfCodeAreas(barcode, other, {}, edge).count > 0;
}

// Whether the linear localization model finds a linear area about the barcode whose ends are the barcode's own.
bool IsFoundAloneByLocalizationModel(const Barcode& barcode, const QCR_DnnModel& models, const SavedGrayscale& gray) {
  constexpr EdgeMatchLimits kModelAreaLimits{.distanceInModules = 4, .angle = 10};
  constexpr int kBothEnds = 2;
  // `GetAreaOnSavedGrayscaleImage` is folded in here: the image and transform are taken once for the section, and each
  // barcode's area is mapped into that image as it is judged.
  const QVRef<QCR_CodeArea> area = barcode.CreateTransformed(gray.fromSection);
  CodeAreaList found;
  if (!models.FilterCodeArea(gray.image, *area, &found)) return false;
  // The model's areas lie in the grey image, so the barcode is compared with them as mapped there, not as located.
  return std::ranges::any_of(found, [&](const QVRef<QCR_CodeArea>& other) {
    return CountMatchingEdgesOfCodeAreas(*area, *other, kModelAreaLimits).count == kBothEnds;
  });
}

// A linear barcode that the localization model has found alone is no longer asked about, nor absorbed by a barcode
// that merely holds it.
struct Subject {
  Barcode& barcode;
  const QCR_DnnModel& models;
  const SavedGrayscale& gray;
  bool foundAlone = false;
};

bool IsAbsorbedBy(Subject& subject, const Barcode& partner, Barcodes all) {
  const Barcode& barcode = subject.barcode;
  const bool isLinear = barcode.format.Has(family::kOneD);
  const EdgeMatches matches = CountMatchingEdgesOfCodeAreas(barcode, partner);
  if (matches.count == (isLinear ? 2 : 4)) return true;
  if (!IsCentreInside(barcode, partner)) return false;
  if (isLinear) {
    if (subject.foundAlone) return false;
    // Without a linear localization model nothing can tell it apart from the barcode that holds it, so it is absorbed
    // rather than passed on to the next partner: passing it on would leave a linear barcode inside a checked area
    // heading a group of its own, deblurred a second time.
    if (!subject.models.GetLocalizationModel(BarcodeFormatContainer(family::kOneD))) return true;
    subject.foundAlone = IsFoundAloneByLocalizationModel(barcode, subject.models, subject.gray);
    return !subject.foundAlone;
  }

  // An edge that a third barcode confirms makes it a symbol of its own.
  for (int edge = 0; edge < 4; ++edge) {
    const auto confirms = [&](const QVRef<Barcode>& third) {
      return third.get() != &partner && AreComparable(barcode, *third) && SharesEdge(barcode, edge, *third);
    };
    if (!matches.matched[edge] && std::ranges::any_of(all, confirms)) return false;
  }
  return true;
}

bool JoinCheckedGroup(Subject& subject, Barcodes all) {
  Barcode& barcode = subject.barcode;
  for (const auto& partner : all) {
    if (!partner->overlapChecked || !partner->scanRuns.empty() || !AreComparable(barcode, *partner)) continue;
    if (!IsAbsorbedBy(subject, *partner, all)) continue;
    if (IsTaller(barcode, *partner) && partner->chosenForDeblurring) {
      std::swap(barcode.chosenForDeblurring, partner->chosenForDeblurring);
    }
    return true;
  }
  return false;
}

// Where an edge of the two differs, the head's counts as well if more of the later barcodes agree with it.
bool IsSameMatrixSymbol(const Barcode& head, const Barcode& member, Barcodes later) {
  constexpr int kVertexTolerance = 5;
  if (IsCodeAreaVerticesMatched(head, member, kVertexTolerance, /*ignoreFamily=*/true)) return true;
  if (!IsCentreInside(member, head)) return false;

  const EdgeMatches matches = CountMatchingEdgesOfCodeAreas(head, member);
  for (int edge = 0; edge < 4; ++edge) {
    if (matches.matched[edge]) continue;
    int lead = 0;
    for (const auto& third : later) {
      if (third.get() == &member || !ShareFamily(head, *third)) continue;
      lead += SharesEdge(head, edge, *third) - SharesEdge(member, matches.opposite ? (edge + 2) % 4 : edge, *third);
    }
    if (lead <= 0) return false;
  }
  return true;
}

void GatherGroup(Barcode& head, Barcodes later, const QCR_BarcodeReaderTaskSetting& taskSetting) {
  constexpr EdgeMatchLimits kNearlyIdentical{.distanceInModules = 3, .angle = 3};
  head.chosenForDeblurring = true;
  for (const auto& member : later) {
    if (member->overlapChecked) continue;
    if (head.format.Has(family::kPdf417)) {
      member->overlapChecked =
          IsUnread(*member, taskSetting) && ShareFamily(head, *member) && IsCentreInside(*member, head);
    } else if (!member->scanRuns.empty() || member->GetDecodeResult() || !AreComparable(head, *member)) {
      continue;
    } else if (!head.format.Has(family::kOneD)) {
      member->overlapChecked = IsSameMatrixSymbol(head, *member, later);
    } else if (CountMatchingEdgesOfCodeAreas(head, *member, kNearlyIdentical).count > 0) {
      member->overlapChecked = true;
      // The choice moves from the head only while the head holds it, so a group keeps one choice.
      if (IsTaller(*member, head) && HasDeblurWorkMode(*member) && head.chosenForDeblurring) {
        head.chosenForDeblurring = false;
        member->chosenForDeblurring = true;
      }
    }
  }
}

}  // namespace

void ChooseBarcodesForNeuralDeblurring(const LocatedBarcodeList& barcodes,
                                       const QCR_BarcodeReaderTaskSetting& taskSetting, const QCR_DnnModel* models,
                                       const SavedGrayscale& gray) {
  if (!models) return;
  for (size_t i = 0; i < barcodes.size(); ++i) {
    Barcode& barcode = *barcodes[i];
    const bool isWaiting = barcode.scanRuns.empty() && HasDeblurWorkMode(barcode) &&
                           models->GetDeblurModel(barcode.format) && IsUnread(barcode, taskSetting);
    if (barcode.overlapChecked || !isWaiting) continue;
    // Marked checked before either phase, whichever way it ends: nothing reads the mark in between.
    barcode.overlapChecked = true;
    Subject subject{barcode, *models, gray};
    if (!JoinCheckedGroup(subject, barcodes)) GatherGroup(barcode, Barcodes(barcodes).subspan(i + 1), taskSetting);
  }
}

}  // namespace quorvex::qcr
