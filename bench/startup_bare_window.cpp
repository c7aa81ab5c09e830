// The yardstick of the desktop start-up benchmark: what the toolkit alone needs to put a
// window on the screen. One label in one maximized window, nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("A bare window"));
  label.setAlignment(Qt::AlignCenter);
  label.showMaximized();
  return app.exec();
}
