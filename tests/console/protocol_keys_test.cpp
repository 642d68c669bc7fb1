// The progressive keyboard protocol's key reports and the PC key presses
// they make: a table of reports and the keys and keyboard-buffer entries.
#include "console/protocol_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

// On a typing key Shift leaves the key alone and changes only the character: without text, 'a'
// becomes 'A' and '2' becomes '@', while the scan code stays that of the key.
constexpr int shift = report_shift;
// Ctrl goes by the key's place, not by the character: 0x0441 with base 'c' gives 0x03 just as
// Ctrl+C does. Without a base there is no place to go by, so the row expects no entry.
constexpr int ctrl = report_ctrl;
// Alt wins over Ctrl: 'x' with both bits expects the same entry as with Alt alone, character 0 and
// scan 0x2D.
constexpr int alt = report_alt;
// Matters where a report brings no text, and then for letters only: 'a' becomes 'A', '1' stays
// '1', and Shift with CapsLock gives 'a' again.
constexpr int caps = report_caps_lock;
// Changes the meaning of keypad digits but not of the keys beside them: Insert with this bit is
// still Insert.
constexpr int num = report_num_lock;

// A report and what decoding it must give. Key and entry are separate expectations because a key
// can be recognised and still put nothing in the keyboard buffer, as PrtSc alone does.
struct ReportCase {
  // Also becomes part of the gtest name through the lambda that ends the table, so it must be
  // unique and hold only letters, digits and underscores.
  const char* name;
  // Filled with designated initialisers, which C++ accepts only in the order of KeyReport's
  // declaration; a field left out keeps its default.
  KeyReport report;
  // The place of the key, not what it typed: 'a' and 'A' both expect k('a'). Key::character stands
  // for text whose place is unknown, Key::unmappable_character for text such as 0x20AC that has no
  // PC character.
  Key key;
  // Empty means that the press gives no entry. That differs from an entry with character 0, which
  // does reach the program and names its key by the scan code.
  std::optional<KeyEntry> entry;
};

// The case's name in test names and failure messages, not a byte dump.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class ProtocolKeyTable : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ProtocolKeyTable, GivesThePcKeyAndItsEntry) {
  const ReportCase& c = GetParam();
  // No row sets a type, so the default one has to count as a press; that is why release is
  // expected to be false for the whole table. The modifiers are not compared here but in the last
  // test.
  const DecodedKey key = protocol_key_event(c.report);
  EXPECT_EQ(key.key, c.key);
  // Compares the optionals themselves, so a row without an entry fails on an entry of any value,
  // and the other way round.
  EXPECT_EQ(key.entry, c.entry);
  EXPECT_FALSE(key.release);
}

// The character comes first, then the scan code; both are bytes, so a swapped pair would still
// compile. The character is the PC's code, not Unicode: 0xE4 in a report is expected as 0x84.
constexpr KeyEntry e(std::uint8_t character, std::uint8_t scan) { return KeyEntry{character, scan}; }
// An entry without a character. The scan code alone tells the combination, so modifiers change it:
// F1 is 0x3B, with Shift 0x54.
constexpr KeyEntry x(std::uint8_t scan) { return KeyEntry{0, scan}; }
constexpr std::optional<KeyEntry> nothing = std::nullopt;
// Names a key by its unshifted US character, whatever the user's layout types there: the key that
// types 0xE4 and reports base '\'' is k('\'').
constexpr Key k(char c) { return typing_key(c); }

