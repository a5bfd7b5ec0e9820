#pragma once

#include <array>
#include <span>
#include <vector>

#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/lattice/lattice_records.h"

namespace quorvex::qcr {

// Which of two reference groups of same-coloured elements an element resembles, and how clearly.
struct RunClass {
  int group = 0;  // 1 like group A, 2 like group B, 0 undecided
  bool likeA = false;
  bool likeB = false;
  bool beyondProjection = false;
};

// The working state of one lattice search over an EAN-13 or EAN-8 hypothesis: the module grid laid over the
// profile, the element lists it was laid from, and the level limits it colours by. The operations that the search
// and its refinements share are its members.
class LatticeSearchRun {
 public:
  LatticeSearchRun(OneD_Debluring& owner, ModuleGrid& modules, std::vector<OnedDeblurBar>& work,
                   std::vector<OnedDeblurBar>& lattice, LatticeSegment& segment);

  void Run();

  // Grid primitives.
  int ModuleRun(int i, std::array<int, 2>* outerPeaks = nullptr, std::array<int, 2>* bounds = nullptr) const;
  std::array<int, 2> NeighbourPeakPositions(int i) const;
  // The first and last module of the run of module i's colour that holds it.
  std::array<int, 2> ColourRunBounds(int i) const;
  float MeasureAreaBeyondLevel(int i, float level) const;
  int FindAlternativeModule(int m) const;
  void MoveModuleContent(int from, int to);
  int MoveToAlternativeModule(int m, int target);
  int ShiftChainForRun(int a, int b);
  void NeighbourRunsAsElements(int a, int b, OnedDeblurBar& left, OnedDeblurBar& right) const;
  int BuildElementFromRun(std::vector<OnedDeblurBar>& out, int first, int last) const;
  bool BuildElementsFromModules();

  // Run widths from levels and areas.
  void GatherRunLevels(int i, std::vector<IndexedValue>& a, std::vector<IndexedValue>& b, int lengthA, int lengthB,
                       bool atLeastB, int perSide, std::vector<float>* differences) const;
  RunClass ClassifyRunByLevel(int i, int lengthA, int lengthB) const;
  RunClass ClassifyRunByArea(int i, int lengthA, int lengthB, bool atLeastB) const;
  RunClass ClassifyModuleRun(int i) const;

  // Refinements and completions.
  bool RefineLatticeRuns();
  void CompleteLatticeGaps();
  void CompleteLatticeColours();
  void SplitLatticeModules();
  bool ExtendSingleModule(int m, bool likeB);
  int IsModuleColourPossible(int k, int c) const;
  // Colours an unknown module between two confirmed ones of different colours from one of them.
  bool FillGapsBetweenConfirmed(bool aloneOnly);
  // The dark and light fill levels from the levels of the assigned extremes (only the confirmed ones unless the
  // guards are strong).
  void MeasureFillLevels();

  // True when a displaced element stands out from one sequence neighbour by more than 40 levels and from none by
  // less than 20.
  bool DisplacedElementsContradict() const;
  // True when a light module holds a bar extreme above the strong-dark level.
  bool StrongBarOnLightModule() const;
  // Clears the unheld, unassigned, unfilled modules of every fully coloured data character that does not read as
  // four elements or whose cycle mark forces it.
  bool CleanCharacters();
  // 1 when more than 70 percent of the data characters spell a digit in one reading sense, else 0.
  int Verdict() const;

  // The steps of the first half that tests drive one at a time.
  // The bar floor and space ceiling from the well-edged elements of the segment, with the copies in contrast order.
  void MeasureInitialLimits();
  void MarkWeakElements();
  // Places the extremes of the copies on the grid, settling which of two elements keeps a module both want.
  void AssignExtremes();
  void MakeColoursConsistent();
  // The narrow and wide level lists with their medians and limits, the guard contrast and the colour ratios.
  void MeasureNarrowLists();
  void MeasureWideListsAndRatios();
  // The width in samples of the plateau around each assigned extreme.
  void MeasurePlateauWidths();
  const std::vector<int>& PlateauWidths() const { return plateau_; }
  // True when the levels of the assigned extremes contradict where the layout puts the symbol's ends or colours.
  bool LevelsContradictLayout() const;
  float BarFloor() const { return barFloor_; }
  float SpaceCeiling() const { return spaceCeiling_; }
  const std::vector<int>& WeakMarks() const { return weak_; }

  // Steps of the completion cycles and of the rebuilt records' check.
  // Whether the confirmed bar at m, with the run of confirmed bars two apart through it, may be moved by a module.
  bool IsLoneBarModuleRun(int m) const;
  // Turns the run of confirmed bars two apart through m light and their neighbours dark.
  void RephaseAlternatingRun(int m);
  bool ApplyModuleRules();
  bool ApplyPairRule();
  // True when a rebuilt record's width contradicts what its levels say of it.
  bool RecordsContradictLevels();

  // Test access to the grid state.
  ModuleGrid& Modules() { return modules_; }
  std::vector<int>& WorkMap() { return map_; }
  std::vector<int>& CycleMarks() { return cycleMarks_; }
  std::vector<int>& Displaced() { return displaced_; }
  void SetMeanPitch(float pitch) { pitch_ = pitch; }
  void SetLimits(float dark, float light) {
    darkLimit_ = dark;
    lightLimit_ = light;
  }
  void SetFillLevels(float dark, float light) { fill_ = {dark, light}; }
  const std::array<float, 2>& FillLevels() const { return fill_; }
  std::array<std::vector<IndexedValue>, 2>& NarrowLists() { return narrow_; }
  std::array<std::vector<IndexedValue>, 2>& WideLists() { return wide_; }
  void SetStrongDark(float level) { strongDark_ = level; }
  void SetNarrowMedians(float dark, float light) {
    narrowDarkMedian_ = dark;
    narrowLightMedian_ = light;
  }
  void SetUpcEDirection(int direction) { upceDirection_ = direction; }
  void SetRatios(float dark, float light) {
    darkRatio_ = dark;
    lightRatio_ = light;
  }

