/*
 * Runs modal Qt dialogs and turns their results back into the program's own strings and 1-based
 * filter numbers. Execute copies the public fields of TOpenDialog into a QFileDialog, waits in
 * exec, and writes FileName and FilterIndex back only after acceptance, so one object can be run
 * again from its last choice. QtNameFilters supplies the list that both the preselection and the
 * returned index refer to.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>

#include "platform/app.h"

QStringList QtNameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Takes whole pairs only: a last part without a partner is dropped, and an empty filter, which
  // splits into one part, gives an empty list. "Text|*.txt;*.log" becomes "Text (*.txt *.log)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (!description.trimmed().endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
      description += QStringLiteral(" (") + patterns + QLatin1Char(')');
    filters << description;
  }
  return filters;
}

namespace {
// Names a file's type by its name alone. Qt's own provider looks into the files it
// lists, and a read of a device or kernel file (/proc/kmsg, a FIFO) never returns:
// browsing such a folder would freeze the program.
class TNameOnlyIconProvider : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QFileIconProvider::type(info);
    return ByName(info).comment();
  }
  QIcon icon(const QFileInfo& info) const override {
    // Every folder gets the same generic icon, whatever its path.
    if (info.isDir()) return QFileIconProvider::icon(Folder);
    return QIcon::fromTheme(ByName(info).iconName(), QFileIconProvider::icon(File));
  }
  using QFileIconProvider::icon;

 private:
  QMimeType ByName(const QFileInfo& info) const {
    return mimes_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
  }
  QMimeDatabase mimes_;
};
}  // namespace

bool TOpenDialog::Execute() {
  TNameOnlyIconProvider icons;  // outlives the dialog, which only borrows it
  QFileDialog dialog(parent_, QString::fromStdString(Title));
  dialog.setIconProvider(&icons);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (Saving()) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
  }
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList filters = QtNameFilters(Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // Qt's list counts from 0: FilterIndex 2 of three filters picks filters[1], while 0 or 4 falls
    // back to the first.
    qsizetype at = FilterIndex >= 1 && FilterIndex <= filters.size() ? FilterIndex - 1 : 0;
    dialog.selectNameFilter(filters[at]);
  }
  if (!DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
  if (!FileName.empty()) dialog.selectFile(QString::fromStdString(FileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  FileName = chosen.first().toStdString();
  qsizetype index = filters.indexOf(dialog.selectedNameFilter());
  // A filter not found in the list, as when there are none, gives -1 and is reported as 1.
  FilterIndex = index >= 0 ? static_cast<int32_t>(index) + 1 : 1;
  return true;
}

namespace {
// Centred on the screen once its final size is known, which the box only works out
// as it is shown.
class TCentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    // Shifts the window by the distance between the two centres, title bar and borders included:
    // with the area's centre at (960, 540), the frame's at (500, 300) and pos() at (400, 250), it
    // moves to (860, 490).
    move(pos() + area.center() - frame.center());
  }
};
}  // namespace

void ShowMessageDialog(const std::string& text) {
  TCentredMessageBox box(QApplication::activeWindow());
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowTitle(QString::fromStdString(Application().Title()));
  box.setText(QString::fromStdString(text));
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  // Esc and the window's close button then end the box just as OK does.
  box.setEscapeButton(ok);
  box.exec();
}
