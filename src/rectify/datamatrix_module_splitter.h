#pragma once

#include <optional>

#include "codemodel/decode_hints.h"
#include "rectify/module_splitter.h"
#include "symbology/datamatrix/ortho_sampler.h"

namespace quorvex::qcr {

// Splits a warped DataMatrix area: the orthogonal sampler locates the symbol and fixes its module counts, a sampled
// ECC 200 decode is tried first, and the split module matrix is decoded when that fails. A split that does not decode
// still paints the quiet-zone ring of its module image from what the image shows just outside the symbol.
class DMModuleSplitter final : public ModuleSplitter {
 public:
  // `image` is the working image and `moduleSize` its pixels per module; the area's vertices lie in it.
  DMModuleSplitter(QVMatrix image, QVRef<QCR_CodeArea> area, const DecodeHints* hints, const QVTimeoutChecker* timeout,
                   float moduleSize);

  // The result of a decoded symbol of this splitter, from the module matrix and the corners given.
  QVRef<codec::Result> MakeDataMatrixSplitResult(const codec::DecoderResult& decoded, const codec::BitMatrix& modules,
                                                 const QuadPoints& corners, int moduleSize, int columns, int rows,
                                                 int score) const;

 private:
  void InitGrid() override;
  bool DecodeSampledModules(int scale) override;
  bool DecodeSplitModules(QVMatrix& output, const ModuleCentres& centres, const BoundaryIndices& boundaries) override;
  void AdjustBoundaries(bool) override {}

  std::optional<codec::DecoderResult> Decode(const codec::BitMatrix& bits) const;
  // Details, level and confidence of a decoded symbol of these counts, sampled with this score.
  void Rate(codec::Result& result, const codec::DecoderResult& decoded, int columns, int rows, int score) const;
  void FillMargin(QVMatrix& output, const BoundaryIndices& boundaries) const;
  void SetSplitCorners(const BoundaryIndices& boundaries);
  void WriteFinderRecords(const ModuleCentres& centres);

  const DecodeHints* m_pDecodeHints;
  bool m_bEcc000To140 = false;
  std::optional<DMOrthoSampler> m_sampler;
  std::optional<DMSamplerResult> m_located;
};

}  // namespace quorvex::qcr
