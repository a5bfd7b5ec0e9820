#include "symbology/dpm/dpm_reader.h"

#include <algorithm>
#include <optional>

#include "symbology/dpm/prepared_read.h"
#include "symbology/dpm/solid_sides.h"

namespace quorvex::qcr::dpm {
namespace {

// Areas larger than this on their smaller side are read at half size.
constexpr int kMaxFullSizeSide = 450;
// Modules this small are read from a doubled crop.
constexpr int kMinEdgeStep = 6;
constexpr int kMinModuleSize = 4;
constexpr float kMaxOppositeEdgeRatio = 5.0f;
constexpr float kMaxSideRatio = 6.0f;
constexpr int kMinEdgePixels = 3;
// Edges whose module pitch is below this are searched on a crop scaled by two.
constexpr int kMinQuadStep = 9;

class DpmReaderContext {
 public:
  // An area asked for as both DataMatrix and QR is read as DataMatrix. Its family word is then neither that of
  // DataMatrix nor that of QR, and the rectification has no matrix for such a word; taking QR for it would make a
  // dotted DataMatrix, the marks this reader is mostly given, unreadable under a template that names both.
  explicit DpmReaderContext(CodeAreaQuadRefiner& refiner)
      : m_refiner(refiner),
        m_family(refiner.m_codeArea->format.Has(family::kQr) && !refiner.m_codeArea->format.Has(family::kDataMatrix)
                     ? Family::QrCode
                     : Family::DataMatrix) {}

  QVRef<codec::Result> Run();

 private:
  CodeAreaRefineInfo& Record() { return m_refiner.m_codeArea->refine; }
  void NormaliseSize();
  bool RefineQuad();

  CodeAreaQuadRefiner& m_refiner;
  Family m_family;
  // Where the refiner's images lie in the (halved) caller's image.
  struct Frame {
    int scale = 1;
    QVPoint offset;
  };
  Frame CurrentFrame() const { return {m_refiner.m_scale, {m_refiner.m_offsetX, m_refiner.m_offsetY}}; }