// The keypad rows show how the bits combine. Number 57406 is the digit 7: with NumLock it types
// '7', and Shift turns it into Home with character 0 and scan 0x47. Number 57423 is Home: Shift
// turns it into the digit, even without text. Ctrl makes both Ctrl+Home, 0x77, although NumLock is
// on for the digit. Alt makes both keypad_7 without an entry, since the digit then belongs to a
// character code being typed. A change to one of these rules should be checked against both
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Reports, ProtocolKeyTable,
    ::testing::Values(
        // Typing keys: the text, else the shifted key, else the US layout with CapsLock.
        ReportCase{"Letter", {.number = 'a', .text = 'a'}, k('a'), e('a', 0x1E)},
        ReportCase{"ShiftLetterByText",
                   {.number = 'a', .shifted = 'A', .modifiers = shift, .text = 'A'},
                   k('a'),
                   e('A', 0x1E)},
        ReportCase{"ShiftLetterWithoutText", {.number = 'a', .modifiers = shift}, k('a'), e('A', 0x1E)},
        ReportCase{"CapsLockWithoutText", {.number = 'a', .modifiers = caps}, k('a'), e('A', 0x1E)},
        ReportCase{
            "CapsLockAndShiftWithoutText", {.number = 'a', .modifiers = caps | shift}, k('a'), e('a', 0x1E)},
        ReportCase{"CapsLockLeavesDigits", {.number = '1', .modifiers = caps}, k('1'), e('1', 0x02)},
        ReportCase{"ShiftedKeyWithoutText",
                   {.number = '2', .shifted = '"', .modifiers = shift},
                   k('2'),
                   e('"', 0x03)},
        ReportCase{"ShiftedUsKeyWithoutAnything", {.number = '2', .modifiers = shift}, k('2'), e('@', 0x03)},
        ReportCase{"Space", {.number = ' ', .text = ' '}, k(' '), e(' ', 0x39)},
        ReportCase{"AltGrTextOnItsKey", {.number = 'q', .text = '@'}, k('q'), e('@', 0x10)},
        ReportCase{
            "UmlautAtItsUsPlace", {.number = 0xE4, .base = '\'', .text = 0xE4}, k('\''), e(0x84, 0x28)},
        ReportCase{"ShiftedUmlaut",
                   {.number = 0xE4, .shifted = 0xC4, .base = '\'', .modifiers = shift, .text = 0xC4},
                   k('\''),
                   e(0x8E, 0x28)},
        ReportCase{"UmlautWithoutPlace", {.number = 0xE4, .text = 0xE4}, Key::character, e(0x84, 0)},
        ReportCase{"CyrillicWithCtrlGoesByItsPlace",
                   {.number = 0x0441, .base = 'c', .modifiers = ctrl},
                   k('c'),
                   e(0x03, 0x2E)},
        ReportCase{
            "OtherLayoutWithCtrlAndNoPlace", {.number = 0x0441, .modifiers = ctrl}, Key::character, nothing},
        ReportCase{"TextWithoutGlyph", {.number = 'e', .text = 0x20AC}, Key::unmappable_character, nothing},
        // The line entry's keys.
        ReportCase{"CtrlC", {.number = 'c', .modifiers = ctrl}, k('c'), e(0x03, 0x2E)},
        ReportCase{"CtrlShiftC", {.number = 'c', .modifiers = ctrl | shift}, k('c'), e(0x03, 0x2E)},
        ReportCase{"Enter", {.number = 13}, Key::enter, e(0x0D, 0x1C)},
        ReportCase{"CtrlEnter", {.number = 13, .modifiers = ctrl}, Key::enter, e(0x0A, 0x1C)},
        ReportCase{"Backspace", {.number = 127}, Key::backspace, e(0x08, 0x0E)},
        ReportCase{"CtrlBackspace", {.number = 127, .modifiers = ctrl}, Key::backspace, e(0x7F, 0x0E)},
        ReportCase{"Escape", {.number = 27}, Key::escape, e(0x1B, 0x01)},
        ReportCase{"Tab", {.number = 9}, Key::tab, e(0x09, 0x0F)},
        ReportCase{"ShiftTab", {.number = 9, .modifiers = shift}, Key::tab, x(0x0F)},
        ReportCase{"CtrlTwo", {.number = '2', .modifiers = ctrl}, k('2'), x(0x03)},
        ReportCase{"CtrlSixIsCtrlCaret", {.number = '6', .modifiers = ctrl}, k('6'), e(0x1E, 0x07)},
        ReportCase{"CtrlDigitGivesNothing", {.number = '5', .modifiers = ctrl}, k('5'), nothing},
        ReportCase{"AltLetter", {.number = 'x', .modifiers = alt}, k('x'), x(0x2D)},
        ReportCase{"AltDigit", {.number = '1', .modifiers = alt}, k('1'), x(0x78)},
        ReportCase{"AltCtrlLetterIsAlt", {.number = 'x', .modifiers = alt | ctrl}, k('x'), x(0x2D)},
        ReportCase{"F1", {.number = 1, .final = 'P'}, Key::f1, x(0x3B)},
        ReportCase{"ShiftF1", {.number = 1, .final = 'P', .modifiers = shift}, Key::f1, x(0x54)},
        ReportCase{"CtrlF3", {.number = 13, .final = '~', .modifiers = ctrl}, Key::f3, x(0x60)},
        ReportCase{"AltF10", {.number = 21, .final = '~', .modifiers = alt}, Key::f10, x(0x71)},
        ReportCase{"ShiftF11", {.number = 23, .final = '~', .modifiers = shift}, Key::f11, x(0x87)},
        ReportCase{"CtrlF12", {.number = 24, .final = '~', .modifiers = ctrl}, Key::f12, x(0x8A)},
        ReportCase{"AltF12", {.number = 24, .final = '~', .modifiers = alt}, Key::f12, x(0x8C)},
        ReportCase{"CtrlHome", {.number = 1, .final = 'H', .modifiers = ctrl}, Key::home, x(0x77)},
        ReportCase{"CtrlEnd", {.number = 1, .final = 'F', .modifiers = ctrl}, Key::end, x(0x75)},
        ReportCase{"CtrlPageUp", {.number = 5, .final = '~', .modifiers = ctrl}, Key::page_up, x(0x84)},
        ReportCase{"CtrlPageDown", {.number = 6, .final = '~', .modifiers = ctrl}, Key::page_down, x(0x76)},
        ReportCase{"CtrlLeft", {.number = 1, .final = 'D', .modifiers = ctrl}, Key::left, x(0x73)},
        ReportCase{"CtrlRight", {.number = 1, .final = 'C', .modifiers = ctrl}, Key::right, x(0x74)},
        ReportCase{"ShiftUpIsUp", {.number = 1, .final = 'A', .modifiers = shift}, Key::up, x(0x48)},
        ReportCase{
            "InsertAndItsNumLockBit", {.number = 2, .final = '~', .modifiers = num}, Key::insert, x(0x52)},
        ReportCase{"Delete", {.number = 3, .final = '~'}, Key::del, x(0x53)},
        ReportCase{"HomeInTheTildeForm", {.number = 7, .final = '~'}, Key::home, x(0x47)},
        ReportCase{"CtrlPrtSc", {.number = 57361, .modifiers = ctrl}, Key::print_screen, x(0x72)},
        ReportCase{"PrtScAlone", {.number = 57361}, Key::print_screen, nothing},
        // Modifiers, lock keys and keys that the PC lacks: a key, no entry.
        ReportCase{"LeftShift", {.number = 57441, .modifiers = shift}, Key::shift, nothing},
        ReportCase{"RightCtrl", {.number = 57448, .modifiers = ctrl}, Key::ctrl, nothing},
        ReportCase{"AltGr", {.number = 57453}, Key::alt, nothing},
        ReportCase{"CapsLock", {.number = 57358, .modifiers = caps}, Key::caps_lock, nothing},
        ReportCase{"CtrlNumLock", {.number = 57360, .modifiers = ctrl | num}, Key::num_lock, nothing},
        ReportCase{"ScrollLock", {.number = 57359}, Key::scroll_lock, nothing},
        ReportCase{"Pause", {.number = 57362}, Key::pause, nothing},
        ReportCase{"CtrlPause", {.number = 57362, .modifiers = ctrl}, Key::pause, nothing},
        ReportCase{"F13", {.number = 57376}, Key::unknown, nothing},
        ReportCase{"Super", {.number = 57444, .modifiers = 8}, Key::unknown, nothing},
        ReportCase{"UnknownTildeNumber", {.number = 99, .final = '~'}, Key::unknown, nothing},
        // The keypad: NumLock (the bit, or the key reported) with Shift decides.
        ReportCase{"KeypadDigitWithNumLock",
                   {.number = 57406, .modifiers = num, .text = '7'},
                   Key::keypad_7,
                   e('7', 0x47)},
        ReportCase{"KeypadDigitWithNumLockAndShift",
                   {.number = 57406, .modifiers = num | shift},
                   Key::home,
                   x(0x47)},
        ReportCase{"KeypadHomeWithoutNumLock", {.number = 57423}, Key::home, x(0x47)},
        ReportCase{"KeypadHomeWithShiftTypesTheDigit",
                   {.number = 57423, .modifiers = shift, .text = '7'},
                   Key::keypad_7,
                   e('7', 0x47)},
        ReportCase{"KeypadHomeWithShiftWithoutText",
                   {.number = 57423, .modifiers = shift},
                   Key::keypad_7,
                   e('7', 0x47)},
        ReportCase{"KeypadDigitWithoutLockBits", {.number = 57400}, Key::keypad_1, e('1', 0x4F)},
        ReportCase{"KeypadMiddleWithNumLock",
                   {.number = 57404, .modifiers = num, .text = '5'},
                   Key::keypad_5,
                   e('5', 0x4C)},
        ReportCase{"KeypadMiddleWithoutNumLock", {.number = 1, .final = 'E'}, Key::keypad_begin, x(0x4C)},
        ReportCase{"KeypadBeginTildeForm", {.number = 57427, .final = '~'}, Key::keypad_begin, x(0x4C)},
        ReportCase{"KeypadDecimalWithNumLock",
                   {.number = 57409, .modifiers = num, .text = '.'},
                   Key::keypad_period,
                   e('.', 0x53)},
        ReportCase{"KeypadSeparatorTypesItsComma",
                   {.number = 57416, .modifiers = num, .text = ','},
                   Key::keypad_period,
                   e(',', 0x53)},
        ReportCase{"KeypadDelete", {.number = 57426}, Key::del, x(0x53)},
        ReportCase{"KeypadInsert", {.number = 57425}, Key::insert, x(0x52)},
        ReportCase{"CtrlKeypadHome", {.number = 57423, .modifiers = ctrl}, Key::home, x(0x77)},
        ReportCase{
            "CtrlKeypadDigitIsCtrlHome", {.number = 57406, .modifiers = ctrl | num}, Key::home, x(0x77)},
        ReportCase{
            "CtrlKeypadMiddle", {.number = 57404, .modifiers = ctrl | num}, Key::keypad_begin, x(0x8F)},
        ReportCase{
            "AltKeypadDigitTypesACode", {.number = 57406, .modifiers = alt | num}, Key::keypad_7, nothing},
        ReportCase{"AltKeypadHomeTypesACode", {.number = 57423, .modifiers = alt}, Key::keypad_7, nothing},
        ReportCase{"KeypadEnter", {.number = 57414}, Key::keypad_enter, e(0x0D, 0x1C)},
        ReportCase{"CtrlKeypadEnter", {.number = 57414, .modifiers = ctrl}, Key::keypad_enter, e(0x0A, 0x1C)},
        ReportCase{"KeypadPlus", {.number = 57413, .text = '+'}, Key::keypad_plus, e('+', 0x4E)},
        ReportCase{"KeypadSlash", {.number = 57410, .text = '/'}, Key::keypad_slash, e('/', 0x35)},
        ReportCase{
            "CtrlKeypadStarIsCtrlPrtSc", {.number = 57411, .modifiers = ctrl}, Key::keypad_star, x(0x72)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtocolKeys, ARepeatIsAPressAndAReleaseGivesNoEntry) {
  const DecodedKey repeat = protocol_key_event({.number = 'a', .type = KeyEventType::repeat, .text = 'a'});
  // Compares the whole DecodedKey in its order of key, modifiers, entry and release, so a repeat
  // must not differ from a first press in any of them.
  EXPECT_EQ(repeat, (DecodedKey{k('a'), {}, e('a', 0x1E), false}));
  const DecodedKey release = protocol_key_event({.number = 'a', .type = KeyEventType::release});
  // The key is still named on a release, so that a caller can tell which one went up; only the
  // entry is missing.
  EXPECT_EQ(release, (DecodedKey{k('a'), {}, nothing, true}));
  // Alt's own release still carries the Alt bit here. The key must come from the number, 57443,
  // which gives Key::alt just as 57453 does in the table.
  const DecodedKey alt_release =
      protocol_key_event({.number = 57443, .modifiers = alt, .type = KeyEventType::release});
  EXPECT_EQ(alt_release.key, Key::alt);
  EXPECT_TRUE(alt_release.release);
  EXPECT_EQ(alt_release.entry, nothing);
}

TEST(ProtocolKeys, TheModifierBitsBecomeShiftCtrlAndAlt) {
  EXPECT_EQ(protocol_key_event({.number = 'a', .modifiers = shift | ctrl | alt}).modifiers,
            (Modifiers{true, true, true}));
  // The field holds plain bits, so 32 is one bit alone, and it counts as Alt.
  EXPECT_EQ(protocol_key_event({.number = 'a', .modifiers = 32}).modifiers, with_alt) << "Meta";
  // Lock states may change which character is typed, but they must not show up as held modifiers.
  EXPECT_EQ(protocol_key_event({.number = 'a', .modifiers = caps | num}).modifiers, no_modifiers);
}

}  // namespace
}  // namespace console
