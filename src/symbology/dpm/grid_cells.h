#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/point.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// One module feature of a cell, or one entry of a region's feature model.
struct FeatureRecord {
  float value = 0;
  int id = 0;
  float darkLevel = 0;
  float lightLevel = 0;
  bool usable = false;
  float score = 0;
  float darkMin = 0;
  float darkMax = 0;
  float lightMin = 0;
  float lightMax = 0;
};

inline constexpr int kFeatureCount = 15;

struct GreyPixel {
  QVPoint point;
  std::uint8_t grey = 0;
};

struct RegionSums {
  int sum = 0;
  int count = 0;
};

// Quadrants in the order top-left, top-right, bottom-left, bottom-right.
enum class Quadrant { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

// One module of the fitted grid with the pixel statistics of its cell.
struct GridCell {
  std::array<QVPoint, 4> corners;  // top-left, top-right, bottom-right, bottom-left
  std::array<int, 4> box{};        // minimum x, maximum x, minimum y, maximum y
  std::array<QVPoint, 4> innerQuad;
  std::array<QVPoint, 4> topHalfQuad;
  std::array<QVPoint, 4> leftHalfQuad;
  std::vector<GreyPixel> pixels;      // sorted by grey, darkest first
  std::vector<GreyPixel> corePixels;  // inside the inner quad; sorted likewise
  int pixelCount = 0;
  RegionSums ring;
  RegionSums top;
  RegionSums bottom;
  RegionSums left;
  RegionSums right;
  std::array<RegionSums, 4> quadrants{};
  std::array<float, 4> quadrantMeans{};
  int markCount = 0;      // mark pixels of the binary image
  int markEdgeCount = 0;  // mark pixels on the boundary or beside bare surface
  QVPointF markCentroid;  // of the inner mark pixels with a mark neighbour; (0, 0) for none
  // Grey means: all pixels, core, ring, halves, darkest and brightest 15 %.
  float meanAll = 0;
  float meanCore = 0;
  float meanRing = 0;
  float meanTop = 0;
  float meanBottom = 0;
  float meanLeft = 0;
  float meanRight = 0;
  float meanDarkest = 0;
  float meanBrightest = 0;
  std::array<float, 9> blockMeans{};  // the 3 x 3 blocks round the dark centre, row by row
  std::array<float, 9> blockDiffs{};
  float blockCount = 0;
  float blockSpread = 0;
  QVPoint darkCentre;
  QVPoint brightCentre;
  float darkInner = 0;
  float darkRing = 0;
  float darkContrast = 0;
  float brightInner = 0;
  float brightRing = 0;
  float brightContrast = 0;
  std::vector<FeatureRecord> features;  // element k has id k

  float Feature(int id) const { return features[id].value; }
};

// Rows of cells: one row per row band, one cell per column band.
using CellGrid = std::vector<std::vector<GridCell>>;

// Builds one cell per pair of column and row band, with its pixel statistics. `moduleSize` is the mean module size
// of the two axes. Nothing when a cell's dot or bright spot cannot be measured, or when the time is spent.
std::optional<CellGrid> BuildGridCells(const QVMatrix& binary, const QVMatrix& grey, const GridBandLists& bands,
                                       float moduleSize, const QVTimeoutChecker* timeout = nullptr);

struct DiscAndRing {
  float disc = 0;
  float ring = 0;
};
// Grey means of the disc of half the radius about a centre and of the ring out to the radius; (0, 0) gives zeros.
std::optional<DiscAndRing> CalcDiscAndRingMeans(const QVMatrix& grey, QVPoint centre, float radius);
// Grey means of the 3 x 3 blocks of a window about a centre, row by row; nothing when a block is empty.
std::optional<std::array<float, 9>> CalcBlockMeans3x3(const QVMatrix& grey, QVPoint centre, int halfWidth,
                                                      int halfHeight);

}  // namespace quorvex::qcr::dpm
