// Reads the barcodes of image files and prints one line of JSON for each file. `--help` tells how.
//
// Without --template it uses default.json of the templates folder beside the program (in the build tree) or of the
// share folder of its installation.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "quorvex/barcode_reader.h"

namespace {

using quorvex::qcr::CBarcodeReader;

constexpr int kAllRead = 0;
constexpr int kFileFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kSomeEmpty = 4;

constexpr int kMaxJobs = 256;
// Batches of more files than this show their progress on a terminal.
constexpr std::size_t kFewFiles = 3;
// The log that --log writes: every detail, with text and, on request, the debug images.
constexpr int kLogLevel = 9;
constexpr int kLogText = 2;
constexpr int kLogImages = 1;

constexpr char kUsage[] =
    "usage: read_barcodes [--template FILE] [--jobs N] [--recursive] [--log DIR [--debug-images]] [--] IMAGE...\n"
    "       read_barcodes --help | --version\n";
constexpr char kHelp[] = R"(
Reads the barcodes of image files (PNG, JPEG, TIFF, BMP, GIF, WebP, PNM) and prints one line of JSON for each file,
in the order given. An IMAGE of - is read from standard input; a folder stands for the files in it, in sorted order.

  --template FILE  the JSON template to read with; by default templates/default.json beside the program,
                   or share/QuorvexBarcodeReader/templates/default.json of its installation. A key that the
                   reader does not know is named on standard error, with its JSON path
  --jobs N         read N files at a time (1 to 256, default 1); the lines keep the order given
  --recursive      a folder also stands for the files in its folders
  --log DIR        write the library's log, with every detail, into DIR
  --debug-images   with --log, also the pictures of each step, in a folder of each file's name
  --               what follows is an IMAGE, even if it starts with -
  -h, --help       this text
  --version        the library's version

Options that take a value take it as --template FILE or --template=FILE. On a terminal, a batch of more than three
files shows a count of those done on standard error.

Each line holds:
  file          the path as given, or as found in a folder
  status        0, or the negative status of the failure
  error         the text of that status (only when status is not 0)
  milliseconds  the time the reading took
  barcodes      what was read, each with:
    format      the format's name, such as QR_CODE; a template's BarcodeFormatIds give it as BF_QR_CODE
    text        the text, as UTF-8
    bytesHex    the bytes the symbol holds, in hexadecimal
    points      the four corners [x,y] in pixels, clockwise
    angle       the turn in degrees
    moduleSize  the module's width in pixels
    confidence  how sure the reading is, in percent
    page        the page of the file, from 0

Exit status: 0 every file gave at least one barcode; 4 every file could be read, but some gave none;
1 a file could not be read (its line tells why); 2 bad arguments or a bad template.
)";

// One file to read: `name` is what its line shows, `path` what is opened. A folder that could not be listed has
// the status of that and is not read.
struct Input {
  std::string name;
  std::string path;
  int failure = quorvex::kOk;
};

struct Options {
  std::string templatePath;
  std::vector<std::string> images;
  int jobs = 1;
  bool recursive = false;
  std::string logDirectory;
  bool debugImages = false;
};

// What reading one file gave.
struct Outcome {
  int status = quorvex::kOk;
  int barcodeCount = 0;
  std::string line;
};

[[gnu::format(printf, 2, 3)]] void AppendFormat(std::string& out, const char* format, ...) {
  char piece[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(piece, sizeof piece, format, arguments);
  va_end(arguments);
  if (length > 0) out.append(piece, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof piece - 1));
}

// The folders that the default template may lie in, relative to where this program is.
std::string FindDefaultTemplate() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / "templates/default.json", folder / "../share/QuorvexBarcodeReader/templates/default.json"}) {
      if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
  }
  return "templates/default.json";
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // No overlong forms, surrogates, or code points past U+10FFFF.
  if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
  if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
  return length;
}

