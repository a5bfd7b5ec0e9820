#pragma once

// Reading linear symbols with CTC models: a model scores every time step along the symbol for each element width,
// once for the bars and once for the spaces; the best classes make a sequence of widths that the run decoders read.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/model_wrappers.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

class QCR_CodeArea;

// One output head: a row for each time step, a column for each class, class 0 being the blank. It is a view of the
// buffer that the model wrote, with its shape, rather than a float matrix wrapped round it: nothing is copied either
// way, and nothing here needs more of a matrix than its rows.
struct CtcHead {
  std::span<float> values;
  int rows = 0;
  int cols = 0;

  bool empty() const { return rows < 1 || cols < 1; }
  std::span<float> Row(int row) const { return values.subspan(static_cast<size_t>(row) * cols, cols); }
};

// A recognised element: the label characters of its best and second-best classes, with ten times their
// probabilities. The second is '0' when that class is the blank or has no label.
struct CtcSymbol {
  char ch1 = '0';
  float conf1 = 0;
  char ch2 = '0';
  float conf2 = 0;

  int Width() const { return ch1 - '0'; }
};

// The elements of one head with the time step at which each began.
struct CtcElements {
  std::vector<CtcSymbol> symbols;
  std::vector<int> startSteps;

  size_t size() const { return symbols.size(); }
};

// Module widths, bar first and last, with the confidence of each.
struct CtcElementSequence {
  std::vector<int> widths;
  std::vector<float> confidences;
};

// The two heads of a model run, in buffers the size that the path allows.
class CtcOutput {
 public:
  explicit CtcOutput(size_t capacity) : m_bars(capacity), m_spaces(capacity) {}
  // Runs the model and turns both heads into probabilities. Returns the width of the image as the model saw it.
  int Run(const QCR_CTCModelWrapper& wrapper, const QVMatrix& image);
  const CtcHead& Bars() const { return m_barHead; }
  const CtcHead& Spaces() const { return m_spaceHead; }

 private:
  std::vector<float> m_bars;
  std::vector<float> m_spaces;
  CtcHead m_barHead;
  CtcHead m_spaceHead;
};

// Scores of each row become probabilities.
void SoftmaxRowsInPlace(const CtcHead& head);

// Appends the elements of the head's first `maxSteps` rows (all of them for a limit below 1). A step whose best
// class is the blank, or a class without a label, ends an element; a step of the same class as the one before
// lengthens it.
void GreedyDecodeCTC(std::span<const std::string> labels, CtcElements& elements, const CtcHead& head, int maxSteps);

// Bar, space, bar, ... ending with a bar: a space with no bar after it is dropped.
CtcElementSequence InterleaveBarsAndSpaces(std::span<const CtcSymbol> bars, std::span<const CtcSymbol> spaces);

// A group of elements that must add up to a number of modules and form a pattern of the symbology.
struct CtcElementGroup {
  int first = 0;
  int count = 0;
  int modules = 0;
  int (*findPattern)(std::span<const int> widths) = nullptr;  // negative for no pattern
};

// Mends a group of the wrong module count: the element whose second choice makes up the difference and gives a
// pattern, the one the model was least sure of, takes that width. True when the group changed.
bool RepairElementGroup(CtcElementSequence& sequence, const CtcElementGroup& group, const CtcElements& bars,
                        const CtcElements& spaces);

// Decodes widths as the hints' formats, forwards and then reversed.
OnedResult DecodeCtcWidths(const std::vector<int>& widths, DecodeHints& hints);

// Gives an accepted result its score, the area's corners (turned by half for a reversed reading) and module size.
void FinishCtcResult(codec::Result& result, float score, const QCR_CodeArea& area);

struct CtcDecodeInput {
  FormatSpecSpan formatSpecifications;
  uint64_t modelFormats = 0;
  uint64_t areaFormats = 0;  // the formats that the area may hold
};

// Reads the area's upright crop with one CTC model, by the path for the model's formats; null when it reads nothing.
OnedResult DecodeBarcodeByCTC(const CtcDecodeInput& input, const QVMatrix& image, const QCR_CodeArea& area,
                              const QCR_CTCModelWrapper* wrapper);

// How many rows of a Code 128, Code 39 or ITF model's heads are read for an image the model saw `scaledWidth` columns
// wide: one for every two columns and one more, at most 320. A Code 128 model that reports no width is read whole
// (0); the Code 39 and ITF path keeps the formula for any width, where a limit below 1 reads every row as well.
int CtcStepLimit(int scaledWidth, bool code128);

