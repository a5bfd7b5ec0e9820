#pragma once

#include <vector>

namespace quorvex::codec {

// A Galois field GF(2^m). Addition is exclusive or. The instances are immutable and shared by all threads.
class GenericGF {
 public:
  // Codes over the same primitive polynomial and generator base share one instance: the tables never change. These
  // accessors, each building its field on first use, are the `GaloisFieldInstances`. They are built then, not at load:
  // the first use builds a field once whichever thread asks, so nothing runs at load and a program that reads no such
  // code builds no table.
  static const GenericGF& AztecData12();
  static const GenericGF& AztecData10();
  static const GenericGF& AztecData8() { return DataMatrix(); }
  static const GenericGF& AztecData6() { return MaxiCode(); }
  static const GenericGF& AztecModeMessage();
  static const GenericGF& MaxiCode();
  static const GenericGF& AustraliaPost() { return MaxiCode(); }
  static const GenericGF& QRCode();
  static const GenericGF& DataMatrix();

  // generatorBase is the exponent of the first root of the code's generator polynomial. The field keeps it, so the
  // decoder reads it there instead of telling the QR field apart by its identity.
  GenericGF(int primitive, int size, int generatorBase);

  int size() const { return static_cast<int>(m_log.size()); }
  int generatorBase() const { return m_generatorBase; }

  int exp(int power) const { return m_exp[power % (size() - 1)]; }
  int log(int a) const { return m_log[a]; }
  int inverse(int a) const { return m_exp[size() - 1 - m_log[a]]; }
  int multiply(int a, int b) const { return a == 0 || b == 0 ? 0 : m_exp[m_log[a] + m_log[b]]; }

 private:
  std::vector<int> m_exp;  // Two periods, so that a sum of logarithms needs no reduction.
  std::vector<int> m_log;
  int m_generatorBase;
};

// A polynomial over a GenericGF. Operands of one operation belong to one field.
class GenericGFPoly {
 public:
  // Coefficients from the highest degree down; leading zeros are dropped here, once (`stripLeadingZeros`), so every
  // polynomial is kept normalised. A constant (`buildConstant`) is this constructor with one coefficient: {0} is the
  // zero polynomial, {1} the one.
  GenericGFPoly(const GenericGF& field, std::vector<int> coefficients);
  // coefficient * x^degree (`buildMonomial`). It is built here rather than by the field, which holds tables only.
  // Degrees here and in multiplyByMonomial are never negative: the decoder passes check counts and differences of
  // degrees that it has just compared.
  static GenericGFPoly monomial(const GenericGF& field, int degree, int coefficient);

  int degree() const { return static_cast<int>(m_coefficients.size()) - 1; }
  int coefficient(int ofDegree) const { return m_coefficients[degree() - ofDegree]; }
  int leadingCoefficient() const { return m_coefficients.front(); }
  bool isZero() const { return leadingCoefficient() == 0; }

  int evaluateAt(int a) const;
  GenericGFPoly addOrSubtract(const GenericGFPoly& other) const;
  GenericGFPoly multiply(const GenericGFPoly& other) const;
  GenericGFPoly multiplyScalar(int scalar) const { return multiplyByMonomial(0, scalar); }
  GenericGFPoly multiplyByMonomial(int degree, int coefficient) const;

 private:
  const GenericGF* m_field;
  std::vector<int> m_coefficients;
};

}  // namespace quorvex::codec
