#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "codec/decoder_result.h"
#include "symbology/qr/version.h"

// Turns corrected data codewords into bytes. No character set is converted: Kanji comes out as Shift JIS and Hanzi as
// GB 2312. A stream without any text is a failure.
namespace quorvex::codec::qrcode {

constexpr int kStructuredAppendMode = 3;

// The result's structuredAppendSequence holds the stream's first mode above the header's sequence byte.
std::optional<DecoderResult> DecodeQRBitStream(std::span<const uint8_t> data, const QRVersion& version);

std::optional<DecoderResult> DecodeMicroQRBitStream(std::span<const uint8_t> data, const QRVersion& version);

}  // namespace quorvex::codec::qrcode
