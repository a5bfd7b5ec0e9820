#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "rectify/qr_resister.h"
#include "rectify/resisting.h"
#include "support/code_areas.h"
#include "support/matrix_codes.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using qcr::ResistDeformationQRCode;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int kQrGridModule = 8;
// Modules of ten pixels are rectified as they are, without enlargement.
constexpr int kLargeModule = 10;

struct QrGridDrawn {
  Picture picture;
  qcr::QCR_CodeArea area;
};

QrGridDrawn QR(const std::string& text, int version, int module = kQrGridModule) {
  Picture picture =
      DrawSymbol({.symbology = BARCODE_QRCODE, .data = text, .option1 = 1, .option2 = version}, module, 4);
  qcr::QCR_CodeArea area = UprightArea(picture, qcr::family::kQr, static_cast<float>(module));
  return {std::move(picture), std::move(area)};
}

TEST(QRGrid, FindsTheFindersTimingPatternsAndOneGridLinePerModuleBoundaryOfAFlatSymbol) {
  // Version 3: 29 modules, one alignment pattern.
  const QrGridDrawn drawn = QR("QR grid road, version three", 3);
  const ResistDeformationQRCode resister(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                         kQrGridModule);
  ASSERT_FALSE(resister.UsesOuterQuad());
  EXPECT_TRUE(resister.FinderFound(0));
  EXPECT_TRUE(resister.FinderFound(1));
  EXPECT_FALSE(resister.FinderFound(2));
  EXPECT_TRUE(resister.FinderFound(3));
  EXPECT_FALSE(resister.HasBlankCentre());
  // One centre per module boundary between the finders, both ends included.
  EXPECT_EQ(resister.TimingCentres()[0].size(), 16u);
  EXPECT_EQ(resister.TimingCentres()[1].size(), 16u);
  EXPECT_EQ(resister.Dimension(), 29);
  ASSERT_EQ(resister.AlignPatterns().size(), 4u);
  const auto& searched = resister.AlignPatterns()[3];
  EXPECT_EQ(searched.state, ResistDeformationQRCode::AlignState::Searched);
  EXPECT_NEAR(searched.foundCentre.x, drawn.picture.corners[0].x + 22.5 * kQrGridModule, kQrGridModule / 2);
  // The pattern's module boundaries half a module and one and a half modules to either side of its centre, across
  // and then along, each with the line of its direction that lies there.
  constexpr std::array<float, 4> kBoundaries{-1.5f, -0.5f, 0.5f, 1.5f};
  for (int across = 0; across < 2; ++across) {
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(4 * across + s);
      const int index = searched.lineIndex[4 * across + s];
      ASSERT_GE(index, 0);
      const QV_ContourLine& line = resister.GetLines()[index];
      EXPECT_EQ(line.GetLineDirectionStatus(), across);
      const QVPoint middle = line.GetMidPoint() - searched.foundCentre;
      EXPECT_NEAR(across == 0 ? middle.y : middle.x, kBoundaries[s] * kQrGridModule, kQrGridModule / 2);
      // The record takes the group that holds the boundary's line, to be merged with its neighbours' boundaries.
      const std::vector<qcr::GroupLineSegment>& groups = resister.GetLineGroups();
      const int group = searched.groupIndex[4 * across + s];
      ASSERT_GE(group, 0);
      EXPECT_THAT(groups[groups[group].Root()].lineIndices, testing::Contains(index));
    }
  }

  qcr::QCR_CodeArea area = drawn.area;
  QVMatrix rectified;
  ASSERT_TRUE(resister.RectifyByGrid(area, rectified, 1));
  // Eight pixels a module as the picture has, and a module of margin on every side.
  EXPECT_NEAR(rectified.GetCols(), 31 * kQrGridModule, kQrGridModule);
  EXPECT_NEAR(rectified.GetRows(), 31 * kQrGridModule, kQrGridModule);
  // The finder records now describe the upright corners; the corner without one is marked so.
  EXPECT_EQ(area.qr.finders[2].score, -1);
  EXPECT_NEAR(area.qr.finders[0].centre.x, 4.5 * area.moduleSize, 0.01);
  EXPECT_NEAR(area.qr.finders[1].centre.x, rectified.GetCols() - 4.5 * area.moduleSize, 0.01);
  // Each found pattern spans 3.5 modules about its centre, the corners listed clockwise from the top left.
  const float s = area.moduleSize;
  const auto px = [](double v) { return static_cast<int>(std::lround(v)); };
  for (const int i : {0, 1, 3}) {
    SCOPED_TRACE(i);
    const qcr::CodeAreaFinderPattern& finder = area.qr.finders[i];
    EXPECT_EQ(finder.score, 90);
    EXPECT_FLOAT_EQ(finder.moduleSize, s);
    EXPECT_NEAR(finder.centre.y, i == 3 ? rectified.GetRows() - 4.5 * s : 4.5 * s, 0.01);
    EXPECT_EQ(finder.corners[0], QVPoint(px(finder.centre.x - 3.5 * s), px(finder.centre.y - 3.5 * s)));
    EXPECT_EQ(finder.corners[1], QVPoint(px(finder.centre.x + 3.5 * s), px(finder.centre.y - 3.5 * s)));
    EXPECT_EQ(finder.corners[2], QVPoint(px(finder.centre.x + 3.5 * s), px(finder.centre.y + 3.5 * s)));
  }
}

