#pragma once
// How a failed save is told on each surface: the classification of any error into a
// reason, the per-surface presentation of a reason, and the in-app dialog built from it.

#include "VeskAPI/errors/VeskCreateFailureReason.h"
#include "platform/foundation/Url.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace vesk {

class Error;

// The first rule that decides: the backend payload's blocked reason or 401, the library's
// own error types, interrupted calls, URL-loading codes; anything else gives no reason.
std::optional<VeskCreateFailureReason> veskCreateFailureReason(const Error& error);
std::optional<VeskCreateFailureReason> veskCreateFailureReason(const std::exception_ptr& error);

class VeskCreateFailureSurface {
public:
    enum class Case { shortcut, shareExtension, actionExtension, inApp };

    static VeskCreateFailureSurface shortcut(bool savedToPhotos) { return {Case::shortcut, savedToPhotos}; }
    static VeskCreateFailureSurface shareExtension() { return {Case::shareExtension, false}; }
    static VeskCreateFailureSurface actionExtension() { return {Case::actionExtension, false}; }
    static VeskCreateFailureSurface inApp() { return {Case::inApp, false}; }

    Case kind() const { return m_case; }
    // Shortcut only: the screenshot still went to the photo library.
    bool savedToPhotos() const { return m_savedToPhotos; }
    QString analyticsValue() const;

private:
    VeskCreateFailureSurface(Case kind, bool savedToPhotos) : m_case(kind), m_savedToPhotos(savedToPhotos) {}
    Case m_case;
    bool m_savedToPhotos;
};

enum class VeskCreateFailurePrimaryAction { retry, openVesk };

QString rawValue(VeskCreateFailurePrimaryAction action);
template <>
std::optional<VeskCreateFailurePrimaryAction>
fromRawValue<VeskCreateFailurePrimaryAction>(const QString& raw);
QString analyticsValue(VeskCreateFailurePrimaryAction action);

struct VeskCreateFailurePresentation {
    QString title;
    QString message;
    std::optional<VeskCreateFailurePrimaryAction> primaryAction;
    std::optional<QString> primaryActionTitle;
    std::optional<Url> destinationURL;

    bool operator==(const VeskCreateFailurePresentation&) const = default;
};

VeskCreateFailurePresentation presentation(VeskCreateFailureReason reason,
                                           const VeskCreateFailureSurface& surface);

class InAppCreateFailureDialogAction {
public:
    enum class Case { openURL, retry };
    static InAppCreateFailureDialogAction openURL(Url url) { return {Case::openURL, std::move(url)}; }
    static InAppCreateFailureDialogAction retry() { return {Case::retry, std::nullopt}; }

    Case kind() const { return m_case; }
    const std::optional<Url>& url() const { return m_url; }
    bool operator==(const InAppCreateFailureDialogAction&) const = default;

private:
    InAppCreateFailureDialogAction(Case kind, std::optional<Url> url) : m_case(kind), m_url(std::move(url)) {}
    Case m_case;
    std::optional<Url> m_url;
};

class InAppCreateFailureDialogContent {
public:
    // Draws a fresh id; two contents made from equal inputs still differ.
    InAppCreateFailureDialogContent(VeskCreateFailureReason reason, QString title, QString message,
                                    std::optional<QString> primaryButtonTitle, QString secondaryButtonTitle,
                                    std::optional<InAppCreateFailureDialogAction> primaryAction);

    const QUuid& id() const { return m_id; }
    VeskCreateFailureReason reason() const { return m_reason; }
    const QString& title() const { return m_title; }
    const QString& message() const { return m_message; }
    const std::optional<QString>& primaryButtonTitle() const { return m_primaryButtonTitle; }
    const QString& secondaryButtonTitle() const { return m_secondaryButtonTitle; }
    const std::optional<InAppCreateFailureDialogAction>& primaryAction() const { return m_primaryAction; }

private:
    QUuid m_id;
    VeskCreateFailureReason m_reason;
    QString m_title;
    QString m_message;
    std::optional<QString> m_primaryButtonTitle;
    QString m_secondaryButtonTitle;
    std::optional<InAppCreateFailureDialogAction> m_primaryAction;
};

namespace InAppCreateFailureDialogPresenter {
// Built on the main thread, where every caller already is.
QCoro::Task<InAppCreateFailureDialogContent> make(VeskCreateFailureReason reason, bool retryActionAvailable);
InAppCreateFailureDialogContent makeNow(VeskCreateFailureReason reason, bool retryActionAvailable);
} // namespace InAppCreateFailureDialogPresenter

} // namespace vesk
