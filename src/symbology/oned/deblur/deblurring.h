#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/analysis/prior_iterators.h"
#include "platform/imaging/matrix.h"
#include "quorvex/barcode_format.h"
#include "symbology/oned/deblur/ambiguity_groups.h"
#include "symbology/oned/deblur/deblur_driver.h"
#include "symbology/oned/deblur/lattice/lattice_records.h"

namespace quorvex::qcr {

class QCR_CodeArea;
struct ContrastList;
struct ClassLevels;
struct LevelStatistics;
enum class MergeTarget;

// One bar or space of a blurred profile. Lists of them alternate bar, space, ... from a bar, so an even index is a
// bar; a prepared list ends in a closing record that only marks where the last element ends.
// The element's centre, its start and end pixel and its widths are held under the names below.
struct OnedDeblurBar {
  int count = 0;         // module count, 0 while none is known
  float countWidth = 0;  // the width that goes with `count`
  int altCount = 0;      // an alternative count, 0 for none
  float altWidth = 0;
  int assignedCount = 0;  // the count chosen by the width assignment, used while `count` is 0
  double centre = 0;
  double startPos = 0;  // sub-sample edges
  double endPos = 0;
  int startPixel = 0;  // projection indices of the start and end edges
  int endPixel = 0;
  int savedStartPixel = 0;  // the edges as the last preparation left them
  int savedEndPixel = 0;
  double localModuleSize = 0;
  float spanLevel = 0;
  float peakLevel = -1.0f;  // the highest level of a bar, the lowest of a space
  int peakPosition = -1;
  float levelSum = 0;  // the projection over a bar, 255 less it over a space
  bool reliable = true;
  bool hasInnerPair = false;
  int innerEdgeA = -1;
  int innerEdgeB = -1;
  bool active = true;
  bool shrinkMark = false;
  bool growMark = false;
  int lastStep = 0;  // +1 after a step up of the count, -1 after a step down
  bool contrastWidened = false;
  bool countPreset = false;
  bool forceSingle = false;
  int locked = 0;
  bool fixed = false;
  bool keepWide = false;
  float levelWidth = 0;
  bool adjusted = false;
  const double* profile = nullptr;
  int elementIndex = 0;
  int colour = -1;
  bool latticeEligible = true;

  int Width() const { return endPixel - startPixel + 1; }
};

// Which end of a symbol the caller's scan lines saw their start evidence on, for the formats of `formats`.
struct DirectionHint {
  int leftEvidence = 0;
  int rightEvidence = 0;
  BarcodeFormat formats = BF_NULL;
};

using Profile = std::shared_ptr<const std::vector<double>>;

// The area image or a rescaled copy, with its projection once computed.
struct ScaledImageEntry {
  QVMatrix image;
  float scale = 1.0f;
  Profile projection;
  Profile gradient;
};

// A (record index, level) pair of the contrast classes.
using IndexedLevel = std::pair<int, float>;

// Reads the bars and spaces of one blurred linear code area from its grey projection, without a threshold. One
// object serves one area on one thread; it keeps every rescaled image and projection it made while it lives.
class OneD_Debluring {
 public:
  // The words that a try sets before each call are named for what they do here: the matching mode (`m_matchMode`)
  // is m_readingMode, the fit mode (`m_fitMode`) m_preparationMode, the mode-3 mark (`m_mode3Tried`) m_refitFlag,
  // the format hint (`m_formatHint`) m_targetFormat with its records (`m_units`) as m_hintRecords, and the equalised
  // flag (`m_equalized`) m_areaFlag; the area being decoded is m_codeArea. Besides the module size that
  // PrepareBarRecords answers, EstimateModuleSize gives the quantile estimate of the current image.
  explicit OneD_Debluring(const QVMatrix& areaImage);

  void ResetParameters();
  void ResampleImage(double factor);
  void ComputeProjection();

  // Rebuilds the records from the preparation mode, or with `reinitialise` restores the saved edges for another
  // reading attempt. Answers the number of records.
  int PrepareBarRecords(bool reinitialise);
  // 0 when records and a module size (in samples of the current image) were found, 2 when nothing usable was.
  int FitBarEdges(double& moduleSize);
  // A module size of the current image in pixels of the area image.
  double AreaModuleSize(double moduleSize) const { return moduleSize / m_scale; }

