#pragma once
// The preview window's pictures: SVG drawings under :/icons/, drawn at whatever size
// and pixel density the desktop asks for, in the desktop's own colours. The drawings
// use three colours that stand for roles: currentColor for the ink (the palette's text
// colour), #ffffff for paper (the palette's base colour) and #3584e4 for the accent
// (the palette's highlight). A disabled picture takes the disabled palette, so it comes
// out greyed.
#include <QIcon>
#include <QString>

// `resource`: e.g. ":/icons/print.svg".
QIcon PaletteIcon(const QString& resource);

// Puts the desktop's style behind one that makes its tool bar overflow pictures only
// when they are first drawn. Every tool bar makes its overflow button at once, and
// reading that button's picture loads every image format the toolkit has, at a cost
// of milliseconds, for a button that a maximized window never shows. Everything else
// is the desktop's style unchanged. Call once the application object exists.
void DeferToolBarOverflowIcons();
