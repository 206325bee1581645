#pragma once
// What one pasteboard item held, read at once while the drop is still there, and the files
// other applications promised to write for it.

#include "VeskAPI/uploads/UTType.h"
#include "VeskMac/capture/DropPasteboard.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/async/SharedTask.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

struct InlineImage {
    QByteArray data;
    UTType type;

    friend bool operator==(const InlineImage&, const InlineImage&) = default;
};

// A file another application promised to write.
class PromisedFile {
public:
    virtual ~PromisedFile();
    virtual std::optional<QString> suggestedName() const = 0;
    // Type identifier, when known.
    virtual std::optional<QString> contentType() const = 0;
    // The received file's path. Awaiting again gives the same result.
    virtual QCoro::Task<QString> receive() = 0;
};

// A promised transfer that failed without an error of its own.
class PromisedFileError final : public Error {
public:
    enum class Case { timedOut, noFile };
    explicit PromisedFileError(Case c) : m_case(c) {}
    Case kind() const { return m_case; }
    QString typeName() const override { return QStringLiteral("PromisedFileError"); }
    QString description() const override;
    QString domain() const override { return QStringLiteral("VeskMac.PromisedFileError"); }
    qint64 code() const override { return static_cast<qint64>(m_case); }

private:
    Case m_case;
};

// Runs fn once after a duration, on the main thread. Injectable so tests need not wait.
using PromiseTimer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
PromiseTimer mainLoopPromiseTimer();

// The promise of a receiver. The transfer starts at creation and runs whether or not anyone
// awaits it; a source that never writes its file fails the transfer after `timeout`.
class SystemPromisedFile final : public PromisedFile {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30'000};

    SystemPromisedFile(std::shared_ptr<FilePromiseReceiver> receiver, QString destination,
                       PromiseTimer timer = mainLoopPromiseTimer(),
                       std::chrono::milliseconds timeout = defaultTimeout);

    std::optional<QString> suggestedName() const override { return m_suggestedName; }
    std::optional<QString> contentType() const override { return m_contentType; }
    QCoro::Task<QString> receive() override;

private:
    std::optional<QString> m_suggestedName;
    std::optional<QString> m_contentType;
    SharedTask<QString> m_task;
};

struct DropPasteboardEntry {
    QStringList types;
    // The item's strings of stringTypes(), as read (not trimmed).
    QHash<QString, QString> strings;
    std::optional<InlineImage> image;
    // The local path of the file the item names.
    std::optional<QString> fileURL;
    // Shared: copies of an entry share one promise and one transfer.
    std::shared_ptr<PromisedFile> promisedFile;

    static QStringList stringTypes();
    static QStringList promiseMarkerTypes();

    std::optional<Url> webURL() const;
    std::optional<QString> plainText() const;
    std::optional<QString> string(const QString& type) const;

    // One entry per item, in order; starts receiving every promised file into
    // promisedFilesInto (made when a transfer needs it). Call inside the drop handler.
    static QList<DropPasteboardEntry> read(const DropPasteboard& pasteboard, const QString& promisedFilesInto,
                                           PromiseTimer timer = mainLoopPromiseTimer());
    // Files opened from outside: one entry per path, typed "public.file-url".
    static QList<DropPasteboardEntry> entries(const QStringList& filePaths);

    static std::optional<InlineImage> inlineImage(const PasteboardItem& item);
    static std::optional<QString> fileURLFrom(const PasteboardItem& item);
    static QHash<QString, QString> stringsFrom(const PasteboardItem& item);
};

} // namespace vesk
