#pragma once
// What the end-to-end printing tests share: the cups-pdf queue that
// scripts/cups-setup.sh makes (named in QRP_PDF_QUEUE, writing into QRP_PDF_OUT), the
// PDFs it writes, found by the job's title, and poppler's tools to read them. The
// fixture that puts the queue in place for a test is in support/cups_queue_test.h.
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/test_paths.h"

namespace pdfout {

// The queue and its PDF folder, or why there is none to print on (then `Missing` says
// what to tell the skipped test).
struct TPdfQueue {
  std::string Queue;
  std::filesystem::path Out;
  std::string Missing;
};

inline TPdfQueue PdfQueueFromEnvironment() {
  TPdfQueue q;
  const char* queue = std::getenv("QRP_PDF_QUEUE");
  const char* out = std::getenv("QRP_PDF_OUT");
  if (queue == nullptr || out == nullptr || !*queue || !*out) {
    q.Missing = "QRP_PDF_QUEUE / QRP_PDF_OUT not set: no cups-pdf queue (scripts/cups-setup.sh makes one)";
    return q;
  }
  q.Queue = queue;
  q.Out = out;
  if (!std::filesystem::is_directory(q.Out)) q.Missing = "the PDF folder " + q.Out.string() + " does not exist";
  return q;
}

// A job title no earlier run used, so that its PDF is found by name.
inline std::string UniqueTitle(const std::string& prefix, const std::string& what) {
  static int n = 0;
  return prefix + what + std::to_string(getpid()) + "x" + std::to_string(++n) + "t" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

// The PDF cups-pdf made of the job with that title, if it is there yet.
inline std::filesystem::path FindPdf(const std::filesystem::path& out, const std::string& title) {
  for (const auto& e : std::filesystem::directory_iterator(out))
    if (e.path().extension() == ".pdf" && e.path().filename().string().find(title) != std::string::npos)
      return e.path();
  return {};
}

// cups-pdf writes the file when the job has run; give it time, and then a little more
// to finish writing it.
inline std::filesystem::path WaitForPdf(const std::filesystem::path& out, const std::string& title,
                                        int seconds = 60) {
  for (int i = 0; i < seconds * 5; ++i) {
    std::filesystem::path p = FindPdf(out, title);
    if (!p.empty()) {
      QThread::msleep(500);
      return p;
    }
    QThread::msleep(200);
  }
  return {};
}

// What the program writes on its standard output.
inline std::string Run(const QString& program, const QStringList& args, int timeoutMs = 60000) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(timeoutMs);
  return p.readAllStandardOutput().toStdString();
}

// One field of pdfinfo's answer ("Pages", "Page size"), "" when it gives none.
inline std::string PdfInfo(const std::filesystem::path& pdf, const std::string& key) {
  std::string info = Run("pdfinfo", {QString::fromStdString(pdf.string())});
  auto at = info.find(key + ":");
  if (at == std::string::npos) return "";
  auto end = info.find('\n', at);
  std::string v = info.substr(at + key.size() + 1, end - at - key.size() - 1);
  v.erase(0, v.find_first_not_of(' '));
  return v;
}

// The PDF's page count, -1 when pdfinfo gives none.
inline int PdfPages(const std::filesystem::path& pdf) {
  bool ok = false;
  int n = QString::fromStdString(PdfInfo(pdf, "Pages")).toInt(&ok);
  return ok ? n : -1;
}

// Page `page` of the PDF as a grey image at `dpi`, rendered by poppler; the image stays
// in test-output/print/ for people to look at. A null image when poppler made none.
inline QImage RenderPage(const std::filesystem::path& pdf, int page, int dpi) {
  const std::filesystem::path base =
      testpaths::Output("print") /
      (pdf.stem().string() + "-p" + std::to_string(page) + "-" + std::to_string(dpi) + "dpi");
  Run("pdftoppm", {"-gray", "-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page),
                   "-singlefile", QString::fromStdString(pdf.string()), QString::fromStdString(base.string())});
  return QImage(QString::fromStdString(base.string() + ".pgm"));
}

}  // namespace pdfout
