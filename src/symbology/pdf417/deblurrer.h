// Re-reading a PDF417 symbol that earlier attempts located but could not decode: what those attempts agree on, and
// the decoding of their merged codeword votes.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "codec/pdf417_decode_info.h"
#include "codemodel/code_area.h"
#include "platform/core/ref.h"
#include "symbology/pdf417/codeword_matrix.h"

namespace quorvex::qcr {
struct SidePoints;
struct UprightView;
}  // namespace quorvex::qcr

namespace quorvex::codec::pdf417 {

using DecodeInfoList = std::vector<QVRef<PDF417DecodeInfo>>;

// The symbol's size as the earlier attempts see it; -1 where they tell nothing.
struct DeblurEstimate {
  int rowCount = -1;
  int columnCount = -1;  // Row indicator columns included.
  int errorCorrectionLevel = -1;
  int pixelExtent = -1;  // The summed heights of the attempts.
};

// The most voted key, the lowest of those tied; -1 for no votes.
template <typename Key>
Key MostVoted(const std::map<Key, int>& votes, Key none) {
  Key best = none;
  int bestCount = 0;
  for (const auto& [key, count] : votes) {
    if (count <= bestCount) continue;
    best = key;
    bestCount = count;
  }
  return best;
}

// The codeword width that measures the side distance: the mean of the area's narrowest and widest estimates, the one
// of them nearer `votedWidth` when they disagree, and `votedWidth` itself when the area measured none.
float ReferenceCodewordWidth(float narrowest, float widest, float votedWidth);

struct ColumnCounts {
  int columns = -1;  // between the outermost column boundaries
  int dataColumns = -1;
};

// The data column counts voted by the attempts become counts of consecutive votes near `measured` columns (the map is
// changed); the longest run elects the count, `measured` when no vote is near.
ColumnCounts ElectColumnCount(std::map<int, int>& dataColumnVotes, int measured, ColumnCounts current);

// A symbol that the deblurrer read from the grey levels, with the size it was read at.
struct DeblurredSymbol {
  DecodedSymbol symbol;
  int rowCount = 0;
  int columnCount = 0;  // Row indicator columns included.
  int errorCorrectionLevel = 0;
  int confidence = -1;  // -1 when the reading rated nothing
  // Decoded from the earlier attempts' votes merged at a size the reading measured anew, not rebuilt from grey levels:
  // rated as those votes are, on the image that the attempts read.
  bool fromMergedVotes = false;
};

// Lives for one deep look at one area.
class PDF417Deblur : public QVObjectBase {
 public:
  // `CreatePDF417Deblur` is this constructor: the stop condition stands for the time budget, and of the hints only the
  // composite role is read.
  PDF417Deblur(const StopCondition& stop, CompositeRole composite) : m_stop(stop), m_composite(composite) {}

  // The list stays the caller's and must outlive the object; it is never changed.
  // `SetPDF417DeblurFlag` is this setter: what it stores is the list of earlier attempts that the votes are taken over.
  void SetDecodeInfos(const DecodeInfoList* infos) { m_decodeInfos = infos; }
  // Votes over the earlier attempts for the size, level, sides and codeword width of the symbol.
  // `RunPDF417DeblurSecondPath` is this vote over the attempts, under its own name; it hands nothing back but the
  // object's estimate.
  void CollectDecodeInfoVotes();
  // `GetPDF417DeblurResults` is this getter: the four values come back as one record instead of through out arguments.
  DeblurEstimate GetResults() const;
  // The codeword votes of an earlier decoding that failed.
  // `SetPDF417DeblurParameters` is merged here: the previous matrix carries its own row and column counts, so no
  // separate integers are set.
  void SetPreviousMatrix(BarcodeMatrix matrix) { m_previousMatrix = std::move(matrix); }
  const BarcodeMatrix& PreviousMatrix() const { return m_previousMatrix; }

  // Every earlier attempt of this size votes in one matrix of `rows` x `columns` cells, with where it read each value.
  // The attempts keep their own counts: the main pass merges the same attempts again at the size it measures, and
  // sums written back into them would count the earlier votes twice there.
  BarcodeMatrix MergeDecodeInfoVotes(int rows, int columns) const;
  // Decodes the merged matrix; when that fails, the matrix is kept as the previous one.
  // `DecodePDF417DeblurResult` is this function under its own name; its outputs are the fields of the decoded symbol.
  std::optional<DecodedSymbol> DecodeDeblurredCodewords(int rows, int columns, int errorCorrectionLevel);

  // The x of the symbol's inner sides: the median of what the attempts saw, left first.
  void EstimateSideXFromDecodeInfos(float medianLeftX, float medianRightX);
  // With both row indicators seen, the column count that the side distance and the attempts' votes agree on, for
  // codewords measured between `narrowest` and `widest` pixels.
  void VoteColumnCount(float narrowest, float widest);

  // Reads the area once more from the grey levels of `image`, whose pixels are `scale` times the area's: columns from
  // darkness rises, rows from the voted row count or from row changes, codewords from blurred edges. A symbol read
  // with one side unmeasured moves the area's corners to the symbol's extent.
  // `RunPDF417Deblur` is this function, which the deep analysis calls directly; the lists it would fill travel in the
  // returned symbol.
  // `InvokeRunPDF417Deblur` has no wrapper: this function is always there, so nothing is left null for a missing entry.
  std::optional<DeblurredSymbol> Deblur(const QVMatrix& image, qcr::QCR_CodeArea& area, int scale);

  int ColumnCount() const { return m_columnCount; }
  int DataColumnCount() const { return m_dataColumnCount; }
  float LeftX() const { return m_leftX; }
  float RightX() const { return m_rightX; }
  int SideFlags() const { return m_sideFlags; }
  float CodewordWidth() const { return m_codewordWidth; }
  bool ReversedRows() const { return m_reversedRows; }

 protected:
  std::span<const QVRef<PDF417DecodeInfo>> DecodeInfos() const;
  // The area cut out upright, with the codeword width and the inner sides moved into the view's pixels. Nothing
  // when the area cannot be cut out or the search is to stop.
  std::optional<qcr::UprightView> OpenUprightView(const QVMatrix& source, const qcr::QCR_CodeArea& area, int scale,
                                                  qcr::SidePoints& sides);

  StopCondition m_stop;
  CompositeRole m_composite;
  const DecodeInfoList* m_decodeInfos = nullptr;
  BarcodeMatrix m_previousMatrix;

  std::map<int, int> m_rowCountVotes;
  std::map<int, int> m_dataColumnVotes;
  std::map<int, int> m_ecLevelVotes;
  int m_rowCount = -1;
  int m_columnCount = -1;  // Between the outermost column boundaries.
  int m_dataColumnCount = -1;
  int m_ecLevel = -1;
  int m_sideFlags = 0;
  int m_extentSum = -1;
  float m_codewordWidth = -1.0f;
  float m_leftX = -1.0f;
  float m_rightX = -1.0f;
  bool m_reversedRows = false;
};

}  // namespace quorvex::codec::pdf417