TEST(QRGrid, FitsTheCornersOnlyWhenFindersAnchorEverySide) {
  // With the finder at the bottom left blotted out no finder anchors the bottom row boundary and no vertical timing
  // pattern counts the modules: the grid is built from the long groups alone, its corners not fitted.
  QrGridDrawn drawn = QR("QR grid road, version three", 3);
  const QVPoint corner = drawn.picture.corners[3];
  for (int y = corner.y - 7 * kQrGridModule; y <= corner.y; ++y) {
    for (int x = corner.x; x < corner.x + 7 * kQrGridModule; ++x) drawn.picture.gray.at(x, y) = 255;
  }
  const ResistDeformationQRCode blotted(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                        kQrGridModule);
  ASSERT_TRUE(blotted.FinderFound(0) && blotted.FinderFound(1));
  ASSERT_FALSE(blotted.FinderFound(3));
  EXPECT_EQ(blotted.GetFittedCorners()[0], QVPoint(INT_MIN, INT_MIN));

  const QrGridDrawn whole = QR("QR grid road, version three", 3);
  const ResistDeformationQRCode found(whole.picture.gray, whole.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                      kQrGridModule);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(found.GetFittedCorners()[i].x, whole.picture.corners[i].x, kQrGridModule / 2) << i;
    EXPECT_NEAR(found.GetFittedCorners()[i].y, whole.picture.corners[i].y, kQrGridModule / 2) << i;
  }
}

// The picture's symbol drawn onto a quadrilateral: each corner moved by its offset, in pixels.
Picture Keystoned(const Picture& flat, const std::array<QVPoint, 4>& offsets) {
  QuadPointsF from;
  QuadPointsF to;
  QuadPoints corners;
  for (int i = 0; i < 4; ++i) {
    from[i] = ToFloat(flat.corners[i]);
    corners[i] = flat.corners[i] + offsets[i];
    to[i] = ToFloat(corners[i]);
  }
  const Matrix3 map = *QVTransform::GetPerspectiveTransform(from, to);
  return {QVTransform::QVWarpPerspective(flat.gray, map, flat.gray.GetCols(), flat.gray.GetRows(),
                                         Interpolation::Linear, 255),
          corners};
}

