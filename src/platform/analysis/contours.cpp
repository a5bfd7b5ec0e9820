// The image is cut into runs, and touching runs of one colour are joined. That gives the nesting, areas and boxes
// without a label image; each boundary is then followed from the first pixel of its patch, in a copy of the image with
// a bit for each pixel, which stays in the cache where the image does not.

#include "platform/analysis/contours.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>
#include <opencv2/core/hal/intrin.hpp>

namespace quorvex {
namespace {

// A bit for each pixel, set for ink, in rows of 32-bit words, the first pixel at bit 0. A word of paper lies before
// each row and at least one after it, and a row of paper above and below the image, so that each pixel of the image has
// its eight neighbours in the bits.
class InkBits {
 public:
  static constexpr int kBitsPerWord = 32;

  InkBits(int rows, int columns)
      : m_wordsPerRow((columns + kBitsPerWord - 1) / kBitsPerWord + 2),
        m_words(static_cast<std::size_t>(rows + 2) * m_wordsPerRow + kSpareWords) {
    std::fill_n(m_words.get(), m_wordsPerRow, 0u);
    std::fill_n(m_words.get() + static_cast<std::size_t>(rows + 1) * m_wordsPerRow, m_wordsPerRow + kSpareWords, 0u);
  }

  // The words of the image's pixels in a row, with the paper before and after them.
  uint32_t* Row(int y) { return m_words.get() + static_cast<std::ptrdiff_t>(y + 1) * m_wordsPerRow + 1; }
  const uint8_t* Byte(QVPoint p) const {
    return reinterpret_cast<const uint8_t*>(m_words.get() + static_cast<std::ptrdiff_t>(p.y + 1) * m_wordsPerRow + 1) +
           (p.x >> 3);
  }
  std::ptrdiff_t BytesPerRow() const { return m_wordsPerRow * static_cast<std::ptrdiff_t>(sizeof(uint32_t)); }
  int WordsPerRow() const { return m_wordsPerRow; }

 private:
  // A load of eight bytes for the last pixels of the last row reads less than a word beyond it; two are kept.
  static constexpr int kSpareWords = 2;

  int m_wordsPerRow;
  WorkArray<uint32_t> m_words;
};

// Each row alternates paper and ink, beginning and ending with a paper run that takes in one pixel beyond the image.
// A blank row lies above and below the image. Run 0 is thus the paper around everything.
class RunImage {
 public:
  // Incomplete when the time runs out.
  RunImage(const QVMatrix& image, const QVTimeoutChecker* timeout)
      : m_columns(image.GetCols()), m_ink(image.GetRows(), image.GetCols()) {
    m_rowStarts.reserve(image.GetRows() + 3);
    // A row has at most a run for each pixel and one beyond either end. Room for that, up to a limit, is taken at once
    // and filled only as far as needed, so that it is never copied as it grows.
    constexpr std::size_t kMostStartsAtOnce = std::size_t{1} << 24;
    m_starts.reserve(std::min(kMostStartsAtOnce, static_cast<std::size_t>(image.GetRows() + 2) * (m_columns + 3)));
    AddRow(nullptr, nullptr);
    for (int y = 0; y < image.GetRows(); ++y) {
      if (IsNeedExiting(timeout)) return;
      AddRow(image.ptr(y), m_ink.Row(y));
    }
    AddRow(nullptr, nullptr);
    m_runCount = static_cast<int>(m_starts.size());
    m_rowStarts.push_back(m_runCount);
    m_starts.insert(m_starts.end(), kSpareStarts, m_columns + 1);
    m_links = WorkArray<int>(m_runCount);
    std::iota(m_links.get(), m_links.get() + RunCount(), 0);
    for (int y = 0; y <= image.GetRows() && !IsNeedExiting(timeout); ++y) JoinWithRowAbove(y);
    // A run links to one before it or to itself, so in raster order each link that is set already leads to a root.
    for (int run = 0; run < RunCount(); ++run) m_links[run] = m_links[m_links[run]];
  }

  int RunCount() const { return m_runCount; }
  int FirstRun(int y) const { return m_rowStarts[y + 1]; }
  int LastRun(int y) const { return FirstRun(y + 1) - 1; }
  int Start(int run) const { return m_starts[run]; }

