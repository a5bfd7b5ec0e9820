// The QR grid road: the construction sequence, the blank centre, the grouping rounds, the alignment-pattern grid,
// the family lists and the grid points, and the finder records of the rectified image.

#include <algorithm>
#include <climits>
#include <cmath>

#include "codemodel/geometry.h"
#include "platform/core/math_utils.h"
#include "rectify/grid_assembly.h"
#include "rectify/group_axes.h"
#include "rectify/group_passes.h"
#include "rectify/qr_resister.h"
#include "symbology/qr/version.h"

namespace quorvex::qcr {
namespace {

using group_axes::Main;

constexpr int kQrFamily = 8;
// Bridging looks five degrees either side of the field, or ten in the wider rounds.
constexpr int kQrGridNarrowBridge = 5;
constexpr int kGroupingRounds = 4;
// A logo space is looked for within a fifth of the symbol around its middle, from a twentieth out.
constexpr float kBlankCentreShare = 0.2f;
constexpr float kBlankStartShare = 0.05f;
// Every round moves a side out or closes it, and the box is given up past a fifth, so this bound is never met on a
// sound field; it keeps a rounding slip from turning the search into a loop.
constexpr int kMaxBlankRounds = 10000;
// Lines of a symbol's end points lie within 15 % of them.
constexpr float kEdgeEndShare = 0.15f;
// The modules between two boundaries are counted after 0.15 of a module is taken off their gap, so that a gap a
// little wider than one module still counts one.
constexpr float kBoundaryOffsetModules = 0.15f;
constexpr int kQrGridMinGridLines = 5;
// Finder records of the rectified image: the centre 4.5 modules in from the corner, the pattern 3.5 modules about it.
constexpr double kFinderCentreModules = 4.5;
constexpr double kFinderHalfModules = 3.5;
constexpr int kRelocatedFinderScore = 90;

QV_Quad BlankBox(int left, int top, int right, int bottom) {
  return QV_Quad(QVPoint(left, top), QVPoint(right, top), QVPoint(right, bottom), QVPoint(left, bottom));
}

bool InsideBinary(QVPoint p, const QVMatrix& image) {
  return p.x >= 0 && p.x < image.GetCols() && p.y >= 0 && p.y < image.GetRows();
}

}  // namespace

ResistDeformationQRCode::ResistDeformationQRCode(const QVMatrix& grayImage, const QCR_CodeArea& area, int scale,
                                                 const DeformationResistingModeSetting& setting,
                                                 const QVTimeoutChecker* timeout, float moduleSize)
    : ResistDeformationByLines(grayImage, area, scale, setting, timeout, moduleSize) {
  for (auto& corner : m_finderGroups) {
    for (auto& family : corner) family.fill(-1);
  }
  m_finderLines = m_finderGroups;
  if (GetModuleSize() <= 0 || IsTimeUp()) return;
  // Once the classifier has confirmed the finders, their records are in the area's own coordinates, which the working
  // image has enlarged.
  const bool inAreaCoordinates = area.format.IsConfirmed(family::kQr);
  for (int i = 0; i < 4; ++i) {
    CodeAreaFinderPattern record = area.qr.finders[i];
    if (inAreaCoordinates && record.score >= 0) {
      record.moduleSize *= static_cast<float>(scale);
      record.centre = record.centre * static_cast<float>(scale);
      for (QVPoint& corner : record.corners) corner = corner * scale;
    }
    m_finderRecords[i] = record;
  }
  if (!UsesOuterQuad() && GetResolvedMode() != DRM_BROAD_WARP) {
    BuildGrid();
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if (m_finderRecords[i].score > 0) {
      const QVPointF centre = m_finderRecords[i].centre;
      CarriedPoints()[i] = {static_cast<int>(centre.x), static_cast<int>(centre.y)};
    }
  }
  PrepareOuterQuad(area, kQrFamily);
}

void ResistDeformationQRCode::BuildGrid() {
  // Without an index the line extraction stopped early (time or an empty picture): there are no lines to build from.
  if (!m_context.lineIndex) return;
  m_lineInfos = BuildLineInfos(GetLines());
  if (IsTimeUp()) return;
  m_hasBlankCentre = false;
  DetectBlankCentre();
  SeedGroups();
  if (IsTimeUp()) return;
  if (!DetectFinderPatterns()) {
    m_context.moduleSize = -1.0f;
    return;
  }
  if (IsTimeUp()) return;
  // The finder boundaries drawn as lines of their own join the index. It is built again over the whole list rather
  // than given the contour lines a second time: every query takes a line once, so both read alike.
  ReindexLines();
  GroupLinesAndTraceTiming();
  if (IsTimeUp()) return;
  for (int i = 0; i < 4; ++i) {
    if (!m_finderFound[i]) continue;
    for (auto& family : m_finderGroups[i]) {
      for (int& g : family) FindRootGroup(m_groups, g);
    }
  }
  if (IsTimeUp()) return;
  LocateAlignPatterns();
  if (IsTimeUp()) return;
  MergeAlongAlignPatterns();
  if (IsTimeUp()) return;
  BuildFamilyGroupLists();
  if (IsTimeUp()) return;
  ExtendFamilyGroups();
  if (IsTimeUp()) return;
  LinkNeighbourGroups(m_context, Timeout());
  if (IsTimeUp()) return;
  if (!ExtendAndConnectRootGroups()) return;
  BuildGridPoints();
}

int ResistDeformationQRCode::RootOf(int g) const {
  FindRootGroup(m_groups, g);
  return g;
}

bool ResistDeformationQRCode::IsEdgeOnLight(const QVMatrix& binary, const QV_LineSegmentEnhanced& segment, int& count) {
  count = 0;
  const QVPoint a = segment.Start();
  const QVPoint b = segment.End();
  if (!InsideBinary(a, binary) || !InsideBinary(b, binary)) return false;
  const auto share = [](int from, int to, float t) { return MathUtils::round((1 - t) * from + t * to); };
  const int d = segment.GetLineDirectionStatus();
  const int p15 = share(a[d], b[d], kEdgeEndShare);
  const int p85 = share(a[d], b[d], 1 - kEdgeEndShare);
  std::vector<QVPoint> pixels;
  pixels.reserve(2 * static_cast<size_t>(segment.GetPixelLength()));
  segment.Pixelate(pixels);
  int first = 0;
  int last = 0;
  int runStart = -1;
  int runLength = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const QVPoint p = pixels[i];
    const bool light = InsideBinary(p, binary) && binary.at(p.x, p.y) == 0;
    if (light) {
      if (runLength == 0) runStart = static_cast<int>(i);
      ++runLength;
    }
    const bool ends = !light || i + 1 == pixels.size();
    if (ends && runLength > 0) {
      const int runEnd = light ? static_cast<int>(i) : static_cast<int>(i) - 1;
      if (runLength > count) {
        count = runLength;
        first = pixels[runStart][d];
        last = pixels[runEnd][d];
      }
      runLength = 0;
    }
  }
  return count > 0 && first < p15 && last > p85;
}

