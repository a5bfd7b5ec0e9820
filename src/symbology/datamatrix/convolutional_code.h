#pragma once

#include <cstdint>
#include <vector>

namespace quorvex::codec::datamatrix {

// One of the convolutional codes of ECC 050 to 140. Each step shifts inputBits in above the state and gives one output
// bit for each generator.
struct ConvolutionalCode {
  // The output bits of one step, the first generator's as the highest.
  unsigned Outputs(uint32_t shiftRegister) const;

  int inputBits;
  int outputBits;
  int stateBits;
  uint32_t generators[4];
};

// ISO/IEC 16022, annex K.
constexpr ConvolutionalCode kEcc050Code = {3, 4, 9, {0x84B, 0x4A6, 0x3E4, 0xFD1}};
constexpr ConvolutionalCode kEcc080Code = {2, 3, 22, {0xA32B49, 0x61A4F8, 0xD46B11}};
constexpr ConvolutionalCode kEcc100Code = {1, 2, 15, {0xA7E1, 0xDA17}};
constexpr ConvolutionalCode kEcc140Code = {1, 4, 13, {0x224B, 0x267D, 0x3B57, 0x3B5F}};

// The input whose encoding lies nearest to the received bits, as far as following the 64 best paths finds it.
// It never fails: a wrong guess shows in the symbol's CRC.
std::vector<bool> DecodeConvolutionalCode(const ConvolutionalCode& code, const std::vector<bool>& received);

}  // namespace quorvex::codec::datamatrix
