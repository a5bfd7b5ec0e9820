/*
 * Turns a warped area of a grey image into straight contour lines, decides which of two roads
 * flattens it, and hands out the result. The constructor does the costly work in order: binarise,
 * extract lines, then, in automatic mode, compare line angles tile by tile. The outer-quad road is
 * started separately by PrepareOuterQuad, while the grid road waits for grid points to be set;
 * RectifyByGrid then delivers from whichever road was chosen. Line index, records and groups are
 * shared through m_context, which points at members of the same object. Long steps look at the
 * timeout and leave their results unfinished when it has passed.
 */
#include "rectify/deformation_resister.h"

#include <algorithm>
#include <cmath>

#include "platform/analysis/contour_image.h"
#include "platform/core/quad.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"
#include "rectify/bent_lines.h"
#include "rectify/block_warps.h"
#include "rectify/group_passes.h"

namespace quorvex::qcr {
namespace {

// Cells of the line index grow with the module: 2^5 pixels below 32 pixels a module, up to 2^8.
constexpr int kFirstLineIndexLevel = 5;
constexpr int kLastLineIndexLevel = 8;
constexpr int kFirstLevelModuleSize = 32;
// Block sizes of the local binarisation, in modules, when the setting gives none.
constexpr float kBinarizationBlockModules = 5.0f;
// Filling vacancies costs too much time on larger images.
constexpr int64_t kMaxPixelsForVacancyFill = 40'000'000;
// Contour lines shorter than this many modules are not module boundaries.
constexpr float kMinLineModules = 0.3f;
// The contour's point count is compared with this length, so tiny closed outlines are dropped
// before the costlier merging and splitting.
constexpr float kMinContourModules = 2.0f;
// Pieces of one module boundary that turn by no more than this are joined into one line.
constexpr int kMergeTurnDegrees = 6;
// The road choice looks at tiles of about this many modules a side.
constexpr float kTileModules = 7.0f;
// From this many tiles on, short lines count as well in the road choice; below it they must reach
// the length that follows.
constexpr int kManyTiles = 20;
constexpr float kMinCountedLineModules = 0.6f;
// Variances here are in squared degrees: 150 is a spread of about 12 degrees around the mean, 75
// of about 9.
constexpr float kStrongVariance = 150.0f;
constexpr float kMediumVariance = 75.0f;

// Each doubling of the module size from 32 pixels adds one level. A module of 70 pixels passes 32
// and 64 and gets level 7, cells of 128 pixels; one of 300 would pass 32, 64 and 128 and stops at
// level 8.
int LineIndexLevel(float moduleSize) {
  const int rounded = MathUtils::round(moduleSize);
  int level = kFirstLineIndexLevel;
  for (int threshold = kFirstLevelModuleSize; rounded >= threshold && level < kLastLineIndexLevel; threshold *= 2) {
    ++level;
  }
  return level;
}

// Empty where the time runs out first.
QVMatrix BinarizeWorkingImage(const QVMatrix& gray, const DeformationResistingModeSetting& setting, float moduleSize,
                              const QVTimeoutChecker* timeout) {
  const QVMatrix enhanced = QV_ImageProcess::PreprocessGrayImgByMode(setting.grayscaleEnhancement, gray);
  BinarizationParameters binarization = setting.binarization;
  // Only the local block mode keeps the block sizes that it was given.
  const bool keep = binarization.mode == BinarizationMode::LocalBlock || static_cast<int>(binarization.mode) == 3;
  // For a module of 6.5 pixels the block is 32 pixels. A size of 0 in the setting means not given,
  // and is filled in even in a mode that keeps its sizes.
  const int block = MathUtils::trunc(kBinarizationBlockModules * moduleSize);
  if (binarization.blockSizeX == 0 || !keep) binarization.blockSizeX = block;
  if (binarization.blockSizeY == 0 || !keep) binarization.blockSizeY = block;
  // The product is taken in 64 bits, as rows times columns of a large image can pass the range of
  // int.
  if (static_cast<int64_t>(gray.GetRows()) * gray.GetCols() > kMaxPixelsForVacancyFill) {
    binarization.fillVacancy = false;
  }
  if (!keep) binarization.mode = BinarizationMode::LocalBlock;
  return QV_ImageProcess::BinarizeImgByMode(binarization, enhanced, timeout);
}

// Corners outside the image are replaced by the image's corner of the same place.
QuadPoints ClampCornersIntoImage(QuadPoints corners, int width, int height) {
  // Listed from the top left clockwise, which must match the order of the corners passed in.
  const QuadPoints imageCorners{QVPoint(0, 0), QVPoint(width - 1, 0), QVPoint(width - 1, height - 1),
                                QVPoint(0, height - 1)};
  for (int i = 0; i < 4; ++i) {
    const QVPoint p = corners[i];
    // The whole corner is replaced, not just the coordinate that is out of range: in an image 800
    // wide, a top-left corner at (-3, 200) becomes (0, 0), not (0, 200).
    if (p.x < 0 || p.x >= width || p.y < 0 || p.y >= height) corners[i] = imageCorners[i];
  }
  return corners;
}

ResistContext SharedContextFor(const QVMatrix& grayImage, float moduleSize, int lineIndexLevel) {
  ResistContext context;
  // The context keeps the address of the image, so the image must outlive it.
  context.grayImage = &grayImage;
  context.lineIndexLevel = lineIndexLevel;
  context.moduleSize = moduleSize;
  context.moduleSizeRounded = MathUtils::round(moduleSize);
  return context;
}

}  // namespace

bool CheckSinglePeak(const std::vector<int>& histogram, std::pair<int, int>& maximum, int distance) {
  maximum = {0, 0};
  const int size = static_cast<int>(histogram.size());
  // With fewer than three bins no inner bin exists to be a peak; the maximum stays {0, 0}.
  if (size < 3) return false;
  for (int i = 0; i < size; ++i) {
    // The strict comparison keeps the first of several equally high bins.
    if (histogram[i] > maximum.second) maximum = {i, histogram[i]};
  }
  const int third = maximum.second / 3;
  std::vector<int> peaks;
  for (int i = 1; i + 1 < size; ++i) {
    // A peak must be higher than both neighbours, so the end bins and flat tops of equal bins are
    // not listed, though either may still be the maximum.
    if (histogram[i] > histogram[i - 1] && histogram[i] > histogram[i + 1] && histogram[i] > third) peaks.push_back(i);
  }
  constexpr size_t kMaxPeaks = 4;
  if (peaks.size() > kMaxPeaks) return false;
  for (int p : peaks) {
    // With bins 0, 9, 0, 4, 0 the limit is 3. At distance 2 the peak in bin 1 finds the 4 in bin 3
    // and the test fails; at distance 1 it finds only zeros and passes.
    if (p - distance >= 0 && histogram[p - distance] > third) return false;
    if (p + distance < size && histogram[p + distance] > third) return false;
  }
  return true;
}

// Index i runs from the first corner to the second, j from there down towards the third and
// fourth. For a square of side 100 split 4 x 2, point (1, 1) is (25, 50). Tiles that share a
// corner ask for the same i and j and so get the same pixel, without gaps.
QVPoint InterpolateQuadPoint(const QuadPoints& c, int n, int m, int i, int j) {
  const auto coordinate = [&](int axis) {
    // Weights are applied in whole numbers of 64 bits and divided once at the end, so rounding
    // happens a single time.
    const int64_t top = static_cast<int64_t>(c[0][axis]) * (n - i) + static_cast<int64_t>(c[1][axis]) * i;
    const int64_t bottom = static_cast<int64_t>(c[2][axis]) * i + static_cast<int64_t>(c[3][axis]) * (n - i);
    return MathUtils::round(static_cast<float>(top * (m - j) + bottom * j) / static_cast<float>(n * m));
  };
  return {coordinate(0), coordinate(1)};
}

// Divides by the count, not the count less one, so a single value gives 0 and never looks
// scattered. The values 0 and 10 give 25.
float CalcIntVariance(const std::vector<int>& values) {
  if (values.empty()) return 0.0f;
  float sum = 0;
  for (int v : values) sum += static_cast<float>(v);
  const float mean = sum / static_cast<float>(values.size());
  float squares = 0;
  for (int v : values) squares += (v - mean) * (v - mean);
  return squares / static_cast<float>(values.size());
}

ResistDeformationByLines::ResistDeformationByLines(const QVMatrix& grayImage, const QCR_CodeArea& area, int scale,
                                                   const DeformationResistingModeSetting& setting,
                                                   const QVTimeoutChecker* timeout, float moduleSize)
    : m_grayImage(grayImage),
      m_timeout(timeout),
      m_mode(setting.mode),
      m_lineIndexLevel(LineIndexLevel(moduleSize)),
      m_context(SharedContextFor(grayImage, setting.mode == DRM_BROAD_WARP ? -1.0f : moduleSize, m_lineIndexLevel)),
      m_orientationField(&m_context, setting.mode == DRM_BROAD_WARP ? -1 : grayImage.GetCols(),
                         setting.mode == DRM_BROAD_WARP ? -1 : grayImage.GetRows()),
      m_pointIndex(1 << m_lineIndexLevel, setting.mode == DRM_BROAD_WARP ? -1 : grayImage.GetCols(),
                   setting.mode == DRM_BROAD_WARP ? -1 : grayImage.GetRows()) {
  // These pointers refer to members, so what is later filled into them is seen through the context
  // without setting it again. They are also why the object cannot be copied.
  m_context.binaryImage = &m_binaryImage;
  m_context.lineInfos = &m_lineInfos;
  m_context.groups = &m_groups;
  m_context.pointIndex = &m_pointIndex;
  // INT_MIN in the first corner's x is the mark that HasFittedCorners looks for.
  m_fittedCorners[0] = {INT_MIN, INT_MIN};
  for (auto& corner : m_edgeCorners) corner = {-1.0, -1.0};
  // Binarising the enlarged working image takes long: it does not start once the time is spent.
  if (moduleSize <= 0 || IsTimeUp()) return;
  // After the early return above, the module size stays at -1, which RectifyByGrid takes as a
  // refusal.
  m_moduleSize = moduleSize;
  m_moduleSizeRounded = MathUtils::round(moduleSize);
  m_edgeModuleSize = moduleSize;
  // Repeated here because in broad-warp mode the context was built with -1, so that the field and
  // point index start without an image size.
  m_context.moduleSize = moduleSize;
  m_context.moduleSizeRounded = m_moduleSizeRounded;

  m_binaryImage = BinarizeWorkingImage(grayImage, setting, moduleSize, m_timeout);
  const QuadPoints& vertices = area.GetVertices();
  for (int i = 0; i < 4; ++i) m_areaCorners[i] = vertices[i] * scale;
  // Half a module, rounded, held between 1 and 4: a module of 5 pixels gives 3, one of 12 would
  // give 6 and is cut to 4.
  m_peakDistance = std::clamp(MathUtils::trunc(moduleSize * 0.5f + 0.5f), 1, 4);
  // The outer-quad road needs no contour lines, and m_useOuterQuad is already true.
  if (m_mode == DRM_BROAD_WARP) return;

  ExtractLines();
  if (IsTimeUp()) return;
  if (m_mode == DRM_DEWRINKLE) {
    m_useOuterQuad = false;
  } else if (m_mode == DRM_AUTO) {
    // Without a line index the choice leaves m_useOuterQuad at true, so an empty binary image
    // resolves to the broad warp.
    ChooseWarpRoad();
    m_mode = m_useOuterQuad ? DRM_BROAD_WARP : DRM_DEWRINKLE;
  }
}

// Order matters: pieces are merged before bent lines are split, and the list is sorted and trimmed
// before it is indexed, because the index refers to lines by position. A return on the way leaves
// m_lineIndex empty, which is how later steps know that the lines are not final.
void ResistDeformationByLines::ExtractLines() {
  if (m_binaryImage.empty()) return;
  const QVContourImg contours(m_binaryImage, m_timeout);
  if (IsTimeUp()) return;
  const QVImgLineSet lineSet(contours);
  const int minContour = MathUtils::trunc(kMinContourModules * m_moduleSize);
  // On an enlarged picture of noise there are a million lines, which take a tenth of a second to copy.
  constexpr size_t kLinesBetweenChecks = 4096;
  const ContourLines& found = lineSet.GetLinesVec();
  for (size_t i = 0; i < found.size(); ++i) {
    if (i % kLinesBetweenChecks == 0 && IsTimeUp()) return;
    if (contours.GetContourSet().Info(found[i].contourIndex).pointCount >= minContour) m_lines.push_back(found[i]);
  }
  if (IsTimeUp()) return;
  m_lines = MergeLines(m_lines, -1, kMergeTurnDegrees, false);
  if (IsTimeUp()) return;
  // Splitting goes back to the contour points, so it has to happen here while the contour image
  // still exists.
  if (!SplitBentLines(m_lines, ContourPointsOf(contours.GetContourSet()), m_timeout) || IsTimeUp()) return;
  SortAndOrientLines();
  if (IsTimeUp()) return;
  m_lineIndex.emplace(m_binaryImage.GetRows(), m_binaryImage.GetCols(), m_lines, m_lineIndexLevel);
  m_lineInfos = BuildLineInfos(m_lines);
  // Set last, so that the context is given the lines and their index only when both are complete.
  m_context.lines = &m_lines;
  m_context.lineIndex = &*m_lineIndex;
}

// A group is a root while it is its own parent. That is tested as the loop reaches it, so a group
// that gains another parent earlier in the round is passed over. When time runs out, the count
// covers only the roots grown so far.
void ResistDeformationByLines::GrowRootGroups(int distance, int halfAngle) {
  m_rootGroupCount = 0;
  for (int i = 0; i < std::ssize(m_groups); ++i) {
    if (IsTimeUp()) return;  // the grid is given up, so the field is left unrefined
    if (m_groups[i].parent != i) continue;
    m_groups[i].GrowByBridges(distance, halfAngle);
    ++m_rootGroupCount;
  }
  m_orientationField.RefineFromContributions(m_lineInfos);
}

// The root count is taken from the extension, before groups are joined.
bool ResistDeformationByLines::ExtendAndConnectRootGroups() {
  m_rootGroupCount = ExtendRootGroups(m_context, Timeout());
  if (IsTimeUp()) return false;
  ConnectRootGroups(m_context, Timeout());
  return !IsTimeUp();
}

// Must be called after lines are added or reordered, as index entries are positions in the list.
// The optional holds its value in place, so the context's pointer still refers to the new index.
// The line records are not rebuilt here. Without an earlier index nothing is done.
void ResistDeformationByLines::ReindexLines() {
  if (!m_lineIndex) return;
  m_lineIndex.emplace(m_binaryImage.GetRows(), m_binaryImage.GetCols(), m_lines, m_lineIndexLevel);
}

// The sort puts the longest first, which lets one cut at the first short line remove the short
// ones. With modules of 10 pixels, lines under 3 pixels go.
void ResistDeformationByLines::SortAndOrientLines() {
  std::ranges::stable_sort(m_lines, std::greater<>(), &QV_ContourLine::GetRealLength);
  const float minLength = kMinLineModules * m_moduleSize;
  const auto shortLine =
      std::ranges::find_if(m_lines, [&](const QV_ContourLine& l) { return l.GetRealLength() < minLength; });
  m_lines.erase(shortLine, m_lines.end());
  for (QV_ContourLine& line : m_lines) {
    const int axis = line.GetLineDirectionStatus();
    // The direction status is 0 or 1 and doubles as the index of the coordinate, x or y. A line of
    // status 0 from (90, 10) to (20, 12) is turned to start at x = 20. Its stored angle has to be
    // computed again after the swap.
    if (line.Start()[axis] > line.End()[axis]) {
      line.SwapVertices();
      line.angle = line.GetAngle();
    }
  }
}

// Lines of a warped symbol turn from tile to tile; a wrinkled one keeps them straight on the whole but scatters them
// within a tile.
void ResistDeformationByLines::ChooseWarpRoad() {
  const int width = m_binaryImage.GetCols();
  const int height = m_binaryImage.GetRows();
  const QuadPoints c = ClampCornersIntoImage(m_areaCorners, width, height);
  if (!m_lineIndex) return;
  const QVSpatialIndexOfLines& index = *m_lineIndex;
  // An edge of 210 pixels at 6 pixels a module is 35 modules, hence 5 tiles. At least one tile is
  // kept for a small code.
  const int n = std::max(1, MathUtils::round(c[0].DistanceTo(c[1]) / m_moduleSize / kTileModules));
  const int m = std::max(1, MathUtils::round(c[1].DistanceTo(c[2]) / m_moduleSize / kTileModules));
  const int tiles = n * m;
  const float minLength = tiles < kManyTiles ? kMinCountedLineModules * m_moduleSize : 0.0f;
  int strong = 0;
  int medium = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      const QV_Quad tile(InterpolateQuadPoint(c, n, m, i, j), InterpolateQuadPoint(c, n, m, i + 1, j),
                         InterpolateQuadPoint(c, n, m, i + 1, j + 1), InterpolateQuadPoint(c, n, m, i, j + 1));
      std::array<std::vector<int>, 2> byFamily;
      for (const QVPoint cell : tile.GetAllPixels(m_lineIndexLevel, width, height)) {
        for (const QVSpatialIndexOfLines::Entry& entry : index.EntriesInCell(cell)) {
          if (entry.IsMarked()) byFamily[m_lines[entry.line].GetLineDirectionStatus()].push_back(entry.line);
        }
      }
      std::array<std::vector<int>, 2> angles;
      for (int family = 0; family < 2; ++family) {
        // A long line is found in each index cell it crosses; without removing the repeats it
        // would weigh more than a short one.
        SortAndUnique(byFamily[family]);
        for (int line : byFamily[family]) {
          if (m_lines[line].GetRealLength() < minLength) continue;
          const int angle = m_lines[line].GetAngle(AngleDomain::Full);
          // Angles of the first family lie around 0, where they wrap. Lines at 358 and 2 degrees
          // would have a variance of 31684; as -2 and 2 they have 4.
          angles[family].push_back(family == 0 && angle > 180 ? angle - 360 : angle);
        }
      }
      const float varianceA = CalcIntVariance(angles[0]);
      const float varianceB = CalcIntVariance(angles[1]);
      // A tile over the strong limit counts as medium too. One family over the limit is enough.
      if (varianceA > kStrongVariance || varianceB > kStrongVariance) ++strong;
      if (varianceA > kMediumVariance || varianceB > kMediumVariance) ++medium;
    }
  }
  // The divisions drop the remainder: of 25 tiles, 9 strong ones or 17 medium ones choose the
  // outer-quad road. With a single tile both limits are 0, so one medium tile decides.
  m_useOuterQuad = strong > tiles / 3 || medium > 2 * tiles / 3;
}

