#pragma once
// The library window's symbols by their system names: the program's own pictures where it
// ships one, else the desktop theme's nearest icon.

#include <QIcon>
#include <QString>

namespace vesk {

QIcon librarySymbol(const QString& name);

} // namespace vesk
