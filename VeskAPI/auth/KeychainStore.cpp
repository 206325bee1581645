/*
 * Saves, reads and deletes keychain items through the platform backend, starting with the item in
 * the configured access group. An item can exist with and without that group: save() and read()
 * turn to the ungrouped one when the entitlement is missing, and deletion tries both. Statuses
 * that save() and read() cannot accept are thrown as KeychainError, while deletion reports them
 * through its result.
 */
#include "VeskAPI/auth/KeychainStore.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/keychain/KeychainBackend.h"

#include <QCoreApplication>

namespace vesk::KeychainStore {

using keychain::ItemKey;
namespace Status = keychain::Status;

QString KeychainError::description() const {
    return QStringLiteral("unexpectedStatus(%1)").arg(m_status);
}

std::optional<QString> KeychainError::errorDescription() const {
    // The macro only marks the text for extraction; the lookup and the insertion of the number
    // happen in format() at run time.
    return VeskAPILocalization::format(QT_TRANSLATE_NOOP("VeskAPI", "Keychain error: %d"), m_status);
}

// Without a group, the fallbacks and the second delete below are skipped.
std::optional<QString> accessGroup() {
    const auto value = BundleInfo::main().string(QStringLiteral("RemmetKeychainAccessGroup"));
    if (!value) {
        return std::nullopt;
    }
    QString group = text::trimmed(*value);
    if (group.isEmpty()) {
        return std::nullopt;
    }
    return group;
}

namespace {

ItemKey keyFor(const QString& service, const QString& account, const std::optional<QString>& group) {
    return ItemKey{service, account, group.value_or(QString())};
}

// A missing item counts as success because callers care that it is absent, not who removed it, so
// deleting twice is fine.
bool isGone(int status) {
    return status == Status::success || status == Status::itemNotFound;
}

} // namespace

void save(const QByteArray& data, const QString& service, const QString& account) {
    const auto group = accessGroup();
    const ItemKey grouped = keyFor(service, account, group);
    auto& backend = keychain::backend();
    int status = backend.write(grouped, data);
    bool wroteGrouped = true;
    // Only a missing entitlement leads to the second attempt. Other failures are thrown below,
    // before anything is removed.
    if (status == Status::missingEntitlement && group) {
        status = backend.write(grouped.withoutAccessGroup(), data);
        wroteGrouped = false;
    }
    if (status != Status::success) {
        throw KeychainError::unexpectedStatus(status);
    }
    // Only now that the new bytes are stored does the other variant go.
    if (group) {
        // Removes the variant that was not written, so a stale copy cannot answer a later read
        // once the entitlement or the group setting changes. The status is ignored because the new
        // bytes are already stored.
        backend.remove(wroteGrouped ? grouped.withoutAccessGroup() : grouped);
    }
}

std::optional<QByteArray> read(const QString& service, const QString& account) {
    const auto group = accessGroup();
    const ItemKey grouped = keyFor(service, account, group);
    auto& backend = keychain::backend();
    keychain::ReadResult result = backend.read(grouped);
    // Mirrors the fallback in save(), so a process without the entitlement reads the item it wrote
    // itself. An itemNotFound from the group does not lead here.
    if (result.status == Status::missingEntitlement && group) {
        result = backend.read(grouped.withoutAccessGroup());
    }
    if (result.status == Status::success) {
        return result.data;
    }
    if (result.status == Status::itemNotFound) {
        return std::nullopt;
    }
    throw KeychainError::unexpectedStatus(result.status);
}

bool deleteReportingFailure(const QString& service, const QString& account, qint32* failedStatus) {
    const auto group = accessGroup();
    const ItemKey grouped = keyFor(service, account, group);
    auto& backend = keychain::backend();
    bool gone = true;
    const int first = backend.remove(grouped);
    // Not being entitled to the group means there is nothing of ours in it.
    if (!isGone(first) && !(group && first == Status::missingEntitlement)) {
        gone = false;
        if (failedStatus) {
            *failedStatus = first;
        }
    }
    // The ungrouped variant is tried even when the first delete failed. If both fail, failedStatus
    // ends up with the second status.
    if (group) {
        const int second = backend.remove(grouped.withoutAccessGroup());
        if (!isGone(second)) {
            gone = false;
            if (failedStatus) {
                *failedStatus = second;
            }
        }
    }
    return gone;
}

void delete_(const QString& service, const QString& account) {
    deleteReportingFailure(service, account);
}

// Created on first use and then shared, so blocking keychain work from different callers runs one
// job at a time.
SerialQueue& queue() {
    static SerialQueue instance(QStringLiteral("vesk.keychain.queue"));
    return instance;
}

} // namespace vesk::KeychainStore
