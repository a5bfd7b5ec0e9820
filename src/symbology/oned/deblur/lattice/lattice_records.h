#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "quorvex/barcode_format.h"

namespace quorvex::qcr {

// One hypothesis of where an EAN-13 or EAN-8 symbol lies in a blurred profile: its guard elements in samples and in
// module coordinates (modules counted from 0 at the left edge of the first guard bar), and optionally its centre.
struct LatticeSegment {
  LatticeSegment(int first, int last) : firstElement(first), lastElement(last) {}

  int centrePixel = 0;  // sample of the centre element; below 1 when none
  float centreFraction = -1.0f;
  int kind = -1;  // the centre element is a bar (1) or a space (0); -1 without centre
  int startPixel = 0;
  int endPixel = 0;
  float startModule = -1.0f;
  float endModule = -1.0f;
  int startShift = -1;  // 1 when the start guard is its middle space, 0 when a bar
  int endShift = -1;
  BarcodeFormat format = BF_EAN_13;
  int firstElement;  // first and last element of the symbol in the lattice element list
  int lastElement;
  int group = -1;    // the end pair that gave the hypothesis
  int verdict = -1;  // 1 when the coloured modules read as digits, 0 when not, -1 before the search
};

// Bits of `LatticeModule::flags`. Several rules compare the whole word with one value, so a rule that sets one of
// them alone replaces the word.
namespace module_flag {
inline constexpr int kAssigned = 0x1;        // holds an element extreme
inline constexpr int kConfirmed = 0x2;       // the colour is trusted
inline constexpr int kFilled = 0x4;          // coloured because a confirmed neighbour forces it
inline constexpr int kCompleted = 0x8;       // provisional colour of the colour completion
inline constexpr int kGapFilled = 0x10;      // provisional colour of the gap completion
inline constexpr int kSplit = 0x20;          // coloured by a one-module element growing
inline constexpr int kFixed = 0x40;          // coloured by the layout, a flip or a level
inline constexpr int kConflict = 0x80;       // a confirmed pair contradicts the layout
inline constexpr int kLayoutFilled = 0x100;  // coloured from the layout by the gap completion
inline constexpr int kRephased = 0x200;      // re-coloured by a re-phasing or a wanted colour
inline constexpr int kShifted = 0x400;       // coloured by a chain shift
}  // namespace module_flag

// One module of the symbol grid laid over the profile.
struct LatticeModule {
  int colour = -1;  // 1 dark, 0 light, -1 unknown
  int flags = 0;
  bool mark = false;
  int firstPixel = -1;  // the samples the module covers
  int lastPixel = -1;
  int peakPosition = 0;   // sample of the extreme of the assigned element; assigned only while above 0
  int elementIndex = -1;  // the assigned element of the lattice list; even is a bar
  int edgeStart = -1;     // span of the first-pass record that holds the extreme
  int edgeEnd = -1;
  bool hold = true;  // the per-character clean-up clears only modules without it

  bool Has(int bits) const { return (flags & bits) != 0; }
  bool IsAssigned() const { return peakPosition > 0; }
  int Centre() const { return (firstPixel + lastPixel) / 2; }
};

using ModuleGrid = std::vector<LatticeModule>;
// (module, overlap in samples) pairs, or (index, level) pairs.
using ModuleOverlap = std::pair<int, int>;
using IndexedValue = std::pair<int, float>;

// What the symbol layout says of modules and characters. Characters are numbered across the symbol, guards
// included; the UPC-E direction tells at which end its six-module guard lies (1 first), -1 for EAN.
int EanModuleCount(BarcodeFormat format);
int EanCharacterCount(BarcodeFormat format);
int EanCharacterOfModule(int module, int upceDirection, BarcodeFormat format);
bool EanCharacterModuleRange(int character, int& first, int& last, BarcodeFormat format, int upceDirection);
bool IsEanCentreGuard(int character, BarcodeFormat format);
bool IsEanGuardModule(int module, int upceDirection, BarcodeFormat format);
// True for a data character left of the centre guard (every UPC-E data character).
bool IsEanLeftHalfCharacter(int character, BarcodeFormat format);
bool IsEanDataCharacter(int character, BarcodeFormat format);
int EanExpectedModuleColour(int module, int upceDirection, BarcodeFormat format);
// -1 when the layout fixes no colour, 1 when it fixes this one, 0 when another.
int EanModuleColourAgrees(int module, int colour, BarcodeFormat format, int upceDirection);

// The modules that overlap the sample range, largest overlap first (equal overlaps in module order).
void CollectOverlappingModules(const ModuleGrid& modules, int first, int last, std::vector<ModuleOverlap>& out);
void CollectModulesAroundPosition(const ModuleGrid& modules, int position, std::vector<ModuleOverlap>& out,
                                  float width);

// The median level of the pairs (sorted by level in place); 0 for none.
float MedianLevel(std::vector<IndexedValue>& levels);
// The level that separates one-module elements of a colour from wider ones.
float LatticeLevelLimit(std::vector<IndexedValue>& narrow, std::vector<IndexedValue>& wide, int colour, float darkRatio,
                        float lightRatio);

}  // namespace quorvex::qcr
