// A fresh directory for one run of the program, removed afterwards, with a
// small position log in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace e2e {

class WorkDirectory {
 public:
  WorkDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "spur7-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~WorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  void write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out << bytes;
  }
  std::string read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

  // A log of two header lines and three track points, with each point's
  // longitude in characters 117 to 125 and its latitude in 128 to 136 of the
  // line (which starts with no blank, so that the item is the whole line).
  void write_log(std::string_view name) const {
    std::string log = "receiver log\r\nIdx  Date       Time\r\n";
    const char* points[][2] = {
        {"11.858895", "48.189526"}, {"11.859019", "48.189724"}, {"11.859038", "48.189765"}};
    int index = 0;
    for (const auto& point : points) {
      std::string line(116, ' ');
      line.replace(0, 1, std::to_string(index++));
      log += line + point[0] + "  " + point[1] + " 512\r\n";
    }
    write(name, log);
  }

 private:
  std::string path_;
};

// The overlay of the log of WorkDirectory::write_log, written out by hand,
// for the size line's value and the colour digit chosen.
inline std::string expected_overlay_of_log(std::string_view size, char colour) {
  return "[Symbol 1]\r\nTyp=3\r\nCol=" + std::string(1, colour) + "\r\nZoom=1\r\nSize= " + std::string(size) +
         " \r\nArt=1\r\nPunkte= 3 \r\n"
         "XKoord0=11.858895,\r\nYKoord0=48.189526\r\n"
         "XKoord1=11.859019,\r\nYKoord1=48.189724\r\n"
         "XKoord2=11.859038,\r\nYKoord2=48.189765\r\n"
         "\r\n[Overlay]\r\nSymbols=1\r\n\r\n[MapLage]\r\n"
         "MapName=Top. Karte 1:50.000 Bayern-S\xFC"
         "d\r\n"
         "DimmFc = 100\r\nZoomFc = 400\r\n"
         "CenterLat = 48.189765\r\nCenterLong = 11.859038,\r\n"
         "RefColor = 255\r\nRefRad = 58\r\nRefLine = 6\r\nRefOn = 0\r\n";
}

}  // namespace e2e
