#pragma once
// The library window's symbols by their system names, drawn here as simple line pictures so
// they look the same on every desktop, whatever icon theme it has.

#include <QColor>
#include <QIcon>
#include <QString>

namespace vesk {

// An empty icon for a name this window does not use.
QIcon librarySymbol(const QString& name, const QColor& color = QColor(0x4A4658));

} // namespace vesk