// Grows a box from the middle of the symbol while its four sides stay on light pixels; a box that reaches a fifth
// of the symbol on a side is no logo space.
void ResistDeformationQRCode::DetectBlankCentre() {
  const QuadPoints& c = AreaCorners();
  const float moduleSize = m_context.moduleSize;
  const QVPoint centre((c[0].x + c[1].x + c[2].x + c[3].x) / 4, (c[0].y + c[1].y + c[2].y + c[3].y) / 4);
  const int W = std::max(c[1].x - c[0].x, c[2].x - c[3].x);
  const int H = std::max(c[3].y - c[0].y, c[2].y - c[1].y);
  const int hw = MathUtils::round(static_cast<float>(kBlankCentreShare * static_cast<double>(W)));
  const int hh = MathUtils::round(static_cast<float>(kBlankCentreShare * static_cast<double>(H)));
  const int grow = MathUtils::round(2 * moduleSize);
  m_context.orientationField = &m_orientationField;
  m_orientationField.EstimateInsideQuad(
      m_lineInfos, BlankBox(centre.x - hw - grow, centre.y - hh - grow, centre.x + hw + grow, centre.y + hh + grow));

  // Sides top, bottom, left, right.
  constexpr std::array<int, 4> kOutward{270, 90, 180, 0};
  constexpr std::array<int, 4> kFamily{0, 0, 1, 1};
  constexpr std::array<bool, 4> kFirstSide{true, false, true, false};
  std::array<int, 4> offsets{MathUtils::round(kBlankStartShare * W), MathUtils::round(kBlankStartShare * W),
                             MathUtils::round(kBlankStartShare * H), MathUtils::round(kBlankStartShare * H)};
  const std::array<int, 4> lengths{hw, hw, hh, hh};
  std::array<bool, 4> done{};
  std::array<int, 4> lightCounts{};
  bool boxFound = false;
  bool refine = false;
  QuadPoints corners{};
  for (int round = 0; round < kMaxBlankRounds; ++round) {
    const std::array<QVPoint, 4> probes{
        QVPoint(centre.x, centre.y - offsets[0]), QVPoint(centre.x, centre.y + offsets[1]),
        QVPoint(centre.x - offsets[2], centre.y), QVPoint(centre.x + offsets[3], centre.y)};
    std::array<QV_LineSegmentEnhanced, 4> sides;
    for (int i = 0; i < 4; ++i) {
      int tolerance = -1;
      const int angle = m_orientationField.GetOrientationAtSide(probes[i], kFamily[i], &tolerance, kFirstSide[i]);
      sides[i] = QV_LineSegmentEnhanced(probes[i], angle, lengths[i]);
    }
    // A pair of sides that do not meet gives a corner off the image, on which no edge lies on light.
    const auto meet = [&](int a, int b) { return IntersectLineSegments(sides[a], sides[b]).value_or(QVPoint(-1, -1)); };
    corners = {meet(0, 2), meet(0, 3), meet(1, 3), meet(1, 2)};
    const std::array<QV_LineSegmentEnhanced, 4> edges{
        QV_LineSegmentEnhanced(corners[0], corners[1]), QV_LineSegmentEnhanced(corners[3], corners[2]),
        QV_LineSegmentEnhanced(corners[0], corners[3]), QV_LineSegmentEnhanced(corners[1], corners[2])};

    std::array<bool, 4> found{};
    for (int i = 0; i < 4; ++i) {
      if (done[i]) continue;
      int count = 0;
      const bool ok = IsEdgeOnLight(GetBinaryImage(), edges[i], count);
      found[i] = ok;
      if (ok) lightCounts[i] = count;
      if (!boxFound && !ok) {
        offsets[i] = MathUtils::trunc(static_cast<float>(offsets[i]) + std::max(1.0f, 0.25f * moduleSize));
      } else if (boxFound && ok) {
        offsets[i] = MathUtils::trunc(static_cast<float>(offsets[i]) + std::max(1.0f, 0.5f * moduleSize));
      } else if (refine) {
        const int step = std::max(1, MathUtils::trunc(0.25f * moduleSize));
        const int limit = std::max(0, lengths[i] - offsets[i]);
        bool accepted = false;
        for (int d = step; d < limit; d += step) {
          QVPoint moved = probes[i];
          (i < 2 ? moved.y : moved.x) += i % 2 == 0 ? -d : d;
          // A probe point off the image has no pixel to be light; it counts as dark.
          if (!InsideBinary(moved, GetBinaryImage()) || GetBinaryImage().at(moved.x, moved.y) != 0) continue;
          QV_LineSegmentEnhanced shifted = edges[i];
          shifted.TranslateBasedOnAngle(kOutward[i], d);
          int shiftedCount = 0;
          if (IsEdgeOnLight(GetBinaryImage(), shifted, shiftedCount) &&
              (shiftedCount >= lightCounts[i] || d <= 2 * step)) {
            found[i] = true;
            offsets[i] += std::max(1, d);
            accepted = true;
            break;
          }
        }
        if (!accepted) {
          QV_LineSegmentEnhanced inward = edges[i];
          inward.TranslateBasedOnAngle((kOutward[i] + 180) % 360, 2);
          int inwardCount = 0;
          if (IsEdgeOnLight(GetBinaryImage(), inward, inwardCount)) {
            offsets[i] += 2;
          } else {
            done[i] = true;
          }
        }
      }
    }

    const bool allFound = std::ranges::all_of(found, std::identity());
    if (!boxFound) {
      if (allFound) {
        boxFound = true;
        continue;
      }
    } else {
      if (std::ranges::none_of(found, std::identity())) refine = true;
      if (std::ranges::all_of(done, std::identity())) {
        m_blankCentreQuad = QV_Quad(corners);
        break;
      }
    }
    if (offsets[0] > hh || offsets[1] > hh || offsets[2] > hw || offsets[3] > hw) {
      boxFound = false;
      break;
    }
  }
  m_hasBlankCentre = boxFound;
  if (!m_hasBlankCentre) return;

  // The lines inside the space are print of the logo, no module boundaries.
  const QV_Quad quad(corners);
  for (const int line : QueryLinesInBox(m_context, quad, false, false)) {
    const QV_ContourLine& segment = *m_lineInfos[line].segment;
    if (quad.CalcPointPositionRelation(segment.Start()) != QuadRelation::Outside &&
        quad.CalcPointPositionRelation(segment.End()) != QuadRelation::Outside) {
      m_lineInfos[line].usable = false;
    }
  }
}

