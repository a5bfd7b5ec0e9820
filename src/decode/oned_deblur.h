#pragma once

// Reads linear and DataBar areas from grey levels, when binarising them has failed: a deblurrer turns a band of the
// straightened area into module counts, and the linear decoders read them.

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codec/result.h"
#include "codemodel/area_records.h"
#include "codemodel/decode_hints.h"
#include "decode/oned_deblur_entry.h"
#include "platform/imaging/transform.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {

// A result of one try with the records it was read from.
struct KeptDeblurResult {
  QVRef<codec::Result> result;
  std::vector<OnedDeblurBar> records;
  OnedPossibleFormatEntry span;  // the first and last record of the decoded span
};

// Where a band lies in the area's image: its first row in the straightened picture, and the map from that picture.
struct BandPlacement {
  Matrix3 toSource;
  int top = 0;
};

// How one band is tried.
struct OnedTrySetup {
  int level = 4;  // the deblur mode's level: how many preparation steps are run
  bool equalized = false;
  // Only the lattice's EAN and UPC hypotheses are tried; the deblurrer keeps in `m_probeVerdict` whether one read.
  bool probing = false;
  bool eanUpcLikely = false;  // an earlier probe found an EAN or UPC symbol
};

// The straightened picture of an area that a deblur decode reads: `scale` times the area's mean side lengths.
struct StraightenedArea {
  float scale = 1.0f;
  double width = 0;
  float height = 0;
};

// The bands of a straightened picture that the tries read: the middle one; the one read with its grey levels spread;
// and, in a picture over 300 rows high, the two about its quarter lines.
struct OnedDeblurBands {
  QVRect main;
  QVRect equalized;
  std::optional<std::array<QVRect, 2>> quarters;
};
OnedDeblurBands ChooseOnedDeblurBands(int rows, int columns);
// The band of a straightened stacked symbol that row `row` of `rowCount` is deblurred in: the row's share of the
// picture, or the middle of it when that is high. Nothing when the picture is too low to give this row a band.
std::optional<QVRect> ChooseStackedRowBand(int rows, int columns, int rowCount, int row);

// How much an area is scaled to be deblurred: small modules are stretched until the symbol is 1500 pixels long (at
// most 4 times, by halves), modules over 8 pixels are halved until they are no longer.
float OnedDeblurScale(const QCR_CodeArea& area);
// Whether no corner of the area lies more than 5 pixels outside an image of this size.
bool HasVerticesNearImage(const QCR_CodeArea& area, int rows, int columns);
// Whether a later band's reading takes the place of the one held: it has to be 5 more confident.
bool ReplacesHeldDeblurResult(const codec::Result* held, const codec::Result& candidate);
// Gives a deblurred DataBar reading the area's corners, turn and size; an Omnidirectional symbol less than 25 modules
// high is a Truncated one.
void PlaceOnedDeblurDataBarResult(codec::Result& result, const QCR_CodeArea& area, const StraightenedArea& picture);
// Gives a deblurred linear reading the area's turn and its module in the area's pixels, and moves the corners it was
// read between in `band` onto the area's long edges.
void PlaceOnedDeblurLinearResult(codec::Result& result, const QCR_CodeArea& area, float scale,
                                 const BandPlacement& band);
// Logs the counts of one deblur call, and their alternatives, at the most detailed level.
void LogDeblurCounts(size_t candidate, const std::vector<DeblurElement>& elements);

// The preparation steps that a try of `setup` runs, in order.
std::vector<int> ListOnedDeblurSteps(const OnedTrySetup& setup);

// Whether a reading mode 3 (a refit) is left out of this step because the deblurrer has refitted already.
bool SkipsRefitReading(int step, int mode, bool refitTried);
// What a try does with a reading of this confidence once it passed the checks of its band.
enum class DeblurConfidence { Dropped, Kept, Decisive };
DeblurConfidence JudgeDeblurConfidence(int confidence);
// Whether a reading spanning these bar records of a band of `records` covers too little of a band of many records.
bool SpansTooFewOfManyRecords(int records, int firstBar, int lastBar);
// How well the module grid of lattice hypothesis `segmentIndex` sits under its reading from `bars`: 100 when every
// element peaks inside its module, 65 when an end seems a module off, for which the hypothesis with that end moved
// is appended to `segments` when it still lies where a guard end may.
int JudgeLatticeShift(std::span<const OnedDeblurBar> bars, const ModuleGrid& grid,
                      std::vector<LatticeSegment>& segments, size_t segmentIndex);
// The most confident of the kept readings, the first of equals; none when all are at 0.
QVRef<codec::Result> BestKeptDeblurResult(const std::vector<KeptDeblurResult>& kept);

// Runs the preparation steps of `setup` on one band; the first result above 70 ends the try, otherwise the best
// kept one is returned.
QVRef<codec::Result> TryOnedDeblurDecode(OneD_Debluring& deblurrer, const QCR_CodeArea& area, int& moduleSize,
                                         const DecodeHints& hints, const OnedTrySetup& setup,
                                         const BandPlacement& placement);

// Decodes the counts of one deblur call, trying the ranked ways of counting its groups; null when none reads.
QVRef<codec::Result> JudgeOnedDeblurResult(const std::vector<CountEntry>& counts,
                                           const std::vector<AmbiguityGroup>& groups, bool twoWidth,
                                           std::vector<OnedPossibleFormatEntry>& entries, int direction, int formatHint,
                                           const DecodeHints& hints);

// What the rating of a deblurred reading needs besides its guard and symbol scores.
struct DeblurScoreContext {
  uint64_t format = 0;
  bool reversed = false;
  // An EAN-13 or UPC-A read forwards whose first two bars lie far wider apart than its last two.
  bool longHead = false;
};

// The scores of the start guard, each symbol and the end guard as one confidence: the weakest symbols decide, and a
// weak one at the end or beside weak neighbours costs more. Nothing when no score counts.
std::optional<int> CombineDeblurScores(std::span<const int> scores, const DeblurScoreContext& context);

// The confidence of a kept result, by how well the measured distances fit the decoded widths symbol by symbol.
int ScoreOnedDeblurResult(const KeptDeblurResult& kept, std::vector<OnedDeblurBar> records);

}  // namespace quorvex::qcr