void ResistDeformationByLines::PrepareOuterQuad(const QCR_CodeArea& area, int formatFamily) {
  const auto& trusted = area.edgeConfirmed;
  // Opposite sides share a bit: 1 when side 0 or 2 is unconfirmed, 2 when side 1 or 3 is. If only
  // side 1 is unconfirmed the mask is 2; if sides 0 and 1 are, it is 3.
  m_untrustedSides = (!trusted[0] || !trusted[2] ? 1 : 0) | (!trusted[1] || !trusted[3] ? 2 : 0);
  // RectifyByEdgeCurves reads this as the number of points to carry, so it is set before the road
  // runs.
  m_formatFamily = formatFamily;
  m_outerCorners4 = m_areaCorners;
  m_outerQuadReady = ExtractEdgeCurves();
}

void ResistDeformationByLines::CalcAreaEdgeLines() {
  const QuadPoints& c = m_areaCorners;
  m_areaTop = std::min(c[0].y, c[1].y);
  m_areaBottom = std::max(c[2].y, c[3].y);
  m_areaLeft = std::min(c[0].x, c[3].x);
  m_areaRight = std::max(c[1].x, c[2].x);
  // Counts both end pixels. BuildStripGrid later overwrites these extents from the fitted corners,
  // without the added pixel.
  m_extents[static_cast<int>(CurveSide::Top)] = c[1].x - c[0].x + 1;
  m_extents[static_cast<int>(CurveSide::Bottom)] = c[2].x - c[3].x + 1;
  m_extents[static_cast<int>(CurveSide::Left)] = c[3].y - c[0].y + 1;
  m_extents[static_cast<int>(CurveSide::Right)] = c[2].y - c[1].y + 1;
  // Top and bottom as y = a x + b, left and right as x = a y + b.
  const auto rowLine = [](QVPoint a, QVPoint b) -> EdgeLine {
    if (a.y == b.y) return {0.0f, static_cast<float>(a.y)};
    if (a.x == b.x) return {0.0f, static_cast<float>(a.x)};
    // From (0, 10) to (100, 20) the slope is 0.1 and the intercept 10.
    const float slope = static_cast<float>(b.y - a.y) / static_cast<float>(b.x - a.x);
    return {slope, a.y - a.x * slope};
  };
  const auto columnLine = [](QVPoint a, QVPoint b) -> EdgeLine {
    if (a.y == b.y) return {0.0f, static_cast<float>(a.y)};
    if (a.x == b.x) return {0.0f, static_cast<float>(a.x)};
    const float k = static_cast<float>(b.y - a.y) / static_cast<float>(b.x - a.x);
    // The line y = k x + b is solved for x, giving slope 1/k and intercept -b/k. From (10, 0) to
    // (20, 100), k is 10 and the result x = 0.1 y + 10, which gives 20 at y = 100.
    return {1.0f / k, -(a.y - a.x * k) / k};
  };
  m_edgeLines[static_cast<int>(CurveSide::Top)] = rowLine(c[0], c[1]);
  m_edgeLines[static_cast<int>(CurveSide::Bottom)] = rowLine(c[3], c[2]);
  m_edgeLines[static_cast<int>(CurveSide::Left)] = columnLine(c[0], c[3]);
  m_edgeLines[static_cast<int>(CurveSide::Right)] = columnLine(c[1], c[2]);
}