void ResistDeformationQRCode::SeedGroups() {
  m_groups.reserve(m_lineInfos.size() * 9 / 10);
  const int distance = MathUtils::round(m_context.moduleSize);
  for (int line = 0; line < std::ssize(m_lineInfos) && !IsTimeUp(); ++line) {
    if (m_lineInfos[line].groupIndex != -1 || !m_lineInfos[line].usable) continue;
    const int index = static_cast<int>(m_groups.size());
    m_groups.emplace_back(&m_context, index, line);
    m_lineInfos[line].groupIndex = index;
    m_groups[index].GrowByBridges(distance, kQrGridNarrowBridge);
  }
}

void ResistDeformationQRCode::GroupLinesAndTraceTiming() {
  std::vector<LineInfo> infos = BuildLineInfos(GetLines());
  for (size_t i = 0; i < m_lineInfos.size() && i < infos.size(); ++i) {
    infos[i].groupIndex = m_lineInfos[i].groupIndex;
    infos[i].usable = m_lineInfos[i].usable;
  }
  m_lineInfos = std::move(infos);
  m_groups.reserve(m_lineInfos.size() * 9 / 10);
  m_context.orientationField = nullptr;

  const float moduleSize = m_context.moduleSize;
  for (int round = 0; round < kGroupingRounds; ++round) {
    if (IsTimeUp()) return;
    const int distance = MathUtils::round(static_cast<float>(round / 2 + 1) * moduleSize);
    const int halfAngle = (round % 2 + 1) * kQrGridNarrowBridge;
    if (round == 0) {
      SeedGroups();
      m_context.orientationField = &m_orientationField;
      m_orientationField.EstimateFromLines(m_lineInfos, m_hasBlankCentre, m_blankCentreQuad);
      continue;
    }
    GrowRootGroups(distance, halfAngle);
  }

  CollectFinderGroups();
  m_dimension = -1;
  if (m_finderFound[0] && m_finderFound[1]) {
    TraceTimingPattern(0, 1, 0);
    m_timingAtBottom = false, m_timingAtTop = true;
  } else if (m_finderFound[3] && m_finderFound[2]) {
    TraceTimingPattern(3, 2, 0);
    m_timingAtBottom = true, m_timingAtTop = false;
  }
  if (m_finderFound[0] && m_finderFound[3]) {
    TraceTimingPattern(0, 3, 1);
    m_timingAtLeft = true, m_timingAtRight = false;
  } else if (m_finderFound[1] && m_finderFound[2]) {
    TraceTimingPattern(1, 2, 1);
    m_timingAtLeft = false, m_timingAtRight = true;
  }
  JoinFinderLines();
}

