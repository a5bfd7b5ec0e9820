#include "symbology/pdf417/error_correction.h"

#include <algorithm>

#include "symbology/pdf417/symbol_table.h"

namespace quorvex::codec::pdf417 {
namespace {

// The prime field of PDF417 or of DotCode, with 3 as the generator of both.
class ModulusGF {
 public:
  static constexpr int kLargestModulus = kCodewordValues;

  constexpr explicit ModulusGF(int modulus) : m_modulus(modulus) {
    constexpr int kGenerator = 3;
    for (int power = 0, value = 1; power < order(); ++power, value = value * kGenerator % modulus) {
      m_exp[power] = value;
      m_log[value] = power;
    }
  }

  constexpr int modulus() const { return m_modulus; }
  constexpr int order() const { return m_modulus - 1; }
  int exp(int power) const { return m_exp[power % order()]; }
  int inverse(int a) const { return exp(order() - m_log[a]); }
  int add(int a, int b) const { return (a + b) % m_modulus; }
  int subtract(int a, int b) const { return (m_modulus + a - b) % m_modulus; }
  int multiply(int a, int b) const { return a * b % m_modulus; }

 private:
  int m_modulus;
  std::array<int, kLargestModulus - 1> m_exp{};
  std::array<int, kLargestModulus> m_log{};
};

constexpr int kDotCodeModulus = 113;
// The two fields are the `ModulusGFInstances`: built at compile time, so there is nothing to construct at load.
constexpr ModulusGF kPdf417Field(kCodewordValues);
constexpr ModulusGF kDotCodeField(kDotCodeModulus);

// Coefficients, lowest power first.
using Polynomial = std::vector<int>;

int Evaluate(const ModulusGF& field, const Polynomial& polynomial, int x) {
  int result = 0;
  for (auto it = polynomial.rbegin(); it != polynomial.rend(); ++it) result = (result * x + *it) % field.modulus();
  return result;
}

// The lowest `terms` coefficients of the product.
Polynomial Multiply(const ModulusGF& field, const Polynomial& a, const Polynomial& b, size_t terms) {
  Polynomial product(terms);
  for (size_t i = 0; i < std::min(a.size(), terms); ++i) {
    for (size_t j = 0; j < std::min(b.size(), terms - i); ++j) {
      product[i + j] = field.add(product[i + j], field.multiply(a[i], b[j]));
    }
  }
  return product;
}

Polynomial Derivative(const ModulusGF& field, const Polynomial& polynomial) {
  Polynomial derivative;
  for (size_t i = 1; i < polynomial.size(); ++i) {
    derivative.push_back(field.multiply(static_cast<int>(i), polynomial[i]));
  }
  return derivative;
}

Polynomial Syndromes(const ModulusGF& field, const CodewordList& received, int count) {
  Polynomial word(received.size());
  std::ranges::transform(received, word.rbegin(), &CodewordEntry::value);
  Polynomial syndromes(count);
  for (int i = 0; i < count; ++i) syndromes[i] = Evaluate(field, word, field.exp(i + 1));
  return syndromes;
}

bool IsZero(const Polynomial& polynomial) {
  return std::ranges::all_of(polynomial, [](int coefficient) { return coefficient == 0; });
}

int Locator(const ModulusGF& field, int position, const CodewordList& received) {
  return field.exp(static_cast<int>(received.size()) - 1 - position);
}

// Each erasure is cancelled from the syndromes at the cost of one of them.
Polynomial RemoveErasures(const ModulusGF& field, Polynomial syndromes, std::span<const int> erasures,
                          const CodewordList& received) {
  for (const int position : erasures) {
    if (syndromes.empty()) break;
    const int locator = Locator(field, position, received);
    for (size_t i = 0; i + 1 < syndromes.size(); ++i) {
      syndromes[i] = field.subtract(field.multiply(syndromes[i], locator), syndromes[i + 1]);
    }
    syndromes.pop_back();
  }
  return syndromes;
}

// Berlekamp-Massey: the shortest shift register that yields the syndromes, one coefficient longer than the register.
Polynomial FindErrorLocator(const ModulusGF& field, const Polynomial& syndromes) {
  Polynomial current{1};
  Polynomial previous{1};
  int previousDiscrepancy = 1;
  size_t length = 0;
  size_t shift = 1;
  for (size_t step = 0; step < syndromes.size(); ++step, ++shift) {
    int discrepancy = 0;
    for (size_t i = 0; i <= length; ++i) {
      discrepancy = field.add(discrepancy, field.multiply(current[i], syndromes[step - i]));
    }
    if (discrepancy == 0) continue;

    Polynomial before = current;
    const int factor = field.multiply(discrepancy, field.inverse(previousDiscrepancy));
    const bool grows = 2 * length <= step;
    if (grows) length = step + 1 - length;
    current.resize(length + 1);
    for (size_t i = 0; i < previous.size() && i + shift <= length; ++i) {
      current[i + shift] = field.subtract(current[i + shift], field.multiply(factor, previous[i]));
    }
    if (grows) {
      previous = std::move(before);
      previousDiscrepancy = discrepancy;
      shift = 0;
    }
  }
  return current;
}

bool LeavesDetectionMargin(int erasures, int errors, int checkWordCount) {
  const int margin = erasures > errors && errors <= 3 ? 3 : 2;
  return erasures + 2 * errors <= checkWordCount - margin;
}

// Forney's formula. Nothing when a position is listed twice.
std::optional<std::vector<int>> FindErrorMagnitudes(const ModulusGF& field, const std::vector<int>& positions,
                                                    const Polynomial& syndromes, const CodewordList& received) {
  Polynomial locator{1};
  for (const int position : positions) {
    locator = Multiply(field, locator, {1, field.subtract(0, Locator(field, position, received))}, locator.size() + 1);
  }
  const Polynomial evaluator = Multiply(field, syndromes, locator, locator.size());
  const Polynomial derivative = Derivative(field, locator);

  std::vector<int> magnitudes;
  for (const int position : positions) {
    const int root = field.inverse(Locator(field, position, received));
    const int denominator = Evaluate(field, derivative, root);
    if (denominator == 0) return std::nullopt;
    magnitudes.push_back(
        field.multiply(field.subtract(0, Evaluate(field, evaluator, root)), field.inverse(denominator)));
  }
  return magnitudes;
}

}  // namespace

std::optional<int> ErrorCorrection::decode(CodewordList& received, int checkWordCount,
                                           std::span<const int> erasures) const {
  const ModulusGF& field = m_kind == SymbolKind::DotCode ? kDotCodeField : kPdf417Field;
  const int size = static_cast<int>(received.size());
  const auto isInField = [&](const CodewordEntry& entry) { return entry.value >= 0 && entry.value < field.modulus(); };
  if (size == 0 || size > field.order() || !std::ranges::all_of(received, isInField)) return std::nullopt;

  const Polynomial syndromes = Syndromes(field, received, checkWordCount);
  if (IsZero(syndromes)) return 0;

  const Polynomial errorLocator = FindErrorLocator(field, RemoveErasures(field, syndromes, erasures, received));
  const int errorCount = static_cast<int>(errorLocator.size()) - 1;
  if (m_kind != SymbolKind::Pdf417 &&
      !LeavesDetectionMargin(static_cast<int>(erasures.size()), errorCount, checkWordCount)) {
    return std::nullopt;
  }

  // The positions are the erasures and the register's roots among the words; their locator is built from them, so its
  // roots are known and a position named twice shows as a vanishing derivative in Forney's formula.
  std::vector<int> positions(erasures.begin(), erasures.end());
  for (int position = 0; position < size; ++position) {
    if (Evaluate(field, errorLocator, field.inverse(Locator(field, position, received))) == 0)
      positions.push_back(position);
  }
  if (positions.empty()) return std::nullopt;
  const auto magnitudes = FindErrorMagnitudes(field, positions, syndromes, received);
  if (!magnitudes) return std::nullopt;

  // The corrections are made on a copy: a correction that the syndromes then refuse leaves the words as they came,
  // patterns included, for the caller's next arrangement to read again.
  CodewordList corrected = received;
  for (size_t i = 0; i < positions.size(); ++i) {
    corrected[positions[i]] = {field.subtract(received[positions[i]].value, (*magnitudes)[i]), 0};
  }
  if (!IsZero(Syndromes(field, corrected, checkWordCount))) return std::nullopt;
  received = std::move(corrected);
  return static_cast<int>(positions.size());
}

}  // namespace quorvex::codec::pdf417
