#include "symbology/postal/four_state_symbol.h"

#include <algorithm>

#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

using enum BarState;
using Reading = std::optional<FourStateSymbol>;

void Flip(FourStateSymbol& symbol) {
  TurnOver(symbol.bars);
  symbol.flipped = !symbol.flipped;
}

// By the number of bars and the bars at the ends, which a mirrored symbol shows in the opposite order.
Reading IdentifyFourStateFormat(const BarStateList& bars) {
  struct Frame {
    BarState first, second;
    bool flipped;
  };
  static constexpr Frame kAustraliaPostFrames[] = {
      {Ascender, Tracker, false}, {Tracker, Descender, true}, {Tracker, Ascender, false}, {Descender, Tracker, true}};
  static constexpr Frame kRoyalMailFrames[] = {
      {Ascender, Full, false}, {Full, Descender, true}, {Full, Ascender, false}, {Descender, Full, true}};

  const size_t last = bars.size() - 1;
  const auto match = [&](std::span<const Frame> frames, uint64_t format, size_t second) -> Reading {
    for (const Frame& frame : frames) {
      if (bars[0].state != frame.first || bars[second].state != frame.second) continue;
      FourStateSymbol symbol{format, bars};
      if (frame.flipped) Flip(symbol);
      return symbol;
    }
    return std::nullopt;
  };
  if (IsAustraliaPostBarCount(bars.size())) {
    const bool endsAsItStarts = bars[last - 1].state == bars[0].state && bars[last].state == bars[1].state;
    return endsAsItStarts ? match(kAustraliaPostFrames, BF_AUSTRALIANPOST, 1) : std::nullopt;
  }
  if (bars.size() == kIntelligentMailBarCount) return FourStateSymbol{BF_USPSINTELLIGENTMAIL, bars};
  return bars.size() % 4 == 2 ? match(kRoyalMailFrames, BF_RM4SCC, last) : std::nullopt;
}

class SymbolReader {
 public:
  explicit SymbolReader(const FourStateOptions& options) : m_options(options) {}

  Reading ReadWhole(FourStateSymbol symbol) const {
    const MirrorMode mode = m_options.mirrorModeOf(symbol.format);
    if (mode != MM_MIRROR) {
      if (Reading reading = Translate(symbol)) return reading;
    }
    if (mode == MM_NORMAL) return std::nullopt;
    if (mode != MM_MIRROR && symbol.format == BF_USPSINTELLIGENTMAIL) {
      // Its translation also tries the bars turned over, which covers the reversed order: here they are exchanged.
      for (BarStateRecord& bar : symbol.bars) bar.state = MakeBarState(HasDescender(bar.state), HasAscender(bar.state));
      symbol.flipped = false;
    } else {
      std::ranges::reverse(symbol.bars);
    }
    symbol.mirrored = true;
    return Translate(std::move(symbol));
  }

  // Looks for a symbol among bars that may have strays at their ends.
  Reading SearchFramedFourStateCode(const FourStateSymbol& all) const {
    const bool isLong = all.bars.size() > kIntelligentMailBarCount;
    Reading reading = isLong ? SearchIntelligentMail(all) : std::nullopt;
    if (!reading) reading = SearchAustraliaPost(all, isLong);
    if (reading) return reading;
    // KIX has neither frame nor check, so it is the last resort; but bars that are all KIX characters are no accident.
    // Read whole, it wins over a Royal Mail 4-State frame among the same bars, and keeps all of them: the frame's four
    // bars a character and two more are no KIX symbol, so its turned reading could not be made from them.
    reading = TranslatePart(all, BF_KIX, 0, all.bars.size());
    return reading || isLong ? reading : SearchRoyalMail(all);
  }