// A byte that is no part of well-formed UTF-8 becomes the replacement character, so that every JSON parser takes the
// line; the lines follow the order of the files, which tells a file whose name has such bytes.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    const auto first = static_cast<unsigned char>(text[0]);
    if (length == 0) {
      out += "\\ufffd";
    } else if (first < ' ') {
      AppendFormat(out, "\\u%04x", first);
    } else {
      if (first == '"' || first == '\\') out += '\\';
      out.append(text.substr(0, length));
    }
    text.remove_prefix(std::max<std::size_t>(length, 1));
  }
  out += '"';
}

void AppendBarcode(std::string& out, const quorvex::qcr::TextResultRecord& barcode) {
  AppendFormat(out, R"({"format":"%s","text":)", barcode.formatName);
  AppendJsonString(out, barcode.text);
  out += R"(,"bytesHex":")";
  for (int i = 0; i < barcode.byteCount; ++i) AppendFormat(out, "%02x", barcode.bytes[i]);

  const quorvex::qcr::LocalizationRecord& place = *barcode.localization;
  out += R"(","points":[)";
  for (int i = 0; i < 4; ++i) AppendFormat(out, "%s[%d,%d]", i > 0 ? "," : "", place.points[i].x, place.points[i].y);
  AppendFormat(out, R"(],"angle":%d,"moduleSize":%d,"confidence":%d,"page":%d})", place.angle, place.moduleSize,
               place.confidence, place.pageNumber);
}

Outcome Read(CBarcodeReader& reader, const Input& input) {
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome;
  outcome.status = input.failure != quorvex::kOk ? input.failure : reader.DecodeFile(input.path.c_str());
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

  std::string& out = outcome.line;
  out += R"({"file":)";
  AppendJsonString(out, input.name);
  AppendFormat(out, R"(,"status":%d,)", outcome.status);
  if (outcome.status != quorvex::kOk) {
    out += R"("error":)";
    AppendJsonString(out, quorvex::QC_GetErrorString(outcome.status));
    out += ',';
  }
  AppendFormat(out, R"("milliseconds":%.2f,"barcodes":[)", elapsed.count());

  quorvex::qcr::tagTextResultArray* results = nullptr;
  if (input.failure == quorvex::kOk && reader.GetAllTextResults(&results) == quorvex::kOk) {
    outcome.barcodeCount = results->count;
    for (int i = 0; i < results->count; ++i) {
      if (i > 0) out += ',';
      AppendBarcode(out, *results->results[i]);
    }
    CBarcodeReader::FreeTextResults(&results);
  }
  out += "]}\n";
  return outcome;
}

// Loads the template and names on standard error the keys in it that the reader ignored.
bool LoadTemplate(CBarcodeReader& reader, const char* path, bool namesUnknownKeys) {
  char message[512] = "";
  int status = reader.InitRuntimeSettingsWithFile(path, quorvex::qcr::CM_OVERWRITE, message, sizeof message);
  if (status == quorvex::kOk) {
    // A file without templates is found out by its first use, for which one pixel will do.
    const unsigned char pixel = 0;
    status = reader.DecodeBuffer(&pixel, 1, 1, 1, quorvex::IPF_GRAYSCALE);
  }
  if (status != quorvex::kOk) {
    std::fprintf(stderr, "%s: %s (%d)\n", path, *message ? message : quorvex::QC_GetErrorString(status), status);
    return false;
  }
  char key[1024];
  for (int index = 0; namesUnknownKeys && reader.GetUnknownTemplateKey(index, key, sizeof key) == quorvex::kOk;
       ++index) {
    std::fprintf(stderr, "%s: the key %s is unknown and ignored\n", path, key);
  }
  return true;
}

