#include "symbology/qr/decoder.h"

#include "codec/reed_solomon.h"
#include "symbology/qr/bit_matrix_parser.h"
#include "symbology/qr/bit_stream.h"
#include "symbology/qr/data_block.h"

namespace quorvex::codec::qrcode {
namespace {

struct CorrectedCodewords {
  ByteArray sequence;  // In placement order, with its data codewords corrected.
  ByteArray data;      // Block after block.
  int codewordCount = 0;
  int errorCount = 0;
};

std::optional<CorrectedCodewords> CorrectBlocks(const ByteArray& sequence, const std::vector<DataBlock>& blocks) {
  if (blocks.empty()) return std::nullopt;
  CorrectedCodewords corrected{.sequence = sequence, .data = {}};
  ByteArray codewords;
  for (const DataBlock& block : blocks) {
    codewords.clear();
    for (const int position : block.positions) codewords.push_back(sequence[position]);
    const auto errors = CorrectCodewordErrors(GenericGF::QRCode(), codewords, block.numDataCodewords);
    if (!errors) return std::nullopt;

    for (int i = 0; i < block.numDataCodewords; ++i) {
      corrected.sequence[block.positions[i]] = codewords[i];
      corrected.data.push_back(codewords[i]);
    }
    corrected.codewordCount += static_cast<int>(codewords.size());
    corrected.errorCount += *errors;
  }
  return corrected;
}

std::optional<DecoderResult> DecodeCodewords(const BitMatrix& bits, const QRVersion& version,
                                             const FormatInformation& format) {
  const ByteArray sequence = BitMatrixParser::readCodewords(bits, version, format);
  const auto correct = [&](BlockOrder order) {
    const int count = static_cast<int>(sequence.size());
    return CorrectBlocks(sequence, DataBlock::getDataBlocks(version, format.level, count, order));
  };

  // The block order of a Model 1 symbol with several blocks is not settled, so either is accepted: block after
  // block first, then interleaved as Model 2 does. Error correction tells which one it is.
  std::optional<CorrectedCodewords> corrected;
  if (version.kind() == SymbolKind::Model1 && version.blocks(format.level).blockCount > 1) {
    corrected = correct(BlockOrder::Sequential);
  }
  if (!corrected) corrected = correct(BlockOrder::Interleaved);
  if (!corrected) return std::nullopt;

  auto result = version.kind() == SymbolKind::Micro ? DecodeMicroQRBitStream(corrected->data, version)
                                                    : DecodeQRBitStream(corrected->data, version);
  if (!result) return std::nullopt;
  result->ecLevel = format.levelName();
  result->qrDataMask = format.dataMask;
  result->qrCodewords = std::move(corrected->sequence);
  result->codewordCount = corrected->codewordCount;
  result->errorsCorrected = corrected->errorCount;
  return result;
}

struct QRHeader {
  FormatInformation format;
  const QRVersion* version;
};

// The format, read as Model 1 first when that is allowed, and the version that goes with it.
std::optional<QRHeader> ReadQRHeader(const BitMatrix& bits, bool& model1, bool versionFromDimension) {
  std::optional<FormatInformation> format;
  if (model1) format = BitMatrixParser::readFormatInformation(bits, SymbolKind::Model1);
  if (!format) {
    format = BitMatrixParser::readFormatInformation(bits, SymbolKind::Model2);
    if (!format) return std::nullopt;
    model1 = false;
  }
  const QRVersion* version =
      BitMatrixParser::readVersion(bits, model1 ? SymbolKind::Model1 : SymbolKind::Model2, versionFromDimension);
  if (!version) return std::nullopt;
  return QRHeader{*format, version};
}

std::optional<DecoderResult> DecodeQRCodewords(const BitMatrix& bits, bool& model1, bool versionFromDimension) {
  const auto header = ReadQRHeader(bits, model1, versionFromDimension);
  return header ? DecodeCodewords(bits, *header->version, header->format) : std::nullopt;
}

std::optional<DecoderResult> DecodeMicroQRCodewords(const BitMatrix& bits, const QRVersion& version) {
  // The highest symbol number that each version admits: a format may name a smaller version, but no larger one.
  constexpr int kLastSymbolNumber[] = {0, 2, 4, 7};
  const auto format = BitMatrixParser::readFormatInformation(bits, SymbolKind::Micro);
  if (!format || format->microSymbolNumber > kLastSymbolNumber[version.number() - 1]) return std::nullopt;
  auto result = DecodeCodewords(bits, version, *format);
  // The two check codewords of M1 only detect errors (ISO/IEC 18004, table 9). Used for correction, they would make a
  // valid block of one in 50 badly sampled ones.
  if (result && version.number() == 1 && result->errorsCorrected > 0) return std::nullopt;
  return result;
}

// The mirrored attempt reads the format and the version across the diagonal first; only when both are there is the
// matrix left transposed.
template <typename Header, typename Attempt>
std::optional<DecoderResult> DecodeInOrientations(MirrorMode mirrorMode, BitMatrix& bits, Header header,
                                                  Attempt attempt) {
  if (mirrorMode != MM_MIRROR) {
    auto result = attempt();
    if (result || mirrorMode != MM_BOTH) return result;
  }
  bits.transpose();
  if (!header()) {
    bits.transpose();
    return std::nullopt;
  }
  auto result = attempt();
  if (result) result->mirrored = true;
  return result;
}

// The codeword walk runs over the width and the height alike, so a matrix that is not square is refused before
// anything is read: wider than high, the walk would leave the matrix.
const QRVersion* VersionOfSquare(const BitMatrix& bits, SymbolKind kind) {
  if (bits.getWidth() != bits.getHeight()) return nullptr;
  return QRVersion::getProvisionalVersionForDimension(bits.getHeight(), kind);
}

}  // namespace

std::optional<DecoderResult> DecodeQRBitMatrix(QRDecoder& decoder, BitMatrix& bits, bool versionFromDimension) {
  if (!VersionOfSquare(bits, SymbolKind::Model2)) return std::nullopt;
  const bool model1Enabled = decoder.model1;
  // Only an attempt that gets as far as the codewords tells the caller which model it saw: when the mirrored
  // format or version cannot be read, the decoder keeps Model 1 as the call found it, whatever the attempt as
  // sampled made of it.
  const auto header = [&] {
    bool model1 = model1Enabled;
    const bool found = ReadQRHeader(bits, model1, versionFromDimension).has_value();
    if (!found) decoder.model1 = model1Enabled;
    return found;
  };
  return DecodeInOrientations(decoder.mirrorMode, bits, header, [&] {
    decoder.model1 = model1Enabled;
    return DecodeQRCodewords(bits, decoder.model1, versionFromDimension);
  });
}

std::optional<DecoderResult> DecodeMicroQRBitMatrix(MirrorMode mirrorMode, BitMatrix& bits) {
  const QRVersion* version = VersionOfSquare(bits, SymbolKind::Micro);
  if (!version) return std::nullopt;
  const auto header = [&] { return BitMatrixParser::readFormatInformation(bits, SymbolKind::Micro).has_value(); };
  return DecodeInOrientations(mirrorMode, bits, header, [&] { return DecodeMicroQRCodewords(bits, *version); });
}

}  // namespace quorvex::codec::qrcode
