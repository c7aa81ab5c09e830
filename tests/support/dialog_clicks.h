#pragma once
// Working a dialog's widgets as a user would: mouse clicks and key presses sent as the
// events the window system gives, and the few look-ups a test needs to find what to
// press.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace testui {

inline void Click(QWidget* w, QPoint at) {
  QPoint global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}
inline void Click(QWidget* w) { Click(w, w->rect().center()); }
// A radio button answers clicks on its circle and its label only, not on the rest of
// its row.
inline void Click(QRadioButton* r) { Click(r, QPoint(r->height() / 2, r->height() / 2)); }

inline void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(w, &release);
}

// The dialog's visible push button with this text, access-key marks aside; null when
// there is none.
inline QPushButton* ButtonLabelled(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->isVisible() && b->text().remove('&') == text) return b;
  return nullptr;
}

// Clicks the tab of the page that holds the widget named `inner`.
inline void ShowTabOf(QWidget* dialog, const char* inner) {
  auto* tabs = dialog->findChild<QTabWidget*>("tabs");
  ASSERT_NE(tabs, nullptr) << inner;
  QWidget* w = dialog->findChild<QWidget*>(inner);
  ASSERT_NE(w, nullptr) << inner;
  int page = -1;
  for (int i = 0; i < tabs->count() && page < 0; ++i)
    if (tabs->widget(i) == w || tabs->widget(i)->isAncestorOf(w)) page = i;
  ASSERT_GE(page, 0) << inner;
  Click(tabs->tabBar(), tabs->tabBar()->tabRect(page).center());
  EXPECT_EQ(tabs->currentIndex(), page) << inner;
}

// Picks the item with this text from a combo box by keyboard.
inline void ChooseItem(QComboBox* combo, const QString& text) {
  ASSERT_NE(combo, nullptr) << text.toStdString();
  int at = combo->findText(text);
  ASSERT_GE(at, 0) << text.toStdString();
  combo->setFocus();
  Key(combo, Qt::Key_Home);
  for (int i = 0; i < at; ++i) Key(combo, Qt::Key_Down);
  EXPECT_EQ(combo->currentIndex(), at) << text.toStdString();
}

}  // namespace testui
