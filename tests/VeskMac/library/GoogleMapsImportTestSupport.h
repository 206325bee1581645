#pragma once
// The backend as the map-list import sees it: a scripted request client behind a real
// catalogue client, and the records its start call and job subscription answer with.

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>

#include <memory>
#include <optional>

namespace vesk::test {

inline const QString startImportPath = QStringLiteral("action/imports/startImport:startImport");
inline const QString importJobPath = QStringLiteral("queries/getImportJob:getImportJob");

inline QJsonValue startResult(const QString& jobID) {
    return QJsonObject{{QStringLiteral("importJobId"), jobID},
                       {QStringLiteral("destinationListId"), QJsonValue()},
                       {QStringLiteral("status"), QStringLiteral("queued")},
                       {QStringLiteral("title"), QJsonValue()},
                       {QStringLiteral("totalItems"), 0}};
}

struct JobRecord {
    JobRecord(const char* status = "queued", std::optional<QString> title = std::nullopt, int totalItems = 0,
              int completedItems = 0, std::optional<QString> listID = QStringLiteral("list-1"),
              double updatedAt = 2)
        : status(status), title(std::move(title)), totalItems(totalItems), completedItems(completedItems),
          listID(std::move(listID)), updatedAt(updatedAt) {}

    const char* status;
    std::optional<QString> title;
    int totalItems;
    int completedItems;
    std::optional<QString> listID;
    double updatedAt;
};

// One answer of the job subscription: {"job": record}.
inline QJsonValue jobAnswer(const JobRecord& r) {
    const auto optional = [](const std::optional<QString>& text) {
        return text ? QJsonValue(*text) : QJsonValue();
    };
    const QJsonObject job{{QStringLiteral("id"), QStringLiteral("job-1")},
                          {QStringLiteral("importType"), QStringLiteral("google_maps_import")},
                          {QStringLiteral("status"), QString::fromLatin1(r.status)},
                          {QStringLiteral("destinationListId"), optional(r.listID)},
                          {QStringLiteral("sourceUrl"), QStringLiteral("https://maps.app.goo.gl/x")},
                          {QStringLiteral("title"), optional(r.title)},
                          {QStringLiteral("totalItems"), r.totalItems},
                          {QStringLiteral("queuedItems"), 0},
                          {QStringLiteral("processingItems"), 0},
                          {QStringLiteral("completedItems"), r.completedItems},
                          {QStringLiteral("failedItems"), 0},
                          {QStringLiteral("skippedItems"), 0},
                          {QStringLiteral("createdAt"), 1.0},
                          {QStringLiteral("updatedAt"), r.updatedAt}};
    return QJsonObject{{QStringLiteral("job"), job}};
}

class ImportBackend {
public:
    ImportBackend() { fake->setAuthenticated(true); }
    // Open subscriptions hold the client, and so the fake: end them with the test.
    ~ImportBackend() { finishStreams(); }

    void finishStreams() {
        for (const auto& feed : fake->streamFeeds(importJobPath))
            feed.finish();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FakeConvexRequestClient> fake = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> sessions = std::make_shared<FakeSessionStore>();
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(sessions)};
};

} // namespace vesk::test