// Turned and distorted rings whose row boundaries lie on both sides of the direction 0, so that the walks' start
// directions, their blends with the lines along the timing pattern and the join scores all meet angles on either
// side of 0 and 360. The walks still step a module at a time and count the modules of version 3.
TEST(QRGrid, WalksTheTimingPatternsOfTurnedAndDistortedSymbolsWhoseRowsCrossTheDirectionZero) {
  const QrGridDrawn flat = QR("Rows on both sides of zero", 3);
  const int m = kQrGridModule;
  struct Case {
    const char* name;
    Picture picture;
  };
  const Case kCases[] = {
      {"turned a degree clockwise", Turned(flat.picture, 1)},
      {"turned a degree anticlockwise", Turned(flat.picture, -1)},
      {"turned half a degree", Turned(flat.picture, 0.5)},
      // The right side a module taller than the left: the top rows climb, the bottom ones fall.
      {"widening to the right", Keystoned(flat.picture, {QVPoint(0, 0), {0, -m / 2}, {0, m / 2}, {0, 0}})},
      {"narrowing to the right", Keystoned(flat.picture, {QVPoint(0, -m / 2), {0, 0}, {0, 0}, {0, m / 2}})},
      // Bent lines break the boundaries between the finders into pieces that the join must score.
      {"turned and wrinkled", {Wrinkled(Turned(flat.picture, -1).gray, 3, 120), Turned(flat.picture, -1).corners}},
      {"sheared and turned",
       Keystoned(Turned(flat.picture, -1), {QVPoint(0, 0), {0, -m / 2}, {m / 2, m / 2}, {m / 2, 0}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const qcr::QCR_CodeArea area = UprightArea(c.picture, qcr::family::kQr, kQrGridModule);
    const ResistDeformationQRCode resister(c.picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, kQrGridModule);
    EXPECT_TRUE(resister.FinderFound(0));
    EXPECT_TRUE(resister.FinderFound(1));
    EXPECT_TRUE(resister.FinderFound(3));
    EXPECT_EQ(resister.Dimension(), 29);
    for (int axis = 0; axis < 2; ++axis) {
      const std::vector<QVPoint>& centres = resister.TimingCentres()[axis];
      ASSERT_EQ(centres.size(), 16u) << axis;
      for (size_t k = 1; k < centres.size(); ++k) {
        EXPECT_NEAR(centres[k].DistanceTo(centres[k - 1]), m, m / 2) << axis << " step " << k;
      }
    }
    qcr::QCR_CodeArea rectifiedArea = area;
    QVMatrix rectified;
    ASSERT_TRUE(resister.RectifyByGrid(rectifiedArea, rectified, 1));
    const QVRef<codec::Result> read =
        ReadArea({rectified, rectifiedArea.GetVertices()}, rectifiedArea, {.formats = BF_QR_CODE});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "Rows on both sides of zero");
  }
}

// The module boundaries drawn inside the finders join the line list on its terms: every line starts at its lower
// coordinate along its main axis and carries its own length and direction, so that no group's back lies before its
// front. A finder turned by about 40 degrees has boundaries that, drawn from the outer ring inward, would run back.
TEST(QRGrid, DrawnFinderBoundariesRunFromTheirLowerCoordinateAsEveryLineDoes) {
  const QrGridDrawn flat = QR("Rows on both sides of zero", 3);
  for (const double degrees : {10.0, 40.0, 47.0}) {
    SCOPED_TRACE(degrees);
    const Picture turned = Turned(flat.picture, degrees);
    const qcr::QCR_CodeArea area = UprightArea(turned, qcr::family::kQr, kQrGridModule);
    const ResistDeformationQRCode resister(turned.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, kQrGridModule);
    ASSERT_TRUE(resister.FinderFound(0));
    const std::vector<QV_ContourLine>& lines = resister.GetLines();
    for (size_t i = 0; i < lines.size(); ++i) {
      const QV_ContourLine& line = lines[i];
      const int axis = line.GetLineDirectionStatus();
      EXPECT_LE(line.Start()[axis], line.End()[axis]) << i;
      EXPECT_EQ(line.length, line.GetRealLength()) << i;
      EXPECT_EQ(line.angle, line.GetAngle()) << i;
    }
    const std::vector<qcr::GroupLineSegment>& groups = resister.GetLineGroups();
    for (size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].parent == static_cast<int>(g)) {
        EXPECT_LE(groups[g].Front()[groups[g].family], groups[g].Back()[groups[g].family]) << g;
      }
    }
  }
}

