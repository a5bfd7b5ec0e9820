/*
 * Converts between modules and characters of EAN-13, EAN-8 and UPC-E symbols, predicts module
 * colours where the symbology fixes them, and supplies overlap lists and level limits. Characters
 * are numbered from 0 at the first guard, with the centre guard counted as one of them. The EAN
 * formats take their geometry from an EanLayout row; UPC-E has none and is handled apart, because
 * its shape depends on the direction. No state is kept between calls, but the level functions sort
 * the lists passed to them.
 */
#include <algorithm>

#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/lattice/lattice_records.h"

namespace quorvex::qcr {

namespace {

// The three guards and the data characters of the EAN/UPC layouts (ISO/IEC 15420): characters of seven modules
// between guards of three (ends) and five (centre); UPC-E closes with a guard of six.
struct EanLayout {
  int modules;
  int characters;
  int centreCharacter;  // -1 without centre guard
  int centreFirst;      // first module of the centre guard
};

// The modules add up as 3 + 42 + 5 + 42 + 3 = 95, and twelve data characters with three guards
// make 15. The centre guard is character 7 and begins at module 3 + 42 = 45; the arithmetic below
// relies on these numbers agreeing.
constexpr EanLayout kEan13{95, 15, 7, 45};
constexpr EanLayout kEan8{67, 11, 5, 31};
constexpr int kUpcEModules = 51;
constexpr int kUpcECharacters = 8;
constexpr int kSymbolLayoutCharacterModules = 7;
constexpr int kEndGuardModules = 3;
constexpr int kCentreGuardModules = 5;
constexpr int kUpcEWideGuardModules = 6;

const EanLayout* SymbolLayoutOf(BarcodeFormat format) {
  if (format == BF_EAN_13) return &kEan13;
  if (format == BF_EAN_8) return &kEan8;
  return nullptr;
}

int EanCharacter(int m, const EanLayout& l) {
  if (m < kEndGuardModules) return 0;
  if (m >= l.modules - kEndGuardModules) return l.characters - 1;
  if (m >= l.centreFirst && m < l.centreFirst + kCentreGuardModules) return l.centreCharacter;
  if (m < l.centreFirst) return 1 + (m - kEndGuardModules) / kSymbolLayoutCharacterModules;
  // The right half starts after 3 + 5 guard modules, and the centre guard uses up one number,
  // hence the 2. In EAN-13 module 50 gives 2 + 42 / 7 = 8, the character after centre guard 7.
  return 2 + (m - kEndGuardModules - kCentreGuardModules) / kSymbolLayoutCharacterModules;
}

// Direction 1 puts the guard of six first, direction 0 puts it last; either way 42 modules remain
// for six characters. With direction 1, module 47 gives 1 + 41 / 7 = 6 and module 48 already
// belongs to character 7.
int UpcECharacter(int m, int direction) {
  const int lead = direction == 1 ? kUpcEWideGuardModules : kEndGuardModules;
  const int tail = direction == 1 ? kEndGuardModules : kUpcEWideGuardModules;
  if (direction != 0 && direction != 1) return 0;
  if (m < lead) return 0;
  if (m >= kUpcEModules - tail) return kUpcECharacters - 1;
  return 1 + (m - lead) / kSymbolLayoutCharacterModules;
}

}  // namespace

int EanModuleCount(BarcodeFormat format) {
  if (format == BF_UPC_E) return kUpcEModules;
  const EanLayout* l = SymbolLayoutOf(format);
  return l ? l->modules : kEan13.modules;
}

int EanCharacterCount(BarcodeFormat format) {
  if (format == BF_UPC_E) return kUpcECharacters;
  const EanLayout* l = SymbolLayoutOf(format);
  return l ? l->characters : kEan13.characters;
}

int EanCharacterOfModule(int module, int upceDirection, BarcodeFormat format) {
  if (format == BF_UPC_E) return UpcECharacter(module, upceDirection);
  const EanLayout* l = SymbolLayoutOf(format);
  return l ? EanCharacter(module, *l) : 0;
}

// Inverse of EanCharacterOfModule, with both ends included. When it returns false, first and last
// keep their old values. The character number is not range checked, so it must lie between 0 and
// the character count less one.
bool EanCharacterModuleRange(int character, int& first, int& last, BarcodeFormat format, int upceDirection) {
  if (format == BF_UPC_E) {
    if (upceDirection != 0 && upceDirection != 1) return false;
    const int lead = upceDirection == 1 ? kUpcEWideGuardModules : kEndGuardModules;
    if (character == 0) {
      first = 0;
      last = lead - 1;
    } else if (character == kUpcECharacters - 1) {
      first = lead + 6 * kSymbolLayoutCharacterModules;
      last = kUpcEModules - 1;
    } else {
      first = lead + (character - 1) * kSymbolLayoutCharacterModules;
      last = first + kSymbolLayoutCharacterModules - 1;
    }
    return true;
  }
  const EanLayout* l = SymbolLayoutOf(format);
  if (!l) return false;
  if (character == 0) {
    first = 0;
    last = kEndGuardModules - 1;
  } else if (character == l->characters - 1) {
    first = l->modules - kEndGuardModules;
    last = l->modules - 1;
  } else if (character == l->centreCharacter) {
    first = l->centreFirst;
    last = first + kCentreGuardModules - 1;
  } else if (character < l->centreCharacter) {
    first = kEndGuardModules + (character - 1) * kSymbolLayoutCharacterModules;
    last = first + kSymbolLayoutCharacterModules - 1;
  } else {
    first = l->centreFirst + kCentreGuardModules + (character - l->centreCharacter - 1) * kSymbolLayoutCharacterModules;
    last = first + kSymbolLayoutCharacterModules - 1;
  }
  return true;
}

bool IsEanCentreGuard(int character, BarcodeFormat format) {
  const EanLayout* l = SymbolLayoutOf(format);
  return l && character == l->centreCharacter;
}

bool IsEanGuardModule(int module, int upceDirection, BarcodeFormat format) {
  const EanLayout* l = SymbolLayoutOf(format);
  if (!l) return false;
  const int c = EanCharacterOfModule(module, upceDirection, format);
  return c == 0 || c == l->centreCharacter || c == l->characters - 1;
}

bool IsEanLeftHalfCharacter(int character, BarcodeFormat format) {
  // UPC-E has no centre guard, so its six data characters all count as left half.
  if (format == BF_UPC_E) return character > 0 && character < kUpcECharacters - 1;
  const EanLayout* l = SymbolLayoutOf(format);
  return l && character > 0 && character < l->centreCharacter;
}

bool IsEanDataCharacter(int character, BarcodeFormat format) {
  if (format == BF_UPC_E) return character > 0 && character < kUpcECharacters - 1;
  const EanLayout* l = SymbolLayoutOf(format);
  return l && character > 0 && character < l->characters - 1 && character != l->centreCharacter;
}

// Returns 1 for a bar, 0 for a space and -1 where the colour depends on the encoded digit. End
// guards alternate from a bar, the centre guard from a space. A left character starts with a space
// and ends with a bar, a right one the reverse, so only the outer modules of a character are
// known: in EAN-13 module 3 gives 0, module 9 gives 1, and modules 4 to 8 give -1.
int EanExpectedModuleColour(int module, int upceDirection, BarcodeFormat format) {
  const EanLayout* l = SymbolLayoutOf(format);
  if (!l || module < 0 || module >= l->modules) return -1;
  const int c = EanCharacter(module, *l);
  int first = 0;
  int last = 0;
  EanCharacterModuleRange(c, first, last, format, upceDirection);
  const int offset = module - first;
  if (c == 0 || c == l->characters - 1) return offset % 2 == 0 ? 1 : 0;
  if (c == l->centreCharacter) return offset % 2 == 0 ? 0 : 1;
  const bool left = c < l->centreCharacter;
  if (module == first) return left ? 0 : 1;
  if (module == last) return left ? 1 : 0;
  return -1;
}

int EanModuleColourAgrees(int module, int colour, BarcodeFormat format, int upceDirection) {
  const int expected = EanExpectedModuleColour(module, upceDirection, format);
  if (expected == -1) return -1;
  return expected == colour ? 1 : 0;
}

void CollectOverlappingModules(const ModuleGrid& modules, int first, int last, std::vector<ModuleOverlap>& out) {
  out.clear();
  // Pixel ranges include both ends, hence the + 1: a module on pixels 10 to 14 and a window of 13
  // to 20 share 14 - 13 + 1 = 2 pixels. The stable sort below keeps modules of equal overlap in
  // grid order.
  for (int i = 0; i < static_cast<int>(modules.size()); ++i) {
    const LatticeModule& m = modules[i];
    if (m.lastPixel >= first && m.firstPixel <= last)
      out.emplace_back(i, std::min(m.lastPixel, last) - std::max(m.firstPixel, first) + 1);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ModuleOverlap& a, const ModuleOverlap& b) { return a.second > b.second; });
}

