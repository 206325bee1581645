/*
 * Turns a deep link target into one short line of text, keeps that line in a single keychain item
 * and turns it back into a target. storedValue() and target() are the two halves of the text
 * format, so a change to one needs the matching change in the other. Each asynchronous operation
 * packs its keychain work into a lambda and sends it through run() to one serial queue. A read and
 * the delete that depends on it sit in the same lambda, so no other operation of this process
 * comes between them. Keychain errors on reading and saving are logged here and end as "no link"
 * or "not saved".
 */
#include "VeskAPI/auth/ShareDeepLinkStore.h"

#include "VeskAPI/auth/AuthLogText.h"
#include "VeskAPI/auth/KeychainStore.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/async/SerialQueue.h"

#include <QCoro/QCoroFuture>
#include <QStringDecoder>

namespace vesk::ShareDeepLinkStore {

namespace {

constexpr auto kCategory = RemmetLogCategory::ShareDeepLinkStore;
using Case = DeepLinkTarget::Case;

// Built on first use and shared by all operations; a second queue would let their keychain steps
// overlap.
SerialQueue& queue() {
    static SerialQueue instance(QStringLiteral("vesk.handoff.queue"));
    return instance;
}

// Gives none for malformed UTF-8 instead of text with replacement characters. Stateless makes a
// sequence cut off at the end count as an error too, rather than being kept for a next call.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and the conversion to QString does the decoding. With "auto"
    // here, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Runs on the hand-off queue.
std::optional<DeepLinkTarget> readPending(const char* failureLine) {
    std::optional<QByteArray> bytes;
    try {
        bytes = KeychainStore::read(service(), QLatin1String(account));
    } catch (...) {
        // The caller's own prefix starts the log line, which tells a failed load from a failed
        // share attribution read. To the caller a failed read then looks the same as an empty
        // item.
        RemmetLog::error(QLatin1String(failureLine) + localizedDescribe(std::current_exception()), kCategory);
        return std::nullopt;
    }
    if (!bytes) {
        return std::nullopt;
    }
    const auto text = decodeUtf8(*bytes);
    if (!text) {
        return std::nullopt;
    }
    return target(*text);
}

const char* const kLoadFailure = "Failed to load pending deep link: ";

// Called from inside work items, so the post is made while the queue is still running that item.
void postDidUpdate() {
    NotificationCenter::defaultCenter().post(QLatin1String(didUpdateNotification));
}

// Work items are named locals before the co_await (see KeychainSessionStore.cpp).
template <typename F> QCoro::Task<std::invoke_result_t<F&>> run(F work) {
    return queue().perform(std::move(work));
}

// None means the prefix is missing; an empty string means the prefix stood alone. target() relies
// on the difference: "share:" is recognised and ends as none, and does not fall through to the
// bare-text case.
std::optional<QString> rest(const QString& text, QLatin1StringView prefix) {
    if (!text.startsWith(prefix)) {
        return std::nullopt;
    }
    return text.mid(prefix.size());
}

} // namespace

QString service() {
    return RemmetLog::subsystem() + QStringLiteral(".handoff");
}

std::optional<QString> storedValue(const DeepLinkTarget& t) {
    const QString value = t.text().value_or(QString());
    switch (t.kind()) {
    case Case::remmet:
        return QStringLiteral("remmet:") + value;
    case Case::share:
        return QStringLiteral("share:") + value;
    case Case::joinList:
        return QStringLiteral("join-list:") + value;
    case Case::list:
        // An empty list id has no stored form, so save() writes nothing and an earlier link stays
        // in place.
        if (value.isEmpty()) {
            return std::nullopt;
        }
        return QStringLiteral("list:") + value;
    // An absent source is stored as the bare prefix, which target() reads back as absent.
    case Case::photoLibraryUpload:
        return QStringLiteral("photo-library-upload:") + value;
    // The query is trimmed before it is stored: "  red shoes " becomes "search-vesks:red shoes". A
    // blank query becomes "search-vesks" without the colon, which target() matches as a whole and
    // reads as a search without a query.
    case Case::searchVesks: {
        const QString query = text::trimmed(value);
        if (query.isEmpty()) {
            return QStringLiteral("search-vesks");
        }
        return QStringLiteral("search-vesks:") + query;
    }
    case Case::searchCategory:
        // The dereference needs a category to be present, so a searchCategory target must carry
        // one.
        return QStringLiteral("search-category:") + rawValue(*t.category());
    case Case::settingsShareExtension:
        return QStringLiteral("settings-share-extension");
    case Case::shareExtensionSetupComplete:
        return QStringLiteral("share-extension-setup:done");
    case Case::lists:
        return QStringLiteral("lists");
    case Case::settingsReminders:
    case Case::settingsActionButton:
    case Case::settingsSiriSpotlight:
    case Case::linkInstagram:
    case Case::wrapped:
        break;
    }
    return std::nullopt;
}

// Tries the known forms first and takes bare text last. Prefixes match only at the start and
// include the colon, so "join-list:7" is not taken for "list:", nor is "lists". A new form must be
// tested above the final fallback, or its text would be read as a remmet id.
std::optional<DeepLinkTarget> target(const QString& stored) {
    const auto nonEmpty = [](const std::optional<QString>& r, auto make) -> std::optional<DeepLinkTarget> {
        // The dereference is valid because each call sits inside the "if" that found the prefix.
        if (r->isEmpty()) {
            return std::nullopt;
        }
        return make(*r);
    };
    if (auto r = rest(stored, QLatin1StringView("remmet:"))) {
        return nonEmpty(r, &DeepLinkTarget::remmet);
    }
    if (auto r = rest(stored, QLatin1StringView("share:"))) {
        return nonEmpty(r, &DeepLinkTarget::share);
    }
    if (auto r = rest(stored, QLatin1StringView("join-list:"))) {
        return nonEmpty(r, &DeepLinkTarget::joinList);
    }
    if (auto r = rest(stored, QLatin1StringView("list:"))) {
        return nonEmpty(r, &DeepLinkTarget::list);
    }
    if (auto r = rest(stored, QLatin1StringView("share-extension-setup:"))) {
        // Any other word after this prefix ends as none here, so it cannot reach the fallback and
        // become a remmet id.
        if (*r == QLatin1String("done")) {
            return DeepLinkTarget::shareExtensionSetupComplete();
        }
        return std::nullopt;
    }
    if (stored == QLatin1String("lists")) {
        return DeepLinkTarget::lists();
    }
    if (stored == QLatin1String("settings-share-extension")) {
        return DeepLinkTarget::settingsShareExtension();
    }
    // This text has no target. Without the test it would reach the fallback and open as a remmet
    // with that id.
    if (stored == QLatin1String("onboarding-instagram-share")) {
        return std::nullopt;
    }
    if (auto r = rest(stored, QLatin1StringView("photo-library-upload:"))) {
        return DeepLinkTarget::photoLibraryUpload(r->isEmpty() ? std::nullopt : r);
    }
    if (auto r = rest(stored, QLatin1StringView("search-category:"))) {
        // A category name that fromRawValue() does not know gives none, not a search without a
        // category.
        if (auto category = fromRawValue<VeskSearchCategory>(*r)) {
            return DeepLinkTarget::searchCategory(*category);
        }
        return std::nullopt;
    }
    if (stored == QLatin1String("search-vesks")) {
        return DeepLinkTarget::searchVesks(std::nullopt);
    }
    if (auto r = rest(stored, QLatin1StringView("search-vesks:"))) {
        return DeepLinkTarget::searchVesks(r->isEmpty() ? std::nullopt : r);
    }
    // Text of no known form is taken whole as a remmet id: "abc123" gives remmet("abc123"). Only
    // empty text gives none.
    if (!stored.isEmpty()) {
        return DeepLinkTarget::remmet(stored);
    }
    return std::nullopt;
}

// These labels are for logs only. Some differ from the stored form, such as "search" for
// "search-vesks:…", so they cannot be fed back to target().
QString logDescription(const DeepLinkTarget& t) {
    const QString value = t.text().value_or(QString());
    switch (t.kind()) {
    case Case::remmet:
        return QStringLiteral("remmet:") + authlog::shortID(value);
    case Case::share:
        return QStringLiteral("share:") + authlog::tokenPreview(value);
    case Case::joinList:
        return QStringLiteral("join-list:") + authlog::tokenPreview(value);
    case Case::list:
        return QStringLiteral("list:") + authlog::shortID(value);
    case Case::photoLibraryUpload:
        return QStringLiteral("upload:photos(source:") + t.text().value_or(QStringLiteral("nil")) + u')';
    case Case::searchVesks:
        return QStringLiteral("search");
    case Case::searchCategory:
        return QStringLiteral("search-category:") + rawValue(*t.category());
    case Case::settingsShareExtension:
        return QStringLiteral("settings:share-extension");
    case Case::shareExtensionSetupComplete:
        return QStringLiteral("setup:share-extension");
    case Case::lists:
        return QStringLiteral("lists");
    default:
        break;
    }
    // Targets that are never stored are never logged by this store.
    return QStringLiteral("unsupported");
}

QCoro::Task<void> save(DeepLinkTarget t) {
    // The lambda holds its own copy of the target, so the work does not depend on the caller's
    // object.
    auto work = [t] {
        const auto value = storedValue(t);
        // A target without a stored form leaves quietly: the earlier link stays, and there is no
        // notification and no log line.
        if (!value) {
            return;
        }
        try {
            KeychainStore::save(value->toUtf8(), service(), QLatin1String(account));
        } catch (...) {
            RemmetLog::error(QStringLiteral("Failed to save pending deep link: ") +
                                 localizedDescribe(std::current_exception()),
                             kCategory);
            return;
        }
        // Posted only after the write succeeded, so an observer that reads the item in response
        // finds a link already stored.
        postDidUpdate();
        RemmetLog::info(QStringLiteral("Saved pending deep link: ") + logDescription(t) + u'.', kCategory);
    };
    co_await run(std::move(work));
}

QCoro::Task<void> saveRemmetId(QString remmetId) {
    co_await save(DeepLinkTarget::remmet(std::move(remmetId)));
}

QCoro::Task<std::optional<DeepLinkTarget>> loadAndClear() {
    auto work = [] {
        auto pending = readPending(kLoadFailure);
        if (pending) {
            RemmetLog::info(QStringLiteral("Loaded pending deep link: ") + logDescription(*pending) + u'.',
                            kCategory);
        }
        // Deletes whatever the read gave. Text that cannot be parsed is removed as well and does
        // not come up again at the next load.
        KeychainStore::delete_(service(), QLatin1String(account));
        return pending;
    };
    auto result = co_await run(std::move(work));
    co_return result;
}

// Posts no notification; the update is announced for a link that is waiting, not for one that was
// removed.
QCoro::Task<void> clear() {
    auto work = [] {
        KeychainStore::delete_(service(), QLatin1String(account));
        RemmetLog::info(QStringLiteral("Cleared pending deep link."), kCategory);
    };
    co_await run(std::move(work));
}

QCoro::Task<void> clearRemmet(QString id) {
    auto work = [id] {
        const auto pending = readPending(kLoadFailure);
        // Kind and id must both match, so a link saved since for another remmet, or of another
        // kind, is kept. A pending target without text equals no id.
        if (pending && pending->kind() == Case::remmet && pending->text() == id) {
            KeychainStore::delete_(service(), QLatin1String(account));
            RemmetLog::info(QStringLiteral("Cleared pending remmet deep link: ") + authlog::shortID(id) +
                                u'.',
                            kCategory);
        }
    };
    co_await run(std::move(work));
}

// True only when the pending link was the setup marker, which is then deleted, so a second call
// gives false unless the marker was saved again.
QCoro::Task<bool> consumeShareExtensionSetupCompletion() {
    auto work = [] {
        const auto pending = readPending(kLoadFailure);
        if (!pending) {
            return false;
        }
        if (pending->kind() == Case::shareExtensionSetupComplete) {
            KeychainStore::delete_(service(), QLatin1String(account));
            RemmetLog::info(QStringLiteral("Consumed share extension setup completion."), kCategory);
            return true;
        }
        // A link of another kind stays in the item and is announced again, so observers get
        // another chance to pick it up. With nothing pending there is no post.
        postDidUpdate();
        return false;
    };
    const bool consumed = co_await run(std::move(work));
    co_return consumed;
}

QCoro::Task<std::optional<QString>> pendingShareToken() {
    // The return type is spelled out because the two return statements have different types, which
    // deduction would reject.
    auto work = []() -> std::optional<QString> {
        const auto pending = readPending("Failed to read pending share attribution: ");
        if (pending && pending->kind() == Case::share) {
            return pending->text();
        }
        return std::nullopt;
    };
    auto token = co_await run(std::move(work));
    co_return token;
}

} // namespace vesk::ShareDeepLinkStore