void ResistDeformationQRCode::CollectFinderGroups() {
  for (int i = 0; i < 4; ++i) {
    if (!m_finderFound[i]) continue;
    for (int family = 0; family < 2; ++family) {
      for (int k = 0; k < 8; ++k) {
        // A boundary the finder search could not place has no line, and so no group.
        const int line = m_finderLines[i][family][k];
        m_finderGroups[i][family][k] = line >= 0 ? m_lineInfos[line].groupIndex : -1;
      }
    }
  }
}

void ResistDeformationQRCode::LocateAlignPatterns() {
  const int n = static_cast<int>(m_timingCentres[0].size());
  if (n == 0 || std::ssize(m_timingCentres[1]) != n) return;
  m_dimension = n + 13;
  const int v = (n - 8) / 4 - 1;
  if (v < 0 || v > 38) return;
  const codec::qrcode::QRVersion* version =
      codec::qrcode::QRVersion::getVersion(codec::qrcode::SymbolKind::Model2, v + 2);
  if (!version) return;
  const std::span<const int> p = version->alignmentCentres();
  const int k = static_cast<int>(p.size());
  if (k < 2) return;
  m_alignCount = k;
  m_alignPatterns.assign(static_cast<size_t>(k) * k, AlignPatternWithGroupIndex());

  // The records at the finders take the three finder boundaries nearest the symbol's inside.
  const std::array<QVPoint, 4> gridCorner{QVPoint(0, 0), QVPoint(k - 1, 0), QVPoint(k - 1, k - 1), QVPoint(0, k - 1)};
  for (int i = 0; i < 4; ++i) {
    if (!m_finderFound[i]) continue;
    AlignPatternWithGroupIndex& record = AlignAt(gridCorner[i].y, gridCorner[i].x);
    record.state = AlignState::FromFinder;
    const bool top = i < 2;
    const bool left = i == 0 || i == 3;
    for (int s = 0; s < 3; ++s) {
      record.groupIndex[top ? s : s + 1] = FinderRowGroup(i, top ? s + 5 : s);
      record.groupIndex[4 + (left ? s : s + 1)] = FinderColumnGroup(i, left ? s + 5 : s);
    }
  }
  // The corner without a finder tells how the symbol lies; with four finders it is taken upright.
  bool flipA = false;
  bool flipB = false;
  constexpr std::array<std::pair<bool, bool>, 4> kFlips{{{true, true}, {false, true}, {false, false}, {true, false}}};
  for (int i = 0; i < 4; ++i) {
    if (!m_finderFound[i]) std::tie(flipA, flipB) = kFlips[i];
  }

  const std::vector<QVPoint>& T0 = m_timingCentres[0];
  const std::vector<QVPoint>& T1 = m_timingCentres[1];
  const auto timing = [n](const std::vector<QVPoint>& list, int index) { return list[std::clamp(index, 0, n - 1)]; };
  const int seededRow = flipB ? k - 1 : 0;
  const int seededColumn = flipA ? k - 1 : 0;
  for (int a = 0; a < k; ++a) {
    AlignAt(seededRow, flipA ? k - 1 - a : a).estimatedCentre = timing(T0, flipA ? p[0] - p[a] + n - 1 : p[a] - p[0]);
  }
  for (int a = 0; a < k; ++a) {
    if (!flipB) {
      AlignAt(a, seededColumn).estimatedCentre = timing(T1, p[a] - p[0]);
    } else {
      AlignAt(k - 1 - a, seededColumn).estimatedCentre = timing(T1, p[0] - p[a] + n - 1);
    }
  }

  // Rows are walked along the field from the seeded column, columns from the seeded row.
  const int step = MathUtils::trunc(m_context.moduleSize);
  const auto walk = [&](bool rows) {
    const bool flip = rows ? flipA : flipB;
    const int family = rows ? 0 : 1;
    for (int b = 1; b < k; ++b) {
      const int line = (rows ? flipB : flipA) ? k - 1 - b : b;
      const int seeded = rows ? seededColumn : seededRow;
      const auto at = [&](int j) -> AlignPatternWithGroupIndex& { return rows ? AlignAt(line, j) : AlignAt(j, line); };
      QVPoint point = at(seeded).estimatedCentre;
      const int direction = flip ? -1 : 1;
      bool lost = false;
      for (int j = seeded + direction; j >= 0 && j < k && !lost; j += direction) {
        const int from = flip ? k - 1 - (j - direction) : j - direction;
        const int to = flip ? k - 1 - j : j;
        const int modules = std::abs(p[to] - p[from]);
        for (int s = 0; s < modules; ++s) {
          int tolerance = -1;
          int angle = m_orientationField.GetOrientationAt(point, family, &tolerance);
          if (angle == -1) {
            lost = true;
            break;
          }
          if (flip) angle = (angle + 180) % 360;
          point = QV_LineSegmentEnhanced(point, angle, step).End();
        }
        if (lost) break;
        (rows ? at(j).estimatedCentre.y : at(j).estimatedCentre.x) = rows ? point.y : point.x;
      }
    }
  };
  walk(true);
  walk(false);

  for (AlignPatternWithGroupIndex& record : m_alignPatterns) {
    if (record.state == AlignState::FromFinder || record.estimatedCentre.x == -1 || record.estimatedCentre.y == -1) {
      continue;
    }
    LocateAlignPatternByLines(record);
    if (record.state != AlignState::Searched) continue;
    for (int s = 0; s < 8; ++s) {
      if (record.lineIndex[s] != -1) record.groupIndex[s] = m_lineInfos[record.lineIndex[s]].groupIndex;
    }
  }
}

