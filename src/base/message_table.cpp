/*
 * Maps an error value to the bytes of its message in two steps: message_number_of gives the table
 * number, and message_text scans the constant table for it. The texts are converted while
 * compiling, so a lookup only hands out a view and copies nothing. Neither function raises an
 * error, and a number without an entry still yields a printable text.
 */
#include "base/message_table.h"

#include <array>
#include <cstddef>

#include "base/cp437_literal.h"

namespace base {
namespace {

// One entry: the message number and its code page 437 text; the entries
// stand in ascending number order.
struct Entry {
  std::uint16_t number;
  // A view without ownership: the bytes live in static storage, so it stays valid for the whole
  // run. No terminating zero is counted, so readers must go by the size.
  std::span<const std::uint8_t> text;
};

// The literal becomes a template argument, which gives its bytes static storage. "Überlauf" is 9
// bytes in UTF-8 and 8 here, as C3 9C becomes 9A.
#define SPUR7_MESSAGE(number, utf8) \
  Entry { number, cp437_bytes<Cp437Literal(utf8)>.view() }

const Entry entries[] = {
    SPUR7_MESSAGE(0x1005, "Unzulässiger Funktionsaufruf"),
    SPUR7_MESSAGE(0x1006, "Überlauf"),
    SPUR7_MESSAGE(0x1007, "Speicherkapazität reicht nicht aus"),
    SPUR7_MESSAGE(0x1009, "Index außerhalb des Bereichs"),
    SPUR7_MESSAGE(0x100B, "Division durch Null"),
    SPUR7_MESSAGE(0x100E, "Platz für Zeichenkette nicht ausreichend"),
    SPUR7_MESSAGE(0x1010, "Zeichenkettenformel zu umfangreich"),
    SPUR7_MESSAGE(0x1018, "Laufzeitfehler am Gerät"),
    SPUR7_MESSAGE(0x1019, "Gerätefehler"),
    SPUR7_MESSAGE(0x101B, "Papier zu Ende"),
    SPUR7_MESSAGE(0x1034, "Falscher Dateiname oder Dateinummer"),
    SPUR7_MESSAGE(0x1035, "Datei nicht gefunden"),
    SPUR7_MESSAGE(0x1036, "Falscher Dateimodus"),
    SPUR7_MESSAGE(0x1037, "Datei bereits geöffnet"),
    SPUR7_MESSAGE(0x1039, "Geräte-E/A-Fehler"),
    SPUR7_MESSAGE(0x103D, "Diskette/Festplatte voll"),
    SPUR7_MESSAGE(0x103E, "Eingabe nach Dateiende"),
    SPUR7_MESSAGE(0x1040, "Unzulässiger Dateiname"),
    SPUR7_MESSAGE(0x1043, "Zu viele Dateien"),
    SPUR7_MESSAGE(0x1044, "Gerät nicht verfügbar"),
    SPUR7_MESSAGE(0x1046, "Zugriff nicht gestattet"),
    SPUR7_MESSAGE(0x1047, "Diskette nicht bereit"),
    SPUR7_MESSAGE(0x1048, "Datenträgerfehler"),
    SPUR7_MESSAGE(0x104B, "Pfad-/Datei-Zugriffsfehler"),
    SPUR7_MESSAGE(0x104C, "Pfad nicht gefunden"),
    SPUR7_MESSAGE(0x10FF, "Nicht druckbarer Fehler"),
    SPUR7_MESSAGE(0x8000, "Korrigieren Sie die Eingabe"),
    SPUR7_MESSAGE(0x8007, "Beliebige Taste zum Fortsetzen drücken"),
    SPUR7_MESSAGE(0x8008, " in "),
    SPUR7_MESSAGE(0x800B, "Modul "),
    SPUR7_MESSAGE(0x800C, " an Adresse "),
    SPUR7_MESSAGE(0x800D, "*Break*"),
    SPUR7_MESSAGE(0x9000, "Zeichenkettenbereich beschädigt"),
    SPUR7_MESSAGE(0x9800, "DOS 2.10 oder höhere Version erforderlich"),
    SPUR7_MESSAGE(0x9802, "Speicherkapazität reicht nicht aus"),
    SPUR7_MESSAGE(0x9803, "DOS-Speicherbereich Fehler"),
    SPUR7_MESSAGE(0x9804, "Far Heap beschädigt"),
    SPUR7_MESSAGE(0x9A00, "R6000\r\n- Stapelüberlauf\r\n"),
    SPUR7_MESSAGE(0x9A02, "R6002\r\n- Gleitkomma nicht geladen\r\n"),
    SPUR7_MESSAGE(0x9A03, "R6003\r\n- Ganzzahl dividiert durch 0\r\n"),
    SPUR7_MESSAGE(0x9AFF, "\r\nLaufzeitfehler "),
};

#undef SPUR7_MESSAGE

}  // namespace

// 14 gives 0x100E and 0x9000 stays as it is. 0 also passes unchanged and, having no entry, ends at
// the fallback text; 255 gives 0x10FF, the fallback's own number.
std::uint16_t message_number_of(std::uint16_t error_value) {
  if (error_value >= 1 && error_value <= 255) return static_cast<std::uint16_t>(0x1000 + error_value);
  return error_value;
}

std::span<const std::uint8_t> message_text(std::uint16_t number) {
  // Entries are in ascending number order; a lookup wants exactly the number.
  std::span<const std::uint8_t> unprintable;
  for (const Entry& entry : entries) {
    if (entry.number == number) return entry.text;
    // Noted in passing, without stopping, because the wanted number may still follow, as 0x8000
    // does.
    if (entry.number == message_unprintable_error) unprintable = entry.text;
  }
  // Empty only if the table loses its 0x10FF entry.
  return unprintable;
}

}  // namespace base
