// What a long-running process keeps resident, from /proc/self/status, in three runs:
//
//   resident_memory one-reader  one reader over 2,000 varied pictures: resident memory at the end against its value
//                               after the first hundred; beside it the mean over the last hundred reads against
//                               the first
//   resident_memory threads     eight readers on eight threads, in rounds of new threads and new readers: resident
//                               memory after each round, once its readers are gone, against the process before
//                               (in which one reader has read each picture once and is gone), and after a trim
//   resident_memory sizes       300 pictures of random sizes: the peak against that of the largest alone, which is
//                               read in a child process of its own
//
// Each prints its figures in MiB and the ratio, and exits with 1 when the ratio passes 1.3.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../pictures.h"
#include "support/hostile_pictures.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::bench {
namespace {

constexpr double kMaxRatio = 1.3;

double StatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}
double ResidentMiB() { return StatusMiB("VmRSS"); }

// What the C library holds of the heap it has taken, and how much of that is free, over all its arenas.
std::string HeapFigures() {
  const struct mallinfo2 heap = mallinfo2();
  char text[96];
  std::snprintf(text, sizeof text, "heap %.0f MiB, free %.0f MiB", double(heap.arena) / (1 << 20),
                double(heap.fordblks) / (1 << 20));
  return text;
}
double PeakMiB() { return StatusMiB("VmHWM"); }

void LoadDefaultTemplate(qcr::CBarcodeReader& reader) {
  if (reader.InitRuntimeSettingsWithFile(QUORVEX_SOURCE_DIR "/templates/default.json") != kOk) std::exit(2);
}

// A picture of the given size and of one of the kinds that the reader meets, from symbols on a page to noise.
QVMatrix VariedPicture(int kind, int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  const auto paint = [&](auto isDark) {
    return test::Painted(width, height, [&](int x, int y) { return isDark(x, y) ? 0 : 255; });
  };
  switch (kind % 9) {
    case 0:
      return test::Painted(width, height, [&](int, int) { return random(); });
    case 1:
      return paint([&](int, int) { return random() % 2 == 0; });
    case 2:
      return paint([](int x, int y) { return (x / 3 + y / 3) % 2; });
    case 3:
      return paint([](int x, int y) { return (2 * x + y) / 6 % 2; });
    case 4:
      return paint([](int x, int y) { return x % 4 < 2 && y % 16 < 13; });
    case 5:
      return test::Painted(width, height, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    case 6: {
      QVMatrix page = BlankPage(width, height);
      const QVMatrix symbol = RotatedPicture(BARCODE_CODE128);
      if (symbol.GetCols() < width && symbol.GetRows() < height) page.Paste(symbol, {0, 0});
      return page;
    }
    case 7: {
      QVMatrix page = BlankPage(width, height);
      const QVMatrix symbol = CleanPicture(BARCODE_QRCODE);
      if (symbol.GetCols() < width && symbol.GetRows() < height) page.Paste(symbol, {width / 4, height / 4});
      return page;
    }
    default:
      return BlankPage(width, height);
  }
}

struct Sized {
  int kind;
  int width;
  int height;
};

std::vector<Sized> RandomSizes(int count, int minSide, int maxSide, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> side(minSide, maxSide);
  std::vector<Sized> sizes;
  for (int i = 0; i < count; ++i) sizes.push_back({i, side(random), side(random)});
  return sizes;
}

void Read(qcr::CBarcodeReader& reader, const QVMatrix& picture) {
  test::Decode(reader, picture);
  test::FetchReadings(reader);
}

int Verdict(double ratio) {
  std::printf("ratio %.2f (at most %.1f)\n", ratio, kMaxRatio);
  return ratio <= kMaxRatio ? 0 : 1;
}

int OneReader() {
  constexpr int kReads = 2000;
  constexpr int kWarmUpReads = 100;
  qcr::CBarcodeReader reader;
  LoadDefaultTemplate(reader);
  double warm = 0;
  // Beside the verdict: the mean over the first and the last hundred reads, which neither the picture read last nor
  // when the heap was last trimmed sways much.
  double firstSum = 0, lastSum = 0;
  int read = 0;
  for (const Sized& sized : RandomSizes(kReads, 200, 2600, 1)) {
    Read(reader, VariedPicture(sized.kind, sized.width, sized.height, read));
    const double resident = ResidentMiB();
    if (++read <= kWarmUpReads) firstSum += resident;
    if (read > kReads - kWarmUpReads) lastSum += resident;
    if (read == 1) std::printf("after the first: %.0f MiB\n", resident);
    if (read == kWarmUpReads) {
      warm = resident;
      std::printf("after %d: %.0f MiB (%s)\n", read, warm, HeapFigures().c_str());
    }
    if (read % 500 == 0) std::printf("after %d: %.0f MiB (%s)\n", read, ResidentMiB(), HeapFigures().c_str());
  }
  const double end = ResidentMiB();
  std::printf("mean over the first %d reads %.0f MiB, over the last %d %.0f MiB (%.2f x)\n", kWarmUpReads,
              firstSum / kWarmUpReads, kWarmUpReads, lastSum / kWarmUpReads, lastSum / firstSum);
  std::printf("after %d: %.0f MiB, at the end %.0f MiB, peak %.0f MiB\n", kWarmUpReads, warm, end, PeakMiB());
  return Verdict(end / warm);
}

int Threads() {
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  constexpr int kReadsPerThread = 70;
  std::vector<QVMatrix> pictures;
  for (int kind : {0, 1, 2, 6, 7}) pictures.push_back(VariedPicture(kind, 1400, 1000, kind));
  std::printf("before any reader: %.0f MiB\n", ResidentMiB());
  {
    // What the first reads make once for the whole process stays out of the comparison.
    qcr::CBarcodeReader reader;
    LoadDefaultTemplate(reader);
    for (const QVMatrix& picture : pictures) Read(reader, picture);
  }
  const double before = ResidentMiB();
  std::printf("after one reader read each picture on this thread and is gone: %.0f MiB (%s)\n", before,
              HeapFigures().c_str());
  double after = before;
  for (int round = 1; round <= kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&pictures, t] {
        qcr::CBarcodeReader reader;
        LoadDefaultTemplate(reader);
        for (int i = 0; i < kReadsPerThread; ++i) Read(reader, pictures[(t + i) % pictures.size()]);
      });
    }
    for (std::thread& thread : threads) thread.join();
    after = ResidentMiB();
    std::printf("round %d, its readers gone: %.0f MiB, peak %.0f MiB (%s)\n", round, after, PeakMiB(),
                HeapFigures().c_str());
  }
  const int verdict = Verdict(after / before);
  // What the C library keeps free in its arenas for threads, out of reach of the trim: the top of each.
  malloc_trim(0);
  std::printf("with the heap trimmed: %.0f MiB\n", ResidentMiB());
  return verdict;
}

