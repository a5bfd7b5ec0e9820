/*
 * Turns a located area into a decoded result: a candidate quad is built from the corners, dots and
 * edges, the candidate's grey image is binarised, and the symbol is read from both images. The
 * module grid and the corners handed on belong to the candidate's image, so the result also takes
 * the transforms that link it to the caller's image. A failed step or a spent timeout gives null.
 */
#include "symbology/dpm/prepared_read.h"

#include "platform/imaging/image_process.h"
#include "symbology/dpm/candidate_quad.h"
#include "symbology/dpm/dpm_result.h"
#include "symbology/dpm/rectified_read.h"

namespace quorvex::qcr::dpm {
namespace {

// Dots must stand this far below their neighbourhood to count as marks.
constexpr int kMarkCompensation = 20;

SideRoles RolesOf(const QuadSideLists& sides) {
  SideRoles roles;
  // Roles are taken over only when both lists hold exactly two sides; otherwise both pairs keep
  // their defaults, so a partial finding is not half applied.
  if (sides.solid.size() == 2 && sides.other.size() == 2) {
    roles.solid = {static_cast<BorderSide>(sides.solid[0]), static_cast<BorderSide>(sides.solid[1])};
    roles.timing = {static_cast<BorderSide>(sides.other[0]), static_cast<BorderSide>(sides.other[1])};
  }
  return roles;
}

}  // namespace

QVRef<codec::Result> ReadPreparedArea(const PreparedArea& area) {
  const std::optional<CandidateQuad> candidate = BuildCandidateQuad({.grey = area.grey,
                                                                     .corners = area.corners,
                                                                     .dots = area.dots,
                                                                     .edges = area.edges,
                                                                     .solidSides = area.sides.solid,
                                                                     .family = area.family});
  // A timeout spent while the candidate was built ends the read here, before the binarisation and
  // the grid search are paid for.
  if (!candidate || IsNeedExiting(area.timeout)) return nullptr;
  const QVMatrix binary = QV_ImageProcess::BinarizeImage(candidate->image, 0, 0, kMarkCompensation);
  const SideRoles roles = RolesOf(area.sides);
  const std::optional<RectifiedRead> read =
      ReadRectifiedSymbol({.binary = binary,
                           .grey = candidate->image,
                           .range = candidate->range,
                           .dots = candidate->dots,
                           .edgeSteps = area.edgeSteps,
                           .moduleSizeX = area.moduleSizeX,
                           .moduleSizeY = area.moduleSizeY,
                           .family = area.family,
                           .withoutDots = area.dots.empty(),
                           .roles = roles,
                           .vertices = candidate->quad.GetVertices(),
                           .validRange = candidate->validRange,
                           .firstEdgeVertical = candidate->edges[0].GetLineDirectionStatus() == 1,
                           .smallerMarkSize = area.smallerMarkSize,
                           .timeout = area.timeout});
  if (!read) return nullptr;
  // Sides found by the read itself win; those of the quad refinement only fill in when the read
  // names none.
  std::optional<SideRoles> solidSides = read->solidSides;
  if (!solidSides && area.sides.solid.size() == 2) solidSides = roles;
  // A read without a module image has as many image columns as modules. The transform product goes
  // from the caller's image to the working one and on to the rectified one.
  return MakeDpmResult({.decoded = read->decoded,
                        .bits = read->bits,
                        .columns = read->columns,
                        .rows = read->rows,
                        .moduleImageColumns = read->modules ? read->modules->GetCols() : read->columns,
                        .solidSides = solidSides,
                        .rectifiedQuad = candidate->quad.GetVertices(),
                        .toRectified = candidate->transform * area.toWorking,
                        .edgeStep = read->edgeSteps[0],
                        .upscale = area.upscale,
                        .halving = area.halving,
                        .family = area.family});
}

}  // namespace quorvex::qcr::dpm
