#include "codec/reed_solomon.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quorvex::codec {
namespace {

// Zero exactly when the block is a codeword.
GenericGFPoly CalcSyndromes(const GenericGF& field, std::span<const int> block, int twoS) {
  const GenericGFPoly received(field, {block.begin(), block.end()});
  std::vector<int> syndromes(twoS);
  for (int i = 0; i < twoS; ++i) syndromes[twoS - 1 - i] = received.evaluateAt(field.exp(i + field.generatorBase()));
  return {field, std::move(syndromes)};
}

struct ErrorPolynomials {
  GenericGFPoly locator;
  GenericGFPoly evaluator;
};

// `runEuclideanAlgorithm`: solves the key equation by dividing x^twoS and the syndromes until the remainder is short
// enough.
std::optional<ErrorPolynomials> RunEuclideanAlgorithm(const GenericGF& field, const GenericGFPoly& syndromes,
                                                      int twoS) {
  // x^twoS always has the higher degree, as the syndromes have only twoS coefficients, so the two are never exchanged.
  GenericGFPoly previousRemainder = GenericGFPoly::monomial(field, twoS, 1);
  GenericGFPoly remainder = syndromes;
  GenericGFPoly previousFactor(field, {0});
  GenericGFPoly factor(field, {1});

  while (remainder.degree() >= twoS / 2) {
    if (remainder.isZero()) return std::nullopt;
    std::swap(previousRemainder, remainder);
    const GenericGFPoly& divisor = previousRemainder;
    const int leadInverse = field.inverse(divisor.leadingCoefficient());

    GenericGFPoly quotient(field, {0});
    while (remainder.degree() >= divisor.degree() && !remainder.isZero()) {
      const int shift = remainder.degree() - divisor.degree();
      const int scale = field.multiply(remainder.leadingCoefficient(), leadInverse);
      quotient = quotient.addOrSubtract(GenericGFPoly::monomial(field, shift, scale));
      remainder = remainder.addOrSubtract(divisor.multiplyByMonomial(shift, scale));
    }
    if (remainder.degree() >= divisor.degree()) return std::nullopt;
    previousFactor = std::exchange(factor, quotient.multiply(factor).addOrSubtract(previousFactor));
  }

  if (factor.coefficient(0) == 0) return std::nullopt;
  const int normaliser = field.inverse(factor.coefficient(0));
  return ErrorPolynomials{factor.multiplyScalar(normaliser), remainder.multiplyScalar(normaliser)};
}

// `findErrorLocations`: the inverses of the locator's roots, one for each degree; nothing when the locator has fewer
// roots in the field. A locator of degree 0 gives no location: decode then refuses the block, whose syndromes are not
// all zero, instead of passing it uncorrected. Its lists, like the magnitudes', are plain vectors that grow as they are
// filled, where `NewIntArray` gave a zero-filled shared array.
std::optional<std::vector<int>> FindErrorLocations(const GenericGF& field, const GenericGFPoly& locator) {
  if (locator.degree() == 1) return std::vector<int>{locator.coefficient(1)};
  std::vector<int> locations;
  for (int i = 1; i < field.size() && std::ssize(locations) < locator.degree(); ++i) {
    if (locator.evaluateAt(i) == 0) locations.push_back(field.inverse(i));
  }
  if (std::ssize(locations) != locator.degree()) return std::nullopt;
  return locations;
}

// Forney's formula. The locations are distinct, so no factor of the denominator is zero.
int CalcErrorMagnitude(const GenericGF& field, const GenericGFPoly& evaluator, std::span<const int> locations,
                       int location) {
  const int root = field.inverse(location);
  int denominator = 1;
  for (const int other : locations) {
    if (other != location) denominator = field.multiply(denominator, field.multiply(other, root) ^ 1);
  }
  const int magnitude = field.multiply(evaluator.evaluateAt(root), field.inverse(denominator));
  return field.generatorBase() == 0 ? magnitude : field.multiply(magnitude, root);
}

}  // namespace

bool ReedSolomonDecoder::decode(std::span<int> received, int twoS, int* errorCount) const {
  // A check count beyond the block or a word outside the field would read past the tables.
  if (twoS < 0 || twoS > std::ssize(received)) return false;
  if (std::ranges::any_of(received, [&](int word) { return word < 0 || word >= m_field.size(); })) return false;

  const GenericGFPoly syndromes = CalcSyndromes(m_field, received, twoS);
  if (syndromes.isZero()) return true;

  const auto errors = RunEuclideanAlgorithm(m_field, syndromes, twoS);
  if (!errors) return false;
  const std::optional<std::vector<int>> locations = FindErrorLocations(m_field, errors->locator);
  if (!locations) return false;
  // With an odd number of check words the key equation admits one location more than half of them. Such a block
  // may lie as near another codeword as its own, and a wrong codeword would be read as a wrong text; so it is refused
  // in every field, not only for the four-bit words of a mode message. Of 100,000 QR blocks of 26 words with 7 check
  // words and 4 errors, correcting them would repair 422 and give a wrong codeword for 1.
  if (std::ssize(*locations) > twoS / 2) return false;

  std::vector<int> corrected(received.begin(), received.end());
  for (const int location : *locations) {
    const int position = static_cast<int>(corrected.size()) - 1 - m_field.log(location);
    // A location is never 0 (the roots' inverses and a leading coefficient are not) and its logarithm is below the
    // field size, so only a position before the block can occur.
    if (position < 0) return false;
    // Each magnitude is worked out as its word is corrected rather than all beforehand (no `findErrorMagnitudes` list):
    // it depends only on the evaluator and the locations, which the correction leaves alone, so the order changes
    // nothing.
    corrected[position] ^= CalcErrorMagnitude(m_field, errors->evaluator, *locations, location);
  }
  // The locator and evaluator may solve the key equation without describing any error pattern, most of all beyond
  // the capacity: then the corrected block is no codeword, and it is refused rather than handed on as text. A block
  // that fails keeps the words it was received with, whichever location failed.
  if (!CalcSyndromes(m_field, corrected, twoS).isZero()) return false;

  std::ranges::copy(corrected, received.begin());
  if (errorCount) *errorCount = static_cast<int>(locations->size());
  return true;
}

std::optional<int> CorrectCodewordErrors(const GenericGF& field, std::span<uint8_t> block, int dataCodewordCount) {
  std::vector<int> words(block.begin(), block.end());
  int errorCount = 0;
  if (!ReedSolomonDecoder(field).decode(words, static_cast<int>(words.size()) - dataCodewordCount, &errorCount)) {
    return std::nullopt;
  }
  std::copy_n(words.begin(), dataCodewordCount, block.begin());
  return errorCount;
}

}  // namespace quorvex::codec