// In a child process, so that nothing of it stays in this one.
double PeakOfAlone(const std::function<void()>& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::exit(2);
  const pid_t child = fork();
  if (child == 0) {
    work();
    const double peak = PeakMiB();
    (void)!write(pipeEnds[1], &peak, sizeof peak);
    _exit(0);
  }
  double peak = 0;
  (void)!read(pipeEnds[0], &peak, sizeof peak);
  waitpid(child, nullptr, 0);
  return peak;
}

int Sizes() {
  const std::vector<Sized> sizes = RandomSizes(300, 200, 2600, 2);
  const Sized largest =
      *std::ranges::max_element(sizes, {}, [](const Sized& sized) { return std::int64_t{sized.width} * sized.height; });
  const auto readLargest = [&] {
    const QVMatrix picture = VariedPicture(0, largest.width, largest.height, 0);
    qcr::CBarcodeReader reader;
    LoadDefaultTemplate(reader);
    Read(reader, picture);
  };
  const double alone = PeakOfAlone(readLargest);
  std::printf("largest, %d x %d noise, alone: peak %.0f MiB\n", largest.width, largest.height, alone);
  qcr::CBarcodeReader reader;
  LoadDefaultTemplate(reader);
  for (const Sized& sized : sizes) {
    // The largest as noise, so that it is the same picture as alone.
    Read(reader, VariedPicture(sized.kind == largest.kind ? 0 : sized.kind, sized.width, sized.height, 0));
  }
  const double peak = PeakMiB();
  std::printf("all %zu: peak %.0f MiB, at the end %.0f MiB\n", sizes.size(), peak, ResidentMiB());
  return Verdict(peak / alone);
}

}  // namespace
}  // namespace quorvex::bench

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string run = argc > 1 ? argv[1] : "";
  if (run == "one-reader") return quorvex::bench::OneReader();
  if (run == "threads") return quorvex::bench::Threads();
  if (run == "sizes") return quorvex::bench::Sizes();
  std::fputs("usage: resident_memory one-reader|threads|sizes\n", stderr);
  return 2;
}