// The outer-quad road has its image finished beforehand and only hands it over; the grid road does
// its warping in this call.
bool ResistDeformationByLines::RectifyByGrid(QCR_CodeArea& area, QVMatrix& output, int scale) const {
  if (m_moduleSize <= 0) return false;
  if (!m_useOuterQuad) return RectifyFromGridPoints(area, output, scale);
  if (!m_outerQuadReady) return false;
  area.SetVertices(m_outerCorners4);
  area.moduleSize = m_moduleSize;
  output = m_outerRectifiedImage;
  return true;
}

// Warps block by block, each block one perspective transform of grid cells, into an upright image of at most ten
// pixels a module of the original image.
bool ResistDeformationByLines::RectifyFromGridPoints(QCR_CodeArea& area, QVMatrix& output, int scale) const {
  constexpr int kMinCells = 5;
  constexpr float kMaxPixelsPerModule = 10.0f;
  constexpr int kMinOutputSide = 8;
  constexpr int kMaxBlocksPerSide = 30;
  if (!m_gridPoints) return false;
  const GridPointPositionInfo& grid = *m_gridPoints;
  // There is one cell fewer than grid points each way.
  const int cx = grid.columns - 1;
  const int cy = grid.rows - 1;
  if (cx < kMinCells || cy < kMinCells) return false;

  int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
  // Only the outer grid lines are measured: top and bottom rows for the height, left and right
  // columns for the width.
  for (int c = 0; c <= cx; ++c) minY = std::min(minY, grid.At(0, c).y), maxY = std::max(maxY, grid.At(cy, c).y);
  for (int r = 0; r <= cy; ++r) minX = std::min(minX, grid.At(r, 0).x), maxX = std::max(maxX, grid.At(r, cx).x);
  const float ppmX = static_cast<float>(maxX - minX + 1) / static_cast<float>(cx) / static_cast<float>(scale);
  const float ppmY = static_cast<float>(maxY - minY + 1) / static_cast<float>(cy) / static_cast<float>(scale);
  // One scale serves both axes, so output cells are square. A grid 840 pixels wide with 21 cells
  // at scale 2 has 20 pixels a module in the original, which is cut to 10, for an output 210 wide.
  const float s = std::min(kMaxPixelsPerModule, std::min(ppmX, ppmY));
  const int W = MathUtils::round(static_cast<float>(cx) * s);
  const int H = MathUtils::round(static_cast<float>(cy) * s);
  if (W <= kMinOutputSide || H <= kMinOutputSide) return false;
  QVMatrix rectified(H, W, 255);
  if (rectified.empty()) return false;

  // With fitted corners several cells share one transform: 65 cells give a step of 3 and 22
  // blocks. Otherwise each cell is a block of its own.
  const int stepX = HasFittedCorners() ? cx / kMaxBlocksPerSide + 1 : 1;
  const int stepY = HasFittedCorners() ? cy / kMaxBlocksPerSide + 1 : 1;
  // Neighbouring blocks round the same cell number, so they meet at the same pixel. At 3.3 pixels
  // a module, cells 1 and 2 start at 3 and 7.
  const auto at = [&](int cells) { return MathUtils::round(static_cast<float>(cells) * s); };
  for (int x0 = 0; x0 < cx; x0 += stepX) {
    for (int y0 = 0; y0 < cy; y0 += stepY) {
      // The last block is shorter when the step does not divide the cell count.
      const int x1 = std::min(x0 + stepX, cx);
      const int y1 = std::min(y0 + stepY, cy);
      const QuadPointsF source{ToFloat(grid.At(y0, x0)), ToFloat(grid.At(y0, x1)), ToFloat(grid.At(y1, x1)),
                               ToFloat(grid.At(y1, x0))};
      const QuadPointsF target = ToFloat(QuadPoints{QVPoint(at(x0), at(y0)), QVPoint(at(x1), at(y0)),
                                                    QVPoint(at(x1), at(y1)), QVPoint(at(x0), at(y1))});
      // A block whose grid points have collapsed has no transform; it keeps the background.
      const std::optional<Matrix3> map = QVTransform::GetPerspectiveTransform(source, target);
      if (!map) continue;
      WarpPerspectiveBlock(m_grayImage, rectified, *map, at(x0), at(y0), at(x1), at(y1));
    }
  }
  const int r = MathUtils::round(s);
  const int right = MathUtils::round(static_cast<float>(W) - s);
  const int bottom = MathUtils::round(static_cast<float>(H) - s);
  // The vertices lie one cell in from each side: for 210 pixels at 10 a module, at 10 and 200. The
  // area and output are written only now, after the last possible failure.
  area.SetVertices({QVPoint(r, r), QVPoint(right, r), QVPoint(right, bottom), QVPoint(r, bottom)});
  area.moduleSize = s;
  output = rectified;
  return true;
}

}  // namespace quorvex::qcr
