/*
 * Builds the tree branches that lead from a transformed grayscale image to line segments, and
 * computes what each stage yields. AddBinaryNodes picks the pairs of enhancement and binarisation,
 * and AddBranch chains the nodes for one pair. Computation runs backwards: reading the last entity
 * makes each CalcEntityData pull its parent's through PullParentEntity, which also hands the
 * transform down, while FindUpstream fetches results from further up the same chain.
 */
#include "platform/pipeline/binary_chain.h"

#include "platform/params/image_parameter.h"

namespace quorvex {
namespace {

const PN_LineSegments& AddBranch(QVParameterTree& tree, const PN_EnhancedGrayscaleImage& enhanced,
                                 const BinarizationParameters& binarization) {
  const auto& binary = tree.PushBackNode<PN_BinaryImage>(enhanced, binarization);
  const auto& texture = tree.PushBackNode<PN_TextureDetectionResult>(binary);
  const auto& smoothGray = tree.PushBackNode<PN_TextureRemovedGrayscaleImage>(texture);
  const auto& smoothBinary = tree.PushBackNode<PN_TextureRemovedBinaryImage>(smoothGray);
  const auto& contours = tree.PushBackNode<PN_Contours>(smoothBinary);
  const auto& withoutText = tree.PushBackNode<PN_TextRemovedBinaryImage>(contours);
  // Kept as one node: the line set is traced from the contours at once, with no short-segment node before it. The
  // templates offer no short-line or line-assembly stage, so those settings would always be their defaults, and the
  // tracing runs on the task's thread, so no thread count is handed on.
  return tree.PushBackNode<PN_LineSegments>(withoutText);
}

template <typename Mode>
bool IsActive(Mode mode) {
  return mode != Mode::Skip && mode != Mode::End;
}

}  // namespace

void DP_EnhanceGrayImage::CalcEntityData() {
  GetEntity() = QV_ImageProcess::PreprocessGrayImgByMode(GetSetting(), PullParentEntity());
}

void DP_BinarizeImage::CalcEntityData() {
  GetEntity() = QV_ImageProcess::BinarizeImgByMode(GetSetting(), PullParentEntity());
}

int DP_BinarizeImage::GetBinBlockSize() {
  constexpr int kMinBlockSize = 3;
  // Widths below 3 count as unset: with 2 the size of the enhanced image decides, while 3 is taken
  // as it is.
  if (GetSetting().blockSizeX >= kMinBlockSize) return GetSetting().blockSizeX;
  const QVMatrix& gray = GetParent().GetEntityData();
  return QV_ImageProcess::ChooseBlockSize(gray.GetCols(), gray.GetRows());
}

void DP_TextureDetectImage::CalcEntityData() { GetEntity() = DetectTexture(PullParentEntity()); }

void DP_EnhanceTextureImage::CalcEntityData() {
  const std::optional<TexturePeriod>& texture = PullParentEntity();
  // The parent carries only the texture period, so the pixels come from the enhancement stage.
  const QVMatrix& gray = FindUpstream<DP_EnhanceGrayImage>()->GetEntityData();
  GetEntity() = texture ? RemoveTexture(gray, *texture) : gray;
}

void DP_BinarizeTextureImage::CalcEntityData() {
  const QVMatrix& gray = PullParentEntity();
  DP_BinarizeImage& binarization = *FindUpstream<DP_BinarizeImage>();
  // Without texture the gray image is just the enhanced one, so the binary image made from it
  // earlier is reused instead of being computed again.
  const bool isTextured = FindUpstream<DP_TextureDetectImage>()->GetEntityData().has_value();
  GetEntity() =
      isTextured ? QV_ImageProcess::BinarizeImgByMode(binarization.GetSetting(), gray) : binarization.GetEntityData();
}

void DP_ProcessContour::CalcEntityData() {
  GetEntity() = MakeRef<QVContourImg>(PullParentEntity(), GetTimeoutChecker());
}

void DP_TextFilteringImage::CalcEntityData() { GetEntity() = RemoveText(*PullParentEntity()); }

void DP_ProcessLineSet::CalcEntityData() {
  // The text stage contributes only its isText marks; the contours themselves are read from their
  // own stage.
  const TextRemoval& text = PullParentEntity();
  GetEntity() =
      MakeRef<QVImgLineSet>(*FindUpstream<DP_ProcessContour>()->GetEntityData(), text.isText, LineDetail::Exact);
}

std::vector<const PN_LineSegments*> AddBinaryNodes(QVParameterTree& tree, const PN_TransformedGrayscaleImage& parent,
                                                   const QV_SectionBase& section,
                                                   std::span<const BinarizationParameters> extraBinarizations) {
  const auto* enhancement = section.GetStage<QV_EnhanceGrayscaleStage>();
  const auto* binarization = section.GetStage<QV_BinarizeImageStage>();
  if (!enhancement || !binarization) return {};
  // A copy, so the extra binarisations never enter the section's settings; they come last under
  // each enhancement.
  std::vector<BinarizationParameters> binarizations = binarization->modes;
  binarizations.insert(binarizations.end(), extraBinarizations.begin(), extraBinarizations.end());

  std::vector<const PN_LineSegments*> ends;
  // The index counts skipped modes too, because grayscaleEnhancementModesIndex is compared with
  // the position in the full list.
  for (int index = 0; index < std::ssize(enhancement->modes); ++index) {
    if (!IsActive(enhancement->modes[index].mode)) continue;
    const auto& enhanced = tree.PushBackNode<PN_EnhancedGrayscaleImage>(parent, enhancement->modes[index]);
    for (const BinarizationParameters& setting : binarizations) {
      // A binarisation applies to every enhancement unless it names one.
      const int onlyIndex = setting.grayscaleEnhancementModesIndex;
      // With a skipped enhancement at 0 and an active one at 1, a binarisation with index -1 or 1
      // gets one branch, and one with index 0 gets none.
      if (IsActive(setting.mode) && (onlyIndex < 0 || onlyIndex == index)) {
        ends.push_back(&AddBranch(tree, enhanced, setting));
      }
    }
  }
  return ends;
}

}  // namespace quorvex
