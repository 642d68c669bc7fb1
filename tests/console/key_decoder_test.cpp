// The key decoder: terminal bytes in, keyboard-buffer entries out, whatever
// the read boundaries, with the Esc timeout telling a lone Esc apart.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace console {
namespace {

using std::chrono::milliseconds;
using Entries = std::vector<std::optional<KeyEntry>>;

// Stands for a decoded key that puts nothing into the buffer. It still takes a place in the list,
// unlike input that yields no key at all.
constexpr std::optional<KeyEntry> no_entry = std::nullopt;

// Keeps the entries alone and drops the key, the modifiers and the release flag. Keys without an
// entry stay in the list as nullopt, so their number and position are compared too.
Entries entries_of(const std::vector<DecodedKey>& keys) {
  Entries entries;
  for (const DecodedKey& key : keys) entries.push_back(key.entry);
  return entries;
}

void append(std::vector<DecodedKey>& to, const std::vector<DecodedKey>& keys) {
  to.insert(to.end(), keys.begin(), keys.end());
}

// The keys of `bytes` read in one piece, then the time running out.
std::vector<DecodedKey> decode(std::string_view bytes, std::uint8_t erase_byte = 0x7F) {
  KeyDecoder decoder(erase_byte);
  std::vector<DecodedKey> keys = decoder.feed(bytes, milliseconds(0));
  // Lets the timeout pass, so that a trailing lone Esc or an unfinished sequence is settled before
  // the keys are compared.
  append(keys, decoder.advance(esc_timeout));
  return keys;
}

// The same bytes, read in pieces that end at each of `cuts`.
std::vector<DecodedKey> decode_in_pieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  std::size_t start = 0;
  // The cuts must be ascending and lie within the bytes, since cut - start is unsigned and would
  // wrap around. Each piece arrives 1 ms after the one before, well within the Esc timeout, so a
  // split sequence must still be joined.
  for (std::size_t cut : cuts) {
    append(keys, decoder.feed(bytes.substr(start, cut - start), milliseconds(1)));
    start = cut;
  }
  // The rest after the last cut. With no cuts at all this is the whole input in one piece.
  append(keys, decoder.feed(bytes.substr(start), milliseconds(1)));
  append(keys, decoder.advance(esc_timeout));
  return keys;
}

struct DecodeCase {
  const char* name;
  // A std::string, so that a case can contain a NUL byte.
  std::string bytes;
  // An empty optional expects a key without an entry. Input that should be passed over, such as
  // the paste marks, has no element here at all.
  Entries entries;
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class KeyDecoderTable : public ::testing::TestWithParam<DecodeCase> {};

// The first check compares whole input with the table. The others compare complete decoded keys,
// with modifiers and release flag, between whole and split input: a sequence of 6 bytes is tried
// with its 5 single cuts and then byte by byte. Input of one byte has no cut to try.
TEST_P(KeyDecoderTable, GivesTheEntriesInAnyReadPieces) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(entries_of(decode(c.bytes)), c.entries);
  std::vector<std::size_t> every_byte;
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
    every_byte.push_back(cut);
    EXPECT_EQ(decode_in_pieces(c.bytes, {cut}), decode(c.bytes)) << "cut at " << cut;
  }
  EXPECT_EQ(decode_in_pieces(c.bytes, every_byte), decode(c.bytes));
}

// A key with a character and a scan code. Characters that come from UTF-8 and have no key of their
// own in the table carry scan code 0.
KeyEntry e(std::uint8_t character, std::uint8_t scan) { return KeyEntry{character, scan}; }
// An extended key: character 0, so the scan code alone identifies it.
KeyEntry x(std::uint8_t scan) { return KeyEntry{0, scan}; }

