/*
 * Builds the power and logarithm tables of the Galois fields and does polynomial arithmetic over
 * them. Products of coefficients go through the field's tables, while sums are exclusive or. Each
 * operation hands its raw coefficients to the GenericGFPoly constructor, which normalises them, so
 * results may start with zeros until then.
 */
#include "codec/galois_field.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace quorvex::codec {
namespace {

template <int Primitive, int Size, int GeneratorBase>
const GenericGF& SharedField() {
  static const GenericGF field(Primitive, Size, GeneratorBase);
  return field;
}

}  // namespace

const GenericGF& GenericGF::AztecData12() { return SharedField<0x1069, 4096, 1>(); }
const GenericGF& GenericGF::AztecData10() { return SharedField<0x409, 1024, 1>(); }
const GenericGF& GenericGF::AztecModeMessage() { return SharedField<0x13, 16, 1>(); }
const GenericGF& GenericGF::MaxiCode() { return SharedField<0x43, 64, 1>(); }
const GenericGF& GenericGF::QRCode() { return SharedField<0x11D, 256, 0>(); }
const GenericGF& GenericGF::DataMatrix() { return SharedField<0x12D, 256, 1>(); }

GenericGF::GenericGF(int primitive, int size, int generatorBase)
    : m_exp(2 * size), m_log(size), m_generatorBase(generatorBase) {
  int element = 1;
  for (int& entry : m_exp) {
    entry = element;
    element *= 2;
    // Reduces by the primitive polynomial: in the field of 16, 8 doubles to 16, and 16 ^ 0x13 is
    // 3.
    if (element >= size) element ^= primitive;
  }
  // Stops before power size - 1, where the element is 1 again and would overwrite log 1 = 0. Zero
  // has no logarithm; its entry just stays 0.
  for (int power = 0; power < size - 1; ++power) m_log[m_exp[power]] = power;
}

// Only the field's address is kept, so the field must outlive the polynomial.
GenericGFPoly::GenericGFPoly(const GenericGF& field, std::vector<int> coefficients)
    : m_field(&field), m_coefficients(std::move(coefficients)) {
  m_coefficients.erase(m_coefficients.begin(), std::ranges::find_if(m_coefficients, [](int c) { return c != 0; }));
  // All-zero or empty input keeps one 0, so leadingCoefficient always has an element to read and
  // zero has degree 0.
  if (m_coefficients.empty()) m_coefficients.push_back(0);
}

GenericGFPoly GenericGFPoly::monomial(const GenericGF& field, int degree, int coefficient) {
  std::vector<int> coefficients(degree + 1);
  coefficients.front() = coefficient;
  return {field, std::move(coefficients)};
}

int GenericGFPoly::evaluateAt(int a) const {
  if (a == 0) return coefficient(0);
  if (a == 1) return std::accumulate(m_coefficients.begin(), m_coefficients.end(), 0, std::bit_xor<>());
  int value = 0;
  // Horner's rule: {1, 0, 2} at 2 goes 1, 2, then 4 ^ 2 = 6.
  for (const int c : m_coefficients) value = m_field->multiply(a, value) ^ c;
  return value;
}

// The operations do not compare fields: every polynomial of one decoding is built over its decoder's field. Nor do
// they take shortcuts for a zero operand or a factor of 1: the general loops give the same polynomials.
GenericGFPoly GenericGFPoly::addOrSubtract(const GenericGFPoly& other) const {
  // Swaps at most once, leaving the longer operand to be copied.
  if (other.degree() > degree()) return other.addOrSubtract(*this);
  std::vector<int> sum = m_coefficients;
  // Aligned by degree, not index. Equal leading terms cancel: {1, 2, 3} and {1, 2, 5} leave {6}.
  for (int d = 0; d <= other.degree(); ++d) sum[degree() - d] ^= other.coefficient(d);
  return {*m_field, std::move(sum)};
}

GenericGFPoly GenericGFPoly::multiply(const GenericGFPoly& other) const {
  std::vector<int> product(degree() + other.degree() + 1);
  for (int i = 0; i <= degree(); ++i) {
    for (int j = 0; j <= other.degree(); ++j) {
      product[i + j] ^= m_field->multiply(m_coefficients[i], other.m_coefficients[j]);
    }
  }
  return {*m_field, std::move(product)};
}

GenericGFPoly GenericGFPoly::multiplyByMonomial(int degree, int coefficient) const {
  // The extra zeros at the end raise the degree: {3, 1} times x^2 is {3, 1, 0, 0}.
  std::vector<int> product(m_coefficients.size() + degree);
  std::ranges::transform(m_coefficients, product.begin(), [&](int c) { return m_field->multiply(c, coefficient); });
  return {*m_field, std::move(product)};
}

}  // namespace quorvex::codec
