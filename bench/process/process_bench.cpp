// The batch conversion as a whole process, side by side with a process that
// does nothing and with gpsbabel converting the same track.
//
// It writes a log at the text space's capacity (the most track points that
// still convert: two header lines, then lines of 140 bytes with the
// longitude in characters 117-125 and the latitude in 128-136), the same
// track as GPX, and the keys of the dialogue; then it runs each command in
// turn, many times, each without a controlling terminal (as setsid -w
// does), and prints the median wall time and the median peak memory (max
// RSS) of each, and the ratios.
//
//   spur7_process_bench --spur7 PATH --idle PATH [--gpsbabel PATH]
//                       [--work DIR] [--runs N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int line_length = 140;
constexpr int longitude_column = 117;  // 1-based, 9 characters
constexpr int latitude_column = 128;   // 1-based, 9 characters
// The log's items take 142 bytes each of the 55,946 of the text space, so
// the capacity lies between these.
constexpr int fewest_points = 300;
constexpr int most_points = 400;

struct Options {
  fs::path spur7;
  fs::path idle;
  std::optional<fs::path> gpsbabel;
  fs::path work = fs::temp_directory_path() / "spur7-bench";
  int runs = 200;
};

Options options_of(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--spur7") {
      options.spur7 = fs::absolute(value);
    } else if (name == "--idle") {
      options.idle = fs::absolute(value);
    } else if (name == "--gpsbabel") {
      options.gpsbabel = value;
    } else if (name == "--work") {
      options.work = fs::absolute(value);
    } else if (name == "--runs") {
      options.runs = std::max(1, std::atoi(value.c_str()));
    } else {
      throw std::runtime_error("unknown option " + name);
    }
  }
  if (options.spur7.empty() || options.idle.empty()) throw std::runtime_error("--spur7 and --idle are needed");
  return options;
}

struct Point {
  double longitude;
  double latitude;
};

// A track wandering north-east from 11.85 E, 48.18 N.
std::vector<Point> track_of(int count) {
  std::vector<Point> points;
  for (int i = 0; i < count; ++i) points.push_back({11.858895 + i * 0.000137, 48.189526 + i * 0.000091});
  return points;
}

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string log_of(const std::vector<Point>& points) {
  std::string log = "Receiver log exported as a text table\r\n";
  log += padded("Idx  Date       Time          Message     Fields", longitude_column - 1) + "Lon        Lat\r\n";
  char field[64];
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::snprintf(field, sizeof field, "%06zu  2024-05-01 12:%02zu:%02zu.000  NAV-POSLLH", i, i / 60 % 60, i % 60);
    std::string line = padded(field, 60);
    line = padded(line + "iTOW= 302400000  hMSL=   512800  gSpeed=   682", longitude_column - 1);
    std::snprintf(field, sizeof field, "%9.6f", points[i].longitude);
    line += field;
    line = padded(line, latitude_column - 1);
    std::snprintf(field, sizeof field, "%9.6f", points[i].latitude);
    line += field;
    line = padded(line, line_length - 3) + "512";
    log += line + "\r\n";
  }
  return log;
}

