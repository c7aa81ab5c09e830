// Start-up as a user sees it: from exec to the program's final picture on a real X
// desktop (Xvfb 1920 x 1080 with openbox), for the viewer and, side by side in the same
// run, for a bare toolkit program showing one maximized label. The figure that counts
// is the ratio of the medians, viewer over bare: the machine is shared, so absolute
// times swing with its load, while both programs swing together.
//
// Seen from outside, by the screen's pixels: every few milliseconds from the fork on, the
// screen is read (MIT-SHM) and the program's window, as the window manager placed it,
// is compared with the last look; start-up ends at the last change of that picture,
// once it has stayed unchanged for the settle time. So a second layout, a late repaint
// or buttons enabled after the page is ready all count, and nothing inside the programs
// is hooked. The window manager's frame is left out: it is not the programs' to draw. The viewer is also run with the spooler unreachable, to show
// what listing printers costs.
//
//   startup_desktop_bench [--runs N] [--settle MS] [--trace] [--viewer PATH]... [--bare PATH]
// Each --viewer adds a row (e.g. a build of an older tree to compare with); without one
// the viewer of this build is measured. It starts its own desktop through
// scripts/with-desktop.sh; `make bench` runs it with the other benchmarks.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The whole screen, read through shared memory so that one look costs about a
// millisecond of the server's time rather than a socket's worth of copying.
class TScreenReader {
 public:
  bool Open() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr || !XShmQueryExtension(display_)) return false;
    int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    clientList_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                             nullptr, &shm_, width_, height_);
    if (image_ == nullptr) return false;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return false;
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    bool attached = XShmAttach(display_, &shm_);
    XSync(display_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // goes away with the last detach
    return attached;
  }

  ~TScreenReader() {
    if (display_ == nullptr) return;
    if (image_ != nullptr) {
      XShmDetach(display_, &shm_);
      XDestroyImage(image_);
      shmdt(shm_.shmaddr);
    }
    XCloseDisplay(display_);
  }

  // A fingerprint of what the newest program window shows now, its place included;
  // 0 while no program window is managed. The window manager's frame is left out: it
  // is the same for every program and not theirs to draw.
  uint64_t Look() {
    XShmGetImage(display_, root_, image_, 0, 0, AllPlanes);
    int x = 0, y = 0, w = 0, h = 0;
    if (!NewestClient(x, y, w, h)) return 0;
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    auto mix = [&hash](uint64_t v) { hash = (hash ^ v) * 0x100000001B3ull; };
    mix((static_cast<uint64_t>(x) << 48) ^ (static_cast<uint64_t>(y) << 32) ^ (static_cast<uint64_t>(w) << 16) ^
        static_cast<uint64_t>(h));
    for (int row = y; row < y + h; ++row) {
      const auto* p = reinterpret_cast<const uint32_t*>(image_->data + static_cast<size_t>(row) * image_->bytes_per_line);
      for (int col = x; col + 1 < x + w; col += 2) mix(p[col] | static_cast<uint64_t>(p[col + 1]) << 32);
      if (w % 2 == 1) mix(p[x + w - 1]);
    }
    return hash == 0 ? 1 : hash;
  }

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  int width_ = 0;
  int height_ = 0;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  Atom clientList_ = 0;

  // The window the window manager took on last, cut to the screen.
  bool NewestClient(int& x, int& y, int& w, int& h) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, root_, clientList_, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) != Success)
      return false;
    Window client = count > 0 && format == 32 ? reinterpret_cast<const Window*>(data)[count - 1] : 0;
    if (data != nullptr) XFree(data);
    if (client == 0) return false;
    // The window may go between the questions; its errors must not end the benchmark.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window unused = 0;
    int gx = 0, gy = 0;
    unsigned int gw = 0, gh = 0, border = 0, depth = 0;
    bool ok = XGetGeometry(display_, client, &unused, &gx, &gy, &gw, &gh, &border, &depth) &&
              XTranslateCoordinates(display_, client, root_, 0, 0, &gx, &gy, &unused);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (!ok) return false;
    x = std::clamp(gx, 0, width_);
    y = std::clamp(gy, 0, height_);
    w = std::clamp(gx + static_cast<int>(gw), 0, width_) - x;
    h = std::clamp(gy + static_cast<int>(gh), 0, height_) - y;
    return true;
  }
};

struct TProgram {
  TProgram(std::string label, std::string path, bool noSpooler = false)
      : Label(std::move(label)), Path(std::move(path)), NoSpooler(noSpooler) {}
  std::string Label;
  std::string Path;
  bool NoSpooler = false;
  std::vector<double> Times;
  int Failures = 0;
};

constexpr uint64_t kNoWindow = 0;  // what TScreenReader::Look gives without a window
bool gTrace = false;  // --trace: every change of the picture, for each run

constexpr auto kPollGap = std::chrono::milliseconds(2);
constexpr auto kGiveUp = std::chrono::seconds(15);