 private:
  Reading Translate(FourStateSymbol symbol) const {
    if (!(m_options.formats & symbol.format)) return std::nullopt;
    std::optional<PostalTranslation> translation;
    if (symbol.format == BF_AUSTRALIANPOST) {
      translation = TranslateAustraliaPost(symbol.bars, m_options.australianEncodingTable);
    } else if (symbol.format == BF_USPSINTELLIGENTMAIL) {
      // Only its frame check tells which way up it is.
      translation = TranslateIntelligentMail(symbol.bars);
      if (!translation) {
        Flip(symbol);
        translation = TranslateIntelligentMail(symbol.bars);
      }
    } else {
      translation = symbol.format == BF_KIX ? TranslateKix(symbol.bars) : TranslateRoyalMail(symbol.bars);
    }
    if (!translation) return std::nullopt;
    symbol.translation = std::move(*translation);
    return symbol;
  }

  Reading TranslatePart(const FourStateSymbol& all, uint64_t format, size_t first, size_t count) const {
    Reading reading = Translate({format, {all.bars.begin() + first, all.bars.begin() + first + count}, all.flipped});
    // Bars that have been turned over also stand in the opposite order.
    if (reading) reading->firstGiven = all.flipped ? all.bars.size() - first - count : first;
    return reading;
  }

  Reading SearchIntelligentMail(const FourStateSymbol& all) const {
    for (size_t first = 0; !all.flipped && first + kIntelligentMailBarCount <= all.bars.size(); ++first) {
      if (Reading reading = TranslatePart(all, BF_USPSINTELLIGENTMAIL, first, kIntelligentMailBarCount)) return reading;
    }
    return std::nullopt;
  }

  // From the first start pair: the longest symbol among many bars, else up to the last such pair.
  Reading SearchAustraliaPost(const FourStateSymbol& all, bool isLong) const {
    constexpr size_t kLongestSymbol = 67;
    std::vector<size_t> pairs;
    for (size_t i = 0; i + 1 < all.bars.size(); ++i) {
      if (all.bars[i].state == Ascender && all.bars[i + 1].state == Tracker) pairs.push_back(i);
    }
    if (pairs.empty()) return std::nullopt;
    const size_t first = pairs.front();
    const size_t count = isLong ? kLongestSymbol : pairs.back() + 2 - first;
    if (!std::ranges::binary_search(pairs, first + count - 2)) return std::nullopt;
    return TranslatePart(all, BF_AUSTRALIANPOST, first, count);
  }

  // Only one clearly measured bar may lie at or outside the start bar and the stop bar.
  Reading SearchRoyalMail(const FourStateSymbol& all) const {
    constexpr int kClearScore = 95, kMaxClearBars = 1;
    int clearBars = 0;
    const auto isFrameBar = [&clearBars](BarState state) {
      return [&clearBars, state](const BarStateRecord& bar) {
        clearBars += bar.score > kClearScore;
        return bar.state == state;
      };
    };
    const auto start = std::ranges::find_if(all.bars, isFrameBar(Ascender));
    const auto end = std::find_if(all.bars.rbegin(), all.bars.rend(), isFrameBar(Full)).base();
    if (clearBars > kMaxClearBars || end <= start) return std::nullopt;
    return TranslatePart(all, BF_RM4SCC, start - all.bars.begin(), end - start);
  }

  const FourStateOptions& m_options;
};

}  // namespace

std::optional<FourStateSymbol> ReadFourStateSymbol(BarStateList bars, const FourStateOptions& options) {
  constexpr size_t kMinBars = 10;
  if (bars.size() < kMinBars) return std::nullopt;
  const SymbolReader reader(options);
  if (Reading identified = IdentifyFourStateFormat(bars)) {
    Reading reading = reader.ReadWhole(std::move(*identified));
    // Thirteen KIX characters can begin and end like an Australia Post symbol of 52 bars.
    const bool mayBeKix = bars.size() % 4 == 0;
    if (reading || !mayBeKix) return reading;
  }

  FourStateSymbol all{.bars = std::move(bars)};
  if (Reading reading = reader.SearchFramedFourStateCode(all)) return reading;
  Flip(all);
  return reader.SearchFramedFourStateCode(all);
}

}  // namespace quorvex::qcr
