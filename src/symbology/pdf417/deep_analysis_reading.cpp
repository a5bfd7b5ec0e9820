#include "symbology/pdf417/deep_analysis_reading.h"

#include <algorithm>
#include <cmath>

#include "platform/imaging/image_process.h"
#include "symbology/pdf417/deblurrer.h"
#include "symbology/pdf417/micro/micro_deblurrer.h"
#include "symbology/pdf417/pdf417_reader.h"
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
using codec::pdf417::DecodeInfoList;
using codec::pdf417::FindMicroVariant;
using codec::pdf417::MicroDataColumns;
using codec::pdf417::MicroDeblurredSymbol;
using codec::pdf417::MicroPDF417Deblur;
using codec::pdf417::MicroVariant;
using codec::pdf417::PDF417Deblur;
using codec::pdf417::RenderMicroPDF417BitMatrix;
using codec::pdf417::RenderPDF417BitMatrix;
using codec::pdf417::StopCondition;
using codec::pdf417::StopConditionOf;

// The binarisation's blocks span three modules; pixels this much darker than their block are ink.
constexpr float kBlockModules = 3.0f;
constexpr int kInkCompensation = 10;
// The grid is read at the pixels of the image.
constexpr int kDeblurScale = 1;
// A corner that no confirmed codeword of its row places sits this far right of the one before it.
constexpr int kCornerFallbackOffset = 10;

bool IsKnown(const DeblurEstimate& estimate) {
  return estimate.rowCount != -1 && estimate.columnCount != -1 && estimate.errorCorrectionLevel != -1;
}

// The votes that an attempt which located the symbol but did not decode it cast, as a matrix.
BarcodeMatrix VotesOf(const codec::PDF417DecodeInfo& info) {
  BarcodeMatrix votes;
  for (const auto& row : info.candidates) {
    std::vector<BarcodeValue>& cells = votes.emplace_back(row.size());
    for (size_t c = 0; c < row.size(); ++c) {
      for (const codec::PDF417DecodeInfo::CandidateVote& vote : row[c])
        cells[c].addVotes(vote.value, vote.count, vote.pattern);
    }
  }
  return votes;
}

struct Corner {
  QVPoint point{-1, -1};
  int column = -1;
  bool IsSet() const { return point.y >= 0; }
};

// The read positions of the value at cell (row, column), top to bottom.
std::vector<QVPoint> PositionsOf(const BarcodeValue& cell, int value) {
  std::vector<QVPoint> points;
  if (const BarcodeValue::Votes* votes = cell.find(value)) {
    for (QVPoint p : votes->positions) {
      if (p.y >= 0) points.push_back(p);
    }
  }
  std::ranges::sort(points, {}, &QVPoint::y);
  return points;
}

// Where the confirmed codewords of the first and last rows were read gives the symbol's top and bottom edges.
void RefineQuadFromPositions(QCR_CodeArea& area, const DeblurredSymbol& read) {
  const BarcodeMatrix& votes = read.symbol.votes;
  const CodewordList& codewords = read.symbol.codewords;
  const int rows = static_cast<int>(votes.size());
  const int columns = read.columnCount;
  if (rows < 1 || columns < 3) return;
  std::array<Corner, 4> corners;
  int k = 0;
  const auto readRow = [&](int row) {
    for (int c = 1; c < columns - 1 && c < static_cast<int>(votes[row].size()); ++c) {
      const size_t index = static_cast<size_t>(c - 1 + (columns - 2) * row);
      const int value = index < codewords.size() ? codewords[index].value : 0;
      const std::vector<QVPoint> points = PositionsOf(votes[row][c], value);
      if (points.empty()) continue;
      corners[k] = {k < 2 ? points.front() : points.back(), c};
      if (k == 0 || k == 2) ++k;
    }
    if (k == 1 || k == 3) {
      if (!corners[k].IsSet()) {
        corners[k] = {corners[k - 1].point + QVPoint{kCornerFallbackOffset, 0}, corners[k - 1].column};
      }
      ++k;
    }
  };
  // Rows are read from the top until both top corners are found; the table ends there at the latest.
  for (int row = 0; row < rows && k < 2; ++row) readRow(row);
  if (k < 2) return;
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
  if (!a || !b || !c || !d) return;
  area.SetVertices({RoundPoint(*a), RoundPoint(*b), RoundPoint(*c), RoundPoint(*d)});
}

QVRef<codec::Result> MakeDeblurredResult(const DeblurredSymbol& read, const QCR_CodeArea& area, int scale) {
  constexpr float kModulesPerTwoCodewords = 34.0f;
  const int moduleSize =
      static_cast<int>(area.pdf417.minCodewordWidth * 2 / kModulesPerTwoCodewords * static_cast<float>(scale) + 0.5f);
  const QuadPoints vertices = area.GetVertices();
  std::vector<codec::ResultPoint> points;
  for (QVPoint v : vertices) points.emplace_back(v.x * scale, v.y * scale);
  const codec::DecoderResult& message = read.symbol.message;
  const int width = static_cast<int>(vertices[0].DistanceTo(vertices[1]) * scale);
  const int height = static_cast<int>(vertices[1].DistanceTo(vertices[2]) * scale);
  auto result = MakeRef<codec::Result>(message.text, message.rawBytes, message.getTextBytes(), std::move(points),
                                       BF_PDF417, moduleSize, width, height, area.angle);
  result->linkageFlag = message.linkageFlag;
  result->eciSegments = message.eciSegments;
  result->errorCorrectionLevel = read.errorCorrectionLevel;
  const BarcodeMetadata metadata{read.columnCount - 2, read.rowCount, read.errorCorrectionLevel};
  result->moduleMatrix = RenderPDF417BitMatrix(read.symbol.codewords, metadata);
  codec::PDF417Details& details = result->pdf417Details;
  details.rows = read.rowCount;
  details.columns = read.columnCount - 2;
  details.errorCorrectionLevel = read.errorCorrectionLevel;
  details.hasLeftRowIndicator = area.pdf417.startPatternFound;
  details.hasRightRowIndicator = area.pdf417.stopPatternFound;
  std::ranges::transform(read.symbol.codewords, std::back_inserter(details.codewords), &CodewordEntry::value);
  // The codewords' share of their cells' votes.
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
  result->confidence = cells ? shares / cells : 0;
  return result;
}

