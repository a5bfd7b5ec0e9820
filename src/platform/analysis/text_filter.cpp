// Letters are linked to their nearest like-sized neighbours. A chain of them is text when it forms a slim straight
// row with blank paper along both sides, which the modules inside a barcode never have.

#include "platform/analysis/text_filter.h"

#include <algorithm>
#include <numeric>

#include "platform/analysis/bar_blocks.h"
#include "platform/analysis/line_fit.h"
#include "platform/analysis/probe_line.h"
#include "platform/imaging/pixel_memory.h"

namespace quorvex {
namespace {

constexpr int kMinGlyphSize = 6;
constexpr int kMaxGlyphSize = 96;
constexpr float kMaxSizeRatio = 2;
// Between the centres of neighbouring letters, in letter sizes.
constexpr float kMaxPitch = 1.25f;
constexpr size_t kMinWordLetters = 3;
constexpr float kMinWordAspect = 1.7f;
constexpr float kMaxInkBesideWord = 0.08f;
constexpr int kGlyphIndexBlockSize = 5;
// A round dot fills about 0.79 of its box; the strokes of a letter much less. Its outline runs about 2.7 times its
// size, and up to 4 times when its printed edge is ragged, where a bold letter whose holes have closed up still winds
// round its notches and serifs.
constexpr float kMinDotFill = 0.6f;
constexpr int kMaxDotOutline = 4;
// Smaller letters blur and bleed into solid blobs in a soft picture, so only a blob at least this large is a dot.
constexpr int kMinDotSize = 20;

int SizeOf(const ContourInfo& info) { return std::max(info.Width(), info.Height()); }

bool IsGlyph(const ContourInfo& info) {
  return !info.IsHole() && SizeOf(info) >= kMinGlyphSize && SizeOf(info) <= kMaxGlyphSize &&
         info.pointCount <= 9 * SizeOf(info);
}

// The nearest like-sized glyph and the nearest one on the opposite side; kNone for those that are missing.
std::array<int, 2> FindRowNeighbours(const ContourptsAndHierarchySet& contours, const QVSpatialIndexOfPolygons& index,
                                     int glyph, std::vector<std::pair<double, int>>& nearby) {
  const ContourInfo& info = contours.Info(glyph);
  const auto size = static_cast<float>(SizeOf(info));
  const float reach = kMaxPitch * size;
  const QVPoint first = index.CellOf(RoundPoint(info.Center() - QVPointF(reach, reach)));
  const QVPoint last = index.CellOf(RoundPoint(info.Center() + QVPointF(reach, reach)));
  nearby.clear();
  for (int y = first.y; y <= last.y; ++y) {
    for (int x = first.x; x <= last.x; ++x) {
      for (int other : index.IdsInCell({x, y})) {
        const auto otherSize = static_cast<float>(SizeOf(contours.Info(other)));
        if (other == glyph || otherSize > kMaxSizeRatio * size || size > kMaxSizeRatio * otherSize) continue;
        const double distance = info.Center().DistanceTo(contours.Info(other).Center());
        if (distance <= reach) nearby.emplace_back(distance, other);
      }
    }
  }
  if (nearby.empty()) return {ContourInfo::kNone, ContourInfo::kNone};
  std::ranges::sort(nearby);
  const auto heading = [&](const auto& entry) { return contours.Info(entry.second).Center() - info.Center(); };
  const auto opposite = std::ranges::find_if(nearby, [&](const auto& entry) {
    return Dot(heading(entry), heading(nearby[0])) < -0.8 * entry.first * nearby[0].first;
  });
  return {nearby[0].second, opposite == nearby.end() ? ContourInfo::kNone : opposite->second};
}

// The chains of glyphs that name each other as neighbours.
std::vector<std::vector<int>> FindWords(const QVContourImg& source) {
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  QVSpatialIndexOfPolygons index(source.GetBinImgHeight(), source.GetBinImgWidth(), kGlyphIndexBlockSize);
  std::vector<int> glyphs;
  std::vector<QVPoint> centres;
  for (int contour = 0; contour < contours.size(); ++contour) {
    if (!IsGlyph(contours.Info(contour))) continue;
    glyphs.push_back(contour);
    centres.push_back(RoundPoint(contours.Info(contour).Center()));
  }
  index.InsertCentralPoints(centres, glyphs);
  WorkVector<std::array<int, 2>> neighbours(contours.size());
  std::vector<std::pair<double, int>> scratch;
  for (int glyph : glyphs) {
    if (IsNeedExiting(source.GetTimeoutChecker())) return {};
    neighbours[glyph] = FindRowNeighbours(contours, index, glyph, scratch);
  }

  std::vector<std::vector<int>> words;
  std::vector<bool> isTaken(contours.size());
  std::vector<int> word;  // most glyphs stand alone, so the word is grown here and copied only when it is kept
  for (int glyph : glyphs) {
    if (isTaken[glyph]) continue;
    isTaken[glyph] = true;
    word.assign(1, glyph);
    for (size_t i = 0; i < word.size(); ++i) {
      for (int next : neighbours[word[i]]) {
        if (next == ContourInfo::kNone || isTaken[next] || std::ranges::count(neighbours[next], word[i]) == 0) continue;
        isTaken[next] = true;
        word.push_back(next);
      }
    }
    if (word.size() >= kMinWordLetters) words.push_back(word);
  }
  return words;
}

// A large solid round blob: a printed dot, which letters, with their strokes and holes, rarely are.
bool IsSolidDot(const ContourInfo& info) {
  const int w = info.Width();
  const int h = info.Height();
  return SizeOf(info) >= kMinDotSize && info.largestChild == ContourInfo::kNone && 2 * w <= 3 * h && 2 * h <= 3 * w &&
         static_cast<float>(info.area) >= kMinDotFill * static_cast<float>(w * h) &&
         info.pointCount <= kMaxDotOutline * SizeOf(info);
}

bool IsText(const QVContourImg& source, const std::vector<int>& word) {
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  // Seen from close, the dots of a dot code are as large as letters, and diagonal runs of them look like words.
  const auto dots = std::ranges::count_if(word, [&](int glyph) { return IsSolidDot(contours.Info(glyph)); });
  if (2 * dots > std::ssize(word)) return false;
  AxisFit fit;
  std::vector<QVPoint> points;
  size_t pointCount = 0;
  for (int glyph : word) pointCount += contours.Points(glyph).size();
  points.reserve(pointCount);
  int largest = 0;
  for (int glyph : word) {
    fit.Add(contours.Points(glyph));
    points.insert(points.end(), contours.Points(glyph).begin(), contours.Points(glyph).end());
    largest = std::max(largest, SizeOf(contours.Info(glyph)));
  }
  const AxisBox box(fit.Result(), points);
  if (box.Length() < kMinWordAspect * box.Width() || box.Width() > 1.5f * static_cast<float>(largest)) return false;

  for (float margin : {2.0f, 2 + 0.12f * box.Width()}) {
    for (float across : {box.minAcross - margin, box.maxAcross + margin}) {
      const QV_LineSegmentEnhanced line(RoundPoint(box.axis.At(box.minAlong, across)),
                                        RoundPoint(box.axis.At(box.maxAlong, across)));
      if (LineWRatio(source.GetBinImg(), line).value_or(1) > kMaxInkBesideWord) return false;
    }
  }
  // Bars, and the columns of a stacked symbol, also stand in a row with paper around it.
  const auto barCount = std::ranges::count_if(word, [&](int glyph) {
    return FindBarBlock(contours, glyph) || (SizeOf(contours.Info(glyph)) > 32 && FindColumnBlock(contours, glyph));
  });
  return 3 * barCount <= std::ssize(word);
}

// Clears the runs that begin on the contour.
void ErasePatch(QVMatrix& image, std::span<const QVPoint> contour) {
  for (QVPoint point : contour) {
    uint8_t* row = image.ptr(point.y);
    for (int x = point.x; x < image.GetCols() && row[x] != kPaper; ++x) row[x] = kPaper;
  }
}

}  // namespace

TextRemoval RemoveText(const QVContourImg& source) {
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  TextRemoval removal{source.GetBinImg(), std::vector<bool>(contours.size())};
  for (const std::vector<int>& word : FindWords(source)) {
    if (!IsText(source, word)) continue;
    for (int glyph : word) removal.isText[glyph] = true;
  }
  for (int contour = 0; contour < contours.size(); ++contour) {
    const int parent = contours.Info(contour).parent;
    if (parent != ContourInfo::kNone && removal.isText[parent]) removal.isText[contour] = true;
    if (!removal.isText[contour]) continue;
    if (removal.binaryImage.SharesPixelsWith(source.GetBinImg())) removal.binaryImage = source.GetBinImg().Clone();
    ErasePatch(removal.binaryImage, contours.Points(contour));
  }
  return removal;
}

}  // namespace quorvex
