#pragma once

#include <array>
#include <optional>
#include <vector>

#include "codemodel/decode_hints.h"
#include "rectify/module_splitter.h"
#include "symbology/qr/qr_sampler.h"

namespace quorvex::qcr {

// Splits a warped QR Code area: the QR sampler finds the finder patterns, the module count and, where the symbol has
// them, the alignment patterns with the module pitch between them. The first two candidates are sampled and decoded
// first; failing that, the module boundaries on the lines through a finder pattern are anchored to its rings before
// the split module matrix is decoded. A split that does not decode still paints the quiet-zone ring of its module
// image from what the image shows just outside the symbol.
class QRModuleSplitter final : public ModuleSplitter {
 public:
  // `image` is the working image and `moduleSize` its pixels per module; the area's vertices lie in it.
  QRModuleSplitter(QVMatrix image, QVRef<QCR_CodeArea> area, const DecodeHints* hints, const QVTimeoutChecker* timeout,
                   float moduleSize);

  // The result of a decoded symbol of this splitter, from the module matrix and the corners given.
  static QVRef<codec::Result> MakeQRSplitResult(const codec::DecoderResult& decoded, const codec::BitMatrix& modules,
                                                const QuadPoints& corners, int moduleSize, int dimension, int score,
                                                bool model1);
  // The mean over the candidate's grid cells of their module pitch; not a number without cells.
  static float MeanCellModuleSize(const QRCandidate& candidate);

  const std::vector<QRCandidate>& GetCandidates() const { return m_candidates; }

 private:
  friend struct QRModuleSplitterProbe;  // the tests' view of the anchoring and the finder records
  void InitGrid() override;
  bool DecodeSampledModules(int scale) override;
  bool DecodeSplitModules(QVMatrix& output, const ModuleCentres& centres, const BoundaryIndices& boundaries) override;
  void AdjustBoundaries(bool rowPhase) override;

  void PreferCandidate();
  std::optional<codec::DecoderResult> Decode(codec::BitMatrix& bits) const;
  void AnchorToFinderLine(EdgeList& list, const codec::qrcode::FinderLineRecord& line, int offset, bool rowPhase,
                          int tolerance) const;
  void FillMargin(QVMatrix& output, const BoundaryIndices& boundaries) const;
  void SetSplitCorners(const BoundaryIndices& boundaries);
  void WriteFinderRecords(const ModuleCentres& centres);

  const DecodeHints* m_pDecodeHints;
  std::optional<QCRQRModuleSampler> m_sampler;
  std::vector<QRCandidate> m_candidates;
  // The first candidate's finder lines: along rows, then along columns, for top-left, top-right and bottom-left.
  std::array<std::vector<codec::qrcode::FinderLineRecord>, 6> m_finderLines;
  int m_gridSide = 0;
};

}  // namespace quorvex::qcr
