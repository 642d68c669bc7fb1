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
  // longitude in characters 117 to 125 and its latitude in 128 to 136.
  void write_log(std::string_view name) const {
    std::string log = "receiver log\r\n   Idx  Date       Time\r\n";
    const char* points[][2] = {{"11.858895", "48.189526"}, {"11.859019", "48.189724"}, {"11.859038", "48.189765"}};
    int index = 0;
    for (const auto& point : points) {
      std::string line(116, ' ');
      line.replace(5, 1, std::to_string(index++));
      log += line + point[0] + "  " + point[1] + " 512\r\n";
    }
    write(name, log);
  }

 private:
  std::string path_;
};

}  // namespace e2e