// Neighbouring alignment patterns share their boundaries: each pair of their groups is grown toward the other.
void ResistDeformationQRCode::MergeAlongAlignPatterns() {
  if (m_alignPatterns.empty()) return;
  const int k = m_alignCount;
  // Growing along the field stops at the image border; the bound keeps a turning field from walking for ever.
  const int maxSteps =
      (GetBinaryImage().GetCols() + GetBinaryImage().GetRows()) / std::max(1, m_context.moduleSizeRounded) + 2;
  for (int family = 0; family < 2; ++family) {
    const int first = 4 * family;
    for (int r = family; r < k; ++r) {
      for (int c = 1 - family; c < k; ++c) {
        AlignPatternWithGroupIndex& A = family == 0 ? AlignAt(r, c - 1) : AlignAt(r - 1, c);
        AlignPatternWithGroupIndex& B = AlignAt(r, c);
        const auto set = [&](int s) { return A.groupIndex[first + s] >= 0 && B.groupIndex[first + s] >= 0; };
        for (int s = 0; s < 4; ++s) {
          int& a = A.groupIndex[first + s];
          int& b = B.groupIndex[first + s];
          if (a < 0 || b < 0 || a == b) continue;
          // A group merged into another keeps no lines of its own and would hand a merge to the wrong parent: the
          // records' indices are taken to their roots before a group is grown or compared.
          a = RootOf(a);
          for (int step = 0; step < maxSteps && m_groups[a].ExtendBackByField(b); ++step) {
          }
          b = RootOf(b);
          a = RootOf(a);
          if (a == b) continue;
          for (int step = 0; step < maxSteps && m_groups[b].ExtendFrontByField(a); ++step) {
          }
          a = RootOf(a);
          b = RootOf(b);
        }
        int shared = -1;
        for (int s = 0; s < 4 && shared < 0; ++s) {
          if (set(s) && A.groupIndex[first + s] == B.groupIndex[first + s]) shared = s;
        }
        if (shared < 0) continue;
        std::vector<int> visits;
        for (int s = shared; s >= 0; --s) visits.push_back(s);
        for (int s = shared; s < 4; ++s) visits.push_back(s);
        int reference = A.groupIndex[first + shared];
        for (const int s : visits) {
          if (!set(s)) continue;
          int& a = A.groupIndex[first + s];
          int& b = B.groupIndex[first + s];
          if (a != b) {
            a = RootOf(a);
            const GroupLineSegment& group = m_groups[a];
            const QVPoint start =
                group.backPoints.size() >= 2 ? group.backPoints[group.backPoints.size() - 2] : group.Back();
            m_groups[a].ExtendTowardGroups(start, m_groups[b].Front(), b, RootOf(reference), {-1, -1});
            b = RootOf(b);
          }
          reference = a;
        }
      }
    }
  }
}

