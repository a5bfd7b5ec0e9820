#include "symbology/pdf417/error_correction.h"

#include <algorithm>

#include "symbology/pdf417/symbol_table.h"

namespace quorvex::codec::pdf417 {
namespace {

class ModulusGF {
 public:
  static constexpr int kModulus = kCodewordValues;
  static constexpr int kOrder = kModulus - 1;

  constexpr ModulusGF() {
    constexpr int kGenerator = 3;
    for (int power = 0, value = 1; power < kOrder; ++power, value = value * kGenerator % kModulus) {
      m_exp[power] = value;
      m_log[value] = power;
    }
  }

  int exp(int power) const { return m_exp[power % kOrder]; }
  int inverse(int a) const { return exp(kOrder - m_log[a]); }
  static int add(int a, int b) { return (a + b) % kModulus; }
  static int subtract(int a, int b) { return (kModulus + a - b) % kModulus; }
  static int multiply(int a, int b) { return a * b % kModulus; }

 private:
  std::array<int, kOrder> m_exp{};
  std::array<int, kModulus> m_log{};
};

constexpr ModulusGF kField;

// Coefficients, lowest power first.
using Polynomial = std::vector<int>;

int Evaluate(const Polynomial& polynomial, int x) {
  int result = 0;
  for (auto it = polynomial.rbegin(); it != polynomial.rend(); ++it) result = (result * x + *it) % ModulusGF::kModulus;
  return result;
}

// The lowest `terms` coefficients of the product.
Polynomial Multiply(const Polynomial& a, const Polynomial& b, size_t terms) {
  Polynomial product(terms);
  for (size_t i = 0; i < std::min(a.size(), terms); ++i) {
    for (size_t j = 0; j < std::min(b.size(), terms - i); ++j) {
      product[i + j] = kField.add(product[i + j], kField.multiply(a[i], b[j]));
    }
  }
  return product;
}

Polynomial Derivative(const Polynomial& polynomial) {
  Polynomial derivative;
  for (size_t i = 1; i < polynomial.size(); ++i) {
    derivative.push_back(kField.multiply(static_cast<int>(i), polynomial[i]));
  }
  return derivative;
}

Polynomial Syndromes(const CodewordList& received, int count) {
  Polynomial word(received.size());
  std::ranges::transform(received, word.rbegin(), &CodewordEntry::value);
  Polynomial syndromes(count);
  for (int i = 0; i < count; ++i) syndromes[i] = Evaluate(word, kField.exp(i + 1));
  return syndromes;
}

bool IsZero(const Polynomial& polynomial) {
  return std::ranges::all_of(polynomial, [](int coefficient) { return coefficient == 0; });
}

int Locator(int position, const CodewordList& received) {
  return kField.exp(static_cast<int>(received.size()) - 1 - position);
}

// Each erasure is cancelled from the syndromes at the cost of one of them.
Polynomial RemoveErasures(Polynomial syndromes, std::span<const int> erasures, const CodewordList& received) {
  for (const int position : erasures) {
    if (syndromes.empty()) break;
    const int locator = Locator(position, received);
    for (size_t i = 0; i + 1 < syndromes.size(); ++i) {
      syndromes[i] = kField.subtract(kField.multiply(syndromes[i], locator), syndromes[i + 1]);
    }
    syndromes.pop_back();
  }
  return syndromes;
}

// Berlekamp-Massey: the shortest shift register that yields the syndromes, one coefficient longer than the register.
Polynomial FindErrorLocator(const Polynomial& syndromes) {
  Polynomial current{1};
  Polynomial previous{1};
  int previousDiscrepancy = 1;
  size_t length = 0;
  size_t shift = 1;
  for (size_t step = 0; step < syndromes.size(); ++step, ++shift) {
    int discrepancy = 0;
    for (size_t i = 0; i <= length; ++i) {
      discrepancy = kField.add(discrepancy, kField.multiply(current[i], syndromes[step - i]));
    }
    if (discrepancy == 0) continue;

    Polynomial before = current;
    const int factor = kField.multiply(discrepancy, kField.inverse(previousDiscrepancy));
    const bool grows = 2 * length <= step;
    if (grows) length = step + 1 - length;
    current.resize(length + 1);
    for (size_t i = 0; i < previous.size() && i + shift <= length; ++i) {
      current[i + shift] = kField.subtract(current[i + shift], kField.multiply(factor, previous[i]));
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
std::optional<std::vector<int>> FindErrorMagnitudes(const std::vector<int>& positions, const Polynomial& syndromes,
                                                    const CodewordList& received) {
  Polynomial locator{1};
  for (const int position : positions) {
    locator = Multiply(locator, {1, kField.subtract(0, Locator(position, received))}, locator.size() + 1);
  }
  const Polynomial evaluator = Multiply(syndromes, locator, locator.size());
  const Polynomial derivative = Derivative(locator);

  std::vector<int> magnitudes;
  for (const int position : positions) {
    const int root = kField.inverse(Locator(position, received));
    const int denominator = Evaluate(derivative, root);
    if (denominator == 0) return std::nullopt;
    magnitudes.push_back(kField.multiply(kField.subtract(0, Evaluate(evaluator, root)), kField.inverse(denominator)));
  }
  return magnitudes;
}

}  // namespace

std::optional<int> ErrorCorrection::decode(CodewordList& received, int checkWordCount,
                                           std::span<const int> erasures) const {
  const int size = static_cast<int>(received.size());
  const auto isInField = [](const CodewordEntry& entry) { return entry.value >= 0 && entry.value < kCodewordValues; };
  if (size == 0 || size > ModulusGF::kOrder || !std::ranges::all_of(received, isInField)) return std::nullopt;

  const Polynomial syndromes = Syndromes(received, checkWordCount);
  if (IsZero(syndromes)) return 0;

  const Polynomial errorLocator = FindErrorLocator(RemoveErasures(syndromes, erasures, received));
  const int errorCount = static_cast<int>(errorLocator.size()) - 1;
  if (m_kind == SymbolKind::MicroPdf417 &&
      !LeavesDetectionMargin(static_cast<int>(erasures.size()), errorCount, checkWordCount)) {
    return std::nullopt;
  }

  std::vector<int> positions(erasures.begin(), erasures.end());
  for (int position = 0; position < size; ++position) {
    if (Evaluate(errorLocator, kField.inverse(Locator(position, received))) == 0) positions.push_back(position);
  }
  if (positions.empty()) return std::nullopt;
  const auto magnitudes = FindErrorMagnitudes(positions, syndromes, received);
  if (!magnitudes) return std::nullopt;

  CodewordList corrected = received;
  for (size_t i = 0; i < positions.size(); ++i) {
    corrected[positions[i]] = {kField.subtract(received[positions[i]].value, (*magnitudes)[i]), 0};
  }
  if (!IsZero(Syndromes(corrected, checkWordCount))) return std::nullopt;
  received = std::move(corrected);
  return static_cast<int>(positions.size());
}

}  // namespace quorvex::codec::pdf417
