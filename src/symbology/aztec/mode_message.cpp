#include "symbology/aztec/mode_message.h"

#include <algorithm>

#include "codec/reed_solomon.h"
#include "platform/core/sequences.h"
#include "symbology/aztec/decoder.h"

namespace quorvex::codec::aztec {
namespace {

constexpr int kWordBits = 4;

// As measured on the last side.
float ModuleSizeOf(const ModeRing& ring) {
  return static_cast<float>(ring.corners[3].DistanceTo(ring.corners[0])) / (2 * RingCount(ring.compact));
}

// The modules of one side, both corners included.
std::vector<bool> SampleLine(const QVMatrix& binary, const ModeRing& ring, int side) {
  const int steps = 2 * RingCount(ring.compact);
  QVPointF point = ToFloat(ring.corners[side % 4]);
  // The span over the steps, rather than through the module size and the length: that would divide 0 by 0 on a side
  // of no length, and otherwise gives the same step to within a rounding of the last bit.
  const QVPointF step = (ToFloat(ring.corners[(side + 1) % 4]) - point) / steps;
  std::vector<bool> samples;
  for (int i = 0; i <= steps; ++i, point += step) samples.push_back(binary.IsInk(binary.ClampPoint(RoundPoint(point))));
  return samples;
}

// Only the top side has a dark module at both ends.
std::optional<int> FindOrientation(const QVMatrix& binary, const ModeRing& ring) {
  for (int side = 0; side < 4; ++side) {
    if (binary.IsInk(ring.corners[side]) && binary.IsInk(ring.corners[(side + 1) % 4])) return side;
  }
  return std::nullopt;
}

// Leaves out the orientation marks at the corners and the reference grid in the middle.
std::vector<bool> GatherMessage(const QVMatrix& binary, const ModeRing& ring, int orientation) {
  constexpr size_t kMarkModules = 2;
  std::vector<bool> message;
  for (int side = orientation; side < orientation + 4; ++side) {
    const std::vector<bool> samples = SampleLine(binary, ring, side);
    for (size_t i = kMarkModules; i < samples.size() - kMarkModules; ++i) {
      if (ring.compact || i != samples.size() / 2) message.push_back(samples[i]);
    }
  }
  return message;
}

std::optional<SymbolFormat> ParseMessage(std::vector<bool> message, bool compact, int& wordsCorrected) {
  if (const auto value = CorrectAztecModeMessage(message, compact, wordsCorrected)) {
    const int countBits = compact ? 6 : 11;
    return SymbolFormat{compact, (*value >> countBits) + 1, (*value & ((1 << countBits) - 1)) + 1};
  }
  if (!compact) return std::nullopt;
  // A rune has every other bit inverted (ISO/IEC 24778, annex A).
  for (size_t i = 0; i < message.size(); i += 2) message[i].flip();
  const auto rune = CorrectAztecModeMessage(message, true, wordsCorrected);
  if (!rune) return std::nullopt;
  return SymbolFormat{true, 0, *rune};
}

// ISO/IEC 24778, figure 3: three modules at each corner, here by side, clockwise from the top.
int CountWrongOrientationMarks(const QVMatrix& binary, const ModeRing& ring, int orientation) {
  struct Marks {
    bool corner;
    bool afterCorner;
    bool beforeNextCorner;
  };
  constexpr Marks kMarks[] = {{true, true, false}, {true, true, true}, {false, false, false}, {false, false, true}};
  int wrong = 0;
  for (int side = 0; side < 4; ++side) {
    const std::vector<bool> samples = SampleLine(binary, ring, orientation + side);
    wrong += (samples[0] != kMarks[side].corner) + (samples[1] != kMarks[side].afterCorner) +
             (samples[samples.size() - 2] != kMarks[side].beforeNextCorner);
  }
  return wrong;
}

std::optional<ModeReading> ReadRing(const QVMatrix& binary, const ModeRing& ring) {
  const auto orientation = FindOrientation(binary, ring);
  // A ring whose last side has no length has no module size to read the symbol with.
  if (!orientation || ModuleSizeOf(ring) <= 0) return std::nullopt;
  int wordsCorrected = 0;
  const auto format = ParseMessage(GatherMessage(binary, ring, *orientation), ring.compact, wordsCorrected);
  if (!format) return std::nullopt;
  // A rune has no data to expose a wrong correction, so its orientation marks have to vouch for it: without that,
  // a damaged ring is "corrected" into another rune's value.
  constexpr int kMaxRuneFlaws = 2;
  if (format->isRune() && wordsCorrected > 0 &&
      wordsCorrected + CountWrongOrientationMarks(binary, ring, *orientation) > kMaxRuneFlaws) {
    return std::nullopt;
  }
  return ModeReading{ring, *orientation, *format, ModuleSizeOf(ring), wordsCorrected};
}

// How many pixels of a line are light and have a dark neighbour on the inside.
int CountEdgePixels(const QVMatrix& binary, QVPoint start, QVPoint end, QVPoint outwards) {
  const int count = std::abs(outwards.x != 0 ? end.y - start.y : end.x - start.x);
  int edges = 0;
  QVPointF point = ToFloat(start);
  const QVPointF step = ToFloat(end - start) / static_cast<float>(count);
  for (int i = 0; i < count; ++i, point += step) {
    const QVPoint pixel = binary.ClampPoint(RoundPoint(point));
    edges += !binary.IsInk(pixel) && binary.IsInk(binary.ClampPoint(pixel - outwards));
  }
  return edges;
}

}  // namespace

std::optional<int> CorrectAztecModeMessage(const std::vector<bool>& message, bool compact, int& wordsCorrected) {
  const int dataWords = compact ? 2 : 4;
  std::vector<int> words = PackWords(message, kWordBits);
  const int checkWords = static_cast<int>(words.size()) - dataWords;
  if (!ReedSolomonDecoder(GenericGF::AztecModeMessage()).decode(words, checkWords, &wordsCorrected))
    return std::nullopt;
  int value = 0;
  for (int i = 0; i < dataWords; ++i) value = (value << kWordBits) | words[i];
  return value;
}

ModeRing RefineBullseyeCorners(const QVMatrix& binary, const ModeRing& ring) {
  constexpr QuadPoints kOutwards = {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
  const float moduleSize = ModuleSizeOf(ring);
  const int reach = static_cast<int>(std::max(moduleSize * 0.5f + 0.5f, 2.0f));
  const int halfModule = static_cast<int>(moduleSize * 0.5f);
  ModeRing refined = ring;
  for (int side = 0; side < 4; ++side) {
    const QVPoint outwards = kOutwards[side];
    const int next = (side + 1) % 4;
    QVPoint start = binary.ClampPoint(ring.corners[side] - outwards * reach);
    QVPoint end = binary.ClampPoint(ring.corners[next] - outwards * reach);
    std::vector<int> edges;
    for (int i = 0; i <= 2 * reach && binary.isValidPoint(start) && binary.isValidPoint(end); ++i) {
      // Further out the mode ring's own modules end, and where most of them are dark theirs is the stronger edge.
      // Searching the whole width instead loses runes of 2 and 3 pixels a module, and 1 of 12 drawn rune pictures.
      if (i > reach + halfModule && Sum(edges) > 0) break;
      edges.push_back(CountEdgePixels(binary, start, end, outwards));
      start += outwards;
      end += outwards;
    }
    const auto best = static_cast<int>(std::ranges::max_element(edges) - edges.begin());
    const QVPoint shift = outwards * (best - reach + halfModule);
    for (const int corner : {side, next}) refined.corners[corner] = binary.ClampPoint(refined.corners[corner] + shift);
  }
  return refined;
}

std::optional<ModeReading> ReadModeMessage(const QVMatrix& binary, const ModeRing& ring) {
  const auto reading = ReadRing(binary, ring);
  if (reading && !reading->format.isRune()) return reading;
  return ReadRing(binary, RefineBullseyeCorners(binary, ring));
}

}  // namespace quorvex::codec::aztec
