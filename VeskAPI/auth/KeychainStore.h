#pragma once
// The one place that talks to the keychain for this library: generic-password items named by
// service and account, in the main bundle's access group when one is configured (falling back
// to the process's own items when the process is not entitled to it). The three item
// operations block; callers keep them off the main thread (runOffMain() on the keychain queue).

#include "platform/foundation/Error.h"
#include "platform/foundation/async/SerialQueue.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <type_traits>

namespace vesk::KeychainStore {

class KeychainError final : public Error {
public:
    enum class Case { unexpectedStatus };

    static KeychainError unexpectedStatus(qint32 status) { return KeychainError(status); }

    Case kind() const { return Case::unexpectedStatus; }
    qint32 status() const { return m_status; }

    QString typeName() const override { return QStringLiteral("KeychainError"); }
    QString description() const override;
    // "Keychain error: %d".
    std::optional<QString> errorDescription() const override;
    QString domain() const override { return QStringLiteral("VeskAPI.KeychainStore.KeychainError"); }

private:
    explicit KeychainError(qint32 status) : m_status(status) {}
    qint32 m_status;
};

// The main bundle's "RemmetKeychainAccessGroup" when it is text, trimmed; none when blank.
// Read afresh on every call.
std::optional<QString> accessGroup();

// Replaces the item in one step: the old bytes stay until the new ones are written, and the
// other variant (with or without the group) is removed only after the write succeeded.
// Throws KeychainError.
void save(const QByteArray& data, const QString& service, const QString& account);
// None when there is no item or it holds no bytes. Throws KeychainError.
std::optional<QByteArray> read(const QString& service, const QString& account);
// Never fails; statuses are ignored.
void delete_(const QString& service, const QString& account);
// Like delete_, but tells whether the item is gone (deleted or never there); for callers that
// must not report a removal that did not happen.
bool deleteReportingFailure(const QString& service, const QString& account, qint32* failedStatus = nullptr);

// The process's keychain queue: one worker, jobs in submission order.
SerialQueue& queue();

// Runs work on the keychain queue and resumes the caller with its value or error.
template <typename F>
requires std::is_invocable_v<F&>
auto runOffMain(F work) -> QCoro::Task<std::invoke_result_t<F&>> {
    return queue().perform(std::move(work));
}

} // namespace vesk::KeychainStore