std::string gpx_of(const std::vector<Point>& points) {
  std::string gpx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"spur7 bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "<trk><name>log</name><trkseg>\n";
  char point[96];
  for (const Point& p : points) {
    std::snprintf(point, sizeof point, "<trkpt lat=\"%.6f\" lon=\"%.6f\"></trkpt>\n", p.latitude, p.longitude);
    gpx += point;
  }
  return gpx + "</trkseg></trk>\n</gpx>\n";
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Command {
  std::string name;
  std::vector<std::string> arguments;
  fs::path input = "/dev/null";
  fs::path output = "/dev/null";
};

struct Run {
  double wall_microseconds;
  long max_rss_kib;
  int status;
};

// One run in a new session (no controlling terminal), in the work directory.
Run run_once(const Command& command, const fs::path& work) {
  std::vector<char*> argv;
  for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    setsid();
    const int in = open(command.input.c_str(), O_RDONLY);
    const int out = open(command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(work.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::micro>(end - start).count(), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Command conversion_of(const Options& options) {
  return {"spur7 (batch conversion)", {options.spur7.string()}, options.work / "keys", options.work / "transcript"};
}

// Whether a log of `count` points converts completely.
bool converts(const Options& options, int count) {
  write_file(options.work / "log.txt", log_of(track_of(count)));
  fs::remove(options.work / "log.ovl");
  const Run run = run_once(conversion_of(options), options.work);
  const std::string overlay = read_file(options.work / "log.ovl");
  return run.status == 0 && overlay.find("Punkte= " + std::to_string(count) + " ") != std::string::npos;
}

// The most points whose log still fits into the text space.
int capacity_of(const Options& options) {
  if (!converts(options, fewest_points)) throw std::runtime_error("the smallest log does not convert");
  int low = fewest_points;
  int high = most_points;
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (converts(options, middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = options_of(argc, argv);
    fs::create_directories(options.work);
    write_file(options.work / "keys", "log.txt\rlog.ovl\r21");
    const int points = capacity_of(options);
    const std::vector<Point> track = track_of(points);
    write_file(options.work / "log.txt", log_of(track));
    write_file(options.work / "track.gpx", gpx_of(track));
    std::printf("log: %d track points, %zu bytes (one more point fails with error 14)\n", points,
                fs::file_size(options.work / "log.txt"));

    std::vector<Command> commands = {
        {"/bin/true", {"/bin/true"}},
        {"idle C++ process", {options.idle.string()}},
        conversion_of(options),
    };
    if (options.gpsbabel) {
      commands.push_back({"gpsbabel (gpx to ggv_ovl)",
                          {options.gpsbabel->string(), "-i", "gpx", "-f", "track.gpx", "-o", "ggv_ovl", "-F", "track.ovl"}});
    }
    // Side by side: one run of each command in turn, so that a change of the
    // machine's load falls on all of them alike.
    std::map<std::string, std::vector<double>> walls;
    std::map<std::string, std::vector<double>> memories;
    for (int round = 0; round < options.runs; ++round) {
      for (const Command& command : commands) {
        const Run run = run_once(command, options.work);
        if (run.status != 0) throw std::runtime_error(command.name + " ended with status " + std::to_string(run.status));
        walls[command.name].push_back(run.wall_microseconds);
        memories[command.name].push_back(static_cast<double>(run.max_rss_kib));
      }
    }
    if (read_file(options.work / "log.ovl").find("Punkte= " + std::to_string(points) + " ") == std::string::npos) {
      throw std::runtime_error("the overlay lacks the track");
    }

    std::printf("%d runs of each, medians:\n", options.runs);
    std::printf("  %-28s %12s %14s\n", "command", "wall (us)", "max RSS (KiB)");
    for (const Command& command : commands) {
      std::printf("  %-28s %12.0f %14.0f\n", command.name.c_str(), median(walls[command.name]),
                  median(memories[command.name]));
    }
    const std::string spur7 = conversion_of(options).name;
    const double wall = median(walls[spur7]);
    const double true_wall = median(walls["/bin/true"]);
    const double memory = median(memories[spur7]);
    const double true_memory = median(memories["/bin/true"]);
    const double idle_memory = median(memories["idle C++ process"]);
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("spur7 / /bin/true wall time:      %.2f (target at most 1.5: %s)\n", wall / true_wall,
                verdict(wall <= 1.5 * true_wall));
    if (options.gpsbabel) {
      const double babel = median(walls[commands.back().name]);
      std::printf("gpsbabel / spur7 wall time:       %.1f (target at least 10: %s)\n", babel / wall,
                  verdict(babel >= 10 * wall));
    }
    std::printf("spur7 max RSS above /bin/true:    %.0f KiB (target at most 2048: %s)\n", memory - true_memory,
                verdict(memory - true_memory <= 2048));
    std::printf("spur7 max RSS above idle C++:     %.0f KiB\n", memory - idle_memory);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "spur7_process_bench: %s\n", failure.what());
    return 1;
  }
}
