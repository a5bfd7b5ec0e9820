#include "symbology/datamatrix/version.h"

namespace quorvex::codec::datamatrix {
namespace {

constexpr int kSquareCount = 24;
constexpr int kRectangleCount = 6;

// `BuildDataMatrixVersions` has nothing to build: the versions are a constant table, ready before any caller. Beyond
// the 30 sizes of ECC 200 (24 squares, 6 rectangles) it holds the 18 extended rectangles, which are read as well; they
// come last, so the first 30 entries are the ECC 200 table alone.
constexpr DMVersion kVersions[] = {
    // ISO/IEC 16022, table 7: squares
    {10, 10, 8, 8, 1, 3, 5},
    {12, 12, 10, 10, 1, 5, 7},
    {14, 14, 12, 12, 1, 8, 10},
    {16, 16, 14, 14, 1, 12, 12},
    {18, 18, 16, 16, 1, 18, 14},
    {20, 20, 18, 18, 1, 22, 18},
    {22, 22, 20, 20, 1, 30, 20},
    {24, 24, 22, 22, 1, 36, 24},
    {26, 26, 24, 24, 1, 44, 28},
    {32, 32, 14, 14, 1, 62, 36},
    {36, 36, 16, 16, 1, 86, 42},
    {40, 40, 18, 18, 1, 114, 48},
    {44, 44, 20, 20, 1, 144, 56},
    {48, 48, 22, 22, 1, 174, 68},
    {52, 52, 24, 24, 2, 204, 42},
    {64, 64, 14, 14, 2, 280, 56},
    {72, 72, 16, 16, 4, 368, 36},
    {80, 80, 18, 18, 4, 456, 48},
    {88, 88, 20, 20, 4, 576, 56},
    {96, 96, 22, 22, 4, 696, 68},
    {104, 104, 24, 24, 6, 816, 56},
    {120, 120, 18, 18, 6, 1050, 68},
    {132, 132, 20, 20, 8, 1304, 62},
    {144, 144, 22, 22, 10, 1558, 62},
    // ISO/IEC 16022, table 7: rectangles
    {8, 18, 6, 16, 1, 5, 7},
    {8, 32, 6, 14, 1, 10, 11},
    {12, 26, 10, 24, 1, 16, 14},
    {12, 36, 10, 16, 1, 22, 18},
    {16, 36, 14, 16, 1, 32, 24},
    {16, 48, 14, 22, 1, 49, 28},
    // ISO/IEC 21471, table 7
    {8, 48, 6, 22, 1, 18, 15},
    {8, 64, 6, 14, 1, 24, 18},
    {8, 80, 6, 18, 1, 32, 22},
    {8, 96, 6, 22, 1, 38, 28},
    {8, 120, 6, 18, 1, 49, 32},
    {8, 144, 6, 22, 1, 63, 36},
    {12, 64, 10, 14, 1, 43, 27},
    {12, 88, 10, 20, 1, 64, 36},
    {16, 64, 14, 14, 1, 62, 36},
    {20, 36, 18, 16, 1, 44, 28},
    {20, 44, 18, 20, 1, 56, 34},
    {20, 64, 18, 14, 1, 84, 42},
    {22, 48, 20, 22, 1, 72, 38},
    {24, 48, 22, 22, 1, 80, 41},
    {24, 64, 22, 14, 1, 108, 46},
    {26, 40, 24, 18, 1, 70, 38},
    {26, 48, 24, 22, 1, 90, 42},
    {26, 64, 24, 14, 1, 118, 50},
};

}  // namespace

std::span<const DMVersion> GetAllDataMatrixVersions() { return kVersions; }

std::span<const DMVersion> GetSquareDataMatrixVersions() { return GetAllDataMatrixVersions().first(kSquareCount); }

std::span<const DMVersion> GetRectangularDataMatrixVersions() {
  return GetAllDataMatrixVersions().subspan(kSquareCount, kRectangleCount);
}

std::span<const DMVersion> GetExtensionDataMatrixVersions() {
  return GetAllDataMatrixVersions().subspan(kSquareCount + kRectangleCount);
}

const DMVersion* GetDataMatrixVersionForDimensions(int rows, int columns) {
  for (const DMVersion& version : kVersions) {
    if (version.symbolRows == rows && version.symbolColumns == columns) return &version;
  }
  return nullptr;
}

}  // namespace quorvex::codec::datamatrix
