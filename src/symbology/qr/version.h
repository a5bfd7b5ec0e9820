#pragma once

#include <array>
#include <span>
#include <vector>

#include "codec/bit_matrix.h"

namespace quorvex::codec::qrcode {

enum class SymbolKind { Model2, Model1, Micro };

enum class ErrorCorrectionLevel { L, M, Q, H };

// The block structure of one error-correction level.
struct ECBlocks {
  int blockCount = 0;   // 0 where the symbol has no such level.
  int ecCodewords = 0;  // Of each block.
};

// One size of QR Code, QR Code Model 1 or Micro QR. The instances are immutable and live as long as the program.
class QRVersion {
 public:
  // Null when the kind has no such version or size.
  static const QRVersion* getVersion(SymbolKind kind, int number);
  static const QRVersion* getProvisionalVersionForDimension(int dimension, SymbolKind kind = SymbolKind::Model2);
  // The version whose 18 information bits are at most three bits away, or null.
  static const QRVersion* decodeVersionInformation(int versionBits);

  QRVersion(SymbolKind kind, int number, const std::array<ECBlocks, 4>& levels, std::span<const int> alignmentCentres);

  SymbolKind kind() const { return m_kind; }
  int number() const { return m_number; }
  int getDimensionForVersion() const { return m_kind == SymbolKind::Micro ? 2 * m_number + 9 : 4 * m_number + 17; }
  // Module coordinates, the same on both axes.
  std::span<const int> alignmentCentres() const { return m_alignmentCentres; }
  const ECBlocks& blocks(ErrorCorrectionLevel level) const { return m_levels[static_cast<int>(level)]; }

  // The modules that carry no data.
  BitMatrix buildFunctionPattern() const;

 private:
  void MarkAlignmentPatterns(BitMatrix& pattern) const;
  void MarkExtensionPatterns(BitMatrix& pattern) const;

  SymbolKind m_kind;
  int m_number;
  std::array<ECBlocks, 4> m_levels;
  std::span<const int> m_alignmentCentres;
};

// The first version whose symbols spell their version out.
constexpr int kFirstVersionWithInformation = 7;

}  // namespace quorvex::codec::qrcode