  bool MeasureEdgeSteepness();
  void MeasureElement(OnedDeblurBar& record, bool isBar) const;
  void MeasureElements(std::vector<OnedDeblurBar>& records) const;

  float EstimateModuleSize(const std::vector<OnedDeblurBar>& records, float lowQuantile, float highQuantile);
  float EstimateModuleSizeFromGuards(const std::vector<OnedDeblurBar>& records);
  // +1, -1 or 0 by which end of a hint record of the target format holds more evidence. Only three formats take a
  // direction from the hints: Code 128 from its first record, Code 93 and Code 39 from the first whose evidence at
  // one end is above 20 (which also clears the refit flag). For any other format the hints tell no direction.
  int FindDirectionFromHints();

  void AssignModuleCounts(bool binary);
  float MeanProfileLevel(int a, int b) const;
  float EstimateNarrowWidth(const std::vector<OnedDeblurBar>& records, float moduleSize) const;
  void EstimateWidthBias(const std::vector<OnedDeblurBar>& records);
  void WidenNarrowElements(std::vector<OnedDeblurBar>& records) const;

  void LockStartStopPatterns();

  // 1 when element k looks like a one-module element by its level, 2 like a wider one, 0 undecided.
  int ClassifyElementByLevel(const std::vector<OnedDeblurBar>& records, int k, float tolerance) const;
  // How far the edges of element k run into its neighbours, in samples.
  int MeasureEdgeSpread(const std::vector<OnedDeblurBar>& records, int k) const;
  // Two edges inside one element, as gradient indices; false when there are none.
  bool FindInnerEdgePair(const OnedDeblurBar& record, float levelLimit, float minProminence, int& a, int& b) const;
  // Moves an edge of an element just reduced to one module onto the gradient sample that fits it.
  void TrimElementBoundary(std::vector<OnedDeblurBar>& records, int k) const;
  bool StepElementCount(std::vector<OnedDeblurBar>& records, int k, int pairIndex, bool binary, bool grow, bool shrink,
                        bool commit) const;
  bool TryStepElementCount(bool grow, bool shrink, std::vector<OnedDeblurBar>& records, int k, int count, bool binary,
                           bool skipInnerTest, bool commit) const;
  // Whether the elements read as narrow and wide only; the second form also weighs the levels of wide elements.
  bool IsBinaryWidthPattern(bool secondForm) const;
  // A two-module bar clearly wider than the two-module bars around it becomes a fixed three-module bar.
  void PromoteWideTwoModuleBars();
  // Counts the elements of one kind in first..last that fall below a level gap as one module and gathers the others
  // with their width at the level of the opposite colour; false when the levels show no gap.
  bool SplitNarrowByLevel(bool bars, int first, int last, std::vector<std::pair<int, float>>& wide);
  bool ReclassifyWideElements();
  // Two-module bars that stay on the plateau as long as the saturated three-module bars become three modules.
  void PromoteSaturatedBars();
  // Moves elements towards the side where the profile around them is darker or lighter than their edges say.
  void ShiftByEdgeAsymmetry(std::vector<OnedDeblurBar>& records) const;
  // Turns the counts into a count list in which every stretch of doubtful elements is one group of ranked ways to
  // count it.
  void BuildAmbiguityGroups(bool binary, std::vector<CountEntry>& counts, std::vector<AmbiguityGroup>& groups);
  void ResolveAmbiguityGroup(AmbiguityGroup& group, bool binary);
  // Lays the elements first..last out from both ends at their counts and scores how the middle one fits its span.
  int ScoreRunFromBothEnds(std::vector<OnedDeblurBar>& records, int first, int last, bool binary, bool recount) const;
  // Corrects counts where an element's level or level sum lies clearly outside its module class.
  void RefineCountsByContrast(bool binary);
  void SortBarAndSpaceLevels();
  void ApplyContrastClasses(std::vector<OnedDeblurBar>& records, bool binary, ClassLevels* classOne,
                            ClassLevels* classTwo);
  void FlagInnerEdgeTurn(OnedDeblurBar& e) const;
  // Steps the marked elements in pairs: a wide one between two to shrink, then each to grow beside one to shrink.
  void PairMarkedElements(std::vector<OnedDeblurBar>& records, bool binary);
  // Where the levels of one kind within a module class leave their cluster: entries 0..low lie below it, entries
  // from high on above it; -1 for none.
  void FindLevelSplit(const ContrastList& levels, const ContrastList& sums, int& low, int& high,
                      const ClassLevels& classOne, int moduleClass, bool bars, bool saturated) const;
  int ChooseLevelSplit(bool bars, const std::vector<std::pair<int, float>>& candidates, const ContrastList& levels,
                       int moduleClass) const;
  // Whether wide bars reach a level that one-module bars never do; sets the contrast flag.
  bool CheckWideBarSaturation(const std::vector<OnedDeblurBar>& records);
  // Makes the outer elements of matched symbols exactly their counts wide, and their outside neighbours fit them.
  void CorrectMatchedSymbolEdges(std::vector<OnedDeblurBar>& records, BarcodeFormat format);
  // Costs a change of one module for every element of first..last, cheapest first; the cheapest or -1.
  int RankCountChanges(const std::vector<OnedDeblurBar>& records, int first, int last, int step, bool usePixelWidth,
                       std::vector<std::pair<int, int>>& ranking, bool skipAmbiguous) const;
  // Brings the module sum of one symbol to its format's by the cheapest count changes; 1 when the symbol was handled.
  int MatchSymbolUnderBlur(std::vector<OnedDeblurBar>& records, BarcodeFormat format, int direction, int symbol,
                           bool usePixelWidth, bool repairAmbiguous, bool strictSwap);
  // Module counts, with alternatives and ambiguity groups, for the prepared records of one attempt; 0 when the
  // results were written, -1 when the records give nothing to read.
  int DeblurAndDecode(const QCR_CodeArea* area, int& binaryOut, std::vector<CountEntry>& counts,
                      std::vector<AmbiguityGroup>& groups, std::vector<DeblurElement>& elements, int& moduleSizeOut,
                      BarcodeFormat request, int dataArgument, LatticeSegment* segment);
  // +1 or -1 when the ends of a Code 39 profile read as its start-stop character forwards or backwards, else 0.
  int FindCode39Direction(BarcodeFormat format) const;
  // Settles elements of one, two and three modules by their level and their neighbours, in up to three rounds.
  void RepairRunCounts();

