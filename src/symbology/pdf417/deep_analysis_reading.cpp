#include "symbology/pdf417/deep_analysis_reading.h"

#include <algorithm>
#include <cmath>

#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"
#include "symbology/pdf417/confidence.h"
#include "symbology/pdf417/deblurrer.h"
#include "symbology/pdf417/micro/micro_deblurrer.h"
#include "symbology/pdf417/reader_support.h"
#include "symbology/pdf417/renderer.h"

namespace quorvex::qcr {
namespace {

using codec::pdf417::BarcodeMatrix;
using codec::pdf417::BarcodeMetadata;
using codec::pdf417::BarcodeValue;
using codec::pdf417::CodewordEntry;
using codec::pdf417::CodewordList;
using codec::pdf417::CompositeRole;
using codec::pdf417::DeblurEstimate;
using codec::pdf417::DeblurredSymbol;
using codec::pdf417::DecodedSymbol;
using codec::pdf417::DecodeInfoList;
using codec::pdf417::LookupMicroPDF417Variant;
using codec::pdf417::MicroDataColumns;
using codec::pdf417::MicroDeblurredSymbol;
using codec::pdf417::MicroPDF417Deblur;
using codec::pdf417::MicroVariant;
using codec::pdf417::PDF417Deblur;
using codec::pdf417::RenderMicroPDF417BitMatrix;
using codec::pdf417::RenderPDF417BitMatrix;
using codec::pdf417::StopCondition;
using codec::pdf417::StopConditionOf;

// Pixels this much darker than their block are ink.
constexpr int kInkCompensation = 10;
// The grid is read at the pixels of the image. The deblurrers take no word on whether the area was located from its
// lines: neither would read one.
constexpr int kDeblurScale = 1;
// A corner that no confirmed codeword of its row places sits this far right of the one before it. It shares that
// corner's column, so a quadrilateral with it is refused and the area keeps the one it was located with.
constexpr int kCornerFallbackOffset = 10;

bool IsKnown(const DeblurEstimate& estimate) {
  return estimate.rowCount != -1 && estimate.columnCount != -1 && estimate.errorCorrectionLevel != -1;
}

// The values that a decoding of the cells offered, with their votes: what the deblurrer re-reads the symbol with.
BarcodeMatrix OfferedValuesOf(const BarcodeMatrix& votes) {
  BarcodeMatrix offered;
  for (const std::vector<BarcodeValue>& row : votes) {
    std::vector<BarcodeValue>& cells = offered.emplace_back(row.size());
    // The row indicators offer nothing.
    for (size_t c = 1; c + 1 < row.size(); ++c) {
      for (const BarcodeValue::Votes* value : row[c].getValue())
        cells[c].addVotes(value->value, value->count, value->pattern);
    }
  }
  return offered;
}

struct Corner {
  QVPoint point{-1, -1};
  int column = -1;
  bool IsSet() const { return point.y >= 0; }
};

// The places where a value was read, top to bottom.
std::vector<QVPoint> SortedByY(const std::vector<QVPoint>& positions) {
  std::vector<QVPoint> points = positions;
  std::ranges::stable_sort(points, {}, &QVPoint::y);
  return points;
}

// A corner from whatever the cell offered: the topmost reading, lowered to a value's bottommost reading when that value
// was first read lower down. The first corner takes the first reading below the top edge of the image.
std::optional<QVPoint> AnyReadingOf(const std::vector<const BarcodeValue::Votes*>& offered, int k) {
  std::optional<QVPoint> best;
  for (const BarcodeValue::Votes* value : offered) {
    const std::vector<QVPoint> points = SortedByY(value->positions);
    if (points.empty()) continue;
    if (!best) {
      best = points.front();
    } else if (best->y != 0) {
      if (points.front().y < best->y) {
        best = points.front();
      } else if (points.front().y > best->y) {
        best = points.back();
      }
    }
    if (best->y > 0 && k == 0) break;
  }
  if (!best || best->y <= 0) return std::nullopt;
  return best;
}

// A result placed at the area's corners, `scale` times its pixels.
QVRef<codec::Result> MakeStackedAreaResult(const DeblurredSymbol& read, const QCR_CodeArea& area, int scale,
                                           uint64_t format) {
  constexpr double kModulesPerTwoCodewords = 34.0;
  const int moduleSize = static_cast<int>(area.pdf417.minCodewordWidth * 2.0 / kModulesPerTwoCodewords * scale + 0.5);
  const QuadPoints vertices = area.GetVertices();
  std::vector<codec::ResultPoint> points;
  for (QVPoint v : vertices) points.emplace_back(std::max(v.x * scale, 0), std::max(v.y * scale, 0));
  const codec::DecoderResult& message = read.symbol.message;
  // The lengths of the first two edges stand for the rectangle of the corners at the area's angle: the same on the
  // rectangular areas this road reads, and they need no fit of a rotated rectangle.
  const int width = static_cast<int>(vertices[0].DistanceTo(vertices[1]) * scale);
  const int height = static_cast<int>(vertices[1].DistanceTo(vertices[2]) * scale);
  auto result = MakeRef<codec::Result>(message.text, message.rawBytes, message.getTextBytes(), std::move(points),
                                       format, moduleSize, width, height, area.angle);
  result->linkageFlag = message.linkageFlag;
  result->eciSegments = message.eciSegments;
  // The level is the number this reading decoded with, the same digit that the decoder result's level text holds, so it
  // is taken as it is rather than parsed back from that text.
  result->errorCorrectionLevel = read.errorCorrectionLevel;
  // Kept: a reading that rated nothing (-1) reports 0, the floor of the 0 to 100 scale that results carry, rather than
  // a negative confidence; a PDF417 reading is then rated by its votes below.
  result->confidence = std::max(read.confidence, 0);
  return result;
}

// The codewords' share of their cells' votes, for a reading that rated nothing itself. A symbol rebuilt from grey
// levels is rated so, not by the element widths measured in its cells: edges placed in blur miss their module counts
// more often than the width score tolerates, so half the codewords of a blurred symbol would score 0 and every such
// symbol fall to the floor (10 at levels 0 and 1, 32 at level 2, 55 at level 4, where the share gives 54 to 93), under
// the default minimum confidence at the lowest levels.
int MeanVoteShare(const DeblurredSymbol& read) {
  int shares = 0;
  int cells = 0;
  for (size_t row = 0; row < read.symbol.votes.size(); ++row) {
    for (int c = 1; c + 1 < read.columnCount && c < static_cast<int>(read.symbol.votes[row].size()); ++c) {
      const size_t index = static_cast<size_t>(c - 1) + static_cast<size_t>(read.columnCount - 2) * row;
      if (index >= read.symbol.codewords.size()) continue;
      shares += read.symbol.votes[row][c].getConfidence(read.symbol.codewords[index].value);
      ++cells;
    }
  }
  return cells ? shares / cells : 0;
}

QVRef<codec::Result> MakeDeblurredResult(const DeblurredSymbol& read, const QCR_CodeArea& area, int scale) {
  QVRef<codec::Result> result = MakeStackedAreaResult(read, area, scale, BF_PDF417);
  const BarcodeMetadata metadata{read.columnCount - 2, read.rowCount, read.errorCorrectionLevel};
  result->moduleMatrix = RenderPDF417BitMatrix(read.symbol.codewords, metadata);
  codec::PDF417Details& details = result->pdf417Details;
  details.rows = read.rowCount;
  // Data columns, as the other readers of PDF417 give them: a symbol read here and by them has one column count.
  details.columns = read.columnCount - 2;
  details.errorCorrectionLevel = read.errorCorrectionLevel;
  details.hasLeftRowIndicator = area.pdf417.startPatternFound;
  details.hasRightRowIndicator = area.pdf417.stopPatternFound;
  std::ranges::transform(read.symbol.codewords, std::back_inserter(details.codewords), &CodewordEntry::value);
  if (read.confidence < 0) result->confidence = MeanVoteShare(read);
  return result;
}

QVRef<codec::Result> MakeMicroDeblurredResult(const MicroDeblurredSymbol& micro, const QCR_CodeArea& area, int scale,
                                              bool compositeA) {
  const DeblurredSymbol& read = micro.read;
  QVRef<codec::Result> result = MakeStackedAreaResult(read, area, scale, BF_MICRO_PDF417);
  // Kept: the data columns come from the layout of the measured count rather than as two fewer columns. The count
  // holds every row address column read, the centre one of a three- or four-column symbol too, so two fewer would
  // name a wider variant, or none, for those symbols.
  const std::optional<MicroVariant> variant =
      LookupMicroPDF417Variant(MicroDataColumns(read.columnCount), read.rowCount, compositeA);
  // A size that names no variant has no layout to draw: the result goes without a module matrix rather than with one
  // drawn in a made-up variant.
  if (variant) {
    result->moduleMatrix =
        RenderMicroPDF417BitMatrix(read.symbol.codewords, *variant, read.rowCount, &read.symbol.votes);
  }
  return result;
}

// The rating of a symbol decoded from the earlier attempts' merged votes, `columns` counting both row indicators: the
// widths at the places the attempts read each value on `binary`, and each value's votes against the rows that all
// attempts together spanned, `pixelExtent` (a share of its cell's votes when that is unknown).
// Kept: the fourth estimate handed on here is the attempts' summed heights, which the deblurrer computes, rather than a
// total of their vote counts: divided by the row count it gives the rows of votes that fill one cell.
int RateMergedVotes(const QVMatrix& binary, const DecodedSymbol& decoded, int rows, int columns,
                    int errorCorrectionLevel, int pixelExtent) {
  constexpr int kIndicatorColumns = 2;
  const int rowsPerColumn = pixelExtent >= 1 && rows > 0 ? pixelExtent / rows : -1;
  const BarcodeMetadata metadata{columns - kIndicatorColumns, rows, errorCorrectionLevel};
  return RatePDF417Symbol(binary, metadata, codec::pdf417::ScanDirection::LeftToRight, decoded, rowsPerColumn);
}

// What the codewords are rated on: the unit's own binarisation brought to the picture's scale, else the grey image
// binarised within the time left (empty once it runs out, which rates every codeword 0).
QVMatrix CodewordRatingImage(const DeblurAreaRequest& request) {
  const double scale = request.hints.pictureScale;
  if (request.binaryImage && !request.binaryImage->empty() && scale > 0.0)
    return QVTransform::Scale(*request.binaryImage, scale, scale, Interpolation::Nearest);
  const int block = RatingBinarisationBlock(request.moduleSize);
  // One pass of the binarisation: the hints carry no pass count that could ask for more.
  return QV_ImageProcess::BinImgWithFillInnerSpace(request.image, block, block, kInkCompensation, true,
                                                   request.hints.timeoutChecker);
}

QVRef<codec::Result> ReadFromGreyLevels(PDF417Deblur& deblur, const DeblurAreaRequest& request, bool refineQuad) {
  QCR_CodeArea area = request.area;
  std::optional<DeblurredSymbol> read = deblur.Deblur(request.image, area, kDeblurScale);
  if (!read) return nullptr;
  if (read->fromMergedVotes) {
    // A decoding of the merged votes at a size measured anew gets the whole-number part of its rating
    // (`GetTruncatedFloatField`): the rating is computed in floats and truncated once, when the error-correction
    // weighting hands it back as an int.
    read->confidence = RateMergedVotes(CodewordRatingImage(request), read->symbol, read->rowCount, read->columnCount,
                                       read->errorCorrectionLevel, deblur.GetResults().pixelExtent);
  }
  if (refineQuad) {
    RefinePDF417QuadFromReadings(area, read->symbol.votes, read->symbol.codewords, read->rowCount, read->columnCount);
  }
  return MakeDeblurredResult(*read, area, kDeblurScale);
}

// Decodes the merged votes of the earlier attempts as a symbol of the estimated size, rated on `binary`, an image of
// the source's pixels. Nothing when the size gives no cells to decode or the search is to stop; a symbol whose
// message is empty when the votes did not decode, with the values that the cells offered.
struct VoteMatrixReading {
  std::optional<DecodedSymbol> decoded;
  int confidence = 0;
  BarcodeMatrix offered;
};

std::optional<VoteMatrixReading> DecodeMergedVotes(BarcodeMatrix votes, const DeblurEstimate& estimate,
                                                   const QVMatrix& binary, CompositeRole composite,
                                                   const StopCondition& stop) {
  constexpr int kIndicatorColumns = 2;
  constexpr int kMinCodewords = 3;
  const int dataColumns = estimate.columnCount - kIndicatorColumns;
  // Beyond the time: a matrix without a row, a data column or the fewest codewords of a symbol has nothing to decode.
  if (stop.isStoppedOrLate() || estimate.rowCount < 1 || dataColumns < 1 ||
      estimate.rowCount * dataColumns < kMinCodewords) {
    return std::nullopt;
  }
  codec::pdf417::DetectionResult layout;
  layout.rowCount = estimate.rowCount;
  layout.columns.resize(estimate.columnCount);
  layout.checkWordCount = 2 << estimate.errorCorrectionLevel;
  layout.composite = composite;
  VoteMatrixReading reading;
  reading.offered = OfferedValuesOf(votes);
  // The merged votes come with the layout estimated for them, as scanned votes come with their detection, so their
  // length descriptor is checked against that layout too.
  reading.decoded = codec::pdf417::DecodeVoteMatrix(votes, layout, stop);
  if (!reading.decoded) return reading;
  reading.confidence = RateMergedVotes(binary, *reading.decoded, estimate.rowCount, estimate.columnCount,
                                       estimate.errorCorrectionLevel, estimate.pixelExtent);
  return reading;
}

}  // namespace

int RatingBinarisationBlock(float moduleSize) {
  // Three modules, in double precision: a module size just under a third of a pixel count must not round up to it.
  constexpr double kBlockModules = 3.0;
  return static_cast<int>(kBlockModules * moduleSize);
}

void RefinePDF417QuadFromReadings(QCR_CodeArea& area, const BarcodeMatrix& votes, const CodewordList& codewords,
                                  int rows, int columns) {
  // A guard of ours: a symbol without a row or a data column, or with fewer rows of votes than it counts, has no rows
  // to read corners on past those held, and keeps its quadrilateral as located.
  rows = std::min(rows, static_cast<int>(votes.size()));
  if (rows < 1 || columns < 3) return;
  std::array<Corner, 4> corners;
  int k = 0;
  const auto readRow = [&](int row) {
    // A guard of ours: a row holding fewer cells than the symbol has columns is read up to its last cell. The vote
    // matrices read here always hold a cell for every column, so no caller sees a difference.
    const int cells = std::min(columns, static_cast<int>(votes[row].size()));
    for (int c = 1; c < cells; ++c) {
      const size_t index = static_cast<size_t>(c - 1 + (columns - 2) * row);
      const int value = index < codewords.size() ? codewords[index].value : 0;
      // The cell's candidates are the values it offers, best first: those within half the votes of the lead.
      const std::vector<const BarcodeValue::Votes*> offered = votes[row][c].getValue();
      for (const BarcodeValue::Votes* candidate : offered) {
        if (candidate->value != value) continue;
        std::vector<QVPoint> points;
        std::ranges::copy_if(candidate->positions, std::back_inserter(points), [](QVPoint p) { return p.y >= 0; });
        if (points.empty()) continue;
        points = SortedByY(points);
        corners[k] = {k < 2 ? points.front() : points.back(), c};
        if (k == 0 || k == 2) {
          ++k;
          break;
        }
      }
      // The top corners may come from readings that confirm nothing.
      const bool mayFallBack = !corners[k].IsSet() || k == 1 || k == 3;
      if (!mayFallBack || k > 1) continue;
      if (const std::optional<QVPoint> best = AnyReadingOf(offered, k)) {
        corners[k] = {*best, c};
        if (k == 0) k = 1;
      }
    }
    if (k == 1 || k == 3) {
      if (!corners[k].IsSet()) {
        corners[k] = {corners[k - 1].point + QVPoint{kCornerFallbackOffset, 0}, corners[k - 1].column};
      }
      ++k;
    }
  };
  // Rows are read from the top until both top corners are found, then the bottom row once.
  // Rows that run out before both top corners are found leave the quadrilateral as it was.
  for (int row = 0; k < 2; ++row) {
    if (row >= rows) return;
    readRow(row);
  }
  readRow(rows - 1);
  const bool complete = std::ranges::all_of(corners, &Corner::IsSet);
  if (!complete || corners[1].column <= corners[0].column || corners[3].column <= corners[2].column) return;
  const QuadPoints vertices = area.GetVertices();
  const QV_LineSegmentEnhanced top(corners[0].point, corners[1].point);
  const QV_LineSegmentEnhanced bottom(corners[3].point, corners[2].point);
  const int p = corners[1].point.DistanceTo(vertices[0]) > corners[0].point.DistanceTo(vertices[0]) ? 0 : 2;
  const QV_LineSegmentEnhanced left(vertices[(p + 3) % 4], vertices[p]);
  const QV_LineSegmentEnhanced right(vertices[(p + 1) % 4], vertices[(p + 2) % 4]);
  const auto a = top.CalcLineIntersection(left), b = top.CalcLineIntersection(right);
  const auto c = bottom.CalcLineIntersection(right), d = bottom.CalcLineIntersection(left);
  // Kept: a corner line parallel to a side meets it nowhere, and the quadrilateral stays as located rather than take
  // a made-up corner; only a degenerate reading (both corners of a row on one side line) comes here.
  if (!a || !b || !c || !d) return;
  area.SetVertices({RoundPoint(*a), RoundPoint(*b), RoundPoint(*c), RoundPoint(*d)});
}

QVRef<codec::Result> DeblurMicroPDF417Area(const DeblurAreaRequest& request) {
  // The attempts are shared with the other units of the area: they are read here, never changed.
  const DecodeInfoList infos = request.area.undecodedPdf417Infos;
  MicroPDF417Deblur deblur(StopConditionOf(&request.hints, request.hints.timeoutChecker));
  deblur.SetDecodeInfos(&infos);
  deblur.CollectMicroPDF417DecodeInfoVotes();
  const std::optional<MicroDeblurredSymbol> read =
      deblur.DeblurMicroPDF417Pass(request.image, request.area, kDeblurScale);
  if (!read) return nullptr;
  return MakeMicroDeblurredResult(*read, request.area, kDeblurScale, deblur.CompositeA());
}

QVRef<codec::Result> DeblurPDF417Area(const DeblurAreaRequest& request) {
  // The attempts are shared with the other units of the area: they are read here, never changed.
  DecodeInfoList infos = request.area.undecodedPdf417Infos;
  std::ranges::stable_sort(infos, {}, [](const QVRef<codec::PDF417DecodeInfo>& info) { return info->unitId; });
  const StopCondition stop = StopConditionOf(&request.hints, request.hints.timeoutChecker);
  // The hints carry no composite role: the area says whether it is the two-dimensional component of a composite
  // symbol, whose message the deblurrer and the vote decoding then read as one that begins with the linkage codeword.
  const CompositeRole composite =
      request.area.pdf417.compositeComponent ? CompositeRole::TypeBOrC : CompositeRole::None;
  PDF417Deblur deblur(stop, composite);
  deblur.SetDecodeInfos(&infos);
  deblur.CollectDecodeInfoVotes();
  const DeblurEstimate estimate = deblur.GetResults();
  if (infos.empty() || !IsKnown(estimate)) return ReadFromGreyLevels(deblur, request, false);

  BarcodeMatrix votes = deblur.MergeDecodeInfoVotes(estimate.rowCount, estimate.columnCount);
  const QVMatrix binary = CodewordRatingImage(request);
  std::optional<VoteMatrixReading> reading = DecodeMergedVotes(std::move(votes), estimate, binary, composite, stop);
  if (!reading) return nullptr;
  if (!reading->decoded) {
    // The cells did not decode: what they offered helps the reading from the grey levels.
    deblur.SetPreviousMatrix(std::move(reading->offered));
    return ReadFromGreyLevels(deblur, request, true);
  }
  DeblurredSymbol read{std::move(*reading->decoded), estimate.rowCount, estimate.columnCount,
                       estimate.errorCorrectionLevel, reading->confidence};
  QCR_CodeArea area = request.area;
  RefinePDF417QuadFromReadings(area, read.symbol.votes, read.symbol.codewords, read.rowCount, read.columnCount);
  return MakeDeblurredResult(read, area, kDeblurScale);
}

}  // namespace quorvex::qcr
