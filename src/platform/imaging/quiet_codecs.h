#pragma once

namespace quorvex {

// The PNG and JPEG libraries under Leptonica complain about damaged files on stderr, and Leptonica offers no way to
// stop them. While an object of this class lives, what its own thread writes to stderr is dropped; what other
// threads write passes through.
class QuietCodecs {
 public:
  QuietCodecs();
  QuietCodecs(const QuietCodecs&) = delete;
  QuietCodecs& operator=(const QuietCodecs&) = delete;
  ~QuietCodecs();
};

}  // namespace quorvex
