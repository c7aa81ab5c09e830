// vistrel: shows its intro page in the preview window, from which report files are
// opened, paged through, printed and saved; ends when the window closes.
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/print/spooler_prefetch.h"
#include "viewer/program.h"

namespace {

// What the toolkit says while it connects to the display: kept back, so that a
// machine without a display gets one line of ours instead of the toolkit's abort.
std::vector<std::pair<QtMsgType, std::string>> gStartupMessages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "vistrel: no display to open the window on (DISPLAY %s)\n",
                 display != nullptr && *display ? (std::string("is ") + display + ", which cannot be reached").c_str()
                                                : "is not set");
    std::fflush(stderr);
    _exit(1);
  }
  gStartupMessages.emplace_back(type, text.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  // The intro page is laid out for the default printer's paper: its questions go to
  // the spooler now, while the toolkit connects to the display.
  StartSpoolerPrefetch();
  QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  for (const auto& [type, text] : gStartupMessages)
    if (type != QtDebugMsg && type != QtInfoMsg) std::fprintf(stderr, "%s\n", text.c_str());
  gStartupMessages.clear();
  return VistrelMain();
}