  // The first run, in raster order, of the patch that holds a run.
  int Patch(int run) const { return m_links[run]; }
  const InkBits& Ink() const { return m_ink; }

 private:
  int Root(int run) {
    while (m_links[run] != run) run = m_links[run] = m_links[m_links[run]];
    return run;
  }

  // The columns at which the colour changes, each the start of a run; a row that ends in ink ends its last run at the
  // image's edge. The row's ink goes to its bits.
  void AddRow(const uint8_t* row, uint32_t* inkBits) {
    m_rowStarts.push_back(static_cast<int>(m_starts.size()));
    m_starts.push_back(-1);
    if (!row) return;
    inkBits[-1] = 0;
    bool ink = false;
    int x = 0;
#if CV_SIMD128
    // Thirty-two pixels at a time: a bit for each ink pixel, and a bit for each pixel unlike the one to its left.
    constexpr int kLanes = cv::v_uint8x16::nlanes;
    const cv::v_uint8x16 paper = cv::v_setall_u8(kPaper);
    const auto paperBits = [&](int at) {
      return static_cast<uint32_t>(cv::v_signmask(cv::v_load(row + at) == paper)) & 0xffffu;
    };
    for (; x + 2 * kLanes <= m_columns; x += 2 * kLanes) {
      const uint32_t word = ~(paperBits(x) | paperBits(x + kLanes) << kLanes);
      inkBits[x / InkBits::kBitsPerWord] = word;
      uint32_t changes = word ^ (word << 1 | static_cast<uint32_t>(ink));
      ink = (word >> 31) != 0;
      for (; changes != 0; changes &= changes - 1) m_starts.push_back(x + std::countr_zero(changes));
    }
    static_assert(2 * kLanes == InkBits::kBitsPerWord);
#endif
    // The pixels left over, and the paper after them up to the end of their row's bits.
    std::fill(inkBits + x / InkBits::kBitsPerWord, inkBits + m_ink.WordsPerRow() - 1, 0u);
    for (; x < m_columns; ++x) {
      if (row[x] != kPaper) inkBits[x / InkBits::kBitsPerWord] |= uint32_t{1} << (x % InkBits::kBitsPerWord);
      if ((row[x] != kPaper) == ink) continue;
      m_starts.push_back(x);
      ink = !ink;
    }
    if (ink) m_starts.push_back(m_columns);
  }

  // While a row is joined with the row above, only runs of those two rows are joined, each in turn with the runs beside
  // it in the other row: the roots of the two runs at hand stay known without walking the links again. A run of the
  // lower row is its own root until it is first joined.
  void JoinWithRowAbove(int y) {
    const int lastAbove = LastRun(y - 1);
    const int lastBelow = LastRun(y);
    int above = FirstRun(y - 1);
    int below = FirstRun(y);
    bool inkAbove = false;
    // Read whether needed or not, also for the run after the last: the starts after the last run of all are kept for
    // that.
    const auto end = [&](int run, int last) {
      const int next = m_starts[run + 1];
      return run == last ? m_columns + 1 : next;
    };
    int endAbove = end(above, lastAbove);
    int endBelow = end(below, lastBelow);
    // The ends of the runs after those, read a step ahead so that a step waits for no load. Where a run is the last of
    // its row, that of the next is read but never used: the last run's end lies beyond every other.
    int nextEndAbove = end(above + 1, lastAbove);
    int nextEndBelow = end(below + 1, lastBelow);
    int rootAbove = kUnknownRoot;
    int rootBelow = below;
    // One row or the other moves on to its next run, without a branch: which one is hard to foresee. Where both rows
    // change at once, the paper ends first: ink that touches diagonally is joined, paper is not.
    const auto step = [&] {
      const bool up = (endAbove < endBelow) | ((endAbove == endBelow) & !inkAbove);
      above += up;
      below += !up;
      inkAbove ^= up;
      rootAbove = up ? kUnknownRoot : rootAbove;
      rootBelow = up ? rootBelow : below;
      endAbove = up ? nextEndAbove : endAbove;
      endBelow = up ? endBelow : nextEndBelow;
      const int afterAbove = end(above + 1, lastAbove);
      const int afterBelow = end(below + 1, lastBelow);
      nextEndAbove = up ? afterAbove : nextEndAbove;
      nextEndBelow = up ? nextEndBelow : afterBelow;
    };
    // Both rows begin and end with paper, and each step changes the colour of one: the colours agree at every second
    // step, the last one included.
    while (true) {
      if (rootAbove == kUnknownRoot) rootAbove = Root(above);
      // Joined whether apart or not, without a branch: a root that is joined with itself stays a root.
      const int root = std::min(rootAbove, rootBelow);
      m_links[std::max(rootAbove, rootBelow)] = root;
      rootAbove = rootBelow = root;
      if (above == lastAbove && below == lastBelow) return;
      step();
      step();
    }
  }

