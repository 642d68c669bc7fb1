// The overlay read back by an independent reader of the format.
#include <cstdio>
#include <regex>

#include "conversion_harness.h"

namespace conversion_test {
namespace {

std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

TEST_F(ConversionRun, AnotherReaderOfTheFormatFindsTheTrackWithEveryLatitude) {
  put_file("log.txt", log_of({"header one", "header two", filler() + "11.858895  48.189526 512",
                              filler() + "11.859019  48.189724 512", filler() + "11.859038  48.189767 510"}));
  type_conversion("3", "5");
  ASSERT_EQ(run(), 0);

  const std::string gpx =
      output_of("gpsbabel -i ggv_ovl -f '" + (directory.path() / "log.ovl").string() + "' -o gpx -F - 2>&1");
  ASSERT_THAT(gpx, testing::HasSubstr("<gpx")) << "is Debian's gpsbabel installed?\n" << gpx;
  EXPECT_EQ(all_matches(gpx, std::regex("<trk>")).size(), 1u);
  // The reader takes every X value as 0 because of the comma that ends each
  // X line; the format keeps that comma as the map program has always had it.
  EXPECT_THAT(all_matches(gpx, std::regex("<trkpt lat=\"([0-9.]+)\"")),
              testing::ElementsAre("48.189526000", "48.189724000", "48.189767000"));
}

}  // namespace
}  // namespace conversion_test
