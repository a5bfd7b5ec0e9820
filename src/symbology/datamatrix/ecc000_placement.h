#pragma once

#include <vector>

// How the bit stream of an ECC 000-140 symbol lies in its modules.
namespace quorvex::codec::datamatrix {

constexpr int kMinEcc000To140Size = 9;
constexpr int kMaxEcc000To140Size = 49;

// For each data module of a symbol of this size, row by row from the top, the number of the stream bit that it holds.
std::vector<int> BuildEcc000To140Placement(int symbolSize);

// The bit that is added to this bit of every stream, so that the symbol looks even.
bool MasterRandomBit(int position);

}  // namespace quorvex::codec::datamatrix
