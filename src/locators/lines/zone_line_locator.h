#pragma once

#include <queue>
#include <vector>

#include "locators/lines/aztec_line_locator.h"
#include "locators/lines/datamatrix_line_locator.h"
#include "locators/lines/line_classifier.h"
#include "locators/lines/oned_line_locator.h"
#include "locators/lines/qr_line_locator.h"

namespace quorvex::qcr {

struct LineSearchOptions {
  bool withoutVerticalQuietZone = false;  // the bars of linear codes may run into other print
  bool invertedDataMatrix = false;
  // The smallest ratio of rows to columns, when positive. Unset is 0 rather than -1: the classifier reads every ratio
  // that is not positive as none, so the two give the same classes.
  float dataMatrixRatio = 0;
};

// One search through the lines of an image, for the option formats of its contour image. Each line, the longest
// first, is classified by its end neighbours and offered to the locator of its class.
class QCRBarcodeZoneLineLocator {
 public:
  // A page is enlarged many times before its lines are searched, so its cells are large.
  static constexpr int kDrawnPageBlockSize = 10;

  QCRBarcodeZoneLineLocator(const QVContourImg& source, const QVImgLineSet& lineSet, const LineSearchOptions& options);

  // Appends the areas and sorts the list, largest first. A search that runs out of time leaves what it has found.
  // There is no locator flag byte to pass: whether the lines come from a page's vector graphics is told by the contour
  // image, which has no binary image then, so each locator asks that itself (IsVectorMode).
  void IterateLinesToAssembleCode(CodeAreaList& areas);

 private:
  // The formats are not passed to the walk: its callers set the task's formats on the contour image just before it,
  // so they are read from there.
  bool Wants(BarcodeFormat formats) const { return (m_source.GetOptionBarcodeFormat() & formats) != 0; }
  bool IsTimeSpent() const { return IsNeedExiting(m_source.GetTimeoutChecker()); }
  // The lines of a drawn page come with an empty binary image, which stands for a flag of their own.
  bool IsVectorMode() const { return m_source.GetBinImg().GetRows() < 1; }

  // These return false to end the search.
  bool WalkLevel(CodeAreaList& areas, int level);
  bool VisitLine(CodeAreaList& areas, int line, int level);
  // Starts from the walk's line and its end neighbours.
  bool FollowQRFinderCandidates(CodeAreaList& areas, int line, std::array<LineNeighbour, 2> neighbours);

  LineClass Classify(int line, float dataMatrixRatio);
  // `line` becomes -1 when the time is spent.
  bool LocateQRFinder(int& line, const LineClass& lineClass);
  // False when the time is spent.
  bool LocateAztec(CodeAreaList& areas, int line, const LineClass& lineClass);
  // Marks the line and its neighbours as used when a bullseye is found there; `line` becomes -1 when the time is spent.
  bool FindAztecAt(CodeAreaList& areas, int& line, const std::array<LineNeighbour, 2>& neighbours);
  // False when the time is spent.
  bool LocateDataMatrix(CodeAreaList& areas, int line, const LineClass& lineClass, bool allowInverted);
  void MarkWithPartners(int line, const LineClass& lineClass, uint8_t state);
  void MarkWithPartners(int line, const std::array<LineNeighbour, 2>& partners, uint8_t state);

  // False when the time is spent.
  bool LocateOneDAndPostalZones(CodeAreaList& areas, int seed, int level);
  bool IsPostalGroup(BarEdgeGroup& group) const;
  // Drawn postal bars: builds the area straight from the edges of bars of one width, read by where their ends lie.
  bool GrowZoneFromParallelLines(int seed, BarEdgeGroup& group, CodeAreaList& areas, std::vector<int>& barStates);
  bool RejectIrregularBarGroup(BarEdgeGroup& group, std::vector<MeasuredBar>& bars);
  float CalcLineWRatioBetweenMiddles(int first, int second) const;

  std::optional<AssembledQRPatternIndex> LinkQRCandidate(CodeAreaList& areas, int id, std::queue<int>& pending,
                                                         std::array<LineNeighbour, 2>& neighbours);
  int SearchQRCandidateSide(CodeAreaList& areas, int id, int side, std::queue<int>& pending,
                            std::array<LineNeighbour, 2>& neighbours);
  // False when the time ran out before the lines inside the area were marked; the area is then not taken.
  bool AcceptQRArea(CodeAreaList& areas, const QVRef<QCR_CodeArea>& area);
  void AssembleRemainingQRCandidates(CodeAreaList& areas);

  // Members free themselves in their own order; no work image or scratch neighbour lists are kept, since nothing
  // reads them. Kept: the family locators are made with the walk whatever the formats, and no family flags are held:
  // each locator is asked only when Wants names its family, which gives the same searches as locators made only for
  // the families wanted. Bars are offered to their assembly whatever the formats, as it asks the formats itself.
  const QVContourImg& m_source;
  const QVImgLineSet& m_lineSet;
  const LineSearchOptions m_options;
  LineStates m_states;
  LineClassifier m_classifier;
  QCR1DLineLocator m_oneDLocator;
  QCRDMLineLocator m_dataMatrixLocator;
  QCRQRLineLocator m_finderLocator;
  QCRAztecLineLocator m_aztecLocator;
  QCRQRLocatorBase m_qrAssembler;
  QRFinderCandidates m_candidates;
  QVSpatialIndexOfPolygons m_candidateIndex;
  size_t m_qrAreaCount = 0;
};

}  // namespace quorvex::qcr