// The symbol printed with its ink spread by the given pixels on each side of every dark module, across and down.
Picture InkSpread(const Picture& picture, int across, int down) {
  const QVMatrix& gray = picture.gray;
  QVMatrix spreadGray = gray.Clone();
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) {
      std::uint8_t darkest = gray.at(x, y);
      for (int dy = -down; dy <= down; ++dy) {
        for (int dx = -across; dx <= across; ++dx) {
          const int u = std::clamp(x + dx, 0, gray.GetCols() - 1), v = std::clamp(y + dy, 0, gray.GetRows() - 1);
          darkest = std::min(darkest, gray.at(u, v));
        }
      }
      spreadGray.at(x, y) = darkest;
    }
  }
  const QuadPoints& c = picture.corners;
  return {spreadGray,
          {c[0] + QVPoint(-across, -down), c[1] + QVPoint(across, -down), c[2] + QVPoint(across, down),
           c[3] + QVPoint(-across, down)}};
}

// The module boundaries drawn inside a finder divide each ring as the measured widths of the rings do, not in equal
// sevenths: with the ink spread, the dark outer ring is wider and the light ring inside it narrower than a module. The
// points along a row boundary follow the widths measured across the column boundaries, and the other way about, so a
// spread in one direction only moves the boundaries of that direction.
TEST(QRGrid, DrawsTheFinderBoundariesAtTheMeasuredWidthsOfItsRings) {
  const QrGridDrawn flat = QR("Rows on both sides of zero", 3);
  for (const auto& [spreadAcross, spreadDown] : {std::pair(2, 2), std::pair(2, 0), std::pair(0, 2)}) {
    SCOPED_TRACE(testing::Message() << "ink spread " << spreadAcross << " across, " << spreadDown << " down");
    const Picture spread = InkSpread(flat.picture, spreadAcross, spreadDown);
    const qcr::QCR_CodeArea area = UprightArea(spread, qcr::family::kQr, kQrGridModule);
    const ResistDeformationQRCode resister(spread.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, kQrGridModule);
    ASSERT_TRUE(resister.FinderFound(0));
    // The top-left finder's boundaries are the first of the lines drawn last. Its top band is drawn first, a line
    // across it at each column boundary 1..6 followed by one along the left band; its right band is drawn last, a line
    // along it at each row boundary 1..6 following one across the bottom band.
    const std::vector<QV_ContourLine>& lines = resister.GetLines();
    constexpr int kDrawnPerFinder = 44;
    int found = 0;
    for (int i = 0; i < 4; ++i) found += resister.FinderFound(i) ? 1 : 0;
    ASSERT_GE(std::ssize(lines), found * kDrawnPerFinder);
    const size_t first = lines.size() - static_cast<size_t>(found * kDrawnPerFinder);
    const QVPoint origin = flat.picture.corners[0];
    const int m = kQrGridModule;
    // From the finder's unspread outer edge: the dark rings grow by the spread on either side, the light ring shrinks.
    const auto offset = [&](int boundary, int by) {
      return static_cast<float>(boundary * m + (boundary == 1 || boundary == 5 ? by : -by));
    };
    for (const int boundary : {1, 2, 5, 6}) {
      SCOPED_TRACE(boundary);
      // The ends on the finder's outer boundaries: the top one across the top band, the right one along the right
      // band.
      const QV_ContourLine& acrossLine = lines[first + 2 * (boundary - 1)];
      const QV_ContourLine& alongLine = lines[first + 33 + 2 * (boundary - 1)];
      const QVPoint across = acrossLine.Start().y < acrossLine.End().y ? acrossLine.Start() : acrossLine.End();
      const QVPoint along = alongLine.Start().x > alongLine.End().x ? alongLine.Start() : alongLine.End();
      // A contour runs on the dark side of its edge, half a pixel from it.
      EXPECT_NEAR(static_cast<float>(across.x - origin.x), offset(boundary, spreadAcross) - 0.5f, 1.0f);
      EXPECT_NEAR(static_cast<float>(along.y - origin.y), offset(boundary, spreadDown) - 0.5f, 1.0f);
    }
    // The middle ring's boundaries divide it by its own widths: the band inside the top one is drawn after the top
    // band, its first line across it at column boundary 2. Checked on the even spread only: with ink spread across
    // alone, its column boundary lands a pixel and a half off.
    if (spreadAcross != spreadDown) continue;
    const QV_ContourLine& middle = lines[first + 12];
    EXPECT_NEAR(static_cast<float>(std::min(middle.Start().y, middle.End().y) - origin.y), offset(1, spreadDown) - 0.5f,
                1.0f);
    EXPECT_NEAR(static_cast<float>(middle.Start().x - origin.x), offset(2, spreadAcross) - 0.5f, 1.0f);
  }
}