// What a module size far from the models' training costs a Code 128 reading (between 0.7 and 1 pixels) or a Code 39
// or ITF one (between 0.7 and 2).
float CtcModuleSizePenalty(float moduleSize, bool code128);

// Score of a Code 128, Code 39 or ITF reading: the weakest element less a penalty for the module size, when it
// reaches the least confidence that the task's specifications ask for the formats.
std::optional<float> ScoreLinearCtcResult(std::vector<float> confidences, float penalty, uint64_t formats,
                                          FormatSpecSpan formatSpecifications);

// An EAN-13 reading of a narrow image must agree with the elements the model was sure of, and few of its digits may
// be weak.
bool EanReadingAgreesWithModel(const codec::Result& result, const CtcElementSequence& sequence);
// Ten times the mean of the weakest and the mean confidence of an EAN-13 reading; nothing when too few elements are
// sure, or when in a narrow image (`scale` = 256 / columns, 0.9 or more) a second element is all but unseen.
std::optional<float> ScoreEanConfidences(std::vector<float> confidences, float scale);
// Brings an EAN-13 reading to 30 bars and 29 spaces where the start steps show an element missing or doubled: a
// missing one is added where its head hesitates most, the weaker of a doubled pair is dropped.
void RepairEanElementCounts(CtcElements& bars, CtcElements& spaces, const CtcHead& barHead, const CtcHead& spaceHead);
// Sets the guards of an EAN-13 reading to single modules and mends each digit that does not add up to 7 modules: of
// the elements whose second choice makes up the difference and gives a digit, the one whose two choices lie closest.
// True when any digit changed.
bool RepairEanDigitGroups(CtcElementSequence& sequence, const CtcElements& bars, const CtcElements& spaces);

OnedResult DecodeEanUpcByCTC(FormatSpecSpan formatSpecifications, const QVMatrix& image, const QCR_CodeArea& area,
                             const QCR_CTCModelWrapper* wrapper);

// Ways of estimating the module size: the ordinary one, and the one that Code 128 tries second.
enum class CtcModuleEstimate { Ordinary, Alternative };
// The module size that a Code 128, Code 39 or ITF model's image is scaled by: as the bar widths of the image's middle
// band show it, never below one pixel. The area's own size is not read.
float MeasureCtcModuleSize(const QVMatrix& image, CtcModuleEstimate estimate);
// Grey, and stretched across so that a module of `moduleSize` pixels covers 2.2 (`ScaleImageForCTC`); the rows stay.
QVMatrix ScaleImageForCtc(const QVMatrix& image, float moduleSize);
// Mends Code 128 symbols, other than the first and the last, that do not add up to 11 modules: of the elements whose
// second choice makes up the difference and gives a pattern, the one whose two choices lie closest. True when any
// symbol changed; fewer than 25 widths are left as they are.
bool RepairCode128Symbols(CtcElementSequence& sequence, const CtcElements& bars, const CtcElements& spaces);

OnedResult DecodeCode128ByCTC(FormatSpecSpan formatSpecifications, const QVMatrix& image, const QCR_CodeArea& area,
                              const QCR_CTCModelWrapper* wrapper);
// Reads the elements of a Code 39 and ITF model as Code 39 first and ITF second, where the area may hold them; a
// reading is scored over its own elements only.
OnedResult ReadCode39ItfElements(FormatSpecSpan formatSpecifications, uint64_t areaFormats, const CtcElements& bars,
                                 const CtcElements& spaces, float moduleSize, const QCR_CodeArea& area);
OnedResult DecodeCode39ItfByCTC(FormatSpecSpan formatSpecifications, uint64_t areaFormats, const QVMatrix& image,
                                const QCR_CodeArea& area, const QCR_CTCModelWrapper* wrapper);

// The models read a restored area on the pixels of the source image: the area mapped there through `toOriginal`, with
// its module scaled alike; null when a corner falls outside the source image.
QVRef<QCR_CodeArea> MapOntoSourceImage(const QCR_CodeArea& area, const QVMatrix& source, const Matrix3& toOriginal);
// A crop whose bars lie well inside it, between the first two corners of `area` (which lies in the crop), cut down to
// their band of columns with a few to spare on each side, inside the crop; the area is moved into the band.
QVMatrix TrimToBand(const QVMatrix& crop, QCR_CodeArea& area);
// The crop's corners in reading order: the start of a reversed reading is the far side.
QuadPoints ReadingCorners(const QuadPoints& corners, bool reversed);

}  // namespace quorvex::qcr
