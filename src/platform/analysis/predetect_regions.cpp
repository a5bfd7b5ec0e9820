#include "platform/analysis/predetect_regions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <opencv2/core/hal/intrin.hpp>
#include <span>
#include <vector>

#include "platform/analysis/contours.h"
#include "platform/imaging/image_process.h"

namespace quorvex {
namespace {

// Ink is counted in cells, and judged in windows of 4 x 4 cells. Larger cells serve larger modules.
constexpr int kFinestCellSize = 8;
constexpr int kScaleCount = 3;
constexpr int kWindowCells = 4;
// Print is lighter than this, and a barcode is about half ink.
constexpr double kMinInkShare = 0.33;
constexpr double kMaxInkShare = 0.78;
// Colour changes, along rows and columns, for each pixel of a window's side.
constexpr int kMinEdgesPerSide = 3;
// A patch that nowhere covers a square of this many cells may be a word. Such patches count only where they are few.
constexpr int kMinThickness = 4;
constexpr size_t kMaxThinPatches = 3;

struct PredetectRegionsCell {
  int ink = 0;
  int edges = 0;

  void operator+=(const PredetectRegionsCell& other) {
    ink += other.ink;
    edges += other.edges;
  }
};

struct CellGrid {
  CellGrid(int gridRows, int gridColumns, int size)
      : rows(gridRows), columns(gridColumns), cellSize(size), cells(rows * columns) {}

  PredetectRegionsCell& At(int x, int y) { return cells[y * columns + x]; }
  const PredetectRegionsCell& At(int x, int y) const { return cells[y * columns + x]; }

  int rows;
  int columns;
  int cellSize;
  std::vector<PredetectRegionsCell> cells;
};

// The eight pixels of a cell's row, read at once, one to a byte.
std::uint64_t EightPixels(const uint8_t* pixels) {
  std::uint64_t word;
  std::memcpy(&word, pixels, sizeof word);
  return word;
}

constexpr std::uint64_t kLowBits = 0x0101010101010101;

// The sum of eight bytes, while it stays below 256: the product adds up every byte in the highest byte.
int SumOfBytes(std::uint64_t bytes) { return static_cast<int>((bytes * kLowBits) >> 56); }

// The rows of a cell that are read, summed into each of eight bytes: its ink, and its changes weighted as below.
struct CellCounts {
  std::uint64_t ink = 0;
  std::uint64_t edges = 0;

  void Add(const uint8_t* pixels, std::ptrdiff_t step) {
    const std::uint64_t here = EightPixels(pixels);
    const std::uint64_t across = (here ^ EightPixels(pixels + 1)) & kLowBits;
    ink += here & kLowBits;
    edges += 2 * across + ((here ^ EightPixels(pixels + 2 * step)) & kLowBits);
  }

