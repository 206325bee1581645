#pragma once
// The one object through which the program causes effects outside its own process: open a
// link, put text on the clipboard, switch open-at-login, ask for a review or for notification
// permission, let the user choose files, start an interactive sign-in. Main thread only.
//
// The desktop services, the login item, the permission request and the sign-in starters are
// replaceable, so the composition root wires them and tests put fakes in their place. While
// isRecording is on, every operation only records its Action (and tells onRecord) instead of
// performing it.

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

    // Created on first use and never released.
    static OutsideApp& shared();
    OutsideApp();

    bool isRecording = false;
    QList<Action> recorded;
    std::function<void(const Action&)> onRecord = [](const Action&) {};

    // Hands the link to the desktop (http, https and mailto only; others are dropped). Always
    // answers true: as a window's link handler the link counts as handled either way.
    bool open(const QUrl& url);
    void copy(const QString& text);
    // Registers or removes the program's login item; throws LoginItemError.
    void setOpensAtLogin(bool on);
    // Whether the login item is there and enabled.
    bool opensAtLogin() const;
    // There is no store to ask for a rating here; the request does nothing.
    void requestReview(QWidget* window);
    // Whether the user allows notifications; throws what the notification layer throws.
    QCoro::Task<bool> requestNotificationPermission();
    // allowedContentTypes: MIME types ("image/png"); empty allows any file.
    // Resumes when the user ends the chooser.
    QCoro::Task<QList<QUrl>> chooseFiles(QStringList allowedContentTypes, bool allowsMultipleSelection,
                                         std::optional<QString> directory = std::nullopt);
    void signInWithApple();
    void signInWithGoogle();

    void setDesktopServices(std::shared_ptr<DesktopServices> services);
    void setLoginItem(AutostartEntry entry);
    const AutostartEntry& loginItem() const { return m_loginItem; }
    void setNotificationPermissionRequest(std::function<QCoro::Task<bool>()> request);
    void setSignInStarters(std::function<void()> apple, std::function<void()> google);

    // The program's own entry: its bundle identifier, launched by its executable's path.
    static AutostartEntry defaultLoginItem();

private:
    // Records the action when recording; answers whether it was recorded instead of done.
    bool record(const Action& action);

    std::shared_ptr<DesktopServices> m_services;
    AutostartEntry m_loginItem;
    std::function<QCoro::Task<bool>()> m_notificationPermission;
    std::function<void()> m_signInWithApple = [] {};
    std::function<void()> m_signInWithGoogle = [] {};
};

} // namespace vesk
