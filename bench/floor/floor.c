/* The floor under spur7's scripted conversion: a plain C program that makes
 * the system calls that conversion must make and writes the same bytes.
 *
 * It reads the two file names and the two digit keys from standard input,
 * one byte a read, and echoes each name with its line end in one write; it
 * writes the dialogue's texts to standard output in the same pieces as
 * spur7; it reads the log in 512-byte blocks up to the empty read, writes
 * the overlay in 512-byte blocks into a new file beside its name, closes
 * both files and renames the new one over the name. The overlay is built here in the simplest way: the two
 * 9-character fields of each track line copied into its lines. Only the
 * error-free path of a log of CR LF lines is covered, which is all the
 * benchmark feeds it; the benchmark compares its overlay and transcript
 * with spur7's byte for byte. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { block = 512, x_column = 116, y_column = 127, field_length = 9, header_lines = 2 };

static char log_bytes[1 << 16];
static char overlay[1 << 15];
static size_t overlay_length;

/* One write of the bytes; the floor has no way to go on after a failure. */
static void put_out(int descriptor, const void *bytes, size_t length) {
  if (write(descriptor, bytes, length) != (ssize_t)length) _exit(1);
}

static void say(const char *text) { put_out(1, text, strlen(text)); }

static void say_line(const char *text) {
  say(text);
  say("\r\n");
}

/* Reads a name up to CR (LF does nothing) and echoes it with its line end. */
static void read_name(char *name, size_t size) {
  size_t length = 0;
  char byte;
  while (read(0, &byte, 1) == 1 && byte != '\r') {
    if (byte != '\n' && length + 3 < size) name[length++] = byte;
  }
  memcpy(name + length, "\r\n", 3);
  put_out(1, name, length + 2);
  name[length] = '\0';
}

static char read_digit(void) {
  char byte = '0';
  while (read(0, &byte, 1) == 1 && (byte < '0' || byte > '9')) {
  }
  return byte;
}

static void put(const char *bytes, size_t length) {
  memcpy(overlay + overlay_length, bytes, length);
  overlay_length += length;
}

static void put_text(const char *text) { put(text, strlen(text)); }

static void put_whole(unsigned long value) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  put(digits + at, sizeof digits - at);
}

/* The field of `length` bytes at `column` of the line, cut at its end. */
static void put_field(const char *line, size_t line_length, size_t column) {
  if (column < line_length)
    put(line + column, line_length - column < field_length ? line_length - column : field_length);
}

/* KEY, the point's number, "=" and the field at `column` of the line; gives
 * where the field stands in the overlay, its length in `*put_length`. */
static const char *put_coordinate(const char *key, unsigned long point, const char *line, size_t line_length,
                                  size_t column, size_t *put_length) {
  put_text(key);
  put_whole(point);
  put_text("=");
  const char *field = overlay + overlay_length;
  put_field(line, line_length, column);
  *put_length = (size_t)(overlay + overlay_length - field);
  return field;
}

/* Builds the whole overlay from the log's bytes. */
static void build_overlay(size_t log_length, char width, char colour) {
  const char *end = log_bytes + log_length;
  unsigned long points = 0;
  for (const char *p = log_bytes; p < end; ++p) points += *p == '\r';
  points -= header_lines;

  put_text("[Symbol 1]\r\nTyp=3\r\nCol=");
  put(&colour, 1);
  put_text("\r\nZoom=1\r\nSize= ");
  put_whole(101 + (unsigned long)(width - '0'));
  put_text(" \r\nArt=1\r\nPunkte= ");
  put_whole(points);
  put_text(" \r\n");

  const char *line = log_bytes;
  const char *x = "", *y = "";
  size_t x_length = 0, y_length = 0;
  for (unsigned long index = 0; index < points + header_lines; ++index) {
    const char *line_end = memchr(line, '\r', (size_t)(end - line));
    if (index >= header_lines) {
      const char *start = line;
      while (start < line_end && (*start == ' ' || *start == '\t')) ++start;
      const size_t length = (size_t)(line_end - start);
      x = put_coordinate("XKoord", index - header_lines, start, length, x_column, &x_length);
      put_text(",\r\n");
      y = put_coordinate("YKoord", index - header_lines, start, length, y_column, &y_length);
      put_text("\r\n");
    }
    line = line_end + (line_end + 1 < end && line_end[1] == '\n' ? 2 : 1);
  }

  put_text(
      "\r\n[Overlay]\r\nSymbols=1\r\n\r\n[MapLage]\r\nMapName=Top. Karte 1:50.000 Bayern-S\374d\r\n"
      "DimmFc = 100\r\nZoomFc = 400\r\nCenterLat = ");
  put(y, y_length);
  put_text("\r\nCenterLong = ");
  put(x, x_length);
  put_text(",\r\nRefColor = 255\r\nRefRad = 58\r\nRefLine = 6\r\nRefOn = 0\r\n");
}

int main(void) {
  char log_name[256];
  char overlay_name[256];
  say_line("Datenkonvertierung von u-Blox-Logfiles");
  say_line("                 ->");
  say_line("   Overlay-Files f\201r TOP50 Karten");
  say("Eingabe-Dateiname? (z.B. log.txt) ");
  read_name(log_name, sizeof log_name);
  say("Ausgabe-Dateiname? (z.B. log.ovl) ");
  read_name(overlay_name, sizeof overlay_name);
  say_line("Strichst\204rke der Spur (0...9)?");
  const char width = read_digit();
  say_line("Farbe der Spur (1...9)?");
  say_line("1=rot, 2=gr\201n, 3=blau, 4=gelb, 5=schwarz,");
  say_line("6=wei\341, 7=schwarz (sehr d\201nn), 8=rosa, 9=hellblau)");
  const char colour = read_digit();
  say("\r\n");

  say_line("Lese Rohdaten ein");
  const int log = open(log_name, O_RDONLY);
  if (log < 0) return 1;
  size_t log_length = 0;
  ssize_t got;
  while ((got = read(log, log_bytes + log_length, block)) > 0) log_length += (size_t)got;
  close(log);

  say_line("Schreibe Overlay-File");
  build_overlay(log_length, width, colour);
  /* Written beside its name and renamed over it once whole, so that a
   * failure never leaves the old overlay cut, as spur7 does. */
  char new_name[sizeof overlay_name + 8];
  memcpy(new_name, overlay_name, strlen(overlay_name));
  memcpy(new_name + strlen(overlay_name), ".floor", sizeof ".floor");
  const int out = open(new_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  for (size_t at = 0; at < overlay_length; at += block) {
    put_out(out, overlay + at, overlay_length - at < block ? overlay_length - at : block);
  }
  if (close(out) != 0 || rename(new_name, overlay_name) != 0) return 1;
  say_line("Fertig ");
  return 0;
}
