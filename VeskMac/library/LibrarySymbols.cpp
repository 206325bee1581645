#include "VeskMac/library/LibrarySymbols.h"

#include "VeskAPI/features/ContentKindStyle.h"

#include <QHash>

namespace vesk {

QIcon librarySymbol(const QString& name) {
    if (const auto path = ContentKindStyle::iconResourcePath(name))
        return QIcon(*path);
    static const QHash<QString, QString> themed{
        {QStringLiteral("clock"), QStringLiteral("document-open-recent")},
        {QStringLiteral("map"), QStringLiteral("mark-location")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral("document-save")},
    };
    return QIcon::fromTheme(themed.value(name, name));
}

} // namespace vesk