  void TrimAtWideElement(float moduleSize);
  void FitEanModules(float moduleSize, float barMaximum, float spaceMinimum);
  double LocateModuleWindow(int modules, bool bar, double low, double high, double moduleSize) const;
  void SplitAtInnerEdges(std::vector<OnedDeblurBar>& records, int index) const;
  void SplitIntoModules(std::vector<OnedDeblurBar>& records, int index) const;
  float MeasureWidthAtLevel(std::vector<OnedDeblurBar>& records, int index) const;

  std::span<const double> Projection() const;
  std::span<const double> Gradient() const;

  // The second pass: EAN-13 and EAN-8 hypotheses from every turning point of the profile, in the order to try them.
  void ExtractEdgeSegments(std::vector<LatticeSegment>& segments);
  int FitSecondPass(double& moduleSize, std::vector<LatticeSegment>& segments);
  void BuildLatticeBars(std::vector<OnedDeblurBar>& out, const std::vector<OnedDeblurBar>& input) const;
  // 0 when searched, 1 with more than 70 bars between the chosen ends, 2 with too few elements.
  int FindEanSegments(std::vector<OnedDeblurBar>& list, std::vector<LatticeSegment>& segments);
  void BuildEanSegment(const std::vector<OnedDeblurBar>& list, std::pair<int, int> guards, BarcodeFormat format,
                       std::pair<int, int> ends, std::vector<LatticeSegment>& segments, float moduleEstimate) const;
  // Colours the module grid of one hypothesis and rebuilds `m_bars` with module counts from it.
  void LatticeSearch(ModuleGrid& modules, std::vector<OnedDeblurBar>& work, std::vector<OnedDeblurBar>& bars,
                     LatticeSegment& segment);

