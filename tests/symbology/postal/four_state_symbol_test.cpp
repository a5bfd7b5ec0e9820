#include "symbology/postal/four_state_symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>

#include "codec/galois_field.h"
#include "quorvex/barcode_format.h"
#include "support/symbols.h"
#include "symbology/postal/four_state_translation.h"
#include "symbology/postal/intelligent_mail_table.h"

namespace quorvex::qcr {
namespace {

BarStateList Bars(int symbology, const std::string& data) {
  const QVMatrix modules = test::EncodeModules({symbology, data});
  BarStateList bars;
  for (int x = 0; x < modules.GetCols(); x += 2) bars.push_back({MakeBarState(modules.at(x, 0), modules.at(x, 2)), 90});
  return bars;
}

std::string Text(const BarStateList& bars, const FourStateOptions& options = {BF_POSTALCODE}) {
  const auto symbol = ReadFourStateSymbol(bars, options);
  return symbol ? symbol->translation.text : "unread";
}

std::string WithoutParity(const std::string& text) { return text.substr(0, text.rfind(',')); }

void Damage(BarStateList& bars, size_t bar) {
  bars[bar].state = MakeBarState(!HasAscender(bars[bar].state), HasDescender(bars[bar].state));
}

struct FourStateSymbolCase {
  int symbology;
  std::string data;
  uint64_t format;
  std::string text;
};
const FourStateSymbolCase kCheckedCases[] = {
    {BARCODE_USPS_IMAIL, "00000000000000000000", BF_USPSINTELLIGENTMAIL, "00000000000000000000"},
    {BARCODE_USPS_IMAIL, "01234567094987654321-00000", BF_USPSINTELLIGENTMAIL, "0123456709498765432100000"},
    {BARCODE_USPS_IMAIL, "53379777234994544928-511357591", BF_USPSINTELLIGENTMAIL, "53379777234994544928511357591"},
    {BARCODE_USPS_IMAIL, "94999999999999999999-99999999999", BF_USPSINTELLIGENTMAIL, "9499999999999999999999999999999"},
    {BARCODE_RM4SCC, "SN34RD1A", BF_RM4SCC, "SN34RD1A"},
    {BARCODE_RM4SCC, "0123456789BCEFGHIJKLMOPQTUVWXYZ", BF_RM4SCC, "0123456789BCEFGHIJKLMOPQTUVWXYZ"},
    {BARCODE_AUSPOST, "39987520", BF_AUSTRALIANPOST, "11,39987520,50 25 52 50"},
};

TEST(FourStateSymbol, ReadsEitherWayUp) {
  for (const FourStateSymbolCase& c : kCheckedCases) {
    BarStateList bars = Bars(c.symbology, c.data);
    for (const bool flipped : {false, true}) {
      const auto symbol = ReadFourStateSymbol(bars, {BF_POSTALCODE});
      ASSERT_TRUE(symbol) << c.data;
      EXPECT_EQ(std::tie(symbol->format, symbol->translation.text, symbol->flipped),
                std::tie(c.format, c.text, flipped));
      TurnOver(bars);
    }
    EXPECT_EQ(Text(bars, {BF_POSTALCODE & ~c.format}), "unread");
  }
}

TEST(FourStateSymbol, ReadsMirrorImagesOnlyOnRequest) {
  for (const FourStateSymbolCase& c : kCheckedCases) {
    BarStateList bars = Bars(c.symbology, c.data);
    std::ranges::reverse(bars);
    EXPECT_NE(Text(bars), c.text);
    const auto symbol =
        ReadFourStateSymbol(bars, {.formats = c.format, .mirrorModeOf = [](uint64_t) { return MM_BOTH; }});
    ASSERT_TRUE(symbol) << c.data;
    EXPECT_EQ(symbol->translation.text, c.text);
    EXPECT_TRUE(symbol->mirrored);
    // Intelligent Mail is tried again with its bars exchanged, so it reads a mirror image end to end as turned over.
    EXPECT_EQ(symbol->flipped, c.format == BF_USPSINTELLIGENTMAIL) << c.data;
    if (c.format != BF_USPSINTELLIGENTMAIL) continue;
    BarStateList exchanged = Bars(c.symbology, c.data);
    for (BarStateRecord& bar : exchanged) bar.state = MakeBarState(HasDescender(bar.state), HasAscender(bar.state));
    const auto upright =
        ReadFourStateSymbol(exchanged, {.formats = c.format, .mirrorModeOf = [](uint64_t) { return MM_BOTH; }});
    ASSERT_TRUE(upright) << c.data;
    EXPECT_EQ(upright->translation.text, c.text);
    EXPECT_TRUE(upright->mirrored);
    EXPECT_FALSE(upright->flipped);
  }
}

TEST(FourStateSymbol, FindsTheSymbolAmongStrayBars) {
  for (const FourStateSymbolCase& c : kCheckedCases) {
    const BarStateList symbol = Bars(c.symbology, c.data);
    if (c.format == BF_RM4SCC && symbol.size() > kIntelligentMailBarCount) continue;
    for (const bool before : {false, true}) {
      for (const bool after : {false, true}) {
        if (!before && !after) continue;
        BarStateList bars = symbol;
        if (before) bars.insert(bars.begin(), {BarState::Descender, 40});
        if (after) bars.push_back({BarState::Descender, 40});
        EXPECT_EQ(Text(bars), c.text) << c.data << " " << before << after;
        // It tells where its bars begin among those given, also when they were given the other way up.
        for (const bool turned : {false, true}) {
          BarStateList given = bars;
          if (turned) TurnOver(given);
          const auto found = ReadFourStateSymbol(given, {BF_POSTALCODE});
          ASSERT_TRUE(found) << c.data << " " << before << after << turned;
          EXPECT_EQ(found->translation.text, c.text);
          EXPECT_EQ(found->firstGiven, (turned ? after : before) ? 1u : 0u)
              << c.data << " " << before << after << turned;
        }
      }
    }
  }
}

// A Royal Mail symbol is framed by its start and stop bars as long as at most one clearly measured bar lies outside
// them, or is one of them; a single character and its check are the shortest symbol.
TEST(FourStateSymbol, FramesRoyalMailPastOneClearStrayBar) {
  struct Case {
    std::string data;
    std::vector<int> strayScores;  // before the start bar
    int frameScore;
    bool reads;
  };
  const Case kCases[] = {
      {"SN34RD1A", {}, 90, true},           {"SN34RD1A", {100}, 90, true},   {"SN34RD1A", {96, 96}, 90, false},
      {"SN34RD1A", {95, 95, 95}, 90, true}, {"SN34RD1A", {100}, 100, false}, {"1", {}, 90, true},
  };
  for (const Case& c : kCases) {
    BarStateList bars = Bars(BARCODE_RM4SCC, c.data);
    bars.front().score = c.frameScore;
    for (const int score : c.strayScores) bars.insert(bars.begin(), {BarState::Tracker, score});
    EXPECT_EQ(Text(bars, {BF_RM4SCC}), c.reads ? c.data : "unread") << c.data << " after " << c.strayScores.size();
  }

  // The bars between the start and the stop bar must make whole characters: an ascender put in shifts the groups
  // after it, which would read "H875028DY28P" with a matching check.
  BarStateList shifted = Bars(BARCODE_RM4SCC, "H875028DY28A");
  shifted.insert(shifted.begin() + 44, {BarState::Ascender, 90});
  for (const bool turned : {false, true}) {
    BarStateList given = shifted;
    if (turned) TurnOver(given);
    EXPECT_EQ(Text(given, {BF_RM4SCC}), "unread") << turned;
  }
}

TEST(FourStateSymbol, ChecksCatchWrongBars) {
  BarStateList mail = Bars(BARCODE_USPS_IMAIL, "01234567094987654321");
  Damage(mail, 30);
  EXPECT_EQ(Text(mail), "unread");

  BarStateList royal = Bars(BARCODE_RM4SCC, "SN34RD1A");
  std::copy_n(royal.begin() + 1, 4, royal.begin() + 5);  // valid characters, wrong check character
  EXPECT_EQ(Text(royal), "unread");
}

// Writes `value` into the thirteen bars that carry character `character` of an Intelligent Mail symbol, complemented
// when the symbol has that character complemented.
void WriteIntelligentMailCharacter(BarStateList& bars, int character, unsigned value) {
  constexpr unsigned kMask = 0x1FFF;
  unsigned printed = 0;
  const auto visit = [&](auto&& use) {
    for (size_t i = 0; i < kIntelligentMailBarCount; ++i) {
      const auto& [descender, ascender] = kIntelligentMailBars[i];
      if (descender.character == character) use(i, descender.bit, false);
      if (ascender.character == character) use(i, ascender.bit, true);
    }
  };
  visit([&](size_t i, int bit, bool up) {
    if (up ? HasAscender(bars[i].state) : HasDescender(bars[i].state)) printed |= 1u << bit;
  });
  if (std::popcount(printed) > 6) value ^= kMask;
  visit([&](size_t i, int bit, bool up) {
    const bool on = (value >> bit & 1) != 0;
    bars[i].state = up ? MakeBarState(on, HasDescender(bars[i].state)) : MakeBarState(HasAscender(bars[i].state), on);
  });
}

// The last character counts the two-of-thirteen table from 0, so its first two entries stand for the value 0 that a
// symbol whose tracking code is a multiple of 636 prints with the first five-of-thirteen entry.
TEST(IntelligentMail, TheLastCharacterCountsTheTwoOfThirteenTableFromZero) {
  struct Case {
    unsigned lastCharacter;
    const char* text;
  };
  const Case kCases[] = {
      {0b0000000011111, "00000000000000000636"},  // as printed
      {0b0000000000011, "00000000000000000636"},  // first two-of-thirteen entry
      {0b1100000000000, "00000000000000000636"},  // its reversal, the second entry
      {0b0000000101111, "unread"},                // another five-of-thirteen character
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lastCharacter);
    BarStateList bars = Bars(BARCODE_USPS_IMAIL, "00000000000000000636");
    WriteIntelligentMailCharacter(bars, 9, c.lastCharacter);
    const auto translation = TranslateIntelligentMail(bars);
    EXPECT_EQ(translation ? translation->text : "unread", c.text);
  }
}

// Draws the Intelligent Mail bars of the 102-bit value `value`, with one score per bar, as the printer would.
BarStateList IntelligentMailBars(unsigned __int128 value) {
  constexpr unsigned kMask = 0x1FFF;
  std::vector<unsigned> characters(1365);
  for (const auto [ones, front, back] : {std::array{5, 0, 1286}, std::array{2, 1287, 1364}}) {
    int first = front, last = back;
    for (unsigned c = 0; c <= kMask; ++c) {
      unsigned reversed = 0;
      for (int bit = 0; bit < 13; ++bit) reversed = reversed << 1 | (c >> bit & 1);
      if (std::popcount(c) != ones || reversed < c) continue;
      if (reversed == c) {
        characters[last--] = c;
      } else {
        characters[first++] = c;
        characters[first++] = reversed;
      }
    }
  }
  unsigned check = 0x7FF;
  for (int bit = 101; bit >= 0; --bit) {
    check = (check << 1 ^ ((((check >> 10) ^ static_cast<unsigned>(value >> bit)) & 1) != 0 ? 0xF35 : 0)) & 0x7FF;
  }
  std::array<unsigned, 10> codewords{};
  codewords[9] = static_cast<unsigned>(value % 636) * 2;
  value /= 636;
  for (int i = 8; i > 0; --i, value /= 1365) codewords[i] = static_cast<unsigned>(value % 1365);
  codewords[0] = static_cast<unsigned>(value) + ((check >> 10 & 1) != 0 ? 659 : 0);
  BarStateList bars(kIntelligentMailBarCount);
  for (size_t i = 0; i < bars.size(); ++i) {
    const auto bitOf = [&](IntelligentMailBit b) {
      const unsigned character = characters[codewords[b.character]] ^ ((check >> b.character & 1) != 0 ? kMask : 0);
      return (character >> b.bit & 1) != 0;
    };
    bars[i] = {MakeBarState(bitOf(kIntelligentMailBars[i].ascender), bitOf(kIntelligentMailBars[i].descender)),
               static_cast<int>(i) + 30};
  }
  return bars;
}

// Above the 18 serial digits stand the second tracking digit, the first and the routing code, whose numbers run
// on from none to 5, 9 and 11 digits; a number past the last 11-digit code is no symbol. The score of every bar
// comes out in reading order.
TEST(IntelligentMail, SplitsTheValueIntoTrackingAndRoutingCodes) {
  struct Case {
    uint64_t routing;
    const char* text;
  };
  constexpr uint64_t kSerial = 123456789012345678;
  const Case kCases[] = {
      {0, "32123456789012345678"},
      {1, "3212345678901234567800000"},
      {100'000, "3212345678901234567899999"},
      {100'001, "32123456789012345678000000000"},
      {1'000'100'000, "32123456789012345678999999999"},
      {1'000'100'001, "3212345678901234567800000000000"},
      {101'000'100'000, "3212345678901234567899999999999"},
      {101'000'100'001, "unread"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.routing);
    const unsigned __int128 upper = c.routing * 50 + 3 * 5 + 2;
    BarStateList bars = IntelligentMailBars(upper * 1'000'000'000'000'000'000 + kSerial);
    const auto translation = TranslateIntelligentMail(bars);
    EXPECT_EQ(translation ? translation->text : "unread", c.text);
    if (!translation) continue;
    std::vector<int> scores;
    for (const BarStateRecord& bar : bars) scores.push_back(bar.score);
    EXPECT_EQ(translation->scores, scores);
  }
}

TEST(AustraliaPost, ReadsEveryLengthAndTableThroughTwoWrongSymbols) {
  struct Customer {
    std::string data, table, text;
  };
  const Customer kCases[] = {
      {"56439111", "C", "11,56439111"},
      {"56439111AZ #y", "C", "59,56439111AZ #y"},
      {"56439111Hk09a", "", "59,56439111"},
      {"5643911109876543", "X", "59,56439111"},  // a table neither C nor N reads no customer information
      {"5643911109876543", "N", "59,5643911109876543"},
      {"32211324Mr Smith#7", "C", "62,32211324Mr Smith#7"},
      {"32211324012345678901239", "N", "62,32211324012345678901239"},
  };
  for (const Customer& c : kCases) {
    BarStateList bars = Bars(BARCODE_AUSPOST, c.data);
    const std::string intact = Text(bars, {BF_AUSTRALIANPOST, c.table});
    EXPECT_EQ(WithoutParity(intact), c.text);
    Damage(bars, 7);
    Damage(bars, bars.size() - 5);
    EXPECT_EQ(Text(bars, {BF_AUSTRALIANPOST, c.table}), intact);
  }
}

std::vector<BarState> States(const BarStateList& bars) {
  std::vector<BarState> states;
  for (const BarStateRecord& bar : bars) states.push_back(bar.state);
  return states;
}

// Writes the four parity symbols of an Australia Post symbol anew after its data bars were changed.
void WriteParity(BarStateList& bars) {
  const codec::GenericGF& field = codec::GenericGF::AustraliaPost();
  codec::GenericGFPoly generator(field, {1});
  for (int i = 0; i < 4; ++i)
    generator = generator.multiply(codec::GenericGFPoly(field, {1, field.exp(field.generatorBase() + i)}));
  const size_t parityStart = bars.size() - 2 - 12;
  int parity[4] = {};
  for (size_t bar = 2; bar < parityStart; bar += 3) {
    const int symbol = 16 * static_cast<int>(bars[bar].state) + 4 * static_cast<int>(bars[bar + 1].state) +
                       static_cast<int>(bars[bar + 2].state);
    const int feedback = symbol ^ parity[0];
    for (int j = 0; j < 4; ++j)
      parity[j] = (j < 3 ? parity[j + 1] : 0) ^ field.multiply(feedback, generator.coefficient(3 - j));
  }
  for (size_t bar = 0; bar < 12; ++bar) {
    bars[parityStart + bar].state = static_cast<BarState>(parity[bar / 3] >> (2 * (2 - bar % 3)) & 3);
  }
}

// Bars that pass the parity check by chance, as a stretch of a two-state symbol in a slanted photograph did, are
// refused unless their format control code is one that Australia Post defines for symbols of their length.
TEST(AustraliaPost, ReadsOnlyTheFormatsOfItsLength) {
  struct Case {
    int symbology;
    std::string data;
    std::string text;
  };
  const Case kDefined[] = {
      {BARCODE_AUSPOST, "56439111", "11,56439111"},
      {BARCODE_AUSREPLY, "12345678", "45,12345678"},
      {BARCODE_AUSROUTE, "34567890", "87,34567890"},
      {BARCODE_AUSREDIRECT, "98765432", "92,98765432"},
      {BARCODE_AUSPOST, "56439111ABCDE", "59,56439111ABCDE"},
      {BARCODE_AUSPOST, "32211324Mr Smith#7", "62,32211324Mr Smith#7"},
  };
  for (const Case& c : kDefined) {
    BarStateList bars = Bars(c.symbology, c.data);
    const std::vector<BarState> drawn = States(bars);
    WriteParity(bars);
    ASSERT_EQ(States(bars), drawn) << c.data;  // the parity is that of the encoder
    EXPECT_EQ(WithoutParity(Text(bars, {BF_AUSTRALIANPOST})), c.text);
  }

  // Format control codes as pairs of digits of the N table: 3 and 6 make 36, which names no format at all; 59 and
  // 62 name longer symbols, 11 a shorter one.
  const BarState kFull = BarState::Full, kAscender = BarState::Ascender, kDescender = BarState::Descender;
  struct Wrong {
    std::string data;
    BarState code[4];
  };
  const Wrong kWrong[] = {
      {"56439111", {kAscender, kFull, kDescender, kFull}},
      {"56439111", {kAscender, kDescender, BarState::Tracker, kFull}},
      {"56439111", {kDescender, kFull, kFull, kDescender}},
      {"56439111ABCDE", {kFull, kAscender, kFull, kAscender}},
      {"32211324Mr Smith#7", {kAscender, kDescender, BarState::Tracker, kFull}},
  };
  for (const Wrong& c : kWrong) {
    BarStateList bars = Bars(BARCODE_AUSPOST, c.data);
    for (size_t i = 0; i < 4; ++i) bars[2 + i].state = c.code[i];
    WriteParity(bars);
    EXPECT_EQ(Text(bars), "unread") << c.data;
  }
}

// A digit scores the mean of its two bars, a character of table C and a parity value the mean of their three.
TEST(AustraliaPost, ScoresEachItemByTheMeanOfItsBars) {
  BarStateList bars = Bars(BARCODE_AUSPOST, "56439111AZ #y");
  bars[3].score = 61;   // the second bar of the first format digit
  bars[22].score = 30;  // the first bar of the first customer character
  bars[40].score = 0;   // the last bar of the first parity value
  const auto translation = TranslateAustraliaPost(bars, "C");
  ASSERT_TRUE(translation);
  std::vector<int> expected(19, 90);
  expected[0] = 75;
  expected[10] = 70;
  expected[15] = 60;
  EXPECT_EQ(translation->scores, expected);
}

TEST(AustraliaPost, ReadsEveryCharacterOfTableC) {
  const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 #abcdefghijklmnopqrstuvwxyzA";
  for (size_t first = 0; first < characters.size(); first += 5) {
    const std::string customer = characters.substr(first, 5);
    const std::string text = Text(Bars(BARCODE_AUSPOST, "32211324" + customer), {BF_AUSTRALIANPOST, "C"});
    EXPECT_EQ(WithoutParity(text).substr(3), "32211324" + customer);
  }
}

TEST(AustraliaPost, FillerBarsAreNoDigits) {
  // Under table C a "z" is three filler bars, and "AAA" reads as zeros.
  EXPECT_EQ(WithoutParity(Text(Bars(BARCODE_AUSPOST, "56439111AAzzz"), {BF_AUSTRALIANPOST, "N"})), "59,56439111000");
  // Four digits of customer information filled up to the field's eight with trackers; a filler pair inside the
  // delivery point identifier is a nine all the same.
  BarStateList shortData = Bars(BARCODE_AUSPOST, "5643911112349999");
  std::fill_n(shortData.begin() + 30, 8, BarStateRecord{BarState::Tracker, 90});
  WriteParity(shortData);
  EXPECT_EQ(WithoutParity(Text(shortData, {BF_AUSTRALIANPOST, "N"})), "59,564391111234");
  BarStateList nine = Bars(BARCODE_AUSPOST, "56439111");
  nine[20].state = nine[21].state = BarState::Tracker;  // the last digit, a one, becomes a filler pair
  WriteParity(nine);
  EXPECT_EQ(WithoutParity(Text(nine, {BF_AUSTRALIANPOST})), "11,56439119");
}

TEST(Kix, ReadsEvenWhenItsEndsLookLikeAustraliaPost) {
  for (const std::string data : {"2500GG30250", "1234567890ABX", "2345678901ABV"}) {
    for (const uint64_t formats : {BF_KIX, BF_POSTALCODE}) EXPECT_EQ(Text(Bars(BARCODE_KIX, data), {formats}), data);
  }
}

// The translators on their own: every group of four bars must be a character, KIX takes whole groups only, and a
// Royal Mail frame must hold whole groups between its start and stop bars, since a bar too many that shifts the
// groups can still give characters and a matching check.
TEST(RoyalMail, ReadsOnlyWholeGroupsOfCharacters) {
  using enum BarState;
  const auto withBar = [](BarStateList bars, size_t at, BarState state) {
    bars.insert(bars.begin() + static_cast<std::ptrdiff_t>(at), {state, 90});
    return bars;
  };
  const auto withGroup = [](BarStateList bars, size_t first, std::array<BarState, 4> group) {
    for (size_t i = 0; i < 4; ++i) bars[first + i].state = group[i];
    return bars;
  };
  struct Case {
    const char* what;
    BarStateList bars;
    bool isKix;
    std::string text;
  };
  const BarStateList royal = Bars(BARCODE_RM4SCC, "H875028DY28A");
  const BarStateList kix = Bars(BARCODE_KIX, "0Z5U");
  const Case kCases[] = {
      {"framed", royal, false, "H875028DY28A"},
      // Reading whole groups from the start bar on and leaving the rest would give H875028DY28P.
      {"an ascender too many", withBar(royal, 44, Ascender), false, "unread"},
      {"only a check character",
       {{Ascender, 90}, {Full, 90}, {Full, 90}, {Tracker, 90}, {Tracker, 90}, {Full, 90}},
       false,
       "unread"},
      {"KIX", kix, true, "0Z5U"},
      {"KIX with a tracker too many", withBar(kix, kix.size(), Tracker), true, "unread"},
      {"three ascenders", withGroup(kix, 12, {Full, Full, Ascender, Tracker}), true, "unread"},
      {"three ascenders in a frame", withGroup(royal, 1, {Full, Full, Ascender, Tracker}), false, "unread"},
  };
  for (const Case& c : kCases) {
    const auto translation = c.isKix ? TranslateKix(c.bars) : TranslateRoyalMail(c.bars);
    EXPECT_EQ(translation ? translation->text : "unread", c.text) << c.what;
  }
}

// A character's score is the mean of the mean and the worst of its four bars' scores.
TEST(RoyalMail, ScoresEachCharacterByItsWorstBarToo) {
  BarStateList bars = Bars(BARCODE_KIX, "0Z");
  const int kScores[] = {90, 90, 90, 50, 80, 81, 82, 83};
  for (size_t i = 0; i < bars.size(); ++i) bars[i].score = kScores[i];
  const auto translation = TranslateKix(bars);
  ASSERT_TRUE(translation);
  EXPECT_EQ(translation->scores, (std::vector<int>{65, 80}));
}

}  // namespace
}  // namespace quorvex::qcr
