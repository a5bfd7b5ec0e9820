#include "symbology/datamatrix/convolutional_code.h"

#include <algorithm>
#include <bit>

namespace quorvex::codec::datamatrix {
namespace {

// ECC 080 has 2^22 states, far too many to follow them all.
constexpr size_t kMaxPaths = 64;

struct Path {
  uint32_t state;
  int metric;  // Received bits that the path disagrees with.
  int parent;  // Index among the paths of the step before.
  unsigned input;
};

// The best successors, lowest metric first, with one path for each state; of equal metrics the one made first.
// Every step builds its list anew from all successors of the last, and the best path is traced back at the end. An
// incremental list, where each successor in turn joins the path of its state, waits beside a path not yet extended or
// pushes out the worst path only by beating it, was measured against this: on 150 random 300-bit messages a cell,
// with 3.5 % of the bits flipped, it recovered 39 ECC 050 streams for 51 here, fewer or as many in every cell of the
// four codes at 1 % to 7 %, and took three times as long.
std::vector<Path> ExtendConvolutionalPaths(const ConvolutionalCode& code, const std::vector<Path>& paths,
                                           unsigned symbol) {
  std::vector<Path> successors;
  successors.reserve(paths.size() << code.inputBits);
  for (int parent = 0; parent < std::ssize(paths); ++parent) {
    for (unsigned input = 0; input < 1u << code.inputBits; ++input) {
      const uint32_t shiftRegister = input << code.stateBits | paths[parent].state;
      const int metric = paths[parent].metric + std::popcount(code.Outputs(shiftRegister) ^ symbol);
      successors.push_back({shiftRegister >> code.inputBits, metric, parent, input});
    }
  }

  std::ranges::stable_sort(successors, {}, &Path::metric);
  std::vector<Path> best;
  for (const Path& successor : successors) {
    if (std::ranges::find(best, successor.state, &Path::state) == best.end()) best.push_back(successor);
    if (best.size() == kMaxPaths) break;
  }
  return best;
}

}  // namespace

unsigned ConvolutionalCode::Outputs(uint32_t shiftRegister) const {
  unsigned outputs = 0;
  for (int i = 0; i < outputBits; ++i) outputs = outputs << 1 | (std::popcount(shiftRegister & generators[i]) & 1);
  return outputs;
}

std::vector<bool> DecodeConvolutionalCode(const ConvolutionalCode& code, const std::vector<bool>& received) {
  std::vector<std::vector<Path>> steps = {{Path{}}};
  for (size_t start = 0; start < received.size(); start += code.outputBits) {
    unsigned symbol = 0;
    for (size_t i = start; i < start + code.outputBits; ++i)
      symbol = symbol << 1 | (i < received.size() && received[i]);
    steps.push_back(ExtendConvolutionalPaths(code, steps.back(), symbol));
  }

  // Follow the best path back to the start.
  std::vector<bool> decoded((steps.size() - 1) * code.inputBits);
  auto bit = decoded.rbegin();
  int index = 0;
  for (size_t step = steps.size() - 1; step > 0; --step) {
    const Path& path = steps[step][index];
    for (int i = 0; i < code.inputBits; ++i) *bit++ = path.input >> i & 1;
    index = path.parent;
  }
  return decoded;
}

}  // namespace quorvex::codec::datamatrix
