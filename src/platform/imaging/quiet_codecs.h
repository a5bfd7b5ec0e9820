#pragma once

namespace quorvex {

// Leptonica reports damaged files through a handler of its own, which is ours from the library's load on: while an
// object of this class lives, what Leptonica reports on its thread is dropped, and what it reports on other threads
// goes to stderr as before. The PNG, JPEG and TIFF codecs are driven with error hooks of their own (codec_files.h,
// tiff_file.h).
class QuietCodecs {
 public:
  QuietCodecs();
  QuietCodecs(const QuietCodecs&) = delete;
  QuietCodecs& operator=(const QuietCodecs&) = delete;
  ~QuietCodecs();
};

}  // namespace quorvex
