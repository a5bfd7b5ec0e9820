#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "codemodel/area_image.h"
#include "codemodel/code_area.h"
#include "platform/core/spin_lock.h"
#include "platform/params/image_modes.h"
#include "quorvex/elements.h"

namespace quorvex::qcr {

class DecodeBarcodeObject;
class QCR_DnnModel;

// Shared by the located barcodes that stand for one symbol, so that decoding one of them marks them all. An atomic
// serves in place of a lock of its own: the flag is only ever set or read whole. It is also the area's state word:
// an area of which a barcode was decoded is told by this flag rather than by a word of its own.
struct CodeAreaDecodedFlag : QVObjectBase {
  std::atomic<bool> decoded = false;
};

enum class RepeatStatus { First = 0, OnSameImage = 2, OnOtherImage = 3 };

// How a located barcode came about. Filled in by localisation before it is published, and kept by copies.
struct LocatedBarcodeOrigin {
  uint64_t wantedFormats = 0;  // what the task was still looking for
  // The mode of the image that the area was located in; it stands as the creator's mode: two located barcodes are
  // duplicates only when it is the same for both, and copies keep it.
  GrayscaleTransformationMode grayscaleMode = GrayscaleTransformationMode::Original;
  // Of the decoded result that the area was derived from; 0 for none. A number, as region hash ids are here (see
  // GetRegionHashId), not a text.
  uint64_t originHashId = 0;
  RepeatStatus repeatStatus = RepeatStatus::First;
  int repeatCount = 0;  // how often the symbol had been located before
};

// The deblur modes that are judged together: whether a probing attempt has been made for them, and with what
// outcome (-1 while there is none; 1 means that an EAN or UPC symbol is likely).
struct DeblurModeGroup {
  uint32_t modeMask = 0;
  bool tried = false;
  int result = -1;
};

// A classified and bounded code area on its way from localisation to decoding, and the element that callers see of it.
// Decode attempts work on copies of the area, report back what they learn, and leave their best result here.
class LocalizedBarcodeObject final
    : public RegionElement<intermediate_results::CLocalizedBarcodeElement, QCR_CodeArea, ROET_LOCALIZED_BARCODE>,
      public LocatedBarcodeOrigin {
 public:
  LocalizedBarcodeObject();
  // An area that is in the coordinates of the region's image already.
  LocalizedBarcodeObject(const QCR_CodeArea& area, uint64_t formatsToFind, QVRef<QVRegionImageInfo> regionImage,
                         GrayscaleTransformationMode mode);
  // An area found in another image; `transform` leads from the region's image to that one.
  LocalizedBarcodeObject(QVRef<QVSourceImageObject> source, uint64_t formatsToFind, const QCR_CodeArea& area,
                         const Matrix3& transform, GrayscaleTransformationMode mode,
                         QVRef<QVRegionImageInfo> regionImage);
  // The copy has a decoded flag of its own, in the same state, and no result. Kept in the same state rather than
  // cleared: a copy of a barcode that has been read (for a result unit, or an element the caller clones) must not
  // be taken for one still to read. The area is copied under the source's lock.
  LocalizedBarcodeObject(const LocalizedBarcodeObject& other);
  LocalizedBarcodeObject& operator=(const LocalizedBarcodeObject&) = delete;
  ~LocalizedBarcodeObject() override;

  CRegionObjectElement* Clone() const override;
  uint64_t GetPossibleFormats() const override { return m_possibleFormats; }
  const char* GetPossibleFormatsString() const override;
  int GetAngle() const override { return angle; }
  int GetModuleSize() const override { return MathUtils::round(moduleSize); }
  // The mean confidence of the possible families, as it was when first asked for.
  int GetConfidence() const override;
  // Also sets the area's families.
  void SetPossibleFormats(uint64_t formats) override;
  int SetLocation(const CQuadrilateral& location) override;
  void SetDecoded() override { m_decodedFlag->decoded = true; }
  bool IsDecoded() const override { return m_decodedFlag->decoded; }
  // The same place as another family is another barcode. The override that `CalcRegionHashId` names.
  // Neither this id nor that of the localisation result unit that published the barcode is stored as a text: both are
  // worked out from the region when asked for (`CalcSectionUnitHashId` for the unit's), so copies cannot disagree.
  uint64_t GetRegionHashId() const override;
  // No region duplicate test (`CheckDuplicateStatusWithRegionObject`) is kept here: duplicates are judged on the code
  // areas during localisation and on the results during decoding, and nothing asks the regions.

  const QCR_CodeArea& Area() const { return *this; }
  QCR_CodeArea& Area() { return *this; }
  // From the region's image to the image that the area was found in, when they differ. An empty one stands for the
  // untransformed flag: the area already lies in the region's image.
  const std::optional<Matrix3>& GetTransformMatrix() const { return m_transform; }
  // A copy of the area in the coordinates of the image that it was found in.
  QVRef<QCR_CodeArea> GetTransformedCodeArea() const;
  // There is no way back to the area in its section image through the nodes that produced it
  // (`GetAreaInSectionImage`): the one step that would want it, the neural deblurring, cuts the area out of the
  // region's grey image instead. So the source nodes and their lock are not kept either, and there is no
  // `SetSourceNodes`.

  // Drops the scan runs and the cut-out that were taken at `before`, when the area no longer lies there.
  void ForgetOldPlaceIfMoved(const QuadPoints& before);

  // From now on the two are decoded together. Only before publication.
  void ShareDecodedFlagWith(const LocalizedBarcodeObject& other) { m_decodedFlag = other.m_decodedFlag; }
  // Whether work on it is still to come or under way, neural deblurring aside.
  bool IsDecodingPending() const;

  // Keeps the better of the stored and the new result, or joins an EAN/UPC symbol with its add-on.
  void SetDecodeResult(QVRef<DecodeBarcodeObject> result);
  QVRef<DecodeBarcodeObject> GetDecodeResult() const;

  // Takes over what an attempt has learnt on its copy of the area. The DataMatrix and PDF417 lists are taken from
  // that copy, where the attempt kept them, so they are not passed beside it; nor is the mode, which changes nothing
  // that is merged.
  void MergeAttemptResult(const QCR_CodeArea& attemptArea, bool takeFormatEntries);
  // Whether an attempt has reported that the main symbol needs no further decoding.
  bool GetAttemptFlag() const;
  // Makes the four groups of deblur modes, once.
  void InitDeblurModeGroups();
  // The groups are read and written through the four operations below rather than by index (`GetDeblurGroupResult`):
  // the deblur-mode loop only ever asks what the first group's probe found and whether any group's found an EAN or UPC
  // symbol likely, and naming those questions keeps the index out of its hands. A group's outcome, once set, is what an
  // indexed read would give. Mode images are not stored with the groups: nothing reads them back, so there is no call
  // to store one. Whether a group that has been tried has found an EAN or UPC symbol likely.
  bool IsEanUpcLikely() const;
  // Marks the group of `mode` as probed for EAN and UPC symbols; false when it was probed before, has no group, or
  // the first group's probe found none.
  bool ClaimEanUpcProbe(DeblurMode mode);
  // Records the outcome of the probe of `mode`'s group.
  void SetEanUpcProbeResult(DeblurMode mode, int result);
  // The outcome of the first group's probe, -1 while there is none.
  int FirstGroupProbeResult() const;

  // To be held while the area is read or written directly during decoding.
  std::mutex& GetMutex() const { return m_areaLock; }

  // Guards what the decode threads of this barcode share.
  SpinLock spinLock;
  // Steps that are taken once for each located barcode. Being atomic, the composite flag needs no lock of its own; the
  // composite lock below serves the search instead. Copies start with these flags unset.
  std::atomic<bool> compositeTried = false;
  // Held while a composite component is searched beside a reading of this barcode: two decode threads never search
  // one symbol's other component at once.
  std::mutex compositeLock;
  // Atomic like the composite flag, and claimed with one exchange by the second-track retry, so only one thread ever
  // runs that retry for the barcode; the flag needs no lock of its own.
  std::atomic<bool> pharmacodeTried = false;
  std::atomic<bool> resultsOutput = false;
  // A DotCode area on an enlarged image is located again there once, under this lock, by the first mode to read it.
  // Only the count is kept here: the step that the relocation adds to the transform stays with the scaled image that
  // it was found in, which every later mode takes its cut-out from.
  std::atomic<int> dotCodeRelocations = 0;
  std::mutex relocationLock;
  // No node-caches-filled flag: no node cache is filled in advance, since the nodes find the images that localisation
  // made through the source image's store (see the located-barcode decoder).
  // Of several barcodes that show one symbol, only one is deblurred by the network: the one whose deblur flag,
  // `chosenForDeblurring`, is set.
  bool overlapChecked = false;
  bool chosenForDeblurring = false;
  // The task's neural models, when one of their deblur models serves the barcode; set when it is handed to decoding.
  QVRef<QCR_DnnModel> deblurModels;
  // Set once the barcode has been joined into the area that is deblurred for another barcode of its symbol.
  std::atomic<bool> mergedIntoDeblurTarget = false;
  // The turned binary cut-out that the acceptance check made of the area, which decoding may copy; read and written
  // under the mutex.
  std::shared_ptr<const KeptWarp> rejudgedCrop;

 private:
  // Not kept: the working members that the localising and decoding steps of this system have no use for (segment
  // list, working counters, words, texts and flags, the working image that the decode-image preparation would attach,
  // the two creator values, the shared object), the duplicate count, which nothing reads, the unit hash id, which the
  // section works out from the region when it makes a unit, the enhancement and binarization settings that the area
  // was located with, which no decoding step reads, and the cached decode image
  // with its lock, since deep analysis decodes from an image of its own. The section results are output once through
  // `resultsOutput`, so there is no output lock, and the decode section needs no locks on the object beyond the public
  // ones above.
  std::optional<Matrix3> m_transform;
  uint64_t m_possibleFormats = 0;
  mutable std::atomic<int> m_cachedConfidence = -1;
  QVRef<CodeAreaDecodedFlag> m_decodedFlag = MakeRef<CodeAreaDecodedFlag>();

  mutable std::mutex m_areaLock;
  // The deblur-mode groups have a lock of their own rather than the barcode's mutex: a decode thread asks for the
  // first group's probe result while another mode may hold that mutex to copy the area, and the groups need nothing
  // else of the barcode to stay consistent.
  mutable std::mutex m_groupLock;
  std::vector<DeblurModeGroup> m_deblurModeGroups;
  mutable std::mutex m_resultLock;
  QVRef<DecodeBarcodeObject> m_decodeResult;
};

using LocatedBarcodeList = std::vector<QVRef<LocalizedBarcodeObject>>;

}  // namespace quorvex::qcr
