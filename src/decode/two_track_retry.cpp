#include "decode/two_track_retry.h"

#include "codemodel/work_modes.h"
#include "decode/derived_barcode.h"
#include "locators/postal_area.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {
namespace {

// The second track may go on beyond the ends of the located one. The area is grown over its half bars before the
// margins are added: without it, a pharmacode of which one track was located and whose last bars stand on the
// other track is read short, as another value (55933 drawn with only its long track located reads 17575).
void ExtendOverBothTracks(const LocalizedBarcodeObject& located, QV_Quad& quad) {
  const Matrix3 toCodeImage = located.GetTransformMatrix().value_or(Matrix3());
  const QVRef<QCR_CodeArea> area = located.GetTransformedCodeArea();
  area->SetVertices(toCodeImage.Map(quad.GetVertices()));
  ExtendOverHalfBars(located.codeImage, *area);
  quad.SetVertices(toCodeImage.Inverted().Map(area->GetVertices()));
}

// The area with one more track beyond edge 0 or 2; nothing when that track is blank or leaves the image.
std::optional<QV_Quad> WithTrackBeyond(const LocalizedBarcodeObject& located, int edge) {
  constexpr double kTrackHeight = 1.1, kMargin = 0.1;
  QV_Quad quad(located.GetVertices());
  const int margin = MathUtils::trunc(kMargin * quad.GetEdge(0).GetRealLength());
  quad.TranslateEdge(edge, EdgeMove::Outward, MathUtils::trunc(kTrackHeight * quad.GetEdge(1).GetRealLength()));
  quad.InitQuad();
  ExtendOverBothTracks(located, quad);
  quad.TranslateEdge(1, EdgeMove::Outward, margin);
  quad.TranslateEdge(3, EdgeMove::Outward, margin);
  quad.InitQuad();

  const float y = edge == 0 ? 0.25f : 0.75f;
  const QV_BinaryImageProbeLine track(located.codeImage, quad.CalcPointFromRelativeCoord(0, y),
                                      quad.CalcPointFromRelativeCoord(1, y));
  const QVMatrix& image = located.GetRegionImageInfo()->GetImage();
  if (track.RunCount() <= 1 || quad.IsOutOfBounds(image.GetCols(), image.GetRows())) return std::nullopt;
  return quad;
}

}  // namespace

QVRef<DecodeBarcodeObject> DecodeTwoTrackPharmacodeBesideArea(const LocatedBarcodeDecoder& decoder,
                                                              LocalizedBarcodeObject& located) {
  // Tried once per located barcode: an atomic flag rather than a lock, as nothing else is guarded with it.
  if (decoder.GetWorkMode() == work_mode::kDirectlyScan || located.pharmacodeTried.exchange(true)) return nullptr;
  // The region's image is ours to ask for: the test of the grown area against the image's bounds reads it.
  if (located.codeImage.empty() || !located.GetRegionImageInfo()) return nullptr;

  for (const int edge : {0, 2}) {
    const std::optional<QV_Quad> quad = WithTrackBeyond(located, edge);
    if (!quad) continue;
    // The area is given no corners of its own: the located barcode made from it takes the grown quad at once, and
    // its area with it.
    QCR_CodeArea area(located.codeImage.GetCols(), located.codeImage.GetRows());
    area.format.families = family::kPostal;
    area.postal.kind = PostalKind::Undetermined;
    const auto both = LocateBeside(located, area, BF_PHARMACODE_TWO_TRACK);
    both->SetVertices(quad->GetVertices());
    both->angle = located.angle;
    both->moduleSize = located.GetModuleSize();
    // Decoded as any area that decoding itself has found: through the nodes of every work mode, keeping nothing.
    if (const auto reading = decoder.DecodeWithWholeTree(both)) {
      return reading->result->data.format == BF_PHARMACODE_TWO_TRACK ? reading->PlaceOn(located) : nullptr;
    }
  }
  return nullptr;
}

}  // namespace quorvex::qcr
