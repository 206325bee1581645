#pragma once
// The one door through which the program causes effects outside its own process: open a
// link, put text on the clipboard, switch open-at-login, ask for a review or for notification
// permission, let the user choose files, start an interactive sign-in. Main thread only.
//
// DesktopOutsideApp performs them; the composition root makes the one the program uses and
// hands it to whoever needs it. Tests hand in a fake that records each Action instead.

#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/DesktopServices.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWidget;

namespace vesk {

class OutsideApp {
public:
    class Action {
    public:
        enum class Kind {
            open,
            copy,
            setOpensAtLogin,
            requestReview,
            requestNotificationPermission,
            chooseFiles,
            signInWithApple,
            signInWithGoogle
        };

        static Action open(const QUrl& url) { return {Kind::open, url}; }
        static Action copy(const QString& text) { return {Kind::copy, text}; }
        static Action setOpensAtLogin(bool on) { return {Kind::setOpensAtLogin, on}; }
        static Action of(Kind kind) { return {kind, std::monostate{}}; }

        Kind kind() const { return m_kind; }
        std::optional<QUrl> url() const;
        std::optional<QString> text() const;
        std::optional<bool> flag() const;

        friend bool operator==(const Action&, const Action&) = default;

    private:
        using Payload = std::variant<std::monostate, QUrl, QString, bool>;
        Action(Kind kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}
        Kind m_kind;
        Payload m_payload;
    };

    virtual ~OutsideApp();

    // Hands the link to the desktop (http, https and mailto only; others are dropped). When no
    // program takes it, tells the user and offers to copy it. Always answers true: as a
    // window's link handler the link counts as handled either way.
    virtual bool open(const QUrl& url) = 0;
    virtual void copy(const QString& text) = 0;
    // Registers or removes the program's login item; throws LoginItemError.
    virtual void setOpensAtLogin(bool on) = 0;
    // Whether the login item is there and enabled.
    virtual bool opensAtLogin() const = 0;
    // There is no store to ask for a rating here; the request does nothing.
    virtual void requestReview(QWidget* window) = 0;
    // Whether the user allows notifications; throws what the notification layer throws.
    virtual QCoro::Task<bool> requestNotificationPermission() = 0;
    virtual void setNotificationPermissionRequest(std::function<QCoro::Task<bool>()> request) = 0;
    // allowedContentTypes: MIME types ("image/png"); empty allows any file.
    // Resumes when the user ends the chooser.
    virtual QCoro::Task<QList<QUrl>> chooseFiles(QStringList allowedContentTypes,
                                                 bool allowsMultipleSelection,
                                                 std::optional<QString> directory = std::nullopt) = 0;
    virtual void signInWithApple() = 0;
    virtual void signInWithGoogle() = 0;
};

// The effects done on this desktop: its services, the autostart entry, the notification
// layer's permission request and the sign-in starters, each replaceable.
class DesktopOutsideApp final : public OutsideApp {
public:
    DesktopOutsideApp();

    bool open(const QUrl& url) override;
    void copy(const QString& text) override;
    void setOpensAtLogin(bool on) override;
    bool opensAtLogin() const override;
    void requestReview(QWidget* window) override;
    QCoro::Task<bool> requestNotificationPermission() override;
    void setNotificationPermissionRequest(std::function<QCoro::Task<bool>()> request) override;
    QCoro::Task<QList<QUrl>> chooseFiles(QStringList allowedContentTypes, bool allowsMultipleSelection,
                                         std::optional<QString> directory = std::nullopt) override;
    void signInWithApple() override;
    void signInWithGoogle() override;

    void setDesktopServices(std::shared_ptr<DesktopServices> services);
    void setLoginItem(AutostartEntry entry);
    const AutostartEntry& loginItem() const { return m_loginItem; }
    void setSignInStarters(std::function<void()> apple, std::function<void()> google);
    // What the user is told when no program opened a link; by default showOpenFailure.
    void setOpenFailurePresenter(std::function<void(const QUrl&)> present);

    // The words for a link no program opened: what the box says and what its button copies (a
    // mail link's address, any other link whole).
    struct OpenFailure {
        QString title;
        QString text;
        QString copyButton;
        QString copied;
    };
    static OpenFailure openFailure(const QUrl& url);
    // A box ("openFailed") with the words above, OK and the copy button ("openFailed.copy").
    void showOpenFailure(const QUrl& url);

    // The program's own entry: its bundle identifier, launched by its executable's path.
    static AutostartEntry defaultLoginItem();

private:
    std::shared_ptr<DesktopServices> m_services;
    AutostartEntry m_loginItem;
    std::function<QCoro::Task<bool>()> m_notificationPermission;
    std::function<void()> m_signInWithApple = [] {};
    std::function<void()> m_signInWithGoogle = [] {};
    std::function<void(const QUrl&)> m_openFailed;
    // Gone with this: a launch that ends later tells nothing then.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vesk