  float m_halving = 1;
  std::vector<int> m_otherSides;
  Frame m_recordFrame;  // of the record when the refinement started
  // The dot centres in the working image: taken once the enlargement has moved them exactly, before the record is
  // given back in the scale it was handed.
  std::vector<QVPoint> m_workingDots;
};

std::array<int, 4> BoxOf(const QuadPoints& corners) { return CodeAreaQuadRefiner::GetCornersBoundingBox(corners); }

void DpmReaderContext::NormaliseSize() {
  std::array<int, 4> box = BoxOf(Record().vertices);
  if (std::min(box[1] - box[0], box[3] - box[2]) > kMaxFullSizeSide) {
    m_refiner.ScaleQuad({0, 0}, 0.5f);
    m_halving = 0.5f;
    box = BoxOf(Record().vertices);
  }
  const CodeAreaRefineInfo& record = Record();
  const bool small = std::min(record.pitchA, record.pitchB) <= kMinEdgeStep ||
                     std::max(record.markWidth, record.markHeight) <= kMinModuleSize;
  if (!small) return;
  const int w = box[1] - box[0];
  const int h = box[3] - box[2];
  const QVPoint origin(std::max(0, box[0] - w / 2), std::max(0, box[2] - h / 2));
  const QVRect crop{origin.x, origin.y, 2 * w, 2 * h};
  const bool shared = m_refiner.m_binaryImage.SharesPixelsWith(m_refiner.m_profileImage);
  m_refiner.m_binaryImage = m_refiner.m_binaryImage.Crop(crop);
  m_refiner.m_profileImage = shared ? m_refiner.m_binaryImage : m_refiner.m_profileImage.Crop(crop);
  if (!m_refiner.m_greyImage.empty()) m_refiner.m_greyImage = m_refiner.m_greyImage.Crop(crop);
  m_refiner.m_offsetX += origin.x / m_refiner.m_scale;
  m_refiner.m_offsetY += origin.y / m_refiner.m_scale;
  m_refiner.ScaleQuad(origin, 2.0f);
  m_refiner.m_codeArea->imageWidth = m_refiner.m_profileImage.GetCols();
  m_refiner.m_codeArea->imageHeight = m_refiner.m_profileImage.GetRows();
  m_refiner.m_scale *= 2;
}

bool DpmReaderContext::RefineQuad() {
  CodeAreaRefineInfo& record = Record();
  m_refiner.m_isMarkCode = !record.markPoints.empty();
  m_refiner.m_withoutMarks = record.markPoints.empty();
  m_refiner.m_markSize = static_cast<float>(std::max(record.markWidth, record.markHeight));
  m_refiner.InitEdgeSteps();
  m_recordFrame = CurrentFrame();
  const EdgeLineSearch lines = m_refiner.SearchEdgeLines();
  // A search cut short by the time-out leaves partial lines; the read ends here rather than refine a quad on them.
  if (m_refiner.Stopped()) return false;
  for (int& step : m_refiner.m_edgeSteps)
    step = static_cast<int>(std::max(m_refiner.m_markSize + 1.0f, static_cast<float>(step)));

  RefineRecordRestore restore(m_refiner);
  if (std::min(m_refiner.m_edgeSteps[0], m_refiner.m_edgeSteps[2]) < kMinQuadStep) {
    CodeAreaRefineInfo before = record;
    m_refiner.UpScaleSmallCode();
    restore.record = std::move(before);
  }
  m_workingDots = Record().markPoints;

  auto [edges, centre] = SidesOfQuad(Record().vertices);
  const RefinerEdges located = edges;
  constexpr EdgeFlags kAllEdges{true, true, true, true};
  if (!m_refiner.SearchCandidateEdges(edges, centre, lines.contrast, lines.turningPoints, kAllEdges)) return false;
  for (int k = 0; k < 2; ++k)
    if (!SameOrientation(located, edges, k, k + 2)) return false;
  const QV_Quad quad(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  for (int k = 0; k < 4; ++k) {
    edges[k] = quad.GetEdge(k);
    if (edges[k].GetPixelLength() < kMinEdgePixels) return false;
  }
  if (!m_refiner.FitEdges(edges, lines.contrast, kAllEdges)) return false;
  if (m_refiner.m_withoutMarks) m_refiner.RefineEdgesBySideStep(edges, centre, lines.contrast);
  for (const DpmLineSegment& edge : edges)
    if (edge.GetPixelLength() < kMinEdgePixels) return false;
  const float across = (edges[0].GetRealLength() + edges[2].GetRealLength()) / 2;
  const float down = (edges[1].GetRealLength() + edges[3].GetRealLength()) / 2;
  if (std::max(across, down) > kMaxSideRatio * std::min(across, down)) return false;
  for (const DpmLineSegment& edge : edges)
    if (!m_refiner.m_profileImage.isValidPoint(edge.Start()) || !m_refiner.m_profileImage.isValidPoint(edge.End()))
      return false;
  EdgeFlags wrong{};
  if (m_refiner.m_withoutMarks)
    m_refiner.FindWrongEdgesByProfile(edges, wrong, lines.contrast);
  else
    m_refiner.FindWrongEdgesByMarks(edges, wrong);
  if (!m_refiner.AdjustWrongEdgeByGrayProjection(edges, lines.turningPoints, wrong, lines.contrast)) return false;
  for (int k = 0; k < 2; ++k)
    if (!SameOrientation(located, edges, k, k + 2)) return false;
  for (int k = 0; k < 4; ++k)
    if (!SameOrientation(located, edges, k, (k + 1) % 4) || !SameOrientation(located, edges, k, (k + 3) % 4))
      return false;
  m_refiner.m_edges = edges;
  std::array<QV_LineSegmentEnhanced, 4> final;
  for (int k = 0; k < 4; ++k) final[k] = edges[k];
  const QuadSideLists sides = ChooseSolidSides(final, m_refiner.m_profileImage, m_refiner.m_markSize, lines.contrast,
                                               {m_refiner.m_finderSides, {}});
  m_refiner.m_finderSides = sides.solid;
  m_otherSides = sides.other;
  m_refiner.FinalizeQuad(lines.contrast);
  return true;
}

QVRef<codec::Result> DpmReaderContext::Run() {
  NormaliseSize();
  if (!RefineQuad() || !QuadFitsImage(m_refiner.m_codeArea->GetVertices(), m_refiner.m_profileImage)) return nullptr;
  const QuadPoints vertices = m_refiner.m_codeArea->GetVertices();
  std::array<QV_LineSegmentEnhanced, 4> edges;
  for (int k = 0; k < 4; ++k) edges[k] = m_refiner.m_edges[k];
  const Matrix3 toWorking = Matrix3::Scaling(m_refiner.m_scale, m_refiner.m_scale) *
                            Matrix3::Translation(-m_refiner.m_offsetX, -m_refiner.m_offsetY) *
                            Matrix3::Scaling(m_halving, m_halving);
  // The code area's two size words in the working image: the refinement gives the record back in the scale it was
  // handed, its own enlargement moved only the images.
  const int enlargement = m_refiner.m_scale / m_recordFrame.scale;
  const int markWidth = Record().markWidth * enlargement;
  const int markHeight = Record().markHeight * enlargement;
  // The symbol is read on its grey picture, where the refinement read the marks as blobs of its binary image.
  const QVMatrix& grey = m_refiner.m_greyImage.empty() ? m_refiner.m_profileImage : m_refiner.m_greyImage;
  return ReadPreparedArea({.grey = grey,
                           .corners = vertices,
                           .dots = m_workingDots,
                           .edges = edges,
                           .edgeSteps = m_refiner.m_edgeSteps,
                           .moduleSizeX = static_cast<float>(markWidth),
                           .moduleSizeY = static_cast<float>(markHeight),
                           .smallerMarkSize = std::min(markWidth, markHeight),
                           .family = m_family,
                           .sides = {m_refiner.m_finderSides, m_otherSides},
                           .toWorking = toWorking,
                           .upscale = m_refiner.m_scale,
                           .halving = m_halving,
                           .timeout = m_refiner.m_timeout});
}

}  // namespace

bool QuadFitsImage(const QuadPoints& vertices, const QVMatrix& image) {
  if (!std::ranges::all_of(vertices, [&](QVPoint p) { return image.isValidPoint(p); })) return false;
  const auto length = [&](int a, int b) { return static_cast<float>(vertices[a].DistanceTo(vertices[b])); };
  const auto apart = [](float a, float b) { return std::max(a, b) > kMaxOppositeEdgeRatio * std::min(a, b); };
  return !apart(length(0, 1), length(2, 3)) && !apart(length(1, 2), length(3, 0));
}

void ReadDpmDataMatrix(CodeAreaQuadRefiner& refiner, QVRef<codec::Result>& result) {
  if (!refiner.m_codeArea) return;  // Nothing to read, and no family to read it as.
  DpmReaderContext context(refiner);
  if (QVRef<codec::Result> read = context.Run()) result = read;
}

}  // namespace quorvex::qcr::dpm
