#pragma once
// A backend saver that records every call and answers from a script: each call takes the
// next scripted error, or succeeds once none is left. Uploads can be held until a test
// finishes them, in any order.

#include "VeskMac/capture/CaptureErrorReporting.h"
#include "VeskMac/capture/VeskSaving.h"
#include "platform/foundation/async/OneShot.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <variant>

namespace vesk::test {

class FakeVeskSaver final : public VeskSaving {
public:
    struct Upload {
        PreparedImage image;
        int index = 0;
        std::optional<Url> sourceURL;
        CancellationToken token;
    };
    struct Create {
        QStringList mediaIDs;
        std::optional<Url> sourceURL;
        DropSurface surface;
    };
    struct HeldUpload {
        int index = 0;
        OneShot<QString> answer;
    };

    QCoro::Task<BackendSaveResult> saveLink(DroppedLink link, DropSurface surface) override;
    QCoro::Task<QString> uploadImage(PreparedImage image, int index, std::optional<Url> sourceURL,
                                     CancellationToken token) override;
    QCoro::Task<BackendSaveResult> createImageItem(QStringList mediaIDs, std::optional<Url> sourceURL,
                                                   DropSurface surface) override;
    QCoro::Task<void> discardUploadedMedia(QStringList mediaIDs) override;
    QCoro::Task<void> addToList(QString itemID, QString listID) override;
    QCoro::Task<void> removeFromList(QString itemID, QString listID) override;
    QCoro::Task<void> deleteItem(QString id) override;
    AsyncStream<VeskSnapshot> snapshots(QString itemID) override;

    // Scripts: errors thrown by the next calls, in order.
    std::deque<std::exception_ptr> linkErrors;
    std::deque<std::exception_ptr> createErrors;
    std::deque<std::exception_ptr> listErrors;
    std::deque<std::exception_ptr> removeErrors;
    std::deque<std::exception_ptr> deleteErrors;
    // Per upload position.
    std::map<int, std::deque<std::exception_ptr>> uploadErrors;
    // Answers of the next link saves, in order; then linkResult.
    std::deque<BackendSaveResult> linkResults;
    BackendSaveResult linkResult = BackendSaveResult::started({QStringLiteral("vesk-link")});
    BackendSaveResult createResult = BackendSaveResult::started({QStringLiteral("vesk-media")});
    // Held uploads wait in `held` until the test resumes them.
    bool holdUploads = false;
    // Set, deletions and removals from a list wait for it, then take their scripted error.
    std::optional<OneShot<>> heldEdits;

    QList<std::pair<DroppedLink, DropSurface>> linkCalls;
    QList<Upload> uploadCalls;
    QList<Create> createCalls;
    QList<QStringList> discardCalls;
    QList<std::pair<QString, QString>> listCalls;
    QList<std::pair<QString, QString>> removeCalls;
    QStringList deleteCalls;
    QStringList snapshotCalls;
    std::deque<HeldUpload> held;
    int uploadsRunning = 0;
    int mostUploadsRunning = 0;
    // Snapshot streams handed out, by item; the test yields into them.
    std::map<QString, AsyncStream<VeskSnapshot>::Continuation> snapshotFeeds;
};

class RecordingCaptureReporter final : public CaptureErrorReporting {
public:
    struct Report {
        QString description;
        QString area;
        SentryLevel level;
        QMap<QString, QString> context;
    };
    void report(const Error& error, const QString& area, SentryLevel level,
                const QMap<QString, QString>& context) override {
        reports.append({error.description(), area, level, context});
    }
    QList<Report> reports;
};

} // namespace vesk::test
