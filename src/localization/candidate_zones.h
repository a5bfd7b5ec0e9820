#pragma once

#include <string>
#include <utility>

#include "localization/locater_base.h"
#include "platform/pipeline/binary_chain.h"
#include "settings/mode_settings.h"

namespace quorvex::qcr {

// The areas that one localisation mode proposes for a region. The mode's driver appends them to GetEntity(). Every
// image below is in the same coordinates, to which GetTransformMatFromSection() leads, and is computed on first use;
// so no transform from the binary image to this processor's image is kept, as it would be the identity, and there is
// no `DP_CandidateBarcodeZones::PrepareBinaryImageTransform` to build one.
// The task's formats and settings are not copied here: the run's context holds them for one task per tree. Since the
// upstream images are found and computed when read, no input is ever missing and no input pointers are kept.
// So the node has no `PrepareParentData` or `SetRequiredData`, and the processor no `GetUpstreamEntity`: the upstream
// processor whose image a mode reads is found with FindUpstream when the image is asked for, which is also all that
// `GetUpstreamProcessor` would do.
class DP_CandidateBarcodeZones final : public DP_Template<CodeAreaList, DP_ProcessLineSet>,
                                       public DP_BarcodeLocaterBase {
 public:
  // The class is known by its type, so no type name is set (`SetTypeName`).
  DP_CandidateBarcodeZones(QVRef<DP_ProcessLineSet> parent, const LocalizationModeSetting& setting)
      : DP_Template(std::move(parent)), m_setting(setting) {}

  // The implicit copy, made for a unit's clone, also keeps the pointer to the run's context: no unit operation reads
  // it and a copy is never computed again, so it is not cleared.
  static CodeAreaList CloneEntity(const CodeAreaList& areas);

  const LocalizationModeSetting& GetModeSetting() const { return m_setting; }
  // The sizes that the task allows. They depend on the task alone, so the run's context makes them once for every
  // mode's processor.
  const QVRef<BarcodeSizeSettings>& GetSizeSettings() const { return GetDecoder().sizeSettings; }

  // The texture-removed binary image; without its text for the modes that erase it, and for those that follow them.
  // The fast scan reads the grey image only, so for it the image is empty unless an earlier mode made it.
  const QVMatrix& GetBinaryImage() const { return m_binaryImage; }
  // The same, made now when it is still empty.
  const QVMatrix& TakeBinaryImage();
  // Of the texture-removed binary image, text included. Never null.
  const QVRef<QVContourImg>& GetContourImage();
  const QVRef<QVImgLineSet>& GetLineSet();

  // The enhanced grey image.
  const QVMatrix& GetGrayscaleImage() override;

  // Makes GetBinaryImage() the area's code image.
  void AttachBinaryImage(QCR_CodeArea& area) const;
  // Attaches the binary image and hands the area to decoding.
  void Publish(QCR_CodeArea& area, const PublishOptions& options = {});

 private:
  void CalcEntityData() override;
  void ChooseBinaryImage(bool compute);
  void RunDriver();

  // The images are found upstream when asked for, not held, so there is nothing to release after a run and nothing
  // to guard while they are set. The drivers read the task's formats and the region's binarisation from their own
  // settings, so no copy of them is kept here.
  // Hence no `ReleaseInputs`.
  LocalizationModeSetting m_setting;
  QVMatrix m_binaryImage;
  std::string m_binaryImageId;
};

// The logger writes text lines and images, and keeps no record per unit, so a unit adds nothing to the log; the
// processor's start and end lines tell when the zones were found.
// So there is no `UpdateLogJson`: nothing depends on it.
class DW_CandidateBarcodeZones final
    : public DW_BaseTemplate<DW_CandidateBarcodeZones, intermediate_results::CCandidateBarcodeZonesUnit,
                             DP_CandidateBarcodeZones> {
 public:
  using Zone = intermediate_results::CCandidateBarcodeZone;
  using DW_BaseTemplate::DW_BaseTemplate;

  // Takes no lock: the list changes under the processor's lock only while it is computed, and receivers, which run
  // at the end of that computation, already hold it; after that only a caller's own edits change the list.
  int GetCount() const override { return static_cast<int>(GetEntity().size()); }
  // No road puts a null area in the list, so only the index is checked.
  int GetCandidateZone(int index, Zone* zone) const override;
  void RemoveAllCandidateZones() override { GetEntity().clear(); }
  int RemoveCandidateZone(int index) override { return RemoveAt(GetEntity(), index); }
  // A unit is made only over a computed processor, so there is always one to add to.
  int AddCandidateZone(const Zone& zone, const double matrixToOriginalImage[9]) override;
  int SetCandidateZone(int index, const Zone& zone, const double matrixToOriginalImage[9]) override;

 private:
  int ApplyZone(const Zone& zone, const double matrixToOriginalImage[9], QCR_CodeArea& area) const;
};

using PN_CandidateBarcodeZones = StageNode<IRUT_CANDIDATE_BARCODE_ZONES, DP_CandidateBarcodeZones, PN_LineSegments,
                                           LocalizationModeSetting, DW_CandidateBarcodeZones>;

// The DataMatrix sizes that the task's first specification for that format allows.
QVRef<BarcodeSizeSettings> MakeSizeSettings(const QCR_BarcodeReaderTaskSetting& taskSetting);

}  // namespace quorvex::qcr