  float m_spreadFactor = 10.0f;
  // What a try sets before each call: the way the next call matches the bar records to widths, the preparation step
  // that made them (steps 3 and 5 fit them once, without iterating), and whether matching by refit has been run.
  // They are named for what they do in this deblurrer: the reading mode is the match mode, the preparation mode the
  // fit mode, the refit flag the mark that matching mode 3 ran; below, the hint records stand for the try's reading
  // records, the target format for the format hint and the area flag for the equalised flag.
  int m_readingMode = 1;
  int m_preparationMode = 0;
  bool m_refitFlag = false;
  // Left by a probing try: 1 when an EAN or UPC hypothesis read as digits, -1 when none could; kept by resets.
  int m_probeVerdict = 0;
  // The try's reading records as direction evidence, lent only for one call: the deblurrer reads nothing else of them,
  // and the try keeps the records themselves for the judgement.
  const std::vector<DirectionHint>* m_hintRecords = nullptr;
  int m_direction = 0;
  // The candidate format of the next call, its low word sign-extended; none for no hint.
  BarcodeFormat m_targetFormat = BF_NULL;
  std::vector<OnedDeblurBar> m_bars;
  float m_scale = 1.0f;
  bool m_areaFlag = false;  // the band's grey levels were equalised before the try
  QVMatrix m_image;
  QVMatrix m_sourceImage;
  ModuleGrid m_moduleRecords;
  std::vector<IndexedLevel> m_barLevels;
  std::vector<IndexedLevel> m_spaceLevels;
  float m_meanEdgeAmplitude = 0;
  bool m_classifySpaces = true;
  float m_widthBias = 0;
  float m_minModuleSize = 4.0f;
  float m_lowQuantile = 0.1f;
  float m_highQuantile = 0.3f;
  float m_levelFraction = 0.25f;
  bool m_contrastFlag = false;
  Profile m_projection;
  int m_resampleFactor = 1;
  Profile m_gradient;
  std::vector<int> m_peaks;
  std::vector<int> m_valleys;
  std::vector<int> m_edgeScratchA;
  std::vector<int> m_edgeScratchB;
  int m_edgeSteepness = -1;
  float m_lowLevel = 0;
  float m_highLevel = 255.0f;
  float m_lowestBarLevel = 0;
  float m_highestSpaceLevel = 0;
  int m_maxBarCount = 4;
  int m_maxSpaceCount = 4;
  int m_dataBarArgument = -1;
  // The area being decoded, lent by the try at its start (and by a DataBar request to DeblurAndDecode) and dropped by
  // every reset: its family tells the DataBar limits and its module size whether a size was measured before.
  const QCR_CodeArea* m_codeArea = nullptr;
  bool m_binaryWidth = false;
  std::vector<OnedDeblurBar> m_latticeBars;
  std::vector<OnedDeblurBar> m_latticeWork;
  bool m_strongGuards = false;
  std::vector<ScaledImageEntry> m_images;
  int m_currentImage = 0;

