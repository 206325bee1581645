/*
 * Reads pasteboard items into self-contained entries and starts the transfers of files that other
 * applications promised. For each item, read() copies the known strings, then either pairs the
 * item with a promise receiver or takes its inline image and file path. A promised file wraps one
 * shared task, begun in its constructor, which ends with the receiver's first report or the
 * deadline. The accessors on an entry work from the copied strings, so they remain usable after
 * the drop has ended.
 */
#include "VeskMac/capture/DropPasteboardEntry.h"

#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/DropItem.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/async/OneShot.h"

#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace vesk {

PromisedFile::~PromisedFile() = default;

QString PromisedFileError::description() const {
    return m_case == Case::timedOut ? QStringLiteral("timedOut") : QStringLiteral("noFile");
}

PromiseTimer mainLoopPromiseTimer() {
    return [](std::chrono::milliseconds after, std::function<void()> fn) {
        // Armed from the drop on the main thread, so it fires on the main loop.
        QTimer::singleShot(after, std::move(fn));
    };
}

namespace {

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once it suspends and the caller returns.
QCoro::Task<QString> transfer(std::shared_ptr<FilePromiseReceiver> receiver, QString destination,
                              PromiseTimer timer, std::chrono::milliseconds timeout) {
    // The receiver expects its destination to exist. Promises of one drop share the folder, so
    // this runs once for each of them.
    files::createDirectories(destination);
    // The first report wins: the receiver's first file, its error, or the deadline.
    OneShot<QString> done;
    // Armed before the files are requested, so the deadline also covers a receiver that never
    // reports. It is not cancelled after a success: the late call finds the result already settled
    // and changes nothing.
    timer(timeout, [done] { done.resumeThrowing(PromisedFileError(PromisedFileError::Case::timedOut)); });
    receiver->receivePromisedFiles(destination, [done](const QString& path, std::exception_ptr error) {
        // An error outranks a path. A report with neither would look like a success with an empty
        // path, so it becomes noFile.
        if (error)
            done.resumeThrowing(error);
        else if (path.isEmpty())
            done.resumeThrowing(PromisedFileError(PromisedFileError::Case::noFile));
        else
            done.resume(path);
    });
    QString path = co_await done;
    co_return path;
}

} // namespace

SystemPromisedFile::SystemPromisedFile(std::shared_ptr<FilePromiseReceiver> receiver, QString destination,
                                       PromiseTimer timer, std::chrono::milliseconds timeout) {
    // The name and type are read before the receiver is moved into the task below; after that move
    // this pointer is null. Only the first name and the first type are kept, even when the promise
    // covers several files.
    const QStringList names = receiver->fileNames();
    if (!names.isEmpty())
        m_suggestedName = names.first();
    const QStringList types = receiver->fileTypes();
    if (!types.isEmpty() && !types.first().isEmpty())
        m_contentType = types.first();
    m_task = SharedTask<QString>::start(
        [receiver = std::move(receiver), destination = std::move(destination), timer = std::move(timer),
         timeout]() { return transfer(receiver, destination, timer, timeout); });
}

QCoro::Task<QString> SystemPromisedFile::receive() {
    // The coroutine awaits its own copy of the task, so it does not touch this object again after
    // suspending.
    const SharedTask<QString> task = m_task;
    QString path = co_await task.value();
    co_return path;
}

// The file URL is left out because fileURLFrom turns it into a path, so string() finds none for
// that type.
QStringList DropPasteboardEntry::stringTypes() {
    return {contentTypes::url(), contentTypes::urlName(), contentTypes::plainText(),
            contentTypes::promisedContentType(), contentTypes::promisedSuggestedName()};
}

QStringList DropPasteboardEntry::promiseMarkerTypes() {
    return {contentTypes::promiseMetaData(), contentTypes::promisedContentType()};
}

std::optional<QString> DropPasteboardEntry::string(const QString& type) const {
    const auto it = strings.constFind(type);
    if (it == strings.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<Url> DropPasteboardEntry::webURL() const {
    const std::optional<QString> raw = string(contentTypes::url());
    if (!raw)
        return std::nullopt;
    // The qualification is needed: inside the class, the plain name finds this member, which takes
    // no argument. Trimming comes first because the stored string is as the source wrote it.
    return vesk::webURL(text::trimmed(*raw));
}

std::optional<QString> DropPasteboardEntry::plainText() const {
    const std::optional<QString> raw = string(contentTypes::plainText());
    if (!raw)
        return std::nullopt;
    return nonEmptyTrimmed(*raw);
}

QHash<QString, QString> DropPasteboardEntry::stringsFrom(const PasteboardItem& item) {
    QHash<QString, QString> strings;
    for (const QString& type : stringTypes()) {
        if (std::optional<QString> value = item.string(type))
            strings.insert(type, *value);
    }
    return strings;
}

std::optional<InlineImage> DropPasteboardEntry::inlineImage(const PasteboardItem& item) {
    // The item's own type order decides between several image formats. A type that is announced
    // without bytes is skipped, so a later one can still supply the image.
    for (const QString& type : item.types) {
        if (type.isEmpty() || !contentTypes::conformsToImage(type))
            continue;
        if (std::optional<QByteArray> data = item.dataFor(type))
            return InlineImage{*data, UTType(type)};
    }
    return std::nullopt;
}

std::optional<QString> DropPasteboardEntry::fileURLFrom(const PasteboardItem& item) {
    const std::optional<QString> raw = item.string(contentTypes::fileURL());
    if (!raw)
        return std::nullopt;
    const QUrl url(raw->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QList<DropPasteboardEntry> DropPasteboardEntry::read(const DropPasteboard& pasteboard,
                                                     const QString& promisedFilesInto, PromiseTimer timer) {
    QList<DropPasteboardEntry> entries;
    const QList<std::shared_ptr<FilePromiseReceiver>>& receivers = pasteboard.promiseReceivers();
    // Counts receivers used so far, not items. With the items promise, image, promise and two
    // receivers, the first item takes receiver 0, the image leaves the count at 1, and the last
    // takes receiver 1.
    qsizetype cursor = 0;
    const QStringList markers = promiseMarkerTypes();
    for (const PasteboardItem& item : pasteboard.items()) {
        DropPasteboardEntry entry;
        entry.types = item.types;
        entry.strings = stringsFrom(item);
        const bool isPromise = std::any_of(markers.cbegin(), markers.cend(), [&](const QString& marker) {
            return item.types.contains(marker);
        });
        // Promise items and receivers pair up by position; one beyond the last receiver is
        // read as an ordinary item.
        if (isPromise && cursor < receivers.size() && receivers[cursor]) {
            // Creating the object starts the transfer. The entry gets no inline image or file
            // path, so its content comes through the promise alone. The timer is copied, not
            // moved, because later items need it too.
            entry.promisedFile =
                std::make_shared<SystemPromisedFile>(receivers[cursor], promisedFilesInto, timer);
            ++cursor;
        } else {
            entry.image = inlineImage(item);
            entry.fileURL = fileURLFrom(item);
        }
        entries.append(std::move(entry));
    }
    return entries;
}

// The paths are taken as given, without checking that the files exist. No strings are set, so
// webURL() and plainText() give none for these entries.
QList<DropPasteboardEntry> DropPasteboardEntry::entries(const QStringList& filePaths) {
    QList<DropPasteboardEntry> entries;
    for (const QString& path : filePaths) {
        DropPasteboardEntry entry;
        entry.types = {contentTypes::fileURL()};
        entry.fileURL = path;
        entries.append(std::move(entry));
    }
    return entries;
}

} // namespace vesk
