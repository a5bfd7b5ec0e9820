#include "symbology/datamatrix/ecc000_decoder.h"

#include <array>
#include <string>
#include <string_view>

#include "codec/bit_source.h"
#include "symbology/datamatrix/bit_matrix_parser.h"
#include "symbology/datamatrix/convolutional_code.h"
#include "symbology/datamatrix/ecc000_placement.h"

namespace quorvex::codec::datamatrix {
namespace {

constexpr int kEcc000HeaderBits = 7;
constexpr int kProtectedHeaderBits = 19;

struct ProtectedLevel {
  int header;
  const char* name;
  const ConvolutionalCode& code;
};
constexpr ProtectedLevel kProtectedLevels[] = {
    {0x38038, "1", kEcc050Code}, {0x381C7, "2", kEcc080Code}, {0x381FF, "3", kEcc100Code}, {0x38E3F, "4", kEcc140Code}};

// Characters packed as the digits of one number, lowest first. groupBits[n - 1] is the length of a group of n.
struct DataFormat {
  int base;
  std::string_view characters;  // Empty when a digit is the character itself.
  int groupSize;
  std::array<int, 6> groupBits;
};
constexpr std::string_view kBase41Characters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-/";
constexpr DataFormat kDataFormats[] = {
    {11, " 0123456789", 6, {4, 7, 11, 14, 18, 21}},
    {27, kBase41Characters, 5, {5, 10, 15, 20, 24}},
    {41, kBase41Characters, 4, {6, 11, 17, 22}},
    {37, kBase41Characters, 4, {6, 11, 16, 21}},
    {128, "", 1, {7}},
    {256, "", 1, {8}},
};

// The de-randomised stream, padded with zeros to whole bytes.
std::vector<bool> ReadEcc000To140Placement(const BitMatrix& bits) {
  constexpr int kFinderCornerBit = 3;  // Dark in every header, so the solid finder pattern stands in for it.
  const int size = bits.getHeight(), dataSize = size - 2;
  const std::vector<int> placement = BuildEcc000To140Placement(size);
  std::vector<bool> stream((placement.size() + 7) / 8 * 8);
  for (int i = 0; i < std::ssize(placement); ++i) {
    const int bit = placement[i];
    const bool dark =
        bit == kFinderCornerBit ? bits.get(size - 1, size - 1) : bits.get(1 + i % dataSize, 1 + i / dataSize);
    stream[bit] = dark != MasterRandomBit(bit);
  }
  return stream;
}

// Null for ECC 000, which is whatever has no other level's header.
const ProtectedLevel* DetectEcc000To140Level(const std::vector<bool>& stream) {
  const int header = BitReader(stream).readHighFirst(kProtectedHeaderBits);
  for (const ProtectedLevel& level : kProtectedLevels) {
    if (level.header == header) return &level;
  }
  return nullptr;
}

// Empty when the stream is too short for its packed characters.
std::string DecodeEcc000To140Data(BitReader& fields, const DataFormat& format, int length) {
  std::string text;
  for (; length > 0; length -= format.groupSize) {
    const int size = std::min(length, format.groupSize);
    int value = fields.readLowFirst(format.groupBits[size - 1]);
    for (int i = 0; i < size; ++i, value /= format.base) {
      text += format.characters.empty() ? static_cast<char>(value) : format.characters[value % format.base];
    }
  }
  return !format.characters.empty() && fields.hasReadPastLastByte() ? std::string() : text;
}

// CRC-16/CCITT with the lowest bit of each byte first, over the format number, a zero byte and the text.
int CalcEcc000To140Crc(int formatNumber, const std::string& text) {
  constexpr int kReflectedPolynomial = 0x8408;
  int crc = 0;
  for (const uint8_t byte : std::string{static_cast<char>(formatNumber), '\0'} + text) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? kReflectedPolynomial : 0);
  }
  return crc;
}

std::optional<DecoderResult> DecodeUpright(const BitMatrix& bits) {
  const std::vector<bool> stream = ReadEcc000To140Placement(bits);
  const ProtectedLevel* level = DetectEcc000To140Level(stream);
  BitReader fields =
      level ? BitReader(DecodeConvolutionalCode(level->code, {stream.begin() + kProtectedHeaderBits, stream.end()}))
            : BitReader(stream, kEcc000HeaderBits);

  const int formatIndex = fields.readHighFirst(5);
  const int crc = fields.readLowFirst(16);
  const int length = fields.readLowFirst(9);
  if (formatIndex >= std::ssize(kDataFormats)) return std::nullopt;
  const std::string text = DecodeEcc000To140Data(fields, kDataFormats[formatIndex], length);
  if (text.empty() || CalcEcc000To140Crc(formatIndex + 1, text) != crc) return std::nullopt;

  DecoderResult result(ToByteArray(text), text);
  result.ecLevel = level ? level->name : "0";
  return result;
}

}  // namespace

std::optional<DecoderResult> DecodeDataMatrixEcc000To140(const BitMatrix& bits, MirrorMode mirrorMode) {
  const int size = bits.getHeight();
  // The placement reads columns as far as the height goes, so a matrix that is not square is refused as well.
  if (size != bits.getWidth() || size % 2 == 0 || size < kMinEcc000To140Size || size > kMaxEcc000To140Size) {
    return std::nullopt;
  }
  if (mirrorMode != MM_MIRROR) {
    auto result = DecodeUpright(bits);
    if (result || mirrorMode != MM_BOTH) return result;
  }
  auto result = DecodeUpright(MirrorSymbol(bits));
  if (result) result->mirrored = true;
  return result;
}

}  // namespace quorvex::codec::datamatrix