 private:
  struct RunStatus {
    bool handled = false;
    int group = 0;
    bool changed = false;
  };
  struct Gap;

  bool Exists(int m) const { return m >= 0 && m < moduleCount_; }
  bool InsideProjection(int x) const { return x >= 0 && x < static_cast<int>(p_.size()); }
  float P(int x) const { return InsideProjection(x) ? static_cast<float>(p_[x]) : 0.0f; }
  float G(int x) const { return x >= 0 && x < static_cast<int>(g_.size()) ? static_cast<float>(g_[x]) : 0.0f; }
  float ModuleLevel(int m) const { return P(modules_[m].Centre()); }
  float PeakLevel(int m) const { return P(modules_[m].peakPosition); }
  int LevelColour(float level) const;
  int Expected(int m) const { return EanExpectedModuleColour(m, upceDirection_, format_); }
  int Agrees(int m, int colour) const { return EanModuleColourAgrees(m, colour, format_, upceDirection_); }
  int CharacterOf(int m) const { return EanCharacterOfModule(m, upceDirection_, format_); }
  bool CharacterRange(int c, int& first, int& last) const {
    return EanCharacterModuleRange(c, first, last, format_, upceDirection_);
  }
  bool IsGuard(int m) const { return IsEanGuardModule(m, upceDirection_, format_); }
  bool IsLeftHalf(int c) const { return IsEanLeftHalfCharacter(c, format_); }
  float RatioOf(int colour) const { return colour == 1 ? darkRatio_ : lightRatio_; }
  float LimitOf(int colour) const { return colour == 1 ? darkLimit_ : lightLimit_; }
  float FillOf(int colour) const { return colour == 1 ? fill_[0] : fill_[1]; }
  void ClearModule(int m);
  // Copies the colour, flags and assigned extreme of one module to another, with its work record.
  void CopyAssignment(int from, int to);
  // The outermost modules of the run of confirmed bars two apart through m.
  std::array<int, 2> AlternatingBarRun(int m) const;
  void Candidates(int position, std::vector<ModuleOverlap>& out) const {
    CollectModulesAroundPosition(modules_, position, out, pitch_);
  }
  int WorkRecordHolding(int position) const;

  // The first half of the search: the grid, level limits and the assignment of extremes.
  bool LayGrid();
  void AssignCopy(const OnedDeblurBar& copy);
  void PlaceElement(int m, const OnedDeblurBar& element);

  // The second half: confirmation, fill levels, per-character fill, cycles, rebuild and verdict.
  void Confirm();
  bool ConfirmPass();
  void ConfirmOrMoveWeakModule(int m);
  void MarkLayoutConflicts();
  void FillCharactersFromWork();
  void RunCompletionCycles();
  bool ApplyWantedColour(int m, int wanted);
  bool ApplyRunRules();
  bool ApplyRunRule(int p, int first, int last);
  // A module that holds no extreme took its colour from its neighbours, the layout or a rule other than a split, while
  // the profile at its centre lies beyond the limit of the other colour: darker than the dark limit on a space, lighter
  // than the light limit on a bar. Such a grid moves characters by a module, into other digits whose check may still
  // pass.
  bool ColourContradictsLevel() const;

  // Run refinement.
  int GrowLatticeRun(int e, int a, int b, int mode, int forcedSide, std::vector<RunStatus>& status, bool& cleared);
  bool ShrinkLatticeRun(int e, int a, int b, int mode, int forcedSide, std::vector<RunStatus>& status, bool& cleared);
  void ClearProvisionalBeyond(int from, int step);

  // Gap completion.
  void CollectGaps(std::vector<Gap>& gaps) const;
  void ResolveGap(Gap& gap, const std::vector<Gap>& gaps, bool secondRun);

  OneD_Debluring& owner_;
  ModuleGrid& modules_;
  std::vector<OnedDeblurBar>& work_;
  std::vector<OnedDeblurBar>& lattice_;
  std::vector<OnedDeblurBar>& bars_;
  LatticeSegment& segment_;
  std::span<const double> p_;
  std::span<const double> g_;
  BarcodeFormat format_;
  int moduleCount_;
  int upceDirection_ = -1;
  std::vector<int> map_;
  float pitch_ = 0;
  std::vector<OnedDeblurBar> copies_;
  float barFloor_ = 0;
  float spaceCeiling_ = 255;
  std::vector<int> weak_;
  std::vector<int> displaced_;
  std::array<std::vector<IndexedValue>, 2> narrow_;  // by colour
  std::array<std::vector<IndexedValue>, 2> wide_;
  float narrowDarkMedian_ = 0;
  float narrowLightMedian_ = 0;
  float narrowLightCeiling_ = 0;
  float narrowDarkFloor_ = 0;
  float lowestLevel_ = 255;
  float highestLevel_ = 0;
  float darkRatio_ = 0;
  float lightRatio_ = 0;
  float strongDark_ = 0;
  std::vector<int> plateau_;
  float darkLimit_ = 0;
  float lightLimit_ = 255;
  std::array<float, 2> plateauLimit_{0, 0};  // by colour
  std::array<float, 2> fill_{-1.0f, -1.0f};  // dark, light
  std::vector<int> cycleMarks_;
  bool provisionalCleared_ = false;
};

}  // namespace quorvex::qcr