QVRef<codec::Result> MakeMicroDeblurredResult(const MicroDeblurredSymbol& micro, const QCR_CodeArea& area, int scale,
                                              bool compositeA) {
  constexpr float kModulesPerTwoCodewords = 34.0f;
  const DeblurredSymbol& read = micro.read;
  const int moduleSize =
      static_cast<int>(area.pdf417.minCodewordWidth * 2 / kModulesPerTwoCodewords * static_cast<float>(scale) + 0.5f);
  const QuadPoints vertices = area.GetVertices();
  std::vector<codec::ResultPoint> points;
  for (QVPoint v : vertices) points.emplace_back(std::max(v.x * scale, 0), std::max(v.y * scale, 0));
  const codec::DecoderResult& message = read.symbol.message;
  const int width = static_cast<int>(vertices[0].DistanceTo(vertices[1]) * scale);
  const int height = static_cast<int>(vertices[1].DistanceTo(vertices[2]) * scale);
  auto result = MakeRef<codec::Result>(message.text, message.rawBytes, message.getTextBytes(), std::move(points),
                                       BF_MICRO_PDF417, moduleSize, width, height, area.angle);
  result->linkageFlag = message.linkageFlag;
  result->eciSegments = message.eciSegments;
  result->errorCorrectionLevel = read.errorCorrectionLevel;
  const std::optional<MicroVariant> variant =
      FindMicroVariant(MicroDataColumns(read.columnCount), read.rowCount, compositeA);
  if (variant) result->moduleMatrix = RenderMicroPDF417BitMatrix(read.symbol.codewords, *variant);
  result->confidence = std::max(read.confidence, 0);
  return result;
}

QVRef<codec::Result> ReadFromGreyLevels(PDF417Deblur& deblur, const DeblurAreaRequest& request, bool refineQuad) {
  QCR_CodeArea area = request.area;
  std::optional<DeblurredSymbol> read = deblur.Deblur(request.image, area, kDeblurScale);
  if (!read) return nullptr;
  if (refineQuad) RefineQuadFromPositions(area, *read);
  return MakeDeblurredResult(*read, area, kDeblurScale);
}

}  // namespace

QVRef<codec::Result> DeblurMicroPDF417Area(const DeblurAreaRequest& request) {
  // The attempts are shared with the other units of the area: they are read here, never changed.
  const DecodeInfoList infos = request.area.undecodedPdf417Infos;
  MicroPDF417Deblur deblur(StopConditionOf(&request.hints, request.hints.timeoutChecker));
  deblur.SetDecodeInfos(&infos);
  deblur.CollectMicroPDF417DecodeInfoVotes();
  const std::optional<MicroDeblurredSymbol> read = deblur.DeblurMicroPDF417Pass(request.image, request.area, 1);
  if (!read) return nullptr;
  return MakeMicroDeblurredResult(*read, request.area, 1, deblur.CompositeA());
}

QVRef<codec::Result> DeblurPDF417Area(const DeblurAreaRequest& request) {
  // The attempts are shared with the other units of the area: they are read here, never changed.
  const DecodeInfoList infos = request.area.undecodedPdf417Infos;
  const StopCondition stop = StopConditionOf(&request.hints, request.hints.timeoutChecker);
  const CompositeRole composite =
      request.area.pdf417.compositeComponent ? CompositeRole::TypeBOrC : CompositeRole::None;
  PDF417Deblur deblur(stop, composite);
  deblur.SetDecodeInfos(&infos);
  deblur.CollectDecodeInfoVotes();
  const DeblurEstimate estimate = deblur.GetResults();
  if (infos.empty() || !IsKnown(estimate)) return ReadFromGreyLevels(deblur, request, false);

  const BarcodeMatrix prior = deblur.MergeDecodeInfoVotes(estimate.rowCount, estimate.columnCount);
  const int block = static_cast<int>(kBlockModules * request.moduleSize);
  const QVMatrix binary =
      QV_ImageProcess::BinImgWithFillInnerSpace(request.image, block, block, kInkCompensation, true);
  QCR_CodeArea area = request.area;
  QVRef<codec::Result> result =
      ReadPDF417WithPriorVotes({&area, request.hints.timeoutChecker, &request.hints}, binary, prior);
  if (!result) return nullptr;
  if (!result->isDecodeInfoOnly()) return result;
  // The symbol was found but its votes did not decode: they help the reading from the grey levels.
  deblur.SetPreviousMatrix(VotesOf(*result->pdf417DecodeInfo));
  return ReadFromGreyLevels(deblur, request, true);
}

}  // namespace quorvex::qcr
