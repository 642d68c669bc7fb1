// The batch conversion as a whole process, side by side with /bin/true, a
// process that does nothing, the floor program (plain C making the same
// system calls and writing the same bytes) and gpsbabel converting the same
// track.
//
// It writes a log at the text space's capacity (the most track points that
// still convert: two header lines, then lines of 140 bytes with the
// longitude in characters 117-125 and the latitude in 128-136), the same
// track as GPX, and the keys of the dialogue; then it runs each command in
// turn, many times, each without a controlling terminal (as setsid -w
// does), fork to exit, and prints the median wall time and the median peak
// memory (max RSS) of each, and the ratios. spur7 also runs with the log
// missing, for the cost of its error end. The floor's overlay and transcript
// must equal spur7's byte for byte.
//
// Then the command line converting the same log, side by side with the
// scripted dialogue and the floor, and 100 logs converted in one call
// against 100 calls.
//
// With --valgrind it then counts the instructions (callgrind's Ir) of spur7
// and of the floor for logs of 1, 50, 100, 200 points and the capacity, and
// of the error end; the profile of spur7's run at the capacity stays in
// WORK/callgrind.spur7.out.
//
//   spur7_process_bench --spur7 PATH --idle PATH --floor PATH
//                       [--floor-dynamic PATH] [--gpsbabel PATH]
//                       [--valgrind PATH]
//                       [--work DIR] [--runs N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
  fs::path floor;
  std::optional<fs::path> floor_dynamic;
  std::optional<fs::path> gpsbabel;
  std::optional<fs::path> valgrind;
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
    } else if (name == "--floor") {
      options.floor = fs::absolute(value);
    } else if (name == "--floor-dynamic") {
      options.floor_dynamic = fs::absolute(value);
    } else if (name == "--valgrind") {
      options.valgrind = value;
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
  if (options.spur7.empty() || options.idle.empty() || options.floor.empty()) {
    throw std::runtime_error("--spur7, --idle and --floor are needed");
  }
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
  log +=
      padded("Idx  Date       Time          Message     Fields", longitude_column - 1) + "Lon        Lat\r\n";
  char field[64];
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::snprintf(field, sizeof field, "%06zu  2024-05-01 12:%02zu:%02zu.000  NAV-POSLLH", i, i / 60 % 60,
                  i % 60);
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
    std::snprintf(point, sizeof point, "<trkpt lat=\"%.6f\" lon=\"%.6f\"></trkpt>\n", p.latitude,
                  p.longitude);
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
  fs::path work;  // the directory it runs in
  fs::path input = "/dev/null";
  fs::path output = "/dev/null";
  int expected_status = 0;
};

struct Run {
  double wall_microseconds;
  long max_rss_kib;
  int status;
};