void CollectModulesAroundPosition(const ModuleGrid& modules, int position, std::vector<ModuleOverlap>& out,
                                  float width) {
  const int first = MathUtils::round(static_cast<float>(position - width / 2.0));
  const int last = MathUtils::round(static_cast<float>(position + width / 2.0));
  CollectOverlappingModules(modules, first, last, out);
}

// Reorders the caller's list by level, so an order by index is lost. An even count averages the
// two middle values; an empty list gives 0.
float MedianLevel(std::vector<IndexedValue>& levels) {
  if (levels.empty()) return 0.0f;
  std::sort(levels.begin(), levels.end(),
            [](const IndexedValue& a, const IndexedValue& b) { return a.second < b.second; });
  const size_t n = levels.size();
  if (n % 2 == 1) return levels[n / 2].second;
  return (levels[n / 2 - 1].second + levels[n / 2].second) / 2.0f;
}

float LatticeLevelLimit(std::vector<IndexedValue>& narrow, std::vector<IndexedValue>& wide, int colour, float darkRatio,
                        float lightRatio) {
  // A full-contrast narrow element (ratio 1) keeps the limit at least 20 levels from its median.
  constexpr float kRatioMargin = 50.0f;
  constexpr float kMarginOffset = 30.0f;
  constexpr float kWideShare = 0.25f;
  const float n = MedianLevel(narrow);
  const float w = MedianLevel(wide);
  // For bars the limit lies above the narrow median, by the ratio margin or a quarter of the
  // distance to the wide median, whichever is larger. Medians of 60 and 180 with ratio 1 give
  // margins of 20 and 30, so the limit is 90. Spaces mirror this downwards.
  if (colour == 1) return n + std::max(kRatioMargin * darkRatio - kMarginOffset, (w - n) * kWideShare);
  return n - std::max(kRatioMargin * lightRatio - kMarginOffset, (n - w) * kWideShare);
}

}  // namespace quorvex::qcr