 private:
  void SelectImage(int index);
  void PlacePresetModules();
  void RescaleAndRefit(double moduleSize);
  std::vector<int> FindEdges(bool singlePass);
  void MarkDoubtfulElements(const std::vector<int>& edges, const LevelStatistics& levels, bool blurred, float weakEdge);
  bool IsCleanLightSpace(int index) const;
  void MergeDoubtfulElements(const LevelStatistics& levels);
  bool MergeInto(int index, MergeTarget target, const LevelStatistics& levels, bool singlePass, float meanAmplitude,
                 std::span<const double> gradient);
  void DropTrailingBar(double moduleSize);
  bool IsInCode128StartSymbol(int k) const;
  bool SettleElement(int k);
  // The module sizes of the guards of an EAN/UPC profile, and how the module size runs between them.
  struct GuardSizes {
    float left = -1.0f;
    float middle = -1.0f;
    float right = -1.0f;
    bool usable = false;
    std::array<int, 3> centres{};
    float slopeOne = 0;
    float slopeTwo = 0;
  };
  void MeasureGuardModuleSizes(const std::vector<OnedDeblurBar>& records, GuardSizes& sizes) const;
  float EstimateDriverModuleSize(BarcodeFormat request, GuardSizes& guards);
  void FitGuardSlopes(GuardSizes& guards) const;
  void StartPass(float moduleSize, const GuardSizes& guards);
  void ProposeAlternatives();
  void ReconcileBoundaries();
  // One pass of the count assignment; true when another pass is to follow.
  bool RunPass(int pass, float moduleSize, const GuardSizes& guards);
  void MatchSymbolsUnderBlur();
  struct SymbolLayout;
  struct BlurSurvey {
    float highest = 0;
    float lowest = 255.0f;
  };
  SymbolLayout LayoutOf(BarcodeFormat format, int direction, int symbol, int records) const;
  std::vector<int> SymbolCounts(const std::vector<OnedDeblurBar>& records, const SymbolLayout& layout, int direction,
                                int changed, int change) const;
  bool SymbolMatches(const std::vector<OnedDeblurBar>& records, BarcodeFormat format, const SymbolLayout& layout,
                     int direction, int changed, int change) const;
  bool EvenSymbolEdge(std::vector<OnedDeblurBar>& records, int k, int neighbour) const;
  int CountChangeCost(const std::vector<OnedDeblurBar>& records, int e, int first, int last, int step,
                      bool usePixelWidth, bool skipAmbiguous) const;
  int ResolveAmbiguousElement(std::vector<OnedDeblurBar>& records, int first, int last, int a, bool usePixelWidth);
  int ChooseBetweenCheapest(const std::vector<OnedDeblurBar>& records,
                            const std::vector<std::pair<int, int>>& candidates, BarcodeFormat format,
                            const SymbolLayout& layout, int direction, int d, const BlurSurvey& survey) const;
  int AddOrRemoveModule(std::vector<OnedDeblurBar>& records, BarcodeFormat format, const SymbolLayout& layout,
                        int direction, int d, bool usePixelWidth, const BlurSurvey& survey);
  int SpreadModules(std::vector<OnedDeblurBar>& records, BarcodeFormat format, const SymbolLayout& layout,
                    int direction, int n, int step);
  void SwapModule(std::vector<OnedDeblurBar>& records, int first, int last, bool strictSwap);
  struct ContrastSetup;
  void ApplyContrastClass(std::vector<OnedDeblurBar>& records, bool binary, int moduleClass, ContrastSetup& setup,
                          ClassLevels* out);
  float LargestTwoModuleSum(const std::vector<OnedDeblurBar>& records, const ContrastList& levels, int from,
                            int to) const;
  void StepLowSide(std::vector<OnedDeblurBar>& records, bool binary, int moduleClass, const ContrastList& levels,
                   int low, float typicalLevel, bool bars, ContrastSetup& setup);
  void MarkSaturatedSpaces(std::vector<OnedDeblurBar>& records, const ContrastList& levels, int low,
                           ContrastSetup& setup);
  void StepHighSide(std::vector<OnedDeblurBar>& records, bool binary, int moduleClass, const ContrastList& levels,
                    int high, float typicalLevel, bool bars, bool saturated, ContrastSetup& setup);
  void NarrowDimWideElements(std::vector<OnedDeblurBar>& records, const ContrastSetup& setup);
  int NormalisedLevel(bool bars, float value) const;
  void SplitBySums(const ContrastList& levels, const ContrastList& sums,
                   const std::vector<std::pair<int, float>>& candidates, int& low, int& high, bool bars) const;
  void SplitAroundLargestGap(const ContrastList& levels, int largest, float threshold, const ClassLevels& classOne,
                             int& low, int& high, bool bars) const;
  bool UsesStructuredGroups() const;
  bool IsValidDataSymbol(const AmbiguityGroup& group) const;
  int ScoreGroupRuns(const AmbiguityGroup& group, bool binary);
  std::vector<AmbiguousIndexValuesInfo> GroupChoices(const AmbiguityGroup& group, int skipped,
                                                     bool alternativesOnly) const;
  void ResolveStructuredGroup(AmbiguityGroup& group, bool binary);
  void ResolveRunGroup(AmbiguityGroup& group, bool binary);
  void ScoreRunCombination(AmbiguityGroup& group, int middle, bool binary);
  void ScoreGroupByModuleMatch(AmbiguityGroup& group, int middle, std::vector<int>& countWork,
                               std::vector<int>& widthWork);
  enum class LevelEvidence { Refuted, Absent, Wide };
  LevelEvidence WeighWideLevels() const;
  bool IsSuspiciousTwo(int k, float wideMean) const;
  void CountWideByLevelWidth(std::vector<std::pair<int, float>>& wide);
  bool WidenLoneElement(int k);
  bool IsSinglePassFit() const { return m_preparationMode == 3 || m_preparationMode == 5; }
  void ReinitialiseRecords();
  int ExtractAndFit(double& moduleSize);
};

double SquareDouble(double x);

}  // namespace quorvex::qcr
