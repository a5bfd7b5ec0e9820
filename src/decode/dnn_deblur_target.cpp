#include "decode/dnn_deblur_target.h"

#include <algorithm>

#include "codemodel/decoded_barcode.h"
#include "codemodel/edge_matching.h"
#include "decode/dnn_model.h"
#include "platform/core/log.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

using Barcode = LocalizedBarcodeObject;
using EdgeGroup = std::vector<QV_LineSegmentEnhanced>;

// Fragments of a stacked symbol lie within its outline; those of other symbols are matched edge by edge.
constexpr EdgeMatchLimits kFragmentEdges{.distanceInModules = 8, .angle = 10};
// The parts of one linear symbol share their bar ends closely.
constexpr EdgeMatchLimits kLinearPartEdges{.distanceInModules = 3, .angle = 3};
// Edges of stacked fragments that lie on one line, in modules apart and degrees.
constexpr float kEdgeGroupDistanceInModules = 5;
constexpr float kEdgeGroupAngle = 10;
constexpr int kVertexTolerance = 5;
// Without a measured module, a symbol is taken to be this many modules along its first edge.
constexpr float kAssumedModuleCount = 100;

bool ShareFamily(const Barcode& a, const Barcode& b) { return a.format.Has(b.format.families); }

bool IsCentreInside(const Barcode& inner, const Barcode& outer) {
  return outer.CalcPointPositionRelation(inner.CalcCentralPoint()) == QuadRelation::Inside;
}

// A fragment that its own reading already settles is no part of another symbol.
bool IsReadConfidently(const Barcode& barcode, const QCR_BarcodeReaderTaskSetting& setting) {
  const QVRef<DecodeBarcodeObject> result = barcode.GetDecodeResult();
  if (!result) return false;
  const int threshold =
      std::max(kMinCountedConfidence, setting.FindFormatSpecification(result->GetFormat())->minResultConfidence);
  return result->GetConfidence() >= threshold;
}

int EdgeZeroLength(const Barcode& barcode) { return static_cast<int>(barcode.GetEdge(0).GetRealLength()); }

// The other barcode's edge that faces side k of the first.
const QV_LineSegmentEnhanced& FacingEdge(const Barcode& other, const EdgeMatches& matches, int k) {
  return other.GetEdge(matches.opposite ? (k + 2) % 4 : k);
}

// The fragments of a stacked symbol inside its outline give each side of it candidate edges; the edge of the largest
// group of edges on one line wins.
QVRef<Barcode> JoinStackedFragments(const Barcode& located, const LocatedBarcodeList& others,
                                    const QCR_BarcodeReaderTaskSetting& setting) {
  float module = static_cast<float>(located.GetModuleSize());
  if (module < 0) module = located.GetEdge(0).GetRealLength() / kAssumedModuleCount;
  std::array<std::vector<EdgeGroup>, 4> sides;
  for (int k = 0; k < 4; ++k) sides[k].push_back({located.GetEdge(k)});

  for (const QVRef<Barcode>& other : others) {
    if (IsReadConfidently(*other, setting) || other->mergedIntoDeblurTarget || !ShareFamily(located, *other) ||
        !IsCentreInside(*other, located))
      continue;
    const EdgeMatches matches = CountMatchingEdgesOfCodeAreas(located, *other, kFragmentEdges);
    for (int k = 0; k < 4; ++k) {
      const QV_LineSegmentEnhanced& edge = FacingEdge(*other, matches, k);
      std::vector<EdgeGroup>& groups = sides[k];
      if (matches.matched[k]) {
        groups.front().push_back(edge);
        continue;
      }
      const auto overlaps = [&](const EdgeGroup& group) {
        return std::ranges::any_of(group, [&](const QV_LineSegmentEnhanced& member) {
          return IsEdgePairOverlapping(member, edge, kEdgeGroupDistanceInModules * module, kEdgeGroupAngle);
        });
      };
      const auto group = std::ranges::find_if(groups, overlaps);
      if (group != groups.end()) {
        group->push_back(edge);
      } else {
        groups.push_back({edge});
      }
    }
    other->mergedIntoDeblurTarget = true;
  }

  auto target = MakeRef<Barcode>(located);
  QuadEdges edges;
  for (int k = 0; k < 4; ++k) {
    std::ranges::stable_sort(sides[k], std::greater{}, &EdgeGroup::size);
    edges[k] = sides[k].front().front();
  }
  target->SetVertices(QV_Quad(edges).GetVertices());
  return target;
}

// How many of the others that share a family with the barcode match its side `side`, `excluded` left out.
int CountSideMatches(const Barcode& barcode, int side, const Barcode& located, const Barcode& excluded,
                     const LocatedBarcodeList& others) {
  int sum = 0;
  for (const QVRef<Barcode>& third : others) {
    if (third.get() == &excluded || !ShareFamily(located, *third)) continue;
    sum += CountMatchingEdgesOfCodeAreas(barcode, *third, kFragmentEdges, side).count;
  }
  return sum;
}