  PredetectRegionsCell Sums() const { return {2 * SumOfBytes(ink), SumOfBytes(edges)}; }
};

// Every second row is read. Its ink and its changes count twice; the changes down to the next row read count once.
// A pixel is ink by its lowest bit. Each byte of the sums takes at most 3 from each of the 4 rows read of a cell, so
// the 8 bytes never carry into each other and add up to less than 256.
CellGrid CountCells(const QVMatrix& image) {
  static_assert(kFinestCellSize == sizeof(std::uint64_t));
  constexpr int kRowsRead = kFinestCellSize / 2;
  static_assert(kRowsRead * 3 * kFinestCellSize < 256);
  CellGrid grid((image.GetRows() - 1) / kFinestCellSize, (image.GetCols() - 1) / kFinestCellSize, kFinestCellSize);
  const std::ptrdiff_t step = image.GetWidthStep();
  for (int cellRow = 0; cellRow < grid.rows; ++cellRow) {
    const uint8_t* const top = image.ptr(cellRow * kFinestCellSize);
    PredetectRegionsCell* const cells = grid.cells.data() + static_cast<std::size_t>(cellRow) * grid.columns;
    int column = 0;
#if CV_SIMD128
    // Two cells side by side in one vector, the same bytes as two words.
    const cv::v_uint8x16 lowBits = cv::v_setall_u8(1);
    for (; column + 2 <= grid.columns; column += 2) {
      cv::v_uint8x16 ink = cv::v_setzero_u8(), edges = cv::v_setzero_u8();
      for (int row = 0; row < kRowsRead; ++row) {
        const uint8_t* const pixels = top + 2 * row * step + column * kFinestCellSize;
        const cv::v_uint8x16 here = cv::v_load(pixels);
        const cv::v_uint8x16 across = (here ^ cv::v_load(pixels + 1)) & lowBits;
        ink += here & lowBits;
        edges += across + across + ((here ^ cv::v_load(pixels + 2 * step)) & lowBits);
      }
      alignas(16) std::uint64_t words[4];
      cv::v_store_aligned(words, cv::v_reinterpret_as_u64(ink));
      cv::v_store_aligned(words + 2, cv::v_reinterpret_as_u64(edges));
      cells[column] = CellCounts{words[0], words[2]}.Sums();
      cells[column + 1] = CellCounts{words[1], words[3]}.Sums();
    }
#endif
    for (; column < grid.columns; ++column) {
      CellCounts counts;
      for (int row = 0; row < kRowsRead; ++row) counts.Add(top + 2 * row * step + column * kFinestCellSize, step);
      cells[column] = counts.Sums();
    }
  }
  return grid;
}

PredetectRegionsCell SumOfSquare(const CellGrid& grid, int left, int top, int size) {
  PredetectRegionsCell sum;
  for (int y = top; y < top + size; ++y) {
    for (int x = left; x < left + size; ++x) sum += grid.At(x, y);
  }
  return sum;
}

CellGrid Coarsened(const CellGrid& fine) {
  CellGrid grid(fine.rows / 2, fine.columns / 2, 2 * fine.cellSize);
  for (int y = 0; y < grid.rows; ++y) {
    for (int x = 0; x < grid.columns; ++x) grid.At(x, y) = SumOfSquare(fine, 2 * x, 2 * y, 2);
  }
  return grid;
}

constexpr int kHalfWindow = kWindowCells / 2;

// The sums of the squares of half a window's side, each at the cell in its top left corner, in cells of the grid's
// size: a quarter of a window, ready for every window that it is a quarter of.
CellGrid QuarterSums(const CellGrid& grid) {
  CellGrid sums(std::max(grid.rows - kHalfWindow + 1, 0), std::max(grid.columns - kHalfWindow + 1, 0), grid.cellSize);
  for (int y = 0; y < sums.rows; ++y) {
    for (int x = 0; x < sums.columns; ++x) sums.At(x, y) = SumOfSquare(grid, x, y, kHalfWindow);
  }
  return sums;
}

// A row of bold letters makes a window dense too, but leaves a part of it blank: each quarter needs a share of ink of
// its own. For each of `quarters`, as QuarterSums gives them, whether it has that share.
std::vector<std::uint8_t> InkedQuarters(const CellGrid& quarters) {
  const int side = kWindowCells * quarters.cellSize;
  std::vector<std::uint8_t> inked(quarters.cells.size());
  for (std::size_t i = 0; i < inked.size(); ++i) {
    inked[i] = !(4 * quarters.cells[i].ink < 0.5 * kMinInkShare * side * side);
  }
  return inked;
}

// `quarters` as QuarterSums gives, `inked` as InkedQuarters does. The quarters are judged all four at once: most
// windows of a page lack ink in one of them, and which one it is varies from window to window.
bool IsDenseWindow(const CellGrid& quarters, std::span<const std::uint8_t> inked, int left, int top) {
  const int side = kWindowCells * quarters.cellSize;
  const auto index = [&](int quarter) {
    return (top + quarter / 2 * kHalfWindow) * quarters.columns + left + quarter % 2 * kHalfWindow;
  };
  if (!(inked[index(0)] & inked[index(1)] & inked[index(2)] & inked[index(3)])) return false;
  PredetectRegionsCell window;
  for (int quarter = 0; quarter < 4; ++quarter) window += quarters.cells[index(quarter)];
  return window.ink >= kMinInkShare * side * side && window.ink <= kMaxInkShare * side * side &&
         window.edges >= kMinEdgesPerSide * side;
}

bool HasInk(const QVMatrix& image) {
  for (int y = 0; y < image.GetRows(); ++y) {
    if (std::count(image.ptr(y), image.ptr(y) + image.GetCols(), kInk) > 0) return true;
  }
  return false;
}

// In pixels and with a margin. A slanted symbol leaves so much of its box blank that the rows look too light for a
// code, so its box is drawn in; bound detection grows it again.
QVRect BoxOfPatch(const ContourInfo& patch, int cellSize) {
  constexpr int kMarginCells = 2;
  constexpr double kMinUprightFill = 0.65;
  constexpr double kWantedFill = 0.8;
  const double fill = static_cast<double>(patch.filledArea) / (patch.Width() * patch.Height());
  const QVPoint margin(kMarginCells, kMarginCells);
  const QVPoint first = (patch.min - margin) * cellSize;
  const QVPoint last = (patch.max + margin + QVPoint(1, 1)) * cellSize;
  // A long box holds a symbol that is nearly upright, however ragged its patch.
  const bool isSlanted = fill < kMinUprightFill && MathUtils::SizeLikeness(patch.Width(), patch.Height()) > 0.4;
  const double insetShare = isSlanted ? (1 - fill / kWantedFill) / 2 : 0;
  const QVPoint inset = TruncPoint(ToFloat(last - first) * static_cast<float>(insetShare));
  return QVRect::FromCorners(first + inset, last - inset);
}

// The boxes of the patches that the dense windows cover.
std::vector<QVRect> FindDensePatches(const CellGrid& grid) {
  QVMatrix covered(grid.rows, grid.columns);
  const CellGrid quarters = QuarterSums(grid);
  const std::vector<std::uint8_t> inked = InkedQuarters(quarters);
  for (int y = 0; y + kWindowCells <= grid.rows; ++y) {
    for (int x = 0; x + kWindowCells <= grid.columns; ++x) {
      // The middle of a window only, so that neighbouring print does not join a patch.
      if (IsDenseWindow(quarters, inked, x, y)) covered.Fill({x + 1, y + 1, kWindowCells - 2, kWindowCells - 2}, kInk);
    }
  }
  const QVMatrix cores =
      QVBlur::Morphology(covered, MorphOperation::Erode, MorphShape::Rectangle, kMinThickness, kMinThickness);
  std::vector<QVRect> thick, thin;
  const ContourptsAndHierarchySet patches(covered);
  for (const ContourInfo& patch : patches.Infos()) {
    if (patch.IsHole()) continue;
    const QVRect box = BoxOfPatch(patch, grid.cellSize);
    (HasInk(cores.View(QVRect::FromCorners(patch.min, patch.max))) ? thick : thin).push_back(box);
  }
  if (grid.cellSize == kFinestCellSize && thin.size() <= kMaxThinPatches) {
    thick.insert(thick.end(), thin.begin(), thin.end());
  }
  return thick;
}

double Area(const QVRect& box) { return static_cast<double>(box.width) * box.height; }

}  // namespace

std::vector<std::array<QVPoint, 4>> GetPredetectRegionsOfInterest(const QVMatrix& binaryImage) {
  if (binaryImage.empty()) return {};
  std::vector<QVRect> boxes;
  CellGrid grid = CountCells(binaryImage);
  for (int scale = 0; scale < kScaleCount; ++scale, grid = Coarsened(grid)) {
    const auto finerCount = std::ssize(boxes);
    for (const QVRect& patch : FindDensePatches(grid)) {
      const QVRect box = patch.Intersect(binaryImage.Bounds());
      // A finer scale outlines a region better, provided it has found most of it.
      const auto isFound = [&](const QVRect& finer) { return Area(finer.Intersect(box)) > 0.4 * Area(box); };
      if (std::none_of(boxes.begin(), boxes.begin() + finerCount, isFound)) boxes.push_back(box);
    }
  }

  std::ranges::stable_sort(boxes, std::greater(), Area);
  std::vector<std::array<QVPoint, 4>> regions;
  for (const QVRect& box : boxes) {
    const int right = box.Right() - 1, bottom = box.Bottom() - 1;
    regions.push_back({{{box.x, box.y}, {right, box.y}, {right, bottom}, {box.x, bottom}}});
  }
  return regions;
}

}  // namespace quorvex
