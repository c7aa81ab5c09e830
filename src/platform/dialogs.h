#pragma once
// The platform's file and message dialogs, modal, on Qt's own widgets.
//
// File filters come in the "description|pattern|description|pattern" form the program
// builds them in (patterns separated by ';'); the dialogs show them as Qt name filters.
// The dialogs are Qt's own, never the desktop's native ones, so that they look and
// behave the same everywhere and can be driven by key events.
#include <cstdint>
#include <string>

#include <QStringList>

class QWidget;

class TOpenDialog {
 public:
  // `parent`: the window the dialog stays above (none: the application's).
  explicit TOpenDialog(QWidget* parent = nullptr) : parent_(parent) {}
  virtual ~TOpenDialog() = default;
  TOpenDialog(const TOpenDialog&) = delete;
  TOpenDialog& operator=(const TOpenDialog&) = delete;

  // Shows the dialog and waits; true when the user chose a file (FileName, FilterIndex),
  // false when the dialog was cancelled (both left as they were). An open dialog takes
  // names of files that do not exist as well: the caller decides what to do with them.
  bool Execute();

  std::string Title;
  std::string Filter;
  std::string DefaultExt;  // without the dot; added to a name typed without extension
  std::string FileName;    // the name chosen; a name set before Execute is proposed
  int32_t FilterIndex = 1; // 1-based: the filter shown first, then the one chosen

 protected:
  virtual bool Saving() const { return false; }

 private:
  QWidget* parent_;
};

// Saving: a chosen file that exists is replaced without a question.
class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  bool Saving() const override { return true; }
};

// "Report file(*.QRP)|*.QRP" -> {"Report file(*.QRP)"}; a description that does not end
// in its own patterns gets them appended in parentheses, as Qt reads them from there.
QStringList QtNameFilters(const std::string& filter);

// The text alone in a box: no icon, the application's title as caption, one "OK"
// button, centred on the screen. Returns once it has been closed.
void ShowMessageDialog(const std::string& text);
