#pragma once
// The library window's symbols by their system names, in the window's default ink.

#include <QColor>
#include <QIcon>
#include <QString>

namespace vesk {

// An empty icon for a name we have no drawing of.
QIcon librarySymbol(const QString& name, const QColor& color = QColor(0x4A4658));

} // namespace vesk