void ResistDeformationQRCode::BuildFamilyGroupLists() {
  m_familyListsReady = false;
  if (m_dimension == -1) return;
  for (int axis = 0; axis < 2; ++axis) {
    if (std::ssize(m_timingGroups[axis]) + 2 != std::ssize(m_timingCentres[axis])) return;
  }
  for (std::vector<int>& list : m_familyGroups) list.assign(m_dimension + 1, -1);
  const int D = m_dimension - 7;
  const std::array<QVPoint, 4> at{QVPoint(0, 0), QVPoint(0, D), QVPoint(D, D), QVPoint(D, 0)};  // (row, column)
  for (int i = 0; i < 4; ++i) {
    if (!m_finderFound[i]) continue;
    for (int slot = 0; slot < 8; ++slot) {
      int& row = m_familyGroups[0][at[i].x + slot];
      int& column = m_familyGroups[1][at[i].y + slot];
      if (row == -1) row = FinderRowGroup(i, slot);
      if (column == -1) column = FinderColumnGroup(i, slot);
    }
  }
  // The vertical walk crossed the row boundaries, the horizontal one the column boundaries.
  std::ranges::copy(m_timingGroups[1], m_familyGroups[0].begin() + 8);
  std::ranges::copy(m_timingGroups[0], m_familyGroups[1].begin() + 8);
  ResolveFamilyGroups(m_groups, m_familyGroups);
  m_familyListsReady = true;
}

