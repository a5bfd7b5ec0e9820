#include "platform/imaging/quiet_codecs.h"

#include <leptonica/allheaders.h>

#include <cstdio>

namespace quorvex {
namespace {

thread_local int quietDepth = 0;

void ReportUnlessQuiet(const char* text) {
  if (quietDepth == 0) std::fputs(text, stderr);
}

// Installed while the library loads, before any thread of ours can read Leptonica's handler.
[[maybe_unused]] const bool handlerInstalled = (leptSetStderrHandler(ReportUnlessQuiet), true);

}  // namespace

QuietCodecs::QuietCodecs() { ++quietDepth; }

QuietCodecs::~QuietCodecs() { --quietDepth; }

}  // namespace quorvex