// One run in a new session (no controlling terminal), in the command's
// directory, fork to exit.
Run run_once(const Command& command) {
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
    if (in < 0 || out < 0 || chdir(command.work.c_str()) != 0) _exit(126);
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

// Runs the command and checks its exit status.
Run run_checked(const Command& command) {
  const Run run = run_once(command);
  if (run.status != command.expected_status) {
    throw std::runtime_error(command.name + " ended with status " + std::to_string(run.status));
  }
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

constexpr const char* keys = "log.txt\rlog.ovl\r21";

// A directory holding the keys, and the log of `points` points unless that
// is negative (the log missing).
fs::path prepared_directory(const fs::path& directory, int points) {
  fs::create_directories(directory);
  write_file(directory / "keys", keys);
  fs::remove(directory / "log.txt");
  fs::remove(directory / "log.ovl");
  if (points >= 0) write_file(directory / "log.txt", log_of(track_of(points)));
  return directory;
}

// The scripted conversion by `program` (spur7 or the floor) in `directory`.
Command conversion_in(const std::string& name, const fs::path& program, const fs::path& directory,
                      int expected_status = 0) {
  return {name, {program.string()}, directory, directory / "keys", directory / "transcript", expected_status};
}

// Whether a log of `count` points converts completely.
bool converts(const Options& options, int count) {
  const fs::path directory = prepared_directory(options.work / "capacity", count);
  const Run run = run_once(conversion_in("spur7", options.spur7, directory));
  const std::string overlay = read_file(directory / "log.ovl");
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

// The same bytes in both files, or the run fails.
void require_equal_files(const fs::path& expected, const fs::path& actual) {
  if (read_file(expected) != read_file(actual)) {
    throw std::runtime_error(actual.string() + " differs from " + expected.string());
  }
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

struct Medians {
  double wall;
  double memory;
};

struct Names {
  std::string truth = "/bin/true";
  std::string idle = "idle C++ process";
  std::string floor = "floor (plain C, static)";
  std::string floor_dynamic = "floor, linked dynamically";
  std::string spur7 = "spur7 (batch conversion)";
  std::string missing = "spur7, log missing";
  std::string gpsbabel = "gpsbabel (gpx to ggv_ovl)";
};

// Runs the commands side by side, one run of each in turn, so that a change
// of the machine's load falls on all of them alike.
std::map<std::string, Medians> side_by_side(const std::vector<Command>& commands, int runs) {
  std::map<std::string, std::vector<double>> walls;
  std::map<std::string, std::vector<double>> memories;
  for (int round = 0; round < runs; ++round) {
    for (const Command& command : commands) {
      const Run run = run_checked(command);
      walls[command.name].push_back(run.wall_microseconds);
      memories[command.name].push_back(static_cast<double>(run.max_rss_kib));
    }
  }
  std::map<std::string, Medians> medians;
  for (const Command& command : commands) {
    medians[command.name] = {median(walls[command.name]), median(memories[command.name])};
  }
  return medians;
}

void print_side_by_side(const std::vector<Command>& commands, const std::map<std::string, Medians>& medians,
                        const Names& names, bool with_gpsbabel) {
  const Medians truth = medians.at(names.truth);
  const Medians floor = medians.at(names.floor);
  const Medians spur7 = medians.at(names.spur7);
  std::printf("  %-28s %10s %12s %14s\n", "command", "wall (us)", "/ /bin/true", "max RSS (KiB)");
  for (const Command& command : commands) {
    const Medians m = medians.at(command.name);
    std::printf("  %-28s %10.0f %12.2f %14.0f\n", command.name.c_str(), m.wall, m.wall / truth.wall,
                m.memory);
  }
  std::printf("spur7 / floor wall time:          %.2f (target at most 1.10: %s)\n", spur7.wall / floor.wall,
              verdict(spur7.wall <= 1.10 * floor.wall));
  std::printf("spur7 / /bin/true wall time:      %.2f\n", spur7.wall / truth.wall);
  std::printf("floor / /bin/true wall time:      %.2f\n", floor.wall / truth.wall);
  if (with_gpsbabel) {
    std::printf("gpsbabel / spur7 wall time:       %.2f\n", medians.at(names.gpsbabel).wall / spur7.wall);
  }
  const double missing = medians.at(names.missing).wall;
  std::printf("error end / normal end wall time: %.2f (target at most 1.0: %s)\n", missing / spur7.wall,
              verdict(missing <= spur7.wall));
  std::printf("spur7 max RSS above /bin/true:    %.0f KiB (target at most 512: %s)\n",
              spur7.memory - truth.memory, verdict(spur7.memory - truth.memory <= 512));
  std::printf("spur7 max RSS above the floor:    %.0f KiB\n", spur7.memory - floor.memory);
  std::printf("spur7 max RSS above idle C++:     %.0f KiB\n", spur7.memory - medians.at(names.idle).memory);
}

// The instructions (callgrind's total Ir) of one run of the command.
long instructions_of(const fs::path& valgrind, Command command, const fs::path& profile) {
  command.arguments.insert(command.arguments.begin(),
                           {valgrind.string(), "--tool=callgrind", "-q", "--dump-instr=no",
                            "--callgrind-out-file=" + profile.string()});
  run_checked(command);
  std::ifstream in(profile);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("summary:", 0) == 0) return std::atol(line.c_str() + 8);
  }
  throw std::runtime_error("no summary in " + profile.string());
}

// The instructions of spur7 and of the floor for logs of growing length, with
// the cost of each further point, and of the error end.
void print_instructions(const Options& options, int capacity) {
  const fs::path root = options.work / "callgrind";
  std::printf("  %8s %14s %12s %14s %12s\n", "points", "spur7 Ir", "per point", "floor Ir", "per point");
  long spur7_full = 0;
  int previous_points = 0;
  long previous_spur7 = 0;
  long previous_floor = 0;
  for (const int points : {1, 50, 100, 200, capacity}) {
    const std::string tag = std::to_string(points);
    const fs::path spur7_directory = prepared_directory(root / ("spur7-" + tag), points);
    const fs::path floor_directory = prepared_directory(root / ("floor-" + tag), points);
    const fs::path profile =
        points == capacity ? options.work / "callgrind.spur7.out" : spur7_directory / "callgrind.out";
    const long spur7 =
        instructions_of(*options.valgrind, conversion_in("spur7", options.spur7, spur7_directory), profile);
    const long floor =
        instructions_of(*options.valgrind, conversion_in("floor", options.floor, floor_directory),
                        floor_directory / "callgrind.out");
    require_equal_files(spur7_directory / "log.ovl", floor_directory / "log.ovl");
    if (previous_points == 0) {
      std::printf("  %8d %14ld %12s %14ld %12s\n", points, spur7, "", floor, "");
    } else {
      const double step = points - previous_points;
      std::printf("  %8d %14ld %12.0f %14ld %12.0f\n", points, spur7, (spur7 - previous_spur7) / step, floor,
                  (floor - previous_floor) / step);
    }
    previous_points = points;
    previous_spur7 = spur7;
    previous_floor = floor;
    spur7_full = spur7;
  }
  const fs::path missing_directory = prepared_directory(root / "spur7-missing", -1);
  const long missing =
      instructions_of(*options.valgrind, conversion_in("spur7", options.spur7, missing_directory, 1),
                      missing_directory / "callgrind.out");
  std::printf("spur7 at %d points:  %ld instructions (target at most 1000000: %s)\n", capacity, spur7_full,
              verdict(spur7_full <= 1000000));
  std::printf("spur7, log missing: %ld instructions, %.2f of the normal end (target at most 1.0: %s)\n",
              missing, static_cast<double>(missing) / spur7_full, verdict(missing <= spur7_full));
}

// The command line's conversion of the log at the capacity, side by side
// with the scripted dialogue and the floor (all three write the same
// overlay); then 100 logs converted by one call against 100 calls.
void print_command_line(const Options& options, int points) {
  const fs::path root = options.work / "command-line";
  const fs::path dialogue_directory = prepared_directory(root / "dialogue", points);
  const fs::path line_directory = prepared_directory(root / "line", points);
  const fs::path floor_directory = prepared_directory(root / "floor", points);
  const std::string spur7 = options.spur7.string();
  // The keys choose width 2 and colour 1.
  const std::vector<Command> commands = {
      conversion_in("floor (scripted)", options.floor, floor_directory),
      conversion_in("spur7 dialogue (scripted)", options.spur7, dialogue_directory),
      {"spur7 -w2 -o log.ovl log.txt", {spur7, "-w2", "-o", "log.ovl", "log.txt"}, line_directory},
  };
  const std::map<std::string, Medians> medians = side_by_side(commands, options.runs);
  require_equal_files(dialogue_directory / "log.ovl", line_directory / "log.ovl");
  require_equal_files(dialogue_directory / "log.ovl", floor_directory / "log.ovl");
  std::printf("  %-30s %10s %10s %14s\n", "command", "wall (us)", "/ floor", "max RSS (KiB)");
  const Medians floor = medians.at(commands[0].name);
  for (const Command& command : commands) {
    const Medians m = medians.at(command.name);
    std::printf("  %-30s %10.0f %10.2f %14.0f\n", command.name.c_str(), m.wall, m.wall / floor.wall,
                m.memory);
  }
  std::printf("command line / dialogue wall time: %.2f\n",
              medians.at(commands[2].name).wall / medians.at(commands[1].name).wall);

  // 100 logs of 50 points each.
  constexpr int log_count = 100;
  const fs::path one_call = root / "one-call";
  const fs::path many_calls = root / "many-calls";
  std::vector<std::string> names;
  for (const fs::path& directory : {one_call, many_calls}) {
    fs::create_directories(directory);
    for (int i = 0; i < log_count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "log%03d.txt", i);
      write_file(directory / name, log_of(track_of(50 + i)));
      if (directory == one_call) names.push_back(name);
    }
  }
  Command all_at_once{"one call", {spur7}, one_call};
  all_at_once.arguments.insert(all_at_once.arguments.end(), names.begin(), names.end());
  const int rounds = std::max(1, options.runs / 10);
  std::vector<double> one;
  std::vector<double> many;
  for (int round = 0; round < rounds; ++round) {
    one.push_back(run_checked(all_at_once).wall_microseconds);
    double total = 0;
    for (const std::string& name : names)
      total += run_checked({"a call", {spur7, name}, many_calls}).wall_microseconds;
    many.push_back(total);
  }
  for (const std::string& name : names) {
    const std::string overlay = name.substr(0, name.size() - 4) + ".ovl";
    require_equal_files(one_call / overlay, many_calls / overlay);
  }
  std::printf("%d logs of 50 to 149 points, %d rounds, medians (the overlays of both equal byte for byte):\n",
              log_count, rounds);
  std::printf("  one call:  %10.0f us, %.0f us a log\n", median(one), median(one) / log_count);
  std::printf("  %d calls: %10.0f us, %.0f us a log\n", log_count, median(many), median(many) / log_count);
  std::printf("one call / %d calls wall time: %.2f\n", log_count, median(one) / median(many));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = options_of(argc, argv);
    fs::create_directories(options.work);
    const int points = capacity_of(options);
    const fs::path spur7_directory = prepared_directory(options.work / "spur7", points);
    const fs::path floor_directory = prepared_directory(options.work / "floor", points);
    const fs::path missing_directory = prepared_directory(options.work / "missing", -1);
    write_file(options.work / "track.gpx", gpx_of(track_of(points)));
    std::printf("log: %d track points, %ju bytes (one more point fails with error 14)\n", points,
                static_cast<std::uintmax_t>(fs::file_size(spur7_directory / "log.txt")));

    const Names names;
    std::vector<Command> commands = {
        {names.truth, {"/bin/true"}, options.work},
        {names.idle, {options.idle.string()}, options.work},
        conversion_in(names.floor, options.floor, floor_directory),
    };
    const fs::path floor_dynamic_directory = prepared_directory(options.work / "floor-dynamic", points);
    if (options.floor_dynamic) {
      commands.push_back(conversion_in(names.floor_dynamic, *options.floor_dynamic, floor_dynamic_directory));
    }
    commands.push_back(conversion_in(names.spur7, options.spur7, spur7_directory));
    commands.push_back(conversion_in(names.missing, options.spur7, missing_directory, 1));
    if (options.gpsbabel) {
      commands.push_back(
          {names.gpsbabel,
           {options.gpsbabel->string(), "-i", "gpx", "-f", "track.gpx", "-o", "ggv_ovl", "-F", "track.ovl"},
           options.work});
    }
    const std::map<std::string, Medians> medians = side_by_side(commands, options.runs);
    if (read_file(spur7_directory / "log.ovl").find("Punkte= " + std::to_string(points) + " ") ==
        std::string::npos) {
      throw std::runtime_error("the overlay lacks the track");
    }
    require_equal_files(spur7_directory / "log.ovl", floor_directory / "log.ovl");
    require_equal_files(spur7_directory / "transcript", floor_directory / "transcript");
    if (options.floor_dynamic)
      require_equal_files(spur7_directory / "log.ovl", floor_dynamic_directory / "log.ovl");
    std::printf("the floor's overlay (%ju bytes) and transcript (%ju bytes) equal spur7's byte for byte\n",
                static_cast<std::uintmax_t>(fs::file_size(floor_directory / "log.ovl")),
                static_cast<std::uintmax_t>(fs::file_size(floor_directory / "transcript")));
    std::printf("%d interleaved runs of each, fork to exit, medians:\n", options.runs);
    print_side_by_side(commands, medians, names, options.gpsbabel.has_value());

    std::printf("\nthe command line, the log at the capacity, %d interleaved runs of each, medians:\n",
                options.runs);
    print_command_line(options, points);

    if (options.valgrind) {
      std::printf("\ninstructions executed (callgrind, total Ir), loader and start-up included:\n");
      print_instructions(options, points);
    }
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "spur7_process_bench: %s\n", failure.what());
    return 1;
  }
}