  static constexpr int kUnknownRoot = -1;
  // The starts kept after the last run, for the end of a run after it.
  static constexpr int kSpareStarts = 2;

  int m_columns;
  InkBits m_ink;
  int m_runCount = 0;
  std::vector<int> m_rowStarts;
  WorkVector<int> m_starts;  // And more after the last run.
  WorkArray<int> m_links;    // Each run's link to itself or to one before it.
};

// The eight neighbours, clockwise on screen from the right.
constexpr std::array<QVPoint, 8> kContoursNeighbours{
    {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};

// A pixel's 3 x 3 neighbourhood: a bit for each pixel in it, by row and then by column.
constexpr int NeighbourhoodBit(QVPoint offset) { return (offset.y + 1) * 3 + offset.x + 1; }
constexpr int kNeighbourhoods = 1 << 9;

// The neighbourhood of a pixel of the image, in three loads, given the bits of its row.
int Neighbourhood(const uint8_t* row, std::ptrdiff_t bytesPerRow, int x) {
  // A row's three bits begin at the column before the pixel's; the paper after the image holds the rest of a load.
  const int shift = (x - 1) & 7;
  const uint64_t three = uint64_t{7} << shift;
  const auto threeBits = [&](const uint8_t* at) {
    uint64_t bits;
    std::memcpy(&bits, at, sizeof bits);
    return bits & three;
  };
  const uint8_t* const at = row + ((x - 1) >> 3);
  return static_cast<int>((threeBits(at - bytesPerRow) | threeBits(at) << 3 | threeBits(at + bytesPerRow) << 6) >>
                          shift);
}

// The step after a step in a direction, for each neighbourhood of the pixel reached: to the first ink neighbour
// clockwise after the paper passed last, which lies to the left after a straight step and behind that after a diagonal
// one; none for a lone pixel. Its direction, and its offsets across and down each plus one, in three bit fields.
constexpr int kNoStep = 0xff;
constexpr auto kNextSteps = [] {
  std::array<std::array<uint8_t, kContoursNeighbours.size()>, kNeighbourhoods> next{};
  for (int neighbourhood = 0; neighbourhood < kNeighbourhoods; ++neighbourhood) {
    for (int direction = 0; direction < 8; ++direction) {
      const int paper = (direction + 6 - (direction & 1)) & 7;
      next[neighbourhood][direction] = kNoStep;
      for (int turn = 1; turn < 8; ++turn) {
        const int to = (paper + turn) & 7;
        const QVPoint offset = kContoursNeighbours[to];
        if (neighbourhood >> NeighbourhoodBit(offset) & 1) {
          next[neighbourhood][direction] = static_cast<uint8_t>(to | (offset.x + 1) << 3 | (offset.y + 1) << 5);
          break;
        }
      }
    }
  }
  return next;
}();

// A patch is entered as if by a step after which the paper passed last lies to the west, where its ink begins; a hole
// as if by one after which that paper lies to the east, where the hole begins.
constexpr int kEnteringInk = 6;
constexpr int kEnteringAHole = 2;

// Follows the boundary of a patch or hole from its first pixel, in the bits of the image: each step is read from the
// table, without a branch, whose outcome along a ragged boundary is hard to foresee.
void Trace(const InkBits& ink, const ContourInfo& info, QVPoint firstPixel, WorkVector<QVPoint>& points) {
  const QVPoint start = info.IsHole() ? firstPixel - QVPoint(1, 0) : firstPixel;
  const std::ptrdiff_t bytesPerRow = ink.BytesPerRow();
  const uint8_t* row = ink.Byte({0, start.y});
  const int firstStep =
      kNextSteps[Neighbourhood(row, bytesPerRow, start.x)][info.IsHole() ? kEnteringAHole : kEnteringInk];
  points.push_back(start);
  if (firstStep == kNoStep) return;
  int step = firstStep;
  QVPoint point = start;
  while (true) {
    const int across = (step >> 3 & 3) - 1;
    const int down = (step >> 5) - 1;
    point += QVPoint(across, down);
    row += down * bytesPerRow;
    step = kNextSteps[Neighbourhood(row, bytesPerRow, point.x)][step & 7];
    if (point == start && step == firstStep) return;
    points.push_back(point);
  }
}

void AddRun(ContourInfo& info, int y, int first, int last) {
  info.area += last - first + 1;
  info.min.x = std::min(info.min.x, first);
  info.max = {std::max(info.max.x, last), y};
}

}  // namespace

ContourptsAndHierarchySet::ContourptsAndHierarchySet(const QVMatrix& binaryImage, const QVTimeoutChecker* timeout) {
  WorkVector<QVPoint> firstPixels;
  FindPatches(binaryImage, timeout, firstPixels);
  SumUpNestedAreas();
}

const std::vector<ContourEdge>& ContourptsAndHierarchySet::Edges(int contour) const {
  m_edges.resize(m_infos.size());
  if (m_edges[contour].empty()) m_edges[contour] = SplitIntoEdges(Points(contour));
  return m_edges[contour];
}

// Also follows the boundary of each patch, while the bits of the image are at hand.
void ContourptsAndHierarchySet::FindPatches(const QVMatrix& binaryImage, const QVTimeoutChecker* timeout,
                                            WorkVector<QVPoint>& firstPixels) {
  RunImage runs(binaryImage, timeout);
  if (IsNeedExiting(timeout)) return;
  // Left unfilled: in raster order a run's entry is written before it is read, as its left neighbour and its root come
  // first. The paper around everything, to which each row's first run belongs, has no contour.
  const WorkArray<int> contourOfRun(runs.RunCount());
  m_points.reserve(2 * static_cast<size_t>(runs.RunCount()));
  for (int y = 0; y < binaryImage.GetRows() && !IsNeedExiting(timeout); ++y) {
    contourOfRun[runs.FirstRun(y)] = ContourInfo::kNone;
    for (int run = runs.FirstRun(y) + 1; run < runs.LastRun(y); ++run) {
      const int root = runs.Patch(run);
      if (root == 0) {
        contourOfRun[run] = ContourInfo::kNone;
        continue;
      }
      const QVPoint start(runs.Start(run), y);
      if (root == run) {
        // A patch lies inside whatever is to the left of its first pixel.
        ContourInfo info{.parent = contourOfRun[run - 1], .min = start, .max = start};
        info.level = info.parent == ContourInfo::kNone ? 0 : m_infos[info.parent].level + 1;
        firstPixels.push_back(start);
        contourOfRun[run] = size();
        m_infos.push_back(info);
      }
      contourOfRun[run] = contourOfRun[root];
      AddRun(m_infos[contourOfRun[run]], y, start.x, runs.Start(run + 1) - 1);
    }
  }
  for (int contour = 0; contour < size(); ++contour) {
    if (IsNeedExiting(timeout)) {
      m_infos.clear();
      return;
    }
    ContourInfo& info = m_infos[contour];
    info.firstPoint = static_cast<int>(m_points.size());
    Trace(runs.Ink(), info, firstPixels[contour], m_points);
    info.pointCount = static_cast<int>(m_points.size()) - info.firstPoint;
  }
}

void ContourptsAndHierarchySet::SumUpNestedAreas() {
  for (int contour = size() - 1; contour >= 0; --contour) {
    ContourInfo& info = m_infos[contour];
    info.filledArea += info.area;
    if (info.parent == ContourInfo::kNone) continue;
    ContourInfo& parent = m_infos[info.parent];
    parent.filledArea += info.filledArea;
    if (parent.largestChild == ContourInfo::kNone || info.filledArea > m_infos[parent.largestChild].filledArea) {
      parent.largestChild = contour;
    }
  }
}

}  // namespace quorvex
