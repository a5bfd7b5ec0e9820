#pragma once

#include "localization/candidate_zones.h"

namespace quorvex::qcr {

// The candidate zones of one localisation mode once their bounds and families are settled, the doubtful ones last.
// They are still in the coordinates of the candidates' image. The images of the branch are found upstream when they are
// used, and the tree always holds the whole chain above this stage, so no input can be missing; the task's formats
// and settings come from the run's context. So the node has no `PrepareParentData`, `SetRequiredData` or
// `GetUpstreamProcessor` of its own: computing the zones computes the candidates first, and a unit is shown only for
// a computed processor, so there is no unit waiting for candidates that are not cached yet.
class DP_TypedBarcodeZones final : public DP_Template<LocatedBarcodeList, DP_CandidateBarcodeZones>,
                                   public DP_BarcodeLocaterBase {
 public:
  // Its inputs are not released after the calculation: the tree's nodes hold them anyway. A processor always has its
  // entity and image info by the time a unit shows it, so adding needs no entity to be prepared first.
  // The class is known by its type, so no type name is set.
  explicit DP_TypedBarcodeZones(QVRef<DP_CandidateBarcodeZones> parent) : DP_Template(std::move(parent)) {}

  // Unit clones copy the processor as it is, its contour image and run context too; a clone never bounds areas, so
  // neither is read there.
  static LocatedBarcodeList CloneEntity(const LocatedBarcodeList& barcodes);

  // Gives an area of the statistics mode a second look at full scale when the first fails.
  bool DetectCodeBound(QCR_CodeArea& area, BoundOutcome& outcome) override;

  const QVRef<QVRegionImageInfo>& GetImageInfo() const { return m_imageInfo; }

 private:
  void CalcEntityData() override;
  bool RedetectInCrop(QCR_CodeArea& area, double scale);
  bool RedetectInWholeImage(QCR_CodeArea& area);
  bool Reclassify(QCR_CodeArea& area, const QVMatrix& binary, const QuadPoints& corners, const Matrix3& toBinary,
                  double scale) const;

  QVRef<QVRegionImageInfo> m_imageInfo;
};

// The first judgement of a statistics area once its bounds were sought: the finder patterns settle QR against Micro
// QR, stripes that cannot be a linear code lose that family, and a weak linear area on all four good edges fails
// where the image it was bounded on may have lost detail. `mayLackDetail` tells that a failed area gets a second look.
struct StatisticsAreaJudgement {
  bool good = false;
  bool mayLackDetail = false;
};
StatisticsAreaJudgement JudgeBoundedStatisticsArea(QCR_CodeArea& area, bool bounded, BoundOutcome outcome, double scale,
                                                   bool isTextured);

// Whether the longer of the area's edges 0 and 1 covers more than 0.8 of the longer side of its code image, and the
// shorter more than 0.8 of the shorter side: a failed area that does is looked at again on the whole grey image.
bool FillsItsImage(const QCR_CodeArea& area);

// As for the candidate zones, the unit adds nothing to the log: the logger keeps no record per unit, and the
// processor's start and end lines tell when the barcodes were located.
class DW_TypedBarcodeZones final
    : public DW_BaseTemplate<DW_TypedBarcodeZones, intermediate_results::CLocalizedBarcodesUnit, DP_TypedBarcodeZones> {
 public:
  using Element = intermediate_results::CLocalizedBarcodeElement;
  using DW_BaseTemplate::DW_BaseTemplate;

  int GetCount() const override { return static_cast<int>(GetEntity().size()); }
  Element* GetLocalizedBarcode(int index) const override;
  void RemoveAllLocalizedBarcodes() override { GetEntity().clear(); }
  int RemoveLocalizedBarcode(int index) override { return RemoveAt(GetEntity(), index); }
  // A unit is made only over a computed processor, so adding and setting always have one to work on.
  // The add and the element conversion are the worker's own rather than the processor's: the worker holds the
  // processor and its list, and no other caller adds to it. Set gives kIndexOutOfRange for an index outside the list.
  int AddLocalizedBarcode(const Element* element, const double matrixToOriginalImage[9]) override;
  int SetLocalizedBarcode(int index, const Element* element, const double matrixToOriginalImage[9]) override;

 private:
  int MakeLocalizedBarcode(const Element* element, const double matrixToOriginalImage[9],
                           QVRef<LocalizedBarcodeObject>& barcode) const;
};

using PN_TypedBarcodeZones =
    PlainStageNode<IRUT_LOCALIZED_BARCODES, DP_TypedBarcodeZones, PN_CandidateBarcodeZones, DW_TypedBarcodeZones>;

}  // namespace quorvex::qcr