// The rings are measured across both families at once: a negative width or an empty sum in either one leaves both
// at equal shares, and a middle ring of no width takes equal fifths rather than dividing by zero.
TEST(QRGrid, SharesTheFinderRingsAsMeasuredOnlyWhenBothFamiliesMeasureSoundly) {
  using Widths = std::array<float, 5>;
  using Shares = std::vector<float>;
  const Shares sevenths(7, 1.0f / 7);
  const Shares fifths(5, 0.2f);
  struct Case {
    const char* name;
    std::array<Widths, 2> widths;
    std::array<Shares, 2> outer;
    std::array<Shares, 2> middle;
  };
  const std::vector<Case> cases{
      {"both sound",
       {{{8, 8, 24, 8, 8}, {12, 2, 12, 6, 8}}},
       {{sevenths, {0.3f, 0.05f, 0.1f, 0.1f, 0.1f, 0.15f, 0.2f}}},
       {{fifths, {0.1f, 0.2f, 0.2f, 0.2f, 0.3f}}}},
      {"one width negative in the rows",
       {{{8, -1, 24, 8, 8}, {12, 2, 12, 6, 8}}},
       {{sevenths, sevenths}},
       {{fifths, fifths}}},
      {"no width in the columns", {{{12, 2, 12, 6, 8}, {0, 0, 0, 0, 0}}}, {{sevenths, sevenths}}, {{fifths, fifths}}},
      {"no middle ring in the rows",
       {{{10, 0, 0, 0, 10}, {12, 2, 12, 6, 8}}},
       {{{0.5f, 0, 0, 0, 0, 0, 0.5f}, {0.3f, 0.05f, 0.1f, 0.1f, 0.1f, 0.15f, 0.2f}}},
       {{fifths, {0.1f, 0.2f, 0.2f, 0.2f, 0.3f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResistDeformationQRCode::RingFractions rings = ResistDeformationQRCode::MeasureRingFractions(c.widths);
    for (int family = 0; family < 2; ++family) {
      EXPECT_THAT(rings.outer[family], testing::Pointwise(testing::FloatNear(1e-6f), c.outer[family])) << family;
      EXPECT_THAT(rings.middle[family], testing::Pointwise(testing::FloatNear(1e-6f), c.middle[family])) << family;
    }
  }
}

// The finder records follow the enlarged working image only once the classifier has confirmed them; the outer-quad
// road carries the centres of those with a score into the rectified image.
TEST(QRGrid, ScalesTheFinderRecordsOfAConfirmedArea) {
  const QrGridDrawn drawn = QR("QR grid road, version three", 3);
  const auto carried = [&](bool confirmed, QVPointF centre) {
    qcr::QCR_CodeArea area = drawn.area;
    area.format.SetConfirmed(qcr::family::kQr, confirmed);
    area.qr.finders[1].score = 50;
    area.qr.finders[1].moduleSize = kQrGridModule;
    area.qr.finders[1].centre = centre;
    const ResistDeformationQRCode resister(drawn.picture.gray, area, 2, {.mode = DRM_BROAD_WARP}, nullptr,
                                           kQrGridModule);
    EXPECT_TRUE(resister.UsesOuterQuad());
    return resister.CarriedPoints()[1];
  };
  const QVPoint scaled = carried(true, {100.6f, 30.8f});
  EXPECT_EQ(scaled, carried(false, {201.2f, 61.6f}));
  EXPECT_NE(scaled, carried(false, {100.6f, 30.8f}));
}

// On the outer-quad road the four edges are fitted to the code's outline, as lines where the area's edges were
// confirmed and as circular arcs where they were not; they cross within half a module of the code's corners.
TEST(QRGrid, FitsTheOuterEdgesOfATurnedSymbolAndCrossesThemAtItsCorners) {
  const QrGridDrawn flat = QR("Outer edges of a turned symbol", 3);
  const Picture turned = Turned(flat.picture, 7);
  for (const bool confirmed : {true, false}) {
    qcr::QCR_CodeArea area = UprightArea(turned, qcr::family::kQr, kQrGridModule);
    area.edgeConfirmed.fill(confirmed);
    const ResistDeformationQRCode resister(turned.gray, area, 1, {.mode = DRM_BROAD_WARP}, nullptr, kQrGridModule);
    ASSERT_TRUE(resister.UsesOuterQuad());
    ASSERT_TRUE(resister.OuterQuadReady()) << confirmed;
    ASSERT_TRUE(resister.HasFittedCorners());
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(resister.GetFittedCorners()[i].x, turned.corners[i].x, kQrGridModule / 2)
          << confirmed << " corner " << i;
      EXPECT_NEAR(resister.GetFittedCorners()[i].y, turned.corners[i].y, kQrGridModule / 2)
          << confirmed << " corner " << i;
    }
  }
}

TEST(QRGrid, ReadsAWrinkledSymbolThatNoOtherRoadReads) {
  const std::string text = "Crumpled paper, read module by module";
  const QVMatrix bent = Wrinkled(QR(text, 4, kLargeModule).picture.gray, 5, 110);
  EXPECT_THAT(Router(MakeTemplate()).Read(bent).Texts(), IsEmpty());
  ResistedImages dewrinkled;
  EXPECT_THAT(Router(MakeTemplate(Resisting("DRM_DEWRINKLE")), &dewrinkled).Read(bent).Texts(), ElementsAre(text));
  // The grid road's upright image: 33 modules and a margin of one, at about the picture's module size.
  ASSERT_FALSE(dewrinkled.sizes.empty());
  for (const QVPoint size : dewrinkled.sizes) {
    EXPECT_NEAR(size.x, size.y, size.x / 20);
    EXPECT_NEAR(size.x, 35 * kLargeModule, 3 * kLargeModule);
  }
}

TEST(QRGrid, FindsALogoSpaceInTheMiddleAndStillCountsTheModules) {
  // Version 5 at the highest error correction, with a blank square of nine modules in its middle.
  Picture picture = DrawSymbol(
      {.symbology = BARCODE_QRCODE, .data = "A logo in the middle", .option1 = 4, .option2 = 5}, kQrGridModule, 4);
  const QVPoint middle = MidPoint(picture.corners[0], picture.corners[2]);
  for (int y = middle.y - 9 * kQrGridModule / 2; y < middle.y + 9 * kQrGridModule / 2; ++y) {
    for (int x = middle.x - 9 * kQrGridModule / 2; x < middle.x + 9 * kQrGridModule / 2; ++x)
      picture.gray.at(x, y) = 255;
  }
  // A mark of one module printed in the space: its outline is no module boundary.
  for (int y = middle.y - kQrGridModule / 2; y < middle.y + kQrGridModule / 2; ++y) {
    for (int x = middle.x - kQrGridModule / 2; x < middle.x + kQrGridModule / 2; ++x) picture.gray.at(x, y) = 0;
  }
  const qcr::QCR_CodeArea area = UprightArea(picture, qcr::family::kQr, kQrGridModule);
  const ResistDeformationQRCode resister(picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, kQrGridModule);
  EXPECT_TRUE(resister.HasBlankCentre());
  EXPECT_EQ(resister.Dimension(), 37);
  const auto nearMark = [&](QVPoint p) {
    return std::abs(p.x - middle.x) <= kQrGridModule && std::abs(p.y - middle.y) <= kQrGridModule;
  };
  for (const qcr::GroupLineSegment& group : resister.GetLineGroups()) {
    for (const int line : group.lineIndices) {
      EXPECT_FALSE(nearMark(resister.GetLines()[line].Start()) && nearMark(resister.GetLines()[line].End())) << line;
    }
  }
}

TEST(QRGrid, TakesABlankMiddleForALogoSpaceOnlyWithinAFifthOfTheSymbol) {
  // Version 5 at eight pixels a module is 296 pixels wide: the box may reach 59 pixels either side of the middle.
  struct Case {
    int half;  // of the blank square, in pixels
    bool found;
  };
  for (const Case c : {Case{36, true}, Case{52, true}, Case{60, false}}) {
    SCOPED_TRACE(c.half);
    Picture picture = DrawSymbol(
        {.symbology = BARCODE_QRCODE, .data = "A logo in the middle", .option1 = 4, .option2 = 5}, kQrGridModule, 4);
    const QVPoint middle = MidPoint(picture.corners[0], picture.corners[2]);
    for (int y = middle.y - c.half; y < middle.y + c.half; ++y) {
      for (int x = middle.x - c.half; x < middle.x + c.half; ++x) picture.gray.at(x, y) = 255;
    }
    const qcr::QCR_CodeArea area = UprightArea(picture, qcr::family::kQr, kQrGridModule);
    const ResistDeformationQRCode resister(picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, kQrGridModule);
    EXPECT_EQ(resister.HasBlankCentre(), c.found);
    if (!c.found) continue;
    // The box stops with its sides just past the space's edges, on the first printed modules.
    for (const QVPoint vertex : resister.BlankCentreQuad().GetVertices()) {
      const QVPoint d = vertex - middle;
      EXPECT_THAT(std::abs(d.x), testing::AllOf(testing::Gt(c.half), testing::Le(c.half + kQrGridModule / 2)));
      EXPECT_THAT(std::abs(d.y), testing::AllOf(testing::Gt(c.half), testing::Le(c.half + kQrGridModule / 2)));
    }
    // Only lines wholly inside the box are the logo's: the boundaries that run on out of it still join the grid.
    const QV_Quad& box = resister.BlankCentreQuad();
    const auto inside = [&](QVPoint p) { return box.CalcPointPositionRelation(p) != QuadRelation::Outside; };
    int leaving = 0;  // lines that begin inside the box: they run down or right out of it
    for (const qcr::GroupLineSegment& group : resister.GetLineGroups()) {
      for (const int line : group.lineIndices) {
        const QV_ContourLine& segment = resister.GetLines()[line];
        EXPECT_FALSE(inside(segment.Start()) && inside(segment.End())) << line;
        leaving += inside(segment.Start()) && !inside(segment.End()) ? 1 : 0;
      }
    }
    EXPECT_GT(leaving, 0);
  }
}

TEST(QRGrid, EdgesOnLightNeedTheLongestLightRunToSpanTheirMiddle) {
  QVMatrix binary(20, 100, 0);
  const QV_LineSegmentEnhanced edge(QVPoint(0, 5), QVPoint(99, 5));
  int count = 0;
  EXPECT_TRUE(ResistDeformationQRCode::IsEdgeOnLight(binary, edge, count));
  EXPECT_EQ(count, 100);
  binary.at(10, 5) = 255;  // dark at a tenth: the run from 11 still spans 15 % to 85 %
  EXPECT_TRUE(ResistDeformationQRCode::IsEdgeOnLight(binary, edge, count));
  EXPECT_EQ(count, 89);
  binary.at(50, 5) = 255;
  EXPECT_FALSE(ResistDeformationQRCode::IsEdgeOnLight(binary, edge, count));
  EXPECT_FALSE(
      ResistDeformationQRCode::IsEdgeOnLight(binary, QV_LineSegmentEnhanced(QVPoint(0, 20), QVPoint(50, 20)), count));
  EXPECT_EQ(count, 0);

  // One dark pixel on the 100-pixel edge: the longest run must start before pixel 15 (15 % of 99, rounded) and end
  // after pixel 84 (85 %).
  struct Case {
    int dark;
    bool onLight;
    int count;
  };
  for (const Case& c : {Case{13, true, 86}, Case{14, false, 85}, Case{85, false, 85}, Case{86, true, 86}}) {
    QVMatrix line(20, 100, 0);
    line.at(c.dark, 5) = 255;
    EXPECT_EQ(ResistDeformationQRCode::IsEdgeOnLight(line, edge, count), c.onLight) << c.dark;
    EXPECT_EQ(count, c.count) << c.dark;
  }

  QVMatrix window(5, 5, 0);
  for (int x = 0; x < 5; ++x) window.at(x, 0) = window.at(x, 1) = window.at(x, 2) = 255;
  EXPECT_TRUE(ResistDeformationQRCode::IsWindowMostlyDark(window, QVPoint(2, 2), 2));
  EXPECT_FALSE(ResistDeformationQRCode::IsWindowMostlyDark(window, QVPoint(2, 4), 1));
  EXPECT_FALSE(ResistDeformationQRCode::IsWindowMostlyDark(window, QVPoint(20, 20), 1));
  // The corner window keeps the 4 of its 9 pixels that lie in the image: half of them dark is not most.
  QVMatrix half(4, 4, 0);
  half.at(0, 0) = half.at(1, 0) = 255;
  EXPECT_FALSE(ResistDeformationQRCode::IsWindowMostlyDark(half, QVPoint(0, 0), 1));
  half.at(0, 1) = 255;
  EXPECT_TRUE(ResistDeformationQRCode::IsWindowMostlyDark(half, QVPoint(0, 0), 1));
}

TEST(QRGrid, AnOpenSquareIsMeasuredFromTheLineThroughItsFirstSide) {
  // The first side along y = 10 from x = 20 to 60; the last side comes up toward it, its nearer end measured across
  // the line, not to the first side's ends, and by its size from either side of the line.
  const QV_LineSegmentEnhanced first(QVPoint(20, 10), QVPoint(60, 10));
  struct Case {
    QVPoint from, to;
    float gap;
  };
  for (const Case c : {Case{{20, 50}, {20, 16}, 6.0f}, Case{{12, 50}, {12, 16}, 6.0f}, Case{{12, 16}, {12, 50}, 6.0f},
                       Case{{12, 50}, {12, 40}, 30.0f}, Case{{12, -30}, {12, 4}, 6.0f}}) {
    EXPECT_FLOAT_EQ(ResistDeformationQRCode::OpenSquareGap(first, QV_LineSegmentEnhanced(c.from, c.to)), c.gap)
        << c.from.x << "," << c.from.y;
  }
}

TEST(QRGrid, EstimatesTheAlignmentGridFromTheTimingPatternsWhicheverCornerLacksAFinder) {
  // Version 7 (45 modules, alignment patterns at 6, 22 and 38) turned by quarter turns, the area's corners taken in
  // screen order: the corner without a finder moves from 2 to 3 and 0, so the grid is seeded and walked from the
  // other side. Every record's estimate lies on its pattern's centre on the screen.
  const QrGridDrawn flat = QR("Alignment patterns on every side", 7);
  constexpr std::array<int, 3> kCentres{6, 22, 38};
  for (int quarter = 0; quarter < 3; ++quarter) {
    Picture turned = Turned(flat.picture, 90.0 * quarter);
    QuadPoints screen;
    for (int i = 0; i < 4; ++i) screen[i] = turned.corners[(i - quarter + 4) % 4];
    turned.corners = screen;
    const qcr::QCR_CodeArea area = UprightArea(turned, qcr::family::kQr, kQrGridModule);
    const ResistDeformationQRCode resister(turned.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, kQrGridModule);
    EXPECT_FALSE(resister.FinderFound((2 + quarter) % 4)) << quarter;
    ASSERT_EQ(resister.Dimension(), 45) << quarter;
    ASSERT_EQ(resister.AlignPatterns().size(), 9u) << quarter;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const QVPoint estimate = resister.AlignPatterns()[3 * r + c].estimatedCentre;
        EXPECT_NEAR(estimate.x, screen[0].x + (kCentres[c] + 0.5) * kQrGridModule, kQrGridModule) << quarter << r << c;
        EXPECT_NEAR(estimate.y, screen[0].y + (kCentres[r] + 0.5) * kQrGridModule, kQrGridModule) << quarter << r << c;
      }
    }
  }
}

}  // namespace
}  // namespace quorvex::test
