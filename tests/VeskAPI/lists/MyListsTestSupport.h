/*
 * The JSON builders feed one another: summaryJson makes a raw list, summary decodes it into a
 * record, and listsPage wraps several raw ones as a query answer. Expected records therefore pass
 * through the same decoder as the code under test.
 */
#pragma once
// What the my-lists cache and repository tests share: a file manager over a temporary
// container that counts writes, list JSON, and a repository over fakes.

#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/lists/MyListsCache.h"
#include "platform/foundation/Files.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <optional>

namespace vesk::test {

class CountingFileManager final : public FileManager {
public:
    // Ignores the group name it is given; an empty optional plays a system without a shared
    // container.
    std::optional<QString> containerPath(const QString&) const override { return container; }
    void writeAtomically(const QString& path, const QByteArray& bytes) const override {
        // Counted before the real write, so an attempt that throws counts too. A path seen for the
        // first time starts from zero.
        ++writes[path];
        FileManager::writeAtomically(path, bytes);
    }
    int writeCount() const {
        int total = 0;
        for (int n : writes)
            total += n;
        return total;
    }

    std::optional<QString> container;
    // Mutable because the overridden write method is const.
    mutable QHash<QString, int> writes;
};

// Returns a fresh object on each call, so a test may add or spoil fields without touching other
// tests.
inline QJsonObject summaryJson(const QString& id, const QString& title = QStringLiteral("List")) {
    QJsonObject summary = QJsonDocument::fromJson(R"({"list_type":"STANDARD","owner_user_id":"owner",
        "role":"owner","contributor_count":1,"remmet_count":2,"created_at":1,"updated_at":2})")
                              .object();
    summary.insert(QStringLiteral("id"), id);
    summary.insert(QStringLiteral("title"), title);
    return summary;
}

inline VeskListSummary summary(const QString& id, const QString& title = QStringLiteral("List")) {
    return VeskListSummary::decode(JsonObjectReader(summaryJson(id, title)));
}

// Keeps order and duplicates, so comparing the result also checks the sequence.
inline QList<QString> ids(const QList<VeskListSummary>& lists) {
    QList<QString> out;
    for (const auto& list : lists)
        out.append(list.id);
    return out;
}

// A page of the my-lists query.
inline QJsonValue listsPage(QList<QString> listIds, bool isDone = true,
                            std::optional<QString> cursor = std::nullopt) {
    QJsonArray items;
    for (const QString& id : listIds)
        items.append(summaryJson(id));
    QJsonObject page{{QStringLiteral("items"), items}, {QStringLiteral("isDone"), isDone}};
    // Without a cursor the key is left out altogether, not sent as null.
    if (cursor)
        page.insert(QStringLiteral("continueCursor"), *cursor);
    return page;
}

inline QString cacheFolder(const QString& container) {
    return container + QStringLiteral("/Library/Application Support/VeskAPI/MyListsCache");
}

} // namespace vesk::test