// A copy of standard input in a file of its own, removed when the program ends.
class StandardInputCopy {
 public:
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;
  StandardInputCopy() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "read_barcodes-XXXXXX").string();
    if (error) pattern = "/tmp/read_barcodes-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) return;
    m_path = pattern;
    std::FILE* copy = fdopen(descriptor, "wb");
    if (!copy) {
      close(descriptor);
      return;
    }
    char block[1 << 16];
    bool copied = true;
    for (std::size_t length; (length = std::fread(block, 1, sizeof block, stdin)) > 0;) {
      copied = copied && std::fwrite(block, 1, length, copy) == length;
    }
    const bool closed = std::fclose(copy) == 0;
    m_isComplete = copied && closed && !std::ferror(stdin);
  }
  ~StandardInputCopy() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove(m_path, ignored);
  }

  const std::string& Path() const { return m_path; }
  bool IsComplete() const { return m_isComplete; }

 private:
  std::string m_path;
  bool m_isComplete = false;
};

// The regular files of a folder, and of its folders when `recursive`, in sorted order.
void ListFolder(const std::string& folder, bool recursive, std::vector<Input>& inputs) {
  using Iterator = std::filesystem::recursive_directory_iterator;
  std::error_code error;
  std::vector<std::string> files;
  for (Iterator entry(folder, std::filesystem::directory_options::skip_permission_denied, error);
       !error && entry != Iterator(); entry.increment(error)) {
    if (!recursive) entry.disable_recursion_pending();
    std::error_code ignored;
    if (entry->is_regular_file(ignored)) files.push_back(entry->path().string());
  }
  if (error) {
    inputs.push_back({folder, folder, quorvex::kFileNotFound});
    return;
  }
  std::sort(files.begin(), files.end());
  for (std::string& file : files) inputs.push_back({file, file});
}

std::vector<Input> ListInputs(const Options& options, std::unique_ptr<StandardInputCopy>& standardInput) {
  std::vector<Input> inputs;
  for (const std::string& image : options.images) {
    std::error_code ignored;
    if (image == "-") {
      if (!standardInput) standardInput = std::make_unique<StandardInputCopy>();
      inputs.push_back(
          {image, standardInput->Path(), standardInput->IsComplete() ? quorvex::kOk : quorvex::kFileNotFound});
    } else if (std::filesystem::is_directory(image, ignored)) {
      ListFolder(image, options.recursive, inputs);
    } else {
      inputs.push_back({image, image});
    }
  }
  return inputs;
}

// Prints the lines in the order of the files, each as soon as those before it are out, and the count of those
// done on a terminal.
class OrderedPrinter {
 public:
  explicit OrderedPrinter(std::size_t count)
      : m_lines(count), m_showsProgress(count > kFewFiles && isatty(STDERR_FILENO) == 1) {}
  OrderedPrinter(const OrderedPrinter&) = delete;
  OrderedPrinter& operator=(const OrderedPrinter&) = delete;
  ~OrderedPrinter() {
    if (m_showsProgress) std::fputs("\r\033[K", stderr);
  }

  void Put(std::size_t index, std::string line) {
    const std::lock_guard lock(m_mutex);
    m_lines[index] = std::move(line);
    for (; m_next < m_lines.size() && m_lines[m_next]; ++m_next) {
      if (m_showsProgress) std::fputs("\r\033[K", stderr);
      std::fputs(m_lines[m_next]->c_str(), stdout);
      std::fflush(stdout);
      m_lines[m_next].reset();
      if (m_showsProgress) std::fprintf(stderr, "%zu/%zu files", m_next + 1, m_lines.size());
    }
  }

 private:
  std::mutex m_mutex;
  std::vector<std::optional<std::string>> m_lines;
  std::size_t m_next = 0;
  bool m_showsProgress;
};

int ExitStatus(const std::vector<Outcome>& outcomes) {
  const auto any = [&](auto test) { return std::any_of(outcomes.begin(), outcomes.end(), test); };
  if (any([](const Outcome& outcome) { return outcome.status != quorvex::kOk; })) {
    return kFileFailed;
  }
  return any([](const Outcome& outcome) { return outcome.barcodeCount == 0; }) ? kSomeEmpty : kAllRead;
}

