#include "symbology/qr/version.h"

#include <algorithm>

#include "symbology/qr/bch.h"

namespace quorvex::codec::qrcode {
namespace {

using VersionLevels = std::array<ECBlocks, 4>;

struct Model2Attributes {
  VersionLevels levels;
  std::array<int, 7> alignmentCentres;  // Ends at the first 0.
};

// ISO/IEC 18004, table 9 and annex E: {blocks, error-correction codewords of each} at levels L, M, Q and H.
constexpr Model2Attributes kModel2Versions[] = {
    {{{{1, 7}, {1, 10}, {1, 13}, {1, 17}}}, {}},                                   // 1
    {{{{1, 10}, {1, 16}, {1, 22}, {1, 28}}}, {6, 18}},                             // 2
    {{{{1, 15}, {1, 26}, {2, 18}, {2, 22}}}, {6, 22}},                             // 3
    {{{{1, 20}, {2, 18}, {2, 26}, {4, 16}}}, {6, 26}},                             // 4
    {{{{1, 26}, {2, 24}, {4, 18}, {4, 22}}}, {6, 30}},                             // 5
    {{{{2, 18}, {4, 16}, {4, 24}, {4, 28}}}, {6, 34}},                             // 6
    {{{{2, 20}, {4, 18}, {6, 18}, {5, 26}}}, {6, 22, 38}},                         // 7
    {{{{2, 24}, {4, 22}, {6, 22}, {6, 26}}}, {6, 24, 42}},                         // 8
    {{{{2, 30}, {5, 22}, {8, 20}, {8, 24}}}, {6, 26, 46}},                         // 9
    {{{{4, 18}, {5, 26}, {8, 24}, {8, 28}}}, {6, 28, 50}},                         // 10
    {{{{4, 20}, {5, 30}, {8, 28}, {11, 24}}}, {6, 30, 54}},                        // 11
    {{{{4, 24}, {8, 22}, {10, 26}, {11, 28}}}, {6, 32, 58}},                       // 12
    {{{{4, 26}, {9, 22}, {12, 24}, {16, 22}}}, {6, 34, 62}},                       // 13
    {{{{4, 30}, {9, 24}, {16, 20}, {16, 24}}}, {6, 26, 46, 66}},                   // 14
    {{{{6, 22}, {10, 24}, {12, 30}, {18, 24}}}, {6, 26, 48, 70}},                  // 15
    {{{{6, 24}, {10, 28}, {17, 24}, {16, 30}}}, {6, 26, 50, 74}},                  // 16
    {{{{6, 28}, {11, 28}, {16, 28}, {19, 28}}}, {6, 30, 54, 78}},                  // 17
    {{{{6, 30}, {13, 26}, {18, 28}, {21, 28}}}, {6, 30, 56, 82}},                  // 18
    {{{{7, 28}, {14, 26}, {21, 26}, {25, 26}}}, {6, 30, 58, 86}},                  // 19
    {{{{8, 28}, {16, 26}, {20, 30}, {25, 28}}}, {6, 34, 62, 90}},                  // 20
    {{{{8, 28}, {17, 26}, {23, 28}, {25, 30}}}, {6, 28, 50, 72, 94}},              // 21
    {{{{9, 28}, {17, 28}, {23, 30}, {34, 24}}}, {6, 26, 50, 74, 98}},              // 22
    {{{{9, 30}, {18, 28}, {25, 30}, {30, 30}}}, {6, 30, 54, 78, 102}},             // 23
    {{{{10, 30}, {20, 28}, {27, 30}, {32, 30}}}, {6, 28, 54, 80, 106}},            // 24
    {{{{12, 26}, {21, 28}, {29, 30}, {35, 30}}}, {6, 32, 58, 84, 110}},            // 25
    {{{{12, 28}, {23, 28}, {34, 28}, {37, 30}}}, {6, 30, 58, 86, 114}},            // 26
    {{{{12, 30}, {25, 28}, {34, 30}, {40, 30}}}, {6, 34, 62, 90, 118}},            // 27
    {{{{13, 30}, {26, 28}, {35, 30}, {42, 30}}}, {6, 26, 50, 74, 98, 122}},        // 28
    {{{{14, 30}, {28, 28}, {38, 30}, {45, 30}}}, {6, 30, 54, 78, 102, 126}},       // 29
    {{{{15, 30}, {29, 28}, {40, 30}, {48, 30}}}, {6, 26, 52, 78, 104, 130}},       // 30
    {{{{16, 30}, {31, 28}, {43, 30}, {51, 30}}}, {6, 30, 56, 82, 108, 134}},       // 31
    {{{{17, 30}, {33, 28}, {45, 30}, {54, 30}}}, {6, 34, 60, 86, 112, 138}},       // 32
    {{{{18, 30}, {35, 28}, {48, 30}, {57, 30}}}, {6, 30, 58, 86, 114, 142}},       // 33
    {{{{19, 30}, {37, 28}, {51, 30}, {60, 30}}}, {6, 34, 62, 90, 118, 146}},       // 34
    {{{{19, 30}, {38, 28}, {53, 30}, {63, 30}}}, {6, 30, 54, 78, 102, 126, 150}},  // 35
    {{{{20, 30}, {40, 28}, {56, 30}, {66, 30}}}, {6, 24, 50, 76, 102, 128, 154}},  // 36
    {{{{21, 30}, {43, 28}, {59, 30}, {70, 30}}}, {6, 28, 54, 80, 106, 132, 158}},  // 37
    {{{{22, 30}, {45, 28}, {62, 30}, {74, 30}}}, {6, 32, 58, 84, 110, 136, 162}},  // 38
    {{{{24, 30}, {47, 28}, {65, 30}, {77, 30}}}, {6, 26, 54, 82, 110, 138, 166}},  // 39
    {{{{25, 30}, {49, 28}, {68, 30}, {81, 30}}}, {6, 30, 58, 86, 114, 142, 170}},  // 40
};

// ISO/IEC 18004:2000, annex M. Where a level has several blocks, the annex gives the check codewords of all of them;
// these are the share of each block, as for Model 2, so that such a symbol splits into blocks that fill its size
// (the codewords that the split leaves over are unused) instead of being refused for a codeword count no block
// structure reaches.
constexpr VersionLevels kModel1Versions[] = {
    {{{1, 7}, {1, 10}, {1, 13}, {1, 17}}},   // 1
    {{{1, 10}, {1, 16}, {1, 22}, {1, 30}}},  // 2
    {{{1, 15}, {1, 28}, {1, 36}, {1, 48}}},  // 3
    {{{1, 20}, {1, 40}, {1, 50}, {1, 66}}},  // 4
    {{{1, 26}, {1, 52}, {1, 66}, {2, 44}}},  // 5
    {{{1, 34}, {2, 32}, {2, 42}, {2, 56}}},  // 6
    {{{1, 42}, {2, 40}, {2, 52}, {3, 46}}},  // 7
    {{{2, 24}, {2, 48}, {2, 64}, {3, 56}}},  // 8
    {{{2, 30}, {2, 60}, {3, 50}, {3, 68}}},  // 9
    {{{2, 34}, {2, 68}, {3, 58}, {4, 58}}},  // 10
    {{{2, 40}, {4, 40}, {4, 52}, {5, 54}}},  // 11
    {{{2, 46}, {4, 46}, {4, 58}, {5, 62}}},  // 12
    {{{3, 36}, {4, 52}, {4, 66}, {6, 58}}},  // 13
    {{{3, 40}, {4, 60}, {5, 60}, {6, 66}}},  // 14
};

// ISO/IEC 18004, table 9.
constexpr VersionLevels kMicroVersions[] = {
    {{{1, 2}}},                    // M1
    {{{1, 5}, {1, 6}}},            // M2
    {{{1, 6}, {1, 8}}},            // M3
    {{{1, 8}, {1, 10}, {1, 14}}},  // M4
};

constexpr unsigned kVersionGenerator = 0x1F25;

std::vector<QRVersion> BuildVersions(SymbolKind kind, std::span<const VersionLevels> table) {
  std::vector<QRVersion> versions;
  for (const VersionLevels& levels : table)
    versions.emplace_back(kind, versions.size() + 1, levels, std::span<const int>());
  return versions;
}

std::vector<QRVersion> BuildModel2Versions() {
  std::vector<QRVersion> versions;
  for (const auto& [levels, centres] : kModel2Versions) {
    const std::span<const int> usedCentres(centres.begin(), std::ranges::find(centres, 0));
    versions.emplace_back(SymbolKind::Model2, versions.size() + 1, levels, usedCentres);
  }
  return versions;
}

// The version table (`buildVersions`), built once on first use from the constants above and freed at exit. Each kind
// numbers its versions from 1 (Micro QR M1 to M4, Model 2 1 to 40, Model 1 1 to 14) rather than all in one range with
// Micro QR below zero and Model 1 above 40: every look-up names the kind beside the number, so one range would only
// have to be split again.
const std::vector<QRVersion>& VersionsOf(SymbolKind kind) {
  static const std::vector<QRVersion> kVersions[] = {BuildModel2Versions(),
                                                     BuildVersions(SymbolKind::Model1, kModel1Versions),
                                                     BuildVersions(SymbolKind::Micro, kMicroVersions)};
  return kVersions[static_cast<int>(kind)];
}

}  // namespace

QRVersion::QRVersion(SymbolKind kind, int number, const VersionLevels& levels, std::span<const int> alignmentCentres)
    : m_kind(kind), m_number(number), m_levels(levels), m_alignmentCentres(alignmentCentres) {}

const QRVersion* QRVersion::getVersion(SymbolKind kind, int number) {
  const std::vector<QRVersion>& versions = VersionsOf(kind);
  return number >= 1 && number <= std::ssize(versions) ? &versions[number - 1] : nullptr;
}

const QRVersion* QRVersion::getProvisionalVersionForDimension(int dimension, SymbolKind kind) {
  const std::vector<QRVersion>& versions = VersionsOf(kind);
  const auto found = std::ranges::find(versions, dimension, &QRVersion::getDimensionForVersion);
  return found == versions.end() ? nullptr : &*found;
}

const QRVersion* QRVersion::decodeVersionInformation(int versionBits) {
  // The codes are eight bits apart, so at most one is in reach.
  for (const QRVersion& version : VersionsOf(SymbolKind::Model2)) {
    if (version.number() >= kFirstVersionWithInformation &&
        CountDifferingBits(versionBits, BchCodeword(version.number(), kVersionGenerator)) <= kMaxCorrectableBits) {
      return &version;
    }
  }
  return nullptr;
}

BitMatrix QRVersion::buildFunctionPattern() const {
  const int dimension = getDimensionForVersion();
  BitMatrix pattern(dimension, dimension);

  // Finder patterns with their separators and format information, and the timing patterns.
  pattern.setRegion(0, 0, 9, 9);
  const int timingLine = m_kind == SymbolKind::Micro ? 0 : 6;
  pattern.setRegion(timingLine, 0, 1, dimension);
  pattern.setRegion(0, timingLine, dimension, 1);
  if (m_kind == SymbolKind::Micro) return pattern;
  pattern.setRegion(dimension - 8, 0, 8, 9);
  pattern.setRegion(0, dimension - 8, 9, 8);

  if (m_kind == SymbolKind::Model1) {
    MarkExtensionPatterns(pattern);
    return pattern;
  }
  MarkAlignmentPatterns(pattern);
  if (m_number >= kFirstVersionWithInformation) {
    pattern.setRegion(dimension - 11, 0, 3, 6);
    pattern.setRegion(0, dimension - 11, 6, 3);
  }
  return pattern;
}

void QRVersion::MarkAlignmentPatterns(BitMatrix& pattern) const {
  for (const int y : m_alignmentCentres) {
    for (const int x : m_alignmentCentres) {
      const int first = m_alignmentCentres.front(), last = m_alignmentCentres.back();
      const bool onFinderPattern = (x == first && (y == first || y == last)) || (x == last && y == first);
      if (!onFinderPattern) pattern.setRegion(x - 2, y - 2, 5, 5);
    }
  }
}

// Model 1 has marks of 4 x 2 modules along the bottom and the right edge, and one in their corner.
void QRVersion::MarkExtensionPatterns(BitMatrix& pattern) const {
  const int edge = pattern.getWidth() - 2;
  for (int i = 0, start = m_number % 2 == 0 ? 13 : 17; i < m_number / 2; ++i, start += 8) {
    pattern.setRegion(start, edge, 4, 2);
    pattern.setRegion(edge, start, 2, 4);
  }
  pattern.setRegion(edge, edge, 2, 2);
}

}  // namespace quorvex::codec::qrcode