// Waits until no program window is left (between runs).
bool WaitForNoWindow(TScreenReader& screen) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    if (screen.Look() == kNoWindow) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One start: fork, exec, watch the screen until it has settled; the time from the fork
// to the last change, or nothing when the program died or never settled.
std::optional<double> StartOnce(TScreenReader& screen, const TProgram& program, std::chrono::milliseconds settle) {
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // An address where no spooler listens: the print system answers "unreachable" at once.
    if (program.NoSpooler) setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    execl(program.Path.c_str(), program.Path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return std::nullopt;

  uint64_t last = kNoWindow;
  Clock::time_point lastChange = start;
  std::string changes;
  bool died = false;
  for (;;) {
    uint64_t now = screen.Look();
    Clock::time_point seen = Clock::now();
    if (now != last) {
      last = now;
      lastChange = seen;
      if (gTrace) changes += " " + std::to_string(static_cast<int>(Ms(seen - start)));
    } else if (last != kNoWindow && seen - lastChange >= settle) {
      break;
    }
    if (seen - start > kGiveUp || waitpid(pid, nullptr, WNOHANG) == pid) {
      died = true;
      break;
    }
    std::this_thread::sleep_for(kPollGap);
  }
  if (!died) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (!WaitForNoWindow(screen))
    std::fprintf(stderr, "startup_desktop_bench: a window of %s stayed\n", program.Label.c_str());
  if (gTrace) std::fprintf(stderr, "%s: picture changed at%s ms\n", program.Label.c_str(), changes.c_str());
  if (died) return std::nullopt;
  return Ms(lastChange - start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: startup_desktop_bench [--runs N] [--settle MS] [--trace] [--viewer PATH]... [--bare PATH]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  // First on a desktop of its own: the same script the desktop tests use, at the size
  // of a common monitor.
  if (std::getenv("QRP_STARTUP_BENCH_DESKTOP") == nullptr) {
    setenv("QRP_STARTUP_BENCH_DESKTOP", "1", 1);
    setenv("QRP_SCREEN", "1920x1080x24", 1);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strncpy(self, argv[0], sizeof self - 1);
    std::vector<char*> args = {const_cast<char*>("bash"), const_cast<char*>(QRP_DESKTOP_SCRIPT), self};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("bash", args.data());
    std::perror("startup_desktop_bench: bash");
    return 2;
  }

  int runs = 15;
  std::chrono::milliseconds settle(800);
  std::vector<std::string> viewers;
  std::string bare = QRP_BARE_WINDOW;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--trace") {
      gTrace = true;
      continue;
    }
    if (i + 1 >= argc) Usage();
    if (a == "--runs") runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--settle") settle = std::chrono::milliseconds(std::max(50, std::atoi(argv[++i])));
    else if (a == "--viewer") viewers.emplace_back(argv[++i]);
    else if (a == "--bare") bare = argv[++i];
    else Usage();
  }
  if (viewers.empty()) viewers.emplace_back(QRP_VIEWER);

  TScreenReader screen;
  if (!screen.Open()) {
    std::fprintf(stderr, "startup_desktop_bench: cannot read the screen (no display or no MIT-SHM)\n");
    return 1;
  }
  std::vector<TProgram> programs;
  programs.emplace_back("bare Qt window", bare);
  for (const std::string& v : viewers) {
    std::string name = v == QRP_VIEWER ? std::string("vistrel of this build") : v;
    programs.emplace_back(name, v);
    programs.emplace_back(name + ", spooler unreachable", v, true);
  }

  // Each program once, unmeasured: the first start of any reads its files from disk.
  for (TProgram& p : programs) StartOnce(screen, p, settle);
  for (int r = 0; r < runs; ++r) {
    // The order turns every round, so a drift of the machine's load favours no one.
    for (size_t k = 0; k < programs.size(); ++k) {
      TProgram& p = programs[(k + r) % programs.size()];
      if (std::optional<double> t = StartOnce(screen, p, settle)) p.Times.push_back(*t);
      else ++p.Failures;
    }
  }

  std::printf("Start-up on a %dx%d desktop: exec to the final picture, median of %d runs\n", screen.Width(),
              screen.Height(), runs);
  double bareMedian = programs[0].Times.empty() ? 0 : Median(programs[0].Times);
  for (const TProgram& p : programs) {
    if (p.Times.empty()) {
      std::printf("  %-60s no run finished\n", p.Label.c_str());
      continue;
    }
    auto [lo, hi] = std::minmax_element(p.Times.begin(), p.Times.end());
    double m = Median(p.Times);
    std::printf("  %-60s %7.1f ms  (%.1f .. %.1f)", p.Label.c_str(), m, *lo, *hi);
    if (&p != &programs[0] && bareMedian > 0) std::printf("  x%.2f of bare", m / bareMedian);
    if (p.Failures > 0) std::printf("  [%d runs failed]", p.Failures);
    std::printf("\n");
  }
  return 0;
}