// Each reader serves one thread, which takes the next file not yet taken.
int ReadAll(std::vector<std::unique_ptr<CBarcodeReader>>& readers, const std::vector<Input>& inputs) {
  std::vector<Outcome> outcomes(inputs.size());
  OrderedPrinter printer(inputs.size());
  std::atomic<std::size_t> next = 0;
  const auto work = [&](CBarcodeReader& reader) {
    for (std::size_t index; (index = next++) < inputs.size();) {
      outcomes[index] = Read(reader, inputs[index]);
      printer.Put(index, std::move(outcomes[index].line));
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < readers.size(); ++i) threads.emplace_back(work, std::ref(*readers[i]));
  work(*readers[0]);
  for (std::thread& thread : threads) thread.join();
  return ExitStatus(outcomes);
}

int UsageError(const char* format, std::string_view what) {
  std::fputs("read_barcodes: ", stderr);
  std::fprintf(stderr, format, static_cast<int>(what.size()), what.data());
  std::fputc('\n', stderr);
  std::fputs(kUsage, stderr);
  return kBadUsage;
}

std::optional<int> ParseJobs(std::string_view text) {
  int jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMaxJobs) return std::nullopt;
  return jobs;
}

// Fills `options`, or gives the exit status when the program is done: after --help, --version or a usage error.
std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (optionsEnded || argument == "-" || argument.substr(0, 1) != "-") {
      options.images.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (argument == "--version") {
      std::printf("read_barcodes %s\n", CBarcodeReader::GetVersion());
      return 0;
    } else if (argument == "--recursive") {
      options.recursive = true;
    } else if (argument == "--debug-images") {
      options.debugImages = true;
    } else {
      // An option with a value, given after "=" or as the next argument.
      const std::string_view name = argument.substr(0, argument.find('='));
      if (name != "--template" && name != "--jobs" && name != "--log") {
        return UsageError("unknown option '%.*s'", argument);
      }
      std::string_view value;
      if (name.size() < argument.size()) {
        value = argument.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return UsageError("%.*s needs a value", name);
      }
      if (value.empty()) return UsageError("%.*s needs a value", name);
      if (name == "--template") {
        options.templatePath = value;
      } else if (name == "--log") {
        options.logDirectory = value;
      } else if (const std::optional<int> jobs = ParseJobs(value)) {
        options.jobs = *jobs;
      } else {
        return UsageError("--jobs takes a number from 1 to 256, not '%.*s'", value);
      }
    }
  }
  if (options.debugImages && options.logDirectory.empty()) return UsageError("%.*s needs --log DIR", "--debug-images");
  if (options.images.empty()) return UsageError("%.*s", "no IMAGE given");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::optional<int> done = ParseArguments(argc, argv, options)) return *done;
  if (options.templatePath.empty()) options.templatePath = FindDefaultTemplate();

  std::unique_ptr<StandardInputCopy> standardInput;
  const std::vector<Input> inputs = ListInputs(options, standardInput);
  std::vector<std::unique_ptr<CBarcodeReader>> readers;
  const std::size_t readerCount = std::clamp<std::size_t>(inputs.size(), 1, static_cast<std::size_t>(options.jobs));
  while (readers.size() < readerCount) readers.push_back(std::make_unique<CBarcodeReader>());
  // After the readers are made, so that a configuration file beside the library does not undo it; the debug images
  // only once the templates are loaded, so that their trial on one pixel leaves none.
  const char* logDirectory = options.logDirectory.empty() ? nullptr : options.logDirectory.c_str();
  if (logDirectory) CBarcodeReader::SetLog(kLogText, kLogLevel, logDirectory);
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (!LoadTemplate(*readers[i], options.templatePath.c_str(), i == 0)) return kBadUsage;
  }
  if (logDirectory && options.debugImages) CBarcodeReader::SetLog(kLogText | kLogImages, kLogLevel, logDirectory);
  return ReadAll(readers, inputs);
}
