/*
 * Holds the one table that ties each log category to its text name and to the levels its users
 * write. rawValue indexes the table by the enum's ordinal, categories() copies it once into a Qt
 * list, and isKnownCategory scans the names. The ordinal lookup works only while rows and enum
 * share one order, which is checked at compile time.
 */
#include "VeskConstants/RemmetLog.h"

#include <array>

namespace vesk {
namespace {

struct Row {
    RemmetLogCategory category;
    const char* name;
    bool info;
    bool error;
};

constexpr std::array<Row, 18> kRows{{
    {RemmetLogCategory::ConvexRemmetClient, "ConvexRemmetClient", true, true},
    {RemmetLogCategory::ConvexConnection, "ConvexConnection", true, true},
    {RemmetLogCategory::AuthSessionStore, "AuthSessionStore", true, true},
    {RemmetLogCategory::Auth, "Auth", true, true},
    {RemmetLogCategory::BackgroundUpload, "BackgroundUpload", true, true},
    {RemmetLogCategory::ShareDeepLinkStore, "ShareDeepLinkStore", true, true},
    {RemmetLogCategory::Attribution, "Attribution", true, true},
    {RemmetLogCategory::Analytics, "Analytics", true, true},
    {RemmetLogCategory::MyListsRepository, "MyListsRepository", false, true},
    {RemmetLogCategory::MacSession, "MacSession", false, true},
    {RemmetLogCategory::MacPush, "MacPush", false, true},
    {RemmetLogCategory::MacUpdates, "MacUpdates", true, true},
    {RemmetLogCategory::MacGettingStarted, "MacGettingStarted", false, true},
    {RemmetLogCategory::MacLibrary, "MacLibrary", false, true},
    {RemmetLogCategory::MacLists, "MacLists", false, true},
    {RemmetLogCategory::MacDrop, "MacDrop", false, true},
    {RemmetLogCategory::MacOnboarding, "MacOnboarding", false, true},
    {RemmetLogCategory::MacErrors, "MacErrors", false, true},
}};

// Row i must carry the category with ordinal i: MacPush is ordinal 10 and so sits in the eleventh
// row.
constexpr bool rowsFollowEnumOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].category) != i)
            return false;
    }
    return true;
}
static_assert(rowsFollowEnumOrder());

} // namespace

// at() throws std::out_of_range for an ordinal past the last row, such as an enumerator added at
// the end without a row, which the order check does not notice.
QString rawValue(RemmetLogCategory category) {
    return QString::fromLatin1(kRows.at(static_cast<std::size_t>(category)).name);
}

const QList<RemmetLog::CategoryEntry>& RemmetLog::categories() {
    static const QList<CategoryEntry> entries = [] {
        QList<CategoryEntry> result;
        for (const auto& row : kRows)
            result.append({row.category, QString::fromLatin1(row.name), row.info, row.error});
        return result;
    }();
    return entries;
}

bool RemmetLog::isKnownCategory(const QString& name) {
    for (const auto& row : kRows) {
        if (name == QLatin1StringView(row.name))
            return true;
    }
    return false;
}

} // namespace vesk
