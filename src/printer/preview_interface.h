#pragma once
// The factory through which a report printer opens its preview window without knowing
// the window's class. The printer library cannot see the viewer's windows, so the
// viewer puts its own factory into PreviewInterfaceClass at start-up; until then the
// base factory is in force, which opens nothing.
#include <memory>

class QWidget;
class TReportPrinter;

class TReportPreviewInterface {
 public:
  TReportPreviewInterface() = default;
  virtual ~TReportPreviewInterface() = default;
  TReportPreviewInterface(const TReportPreviewInterface&) = delete;
  TReportPreviewInterface& operator=(const TReportPreviewInterface&) = delete;

  // Opens a preview window for `printer` without waiting for it to close; the window
  // opened, or nullptr when this factory opens none (the base opens none).
  virtual QWidget* ShowPreview(TReportPrinter& printer);
  // Opens a preview window for `printer` and returns once it has been closed.
  virtual QWidget* ShowPreviewModal(TReportPrinter& printer);
};

// A class reference stand-in: makes a new factory object of one class.
using TReportPreviewInterfaceClass = std::unique_ptr<TReportPreviewInterface> (*)();

template <class T>
std::unique_ptr<TReportPreviewInterface> MakePreviewInterface() {
  return std::make_unique<T>();
}

// The factory class the printers use. Set once at start-up, before any report exists.
extern TReportPreviewInterfaceClass PreviewInterfaceClass;
