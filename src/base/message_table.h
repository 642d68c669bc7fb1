// The message table: every text of the error report, the continue prompt,
// the line entry's correction request and the start-up failures, in code
// page 437, looked up by message number.
#pragma once

#include <cstdint>
#include <span>

namespace base {

inline constexpr std::uint16_t message_correct_input = 0x8000;      // "Korrigieren Sie die Eingabe"
inline constexpr std::uint16_t message_press_any_key = 0x8007;      // continue prompt
inline constexpr std::uint16_t message_in = 0x8008;                 // " in "
inline constexpr std::uint16_t message_module = 0x800B;             // "Modul "
inline constexpr std::uint16_t message_at_address = 0x800C;         // " an Adresse "
inline constexpr std::uint16_t message_break = 0x800D;              // "*Break*"
inline constexpr std::uint16_t message_stack_overflow = 0x9A00;     // R6000
inline constexpr std::uint16_t message_no_floating_point = 0x9A02;  // R6002
inline constexpr std::uint16_t message_integer_divide = 0x9A03;     // R6003
inline constexpr std::uint16_t message_runtime_error = 0x9AFF;      // heading of R600x
inline constexpr std::uint16_t message_unprintable_error = 0x10FF;  // "Nicht druckbarer Fehler"

// The message number of an error value: 1000h + code for codes 1 to 255,
// the value itself for the service failures of 9000h and above.
std::uint16_t message_number_of(std::uint16_t error_value);

// The text of a message number; a number without an entry gives the text of
// "Nicht druckbarer Fehler".
std::span<const std::uint8_t> message_text(std::uint16_t number);

}  // namespace base