// Chains the boundaries that a timing walk crossed from one finder to the other, so that the passes over all groups
// grow them across the symbol.
void ResistDeformationQRCode::ExtendFamilyGroups() {
  if (m_timingGroups[0].empty() || m_timingGroups[1].empty()) return;
  const float moduleSize = m_context.moduleSize;
  const float offset = kBoundaryOffsetModules * moduleSize;
  const auto widths = [&](int from, int to) {
    float d = m_groups[from].CalcMeanDistanceToGroup(m_groups[to]);
    if (d < 0) d = m_groups[to].CalcMeanDistanceToGroup(m_groups[from]);
    return MathUtils::round((d - offset) / moduleSize);
  };
  for (int p = 0; p < 2; ++p) {
    const int t = 1 - p;
    const bool f = t == 0 ? m_timingAtBottom : m_timingAtRight;
    const bool g = t == 0 ? m_timingAtLeft : m_timingAtTop;
    const int q = f ? 2 : 0;
    const int adjusted = t == 0 ? q + 1 : (q + 3) % 4;
    const int startCorner = f == g ? adjusted : q;
    const int endCorner = f == g ? q : adjusted;
    for (int& group : m_timingGroups[t]) FindRootGroup(m_groups, group);
    for (int& group : m_finderGroups[endCorner][p]) FindRootGroup(m_groups, group);

    const int seed = m_finderGroups[startCorner][p][g ? 7 : 0];
    std::vector<int> chainA{seed};
    std::vector<int> chainB{seed};
    std::vector<int> crossed = m_timingGroups[t];
    if (!g) std::ranges::reverse(crossed);
    // A boundary without a group gives nothing to measure from or to connect. A crossing or finder boundary taken in
    // by an earlier connection holds no lines any more, so each is grown from its root at the time.
    for (const int crossing : crossed) {
      for (std::vector<int>* chain : {&chainB, &chainA}) {
        const int G = RootOf(crossing);
        if (G < 0 || chain->back() < 0) continue;
        const int n = widths(chain->back(), G);
        if (n > 1) chain->insert(chain->end() - 1, -2);
        const int k = n > 1 ? n : 1;
        const bool atFront = chain == &chainB ? !f : f;
        if (m_groups[G].ConnectToGroups(*chain, atFront, g, k, false)) chain->push_back(m_groups[G].parent);
      }
    }
    for (int s = 0; s < 8; ++s) {
      const int E = RootOf(m_finderGroups[endCorner][p][g ? s : 7 - s]);
      if (E < 0 || chainA.back() < 0) continue;
      const int n = widths(chainA.back(), E);
      const int k = n > 1 ? n : 1;
      if (m_groups[E].ConnectToGroups(chainA, f, g, k, true)) chainA.push_back(m_groups[E].parent);
    }
  }
}

void ResistDeformationQRCode::BuildFamilyListsFromGroups(int& top, int& left, int& right, int& bottom) {
  CollectLongRootGroups(m_groups, GetBinaryImage().GetCols(), GetBinaryImage().GetRows(), m_familyGroups);
  for (std::vector<int>& list : m_familyGroups) SortGroupsAcross(m_groups, list);

  const auto anchor = [&](int corner, int other, int family, int slot) {
    if (m_finderFound[corner]) return RootOf(m_finderGroups[corner][family][slot]);
    if (m_finderFound[other]) return RootOf(m_finderGroups[other][family][slot]);
    return -1;
  };
  top = anchor(0, 1, 0, 0);
  left = anchor(0, 3, 1, 0);
  right = anchor(1, 2, 1, 7);
  bottom = anchor(2, 3, 0, 7);
  TrimGroupList(m_familyGroups[0], top, bottom);
  TrimGroupList(m_familyGroups[1], left, right);
  for (std::vector<int>& list : m_familyGroups) DropNearDuplicateGroups(m_groups, list, m_context.moduleSize);
}

// The longer list loses the groups whose lines cover least of the span between its two end anchors.
void ResistDeformationQRCode::EqualiseListLengths(int top, int left, int right, int bottom) {
  const bool rowsLonger = m_familyGroups[0].size() > m_familyGroups[1].size();
  std::vector<int>& longer = m_familyGroups[rowsLonger ? 0 : 1];
  const int first = rowsLonger ? left : top;
  const int last = rowsLonger ? right : bottom;
  if (first == -1 || last == -1) return;
  const size_t excess = longer.size() - m_familyGroups[rowsLonger ? 1 : 0].size();
  const float moduleSize = m_context.moduleSize;
  const std::vector<QV_ContourLine>& lines = GetLines();
  std::vector<std::pair<int, int>> totals;  // (total, position)
  for (int j = 0; j < std::ssize(longer); ++j) {
    GroupLineSegment& group = m_groups[longer[j]];
    for (const int g : {longer[j], first, last})
      m_groups[g].tracer = std::make_shared<GroupLineSegmentTracer>(m_groups[g]);
    QVPoint p1;
    QVPoint p2;
    group.CalcIntersection(m_groups[first], p1);
    group.CalcIntersection(m_groups[last], p2);
    const auto low = static_cast<float>(Main(p1, group.family)) - moduleSize;
    const auto high = static_cast<float>(Main(p2, group.family)) + moduleSize;
    float total = 0;
    for (const int line : group.lineIndices) {
      const QV_ContourLine& l = lines[line];
      if (static_cast<float>(Main(l.Start(), group.family)) <= high &&
          static_cast<float>(Main(l.End(), group.family)) >= low) {
        total += l.GetRealLength();
      }
    }
    totals.emplace_back(MathUtils::trunc(total), j);
  }
  std::ranges::stable_sort(totals, {}, &std::pair<int, int>::first);
  std::vector<bool> removed(longer.size(), false);
  for (size_t i = 0; i < excess && i < totals.size(); ++i) removed[totals[i].second] = true;
  std::vector<int> kept;
  for (size_t i = 0; i < longer.size(); ++i) {
    if (!removed[i]) kept.push_back(longer[i]);
  }
  longer = std::move(kept);
}

