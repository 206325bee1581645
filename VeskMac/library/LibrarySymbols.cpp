#include "VeskMac/library/LibrarySymbols.h"

#include "VeskMac/signin/Symbols.h"

namespace vesk {

QIcon librarySymbol(const QString& name, const QColor& color) {
    return Symbols::icon(name, color);
}

} // namespace vesk