// The modifier parameter is 1 plus bits: Shift 1, Alt 2, Ctrl 4. So "\x1b[1;5D" has 5 - 1 = 4,
// Ctrl+Left, and 6 is Ctrl+Shift, which counts as Ctrl. After a colon comes the event type: 1
// press, 2 repeat, 3 release, and a release gives no entry. Broken UTF-8 is rejected byte by byte,
// hence three empty entries for the surrogate. Literals are split where a hex escape would swallow
// the next letter or digit.
INSTANTIATE_TEST_SUITE_P(
    Decoder, KeyDecoderTable,
    ::testing::Values(
        // Typing keys and control characters.
        DecodeCase{"Letters", "aZ", {e('a', 0x1E), e('Z', 0x2C)}},
        DecodeCase{"DigitAndShiftedDigit", "5%", {e('5', 0x06), e('%', 0x06)}},
        DecodeCase{"Punctuation", "/?-_", {e('/', 0x35), e('?', 0x35), e('-', 0x0C), e('_', 0x0C)}},
        DecodeCase{"Space", " ", {e(' ', 0x39)}}, DecodeCase{"Enter", "\r", {e(0x0D, 0x1C)}},
        DecodeCase{"CtrlJ", "\n", {e(0x0A, 0x24)}}, DecodeCase{"Tab", "\t", {e(0x09, 0x0F)}},
        DecodeCase{"EraseByteIsBackspace", "\x7f", {e(0x08, 0x0E)}},
        DecodeCase{"CtrlH", "\x08", {e(0x08, 0x23)}}, DecodeCase{"CtrlC", "\x03", {e(0x03, 0x2E)}},
        DecodeCase{"CtrlA", "\x01", {e(0x01, 0x1E)}}, DecodeCase{"CtrlZ", "\x1a", {e(0x1A, 0x2C)}},
        DecodeCase{"CtrlBackslash", "\x1c", {e(0x1C, 0x2B)}},
        DecodeCase{"CtrlCloseBracket", "\x1d", {e(0x1D, 0x1B)}},
        DecodeCase{"CtrlCaret", "\x1e", {e(0x1E, 0x07)}},
        DecodeCase{"CtrlUnderscore", "\x1f", {e(0x1F, 0x0C)}},
        DecodeCase{"CtrlTwo", std::string(1, '\0'), {x(0x03)}},
        DecodeCase{"LoneEsc", "\x1b", {e(0x1B, 0x01)}},
        // Cursor keys: normal and application mode, modifiers, rxvt forms.
        DecodeCase{"ArrowsNormal", "\x1b[A\x1b[B\x1b[C\x1b[D", {x(0x48), x(0x50), x(0x4D), x(0x4B)}},
        DecodeCase{"ArrowsApplication", "\x1bOA\x1bOB\x1bOC\x1bOD", {x(0x48), x(0x50), x(0x4D), x(0x4B)}},
        DecodeCase{"CtrlLeftRight", "\x1b[1;5D\x1b[1;5C", {x(0x73), x(0x74)}},
        DecodeCase{"AltUp", "\x1b[1;3A", {x(0x98)}}, DecodeCase{"ShiftUpIsUp", "\x1b[1;2A", {x(0x48)}},
        DecodeCase{"CtrlShiftRightIsCtrlRight", "\x1b[1;6C", {x(0x74)}},
        DecodeCase{"RxvtShiftUpAndCtrlLeft", "\x1b[a\x1bOd", {x(0x48), x(0x73)}},
        DecodeCase{"OldStyleModifierInSs3", "\x1bO5C", {x(0x74)}},
        DecodeCase{"AltEscPrefixedArrow", "\x1b\x1b[A", {x(0x98)}},
        DecodeCase{"HomeEndForms",
                   "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                   {x(0x47), x(0x4F), x(0x47), x(0x4F), x(0x47), x(0x4F), x(0x47), x(0x4F)}},
        DecodeCase{"CtrlHomeEnd", "\x1b[1;5H\x1b[1;5F\x1b[7^\x1b[8^", {x(0x77), x(0x75), x(0x77), x(0x75)}},
        DecodeCase{"EditingKeys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {x(0x52), x(0x53), x(0x49), x(0x51)}},
        DecodeCase{"CtrlPageKeys", "\x1b[5;5~\x1b[6^", {x(0x84), x(0x76)}},
        DecodeCase{"RxvtShiftAndCtrlShiftIns", "\x1b[2$\x1b[2@", {x(0x52), x(0x92)}},
        DecodeCase{"BackTab", "\x1b[Z", {x(0x0F)}},
        // Function keys in every family's form.
        DecodeCase{"F1ToF4Ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {x(0x3B), x(0x3C), x(0x3D), x(0x3E)}},
        DecodeCase{"F1ToF4Tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {x(0x3B), x(0x3C), x(0x3D), x(0x3E)}},
        DecodeCase{"F1ToF5LinuxConsole",
                   "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                   {x(0x3B), x(0x3C), x(0x3D), x(0x3E), x(0x3F)}},
        DecodeCase{"F5ToF12",
                   "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                   {x(0x3F), x(0x40), x(0x41), x(0x42), x(0x43), x(0x44), x(0x85), x(0x86)}},
        DecodeCase{"ModifiedFunctionKeys",
                   "\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[15;2~\x1b[24;5~\x1b[23;3~",
                   {x(0x54), x(0x5F), x(0x6A), x(0x58), x(0x8A), x(0x8B)}},
        DecodeCase{"RxvtShiftedAndCtrlFunctionKeys",
                   "\x1b[25~\x1b[34~\x1b[11^\x1b[23$",
                   {x(0x56), x(0x5D), x(0x5E), x(0x87)}},
        DecodeCase{"KonsoleOldShiftF1", "\x1bO2P", {x(0x54)}},
        // The keypad in application mode.
        DecodeCase{"KeypadDigitsAndEnter",
                   "\x1bOp\x1bOy\x1bOM\x1bOk",
                   {e('0', 0x52), e('9', 0x49), e(0x0D, 0x1C), e('+', 0x4E)}},
        DecodeCase{"KeypadMiddle", "\x1b[E\x1b[G\x1bOE", {x(0x4C), x(0x4C), x(0x4C)}},
        // Alt as an Esc prefix.
        DecodeCase{"AltLetters", "\x1bx\x1bX", {x(0x2D), x(0x2D)}},
        DecodeCase{"AltDigitRow",
                   "\x1b"
                   "1\x1b=",
                   {x(0x78), x(0x83)}},
        DecodeCase{"AltCtrlLetter", "\x1b\x01", {x(0x1E)}},
        DecodeCase{"EscEscIsTwoEscs", "\x1b\x1b", {e(0x1B, 0x01), e(0x1B, 0x01)}},
        DecodeCase{"EscThenAltLetter", "\x1b\x1bq", {e(0x1B, 0x01), x(0x10)}},
        // The CSI u form.
        DecodeCase{"CsiU", "\x1b[97;5u\x1b[13u\x1b[97;3u", {e(0x01, 0x1E), e(0x0D, 0x1C), x(0x1E)}},
        // The keyboard protocol's reports: presses, repeats, releases, sub-parameters.
        DecodeCase{"ReportPressRepeatRelease",
                   "\x1b[97;1;97u\x1b[97;1:2;97u\x1b[97;1:3u",
                   {e('a', 0x1E), e('a', 0x1E), no_entry}},
        DecodeCase{"ReportReleaseWithTextTypesNothing", "\x1b[97;1:3;97:98u", {no_entry}},
        DecodeCase{"ReportShiftedKeyAndText", "\x1b[97:65;2;65u", {e('A', 0x1E)}},
        DecodeCase{"ReportBaseLayoutKey", "\x1b[1089::99;5u", {e(0x03, 0x2E)}},
        DecodeCase{"ReportModifierAloneAndItsRelease", "\x1b[57441;2u\x1b[57441;1:3u", {no_entry, no_entry}},
        DecodeCase{"ReportXtermFormsWithEventTypes",
                   "\x1b[1;5:3D\x1b[1;1:1A\x1b[5;5:2~\x1b[E",
                   {no_entry, x(0x48), x(0x84), x(0x4C)}},
        DecodeCase{"ReportKeypadWithNumLock", "\x1b[57399;129;48u", {e('0', 0x52)}},
        DecodeCase{"ReportTextOfTwoCharacters", "\x1b[97;1;97:252u", {e('a', 0x1E), e(0x81, 0)}},
        DecodeCase{"MalformedReportsGiveNoEntry", "\x1b[97;1;97;1u\x1b[97:1:2:3u", {no_entry, no_entry}},
        // UTF-8 characters into code page 437.
        DecodeCase{"GermanLetters", "\xc3\xa4\xc3\x9f\xc3\x9c", {e(0x84, 0), e(0xE1, 0), e(0x9A, 0)}},
        DecodeCase{"BoxDrawingAndSmiley", "\xe2\x95\x94\xe2\x98\xba", {e(0xC9, 0), e(0x01, 0)}},
        DecodeCase{"NoBreakSpace", "\xc2\xa0", {e(0xFF, 0)}},
        DecodeCase{"LookAlikeBeta", "\xce\xb2", {e(0xE1, 0)}},
        DecodeCase{"UnmappableCharacter",
                   "\xe2\x82\xac"
                   "a",
                   {no_entry, e('a', 0x1E)}},
        DecodeCase{"FourByteCharacter", "\xf0\x9f\x98\x80", {no_entry}},
        DecodeCase{"StrayContinuationByte",
                   "\x80"
                   "a",
                   {no_entry, e('a', 0x1E)}},
        DecodeCase{"BrokenCharacterStartsOver",
                   "\xc3"
                   "a",
                   {no_entry, e('a', 0x1E)}},
        DecodeCase{"SurrogateIsBroken", "\xed\xa0\x80", {no_entry, no_entry, no_entry}},
        // Sequences that are no key, or a key without an entry.
        DecodeCase{
            "FocusAndPasteMarksAreIgnored", "\x1b[I\x1b[O\x1b[200~ab\x1b[201~", {e('a', 0x1E), e('b', 0x30)}},
        DecodeCase{"UnknownSequenceGivesNoEntry", "\x1b[99~\x1b[5z", {no_entry, no_entry}},
        DecodeCase{"BrokenSequenceStartsOverAtTheBadByte", "\x1b[1\x03", {e(0x03, 0x2E)}},
        DecodeCase{"ReportsArePassedOver",
                   "\x1b[?1;2c"
                   "q",
                   {e('q', 0x10)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The table can only show that the euro sign has no entry. The key itself must also say why, so
// that a caller can tell it from a release or an unknown sequence.
TEST(KeyDecoder, UnmappableCharacterIsReportedAsSuch) {
  const std::vector<DecodedKey> keys = decode("\xe2\x82\xac");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, Key::unmappable_character);
}

// The last member is the release flag. In the first report 3 - 1 = 2 means Alt is held; in its
// release the parameter is 1, so the modifiers are empty although the key is Alt. The arrow shows
// that the older sequence form carries releases as well.
TEST(KeyDecoder, ReportedReleasesAreReleases) {
  const std::vector<DecodedKey> keys = decode("\x1b[57443;3u\x1b[57443;1:3u\x1b[1;1:3A");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], (DecodedKey{Key::alt, with_alt, no_entry, false}));
  EXPECT_EQ(keys[1], (DecodedKey{Key::alt, no_modifiers, no_entry, true}));
  EXPECT_EQ(keys[2], (DecodedKey{Key::up, no_modifiers, no_entry, true}));
}

// With 08 as the erase byte, 08 is Backspace and 7F becomes the same key with character 7F, both
// with scan code 0x0E. Under the default setting the table expects 08 to be Ctrl+H, with scan code
// 0x23, and 7F to be Backspace.
TEST(KeyDecoder, EraseByteIsASetting) {
  EXPECT_EQ(entries_of(decode("\x08\x7f", 0x08)), (Entries{e(0x08, 0x0E), e(0x7F, 0x0E)}));
}

// An Esc may be a key or the start of a sequence, so nothing comes out at first and time_left
// tells the caller how long to wait. The limit is inclusive: 1 ms short gives nothing, and the
// last millisecond releases the key. With nothing pending there is no time left to report.
TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b", milliseconds(0)).empty());
  EXPECT_EQ(decoder.time_left(), KeyDecoder::Duration(esc_timeout));
  EXPECT_TRUE(decoder.advance(esc_timeout - milliseconds(1)).empty());
  EXPECT_EQ(decoder.time_left(), KeyDecoder::Duration(milliseconds(1)));
  EXPECT_EQ(entries_of(decoder.advance(milliseconds(1))), (Entries{e(0x1B, 0x01)}));
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.time_left(), std::nullopt);
}

// The duration given to feed is the time that passed before these bytes, so it has to be applied
// first. At exactly esc_timeout the Esc is already a key and the x stands alone.
TEST(KeyDecoder, BytesAfterTheTimeoutStartAnew) {
  KeyDecoder decoder;
  decoder.feed("\x1b", milliseconds(0));
  EXPECT_EQ(entries_of(decoder.feed("x", esc_timeout)), (Entries{e(0x1B, 0x01), e('x', 0x2D)}));
  // After the timeout a bare ESC [ is Alt+[, scan code 0x1A, and the A that follows is a letter.
  // Without the gap the three bytes would be the Up key.
  decoder.feed("\x1b[", milliseconds(0));
  EXPECT_EQ(entries_of(decoder.feed("A", esc_timeout + milliseconds(5))), (Entries{x(0x1A), e('A', 0x1E)}));
}

// The counterpart of the timeout case: 1 ms less and the same two bytes are the single key Alt+X.
TEST(KeyDecoder, BytesWithinTheTimeoutCompleteTheSequence) {
  KeyDecoder decoder;
  decoder.feed("\x1b", milliseconds(0));
  EXPECT_EQ(entries_of(decoder.feed("x", esc_timeout - milliseconds(1))), (Entries{x(0x2D)}));
  // A sequence may arrive in more than two pieces with a pause before each; together they read ESC
  // [ 1 ; 5 D, which is Ctrl+Left.
  decoder.feed("\x1b[1", milliseconds(0));
  decoder.feed(";5", milliseconds(30));
  EXPECT_EQ(entries_of(decoder.feed("D", milliseconds(30))), (Entries{x(0x73)}));
}

// Once parameters have been read, the bytes can no longer be taken for an Alt key, so the timeout
// drops them without any key. The 5 and the D that come later are then plain typing.
TEST(KeyDecoder, SequenceCutOffByTheTimeoutIsDropped) {
  KeyDecoder decoder;
  decoder.feed("\x1b[1;", milliseconds(0));
  EXPECT_TRUE(decoder.advance(esc_timeout).empty());
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(entries_of(decoder.feed("5D", milliseconds(0))), (Entries{e('5', 0x06), e('D', 0x20)}));
}

TEST(KeyDecoder, OverlongSequenceIsDroppedUpToItsFinalByte) {
  // ESC [ and parameters up to max_sequence_length bytes in all, final byte included, are a sequence.
  const std::string longest = "\x1b[" + std::string(max_sequence_length - 5, '1') + ";5D";
  ASSERT_EQ(longest.size(), max_sequence_length);
  EXPECT_EQ(entries_of(decode(longest + "a")), (Entries{x(0x73), e('a', 0x1E)}));
  // One digit more makes it a byte too long. The sequence must then vanish up to and including its
  // D, with no key reported for it, so that its tail is not typed as text and the a comes through.
  const std::string overlong = "\x1b[" + std::string(max_sequence_length - 4, '1') + ";5D";
  EXPECT_EQ(entries_of(decode(overlong + "a")), (Entries{e('a', 0x1E)}));
  // The cuts split the overlong sequence, so the decoder has to remember between reads that it is
  // inside one.
  EXPECT_EQ(entries_of(decode_in_pieces(overlong + "a", {3, 31, 33})), (Entries{e('a', 0x1E)}));
}

// If the waiting ESC [ 2 survived the reset, the ~ would complete it to the Ins key. After the
// reset it is an ordinary character.
TEST(KeyDecoder, ResetForgetsWaitingBytes) {
  KeyDecoder decoder;
  decoder.feed("\x1b[2", milliseconds(0));
  decoder.reset();
  EXPECT_EQ(entries_of(decoder.feed("~", milliseconds(0))), (Entries{e('~', 0x29)}));
}

// Any bytes at all: the keys never depend on where the reads end.
TEST(KeyDecoder, RandomBytesGiveTheSameKeysInAnyPieces) {
  // The fixed seed makes every run try the same input, and the standard lays down the generator's
  // sequence, so a failing round can be repeated.
  std::mt19937 random(7);
  // Made of the pieces that sequences and UTF-8 characters consist of, with Esc and [ repeated to
  // make them more likely. Evenly spread bytes would seldom form a sequence worth splitting.
  const std::string alphabet = std::string("\x1b\x1b\x1b[[O;:~1235ABCDPZauq\x7f\r\x80\xc3\xa4\xe2\x95");
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // Lengths run from 0 to 23, so empty input is covered too.
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      // About one byte in eight may have any value, which brings in bytes the alphabet lacks.
      if (random() % 8 == 0) {
        bytes += static_cast<char>(random() % 256);
      } else {
        bytes += alphabet[random() % alphabet.size()];
      }
    }
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      // About a third of the positions become cuts. Going upwards keeps them in the ascending
      // order that decode_in_pieces needs.
      if (random() % 3 == 0) cuts.push_back(cut);
    }
    // Both sides use the same function, the right one without cuts, so the read boundaries are the
    // one difference. ASSERT stops at the first failing round, and the message names it.
    ASSERT_EQ(decode_in_pieces(bytes, cuts), decode_in_pieces(bytes, {})) << "round " << round;
  }
}

}  // namespace
}  // namespace console