// A matrix fragment inside the barcode belongs to it when all four sides agree: its own matching edges, and on each
// other side more third barcodes confirming the barcode's edge than the fragment's.
bool IsPartOfMatrixSymbol(const Barcode& located, const Barcode& other, const LocatedBarcodeList& others) {
  if (!IsCentreInside(other, located)) return false;
  const EdgeMatches matches = CountMatchingEdgesOfCodeAreas(located, other, kFragmentEdges);
  int count = matches.count;
  for (int k = 0; k < 4; ++k) {
    if (matches.matched[k]) continue;
    const int own = CountSideMatches(located, k, located, other, others);
    const int fragment = CountSideMatches(other, matches.opposite ? (k + 2) % 4 : k, located, other, others);
    if (own > fragment) ++count;
  }
  return count >= 4;
}

// Parts of a linear symbol join it, and the longest of them stands for the symbol; a matrix symbol's fragments only
// join it.
QVRef<Barcode> JoinSymbolParts(const Barcode& located, const LocatedBarcodeList& others) {
  const Barcode* best = nullptr;
  int bestLength = EdgeZeroLength(located);
  const bool linear = located.format.Has(family::kOneD);
  for (const QVRef<Barcode>& other : others) {
    if (other->GetDecodeResult() || other->mergedIntoDeblurTarget || !ShareFamily(located, *other)) continue;
    if (linear) {
      if (CountMatchingEdgesOfCodeAreas(located, *other, kLinearPartEdges).count <= 0) continue;
      other->mergedIntoDeblurTarget = true;
      if (EdgeZeroLength(*other) > bestLength) {
        best = other.get();
        bestLength = EdgeZeroLength(*other);
      }
    } else if (IsCodeAreaVerticesMatched(located, *other, kVertexTolerance, /*ignoreFamily=*/true) ||
               IsPartOfMatrixSymbol(located, *other, others)) {
      other->mergedIntoDeblurTarget = true;
    }
  }
  return MakeRef<Barcode>(best ? *best : located);
}

}  // namespace

QVRef<LocalizedBarcodeObject> JoinDnnDeblurFragments(const LocalizedBarcodeObject& located,
                                                     const LocatedBarcodeList& others,
                                                     const QCR_BarcodeReaderTaskSetting& setting) {
  const uint64_t ownId = located.GetRegionHashId();
  LocatedBarcodeList fragments;
  // An empty entry is passed over, a guard of our own: the localisation results hold none.
  for (const QVRef<Barcode>& other : others) {
    if (other && other->GetRegionHashId() != ownId) fragments.push_back(other);
  }
  return located.format.Has(family::kPdf417) ? JoinStackedFragments(located, fragments, setting)
                                             : JoinSymbolParts(located, fragments);
}

QVRef<LocalizedBarcodeObject> DeblurTargetArea(const LocalizedBarcodeObject& target) {
  // Without a model, or an image to restore, there is no target. A target without a source image gives none either,
  // a guard of our own: the restored barcode would carry no source, and the section decodes nothing without one.
  if (!target.deblurModels || !target.GetRegionImageInfo() || !target.GetSourceImageObject()) return nullptr;
  // A located barcode keeps no image of the stage that found it, only that stage's binary image. The grey image that
  // holds its area is the region's, whose coordinates the area has already; the model takes it grey.
  const QVRegionImageInfo& section = *target.GetRegionImageInfo();
  const QVMatrix gray = QVColor::ToGray(section.GetImage());
  const QCR_CodeArea& area = target.Area();
  const bool distorted = area.IsDistorted();
  if (QVLog::AllowLogging(9, kLogText)) QVLog::WriteTextLog(9, "targetArea is %s", area.ToString().c_str());

  // The restoration takes no crop shares (its crop reads none) and answers with the restored image and area alone,
  // whose emptiness tells failure; the transform is held as a matrix already.
  Matrix3 fromOriginal = section.GetTransMatFromOriginalToLocal();
  const DeblurredArea restored = target.deblurModels->BarcodeAreaDeblur(gray, area, fromOriginal);
  if (restored.image.empty() || !restored.area) return nullptr;

  const auto imageInfo = MakeRef<QVRegionImageInfo>(restored.image, fromOriginal);
  auto deblurred =
      MakeRef<LocalizedBarcodeObject>(*restored.area, target.wantedFormats, imageInfo, target.grayscaleMode);
  deblurred->SetSourceImageObject(target.GetSourceImageObject());
  deblurred->scanRuns.clear();
  deblurred->deblurredArea = true;
  deblurred->distorted = distorted;
  return deblurred;
}

QVRef<LocalizedBarcodeObject> BuildDnnDeblurTargetArea(const LocalizedBarcodeObject& located,
                                                       const LocatedBarcodeList& others,
                                                       const QCR_BarcodeReaderTaskSetting& setting) {
  return DeblurTargetArea(*JoinDnnDeblurFragments(located, others, setting));
}

}  // namespace quorvex::qcr