void ResistDeformationQRCode::BuildGridPoints() {
  int top = -1, left = -1, right = -1, bottom = -1;
  if (!m_familyListsReady) {
    BuildFamilyListsFromGroups(top, left, right, bottom);
  } else {
    ResolveFamilyGroups(m_groups, m_familyGroups);
    for (std::vector<int>& list : m_familyGroups) std::erase(list, -1);
  }
  // A family without lines gives no grid.
  if (m_familyGroups[0].empty() || m_familyGroups[1].empty()) return;

  for (const std::vector<int>& list : m_familyGroups) RebuildObstructedGroups(m_groups, list);
  if (m_familyGroups[0].size() != m_familyGroups[1].size()) EqualiseListLengths(top, left, right, bottom);

  const int rows = static_cast<int>(m_familyGroups[0].size());
  const int columns = static_cast<int>(m_familyGroups[1].size());
  const std::vector<QVPoint> crossings = TraceFamilyCrossings(m_groups, m_familyGroups);
  const auto at = [&](int i, int j) { return crossings[static_cast<size_t>(i) * columns + j]; };
  if (!m_familyListsReady && (top == -1 || bottom == -1 || left == -1 || right == -1)) {
    ClearFittedCorners();
  } else {
    SetFittedCorners({at(0, 0), at(0, columns - 1), at(rows - 1, columns - 1), at(rows - 1, 0)});
  }
  if (rows < kQrGridMinGridLines || columns < kQrGridMinGridLines) return;

  // A ring one module outside the outermost boundaries, inside the image.
  const int m = MathUtils::trunc(m_context.moduleSize);
  SetGridPoints(RingedGrid(crossings, rows, columns, m, QVPoint(m_context.Width(), m_context.Height())));
}

bool ResistDeformationQRCode::RectifyByGrid(QCR_CodeArea& area, QVMatrix& output, int scale) const {
  if (!ResistDeformationByLines::RectifyByGrid(area, output, scale)) return false;
  if (!UsesOuterQuad()) {
    // The finder patterns now stand upright in the corners, a module in from the image's edges.
    const double W = output.GetCols();
    const double H = output.GetRows();
    const float s = area.moduleSize;
    const double d = kFinderCentreModules * s;
    const double e = kFinderHalfModules * s;
    for (int i = 0; i < 4; ++i) {
      CodeAreaFinderPattern& record = area.qr.finders[i];
      if (!m_finderFound[i]) {
        record.score = -1;
        continue;
      }
      record.moduleSize = s;
      record.centre = {static_cast<float>(kQrInwardCornerSigns[i].x > 0 ? d : W - d),
                       static_cast<float>(kQrInwardCornerSigns[i].y > 0 ? d : H - d)};
      for (int k = 0; k < 4; ++k) {
        record.corners[k] = {MathUtils::round(static_cast<float>(record.centre.x - kQrInwardCornerSigns[k].x * e)),
                             MathUtils::round(static_cast<float>(record.centre.y - kQrInwardCornerSigns[k].y * e))};
      }
      record.score = kRelocatedFinderScore;
    }
    return true;
  }
  for (int i = 0; i < 4; ++i) {
    if (m_finderRecords[i].score <= 0) continue;
    area.qr.finders[i].centre = ToFloat(CarriedPoints()[i]);
    area.qr.finders[i].moduleSize = GetModuleSize();
  }
  return true;
}

}  // namespace quorvex::qcr
