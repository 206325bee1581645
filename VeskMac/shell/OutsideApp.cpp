#include "VeskMac/shell/OutsideApp.h"

#include "platform/foundation/BundleInfo.h"

#include <QCoreApplication>

namespace vesk {

std::optional<QUrl> OutsideApp::Action::url() const {
    if (const auto* url = std::get_if<QUrl>(&m_payload)) {
        return *url;
    }
    return std::nullopt;
}

std::optional<QString> OutsideApp::Action::text() const {
    if (const auto* text = std::get_if<QString>(&m_payload)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<bool> OutsideApp::Action::flag() const {
    if (const auto* flag = std::get_if<bool>(&m_payload)) {
        return *flag;
    }
    return std::nullopt;
}

OutsideApp& OutsideApp::shared() {
    static OutsideApp* const instance = new OutsideApp();
    return *instance;
}

OutsideApp::OutsideApp()
    : m_services(systemDesktopServices()), m_loginItem(defaultLoginItem()),
      m_notificationPermission([]() -> QCoro::Task<bool> { co_return false; }) {}

AutostartEntry OutsideApp::defaultLoginItem() {
    const QString identifier = BundleInfo::main()
                                   .string(QStringLiteral("CFBundleIdentifier"))
                                   .value_or(QStringLiteral("example.vesk.mac"));
    return AutostartEntry(identifier, QStringLiteral("Vesk"), {QCoreApplication::applicationFilePath()});
}

bool OutsideApp::record(const Action& action) {
    if (!isRecording) {
        return false;
    }
    recorded.append(action);
    onRecord(action);
    return true;
}

bool OutsideApp::open(const QUrl& url) {
    if (!record(Action::open(url))) {
        m_services->openUrl(url);
    }
    return true;
}

void OutsideApp::copy(const QString& text) {
    if (!record(Action::copy(text))) {
        m_services->copyText(text);
    }
}

void OutsideApp::setOpensAtLogin(bool on) {
    if (record(Action::setOpensAtLogin(on))) {
        return;
    }
    if (on) {
        m_loginItem.registerEntry();
    } else {
        m_loginItem.unregisterEntry();
    }
}

bool OutsideApp::opensAtLogin() const {
    return m_loginItem.isEnabled();
}

void OutsideApp::requestReview(QWidget*) {
    record(Action::of(Action::Kind::requestReview));
}

QCoro::Task<bool> OutsideApp::requestNotificationPermission() {
    if (record(Action::of(Action::Kind::requestNotificationPermission))) {
        co_return false;
    }
    // Copied: the function may be replaced while the request waits.
    const auto request = m_notificationPermission;
    const bool granted = co_await request();
    co_return granted;
}

QCoro::Task<QList<QUrl>> OutsideApp::chooseFiles(QStringList allowedContentTypes,
                                                 bool allowsMultipleSelection,
                                                 std::optional<QString> directory) {
    if (record(Action::of(Action::Kind::chooseFiles))) {
        co_return QList<QUrl>();
    }
    // Copied: the services may be replaced while the chooser is open.
    const auto services = m_services;
    FileChooserRequest request{std::move(allowedContentTypes), allowsMultipleSelection, std::move(directory)};
    QList<QUrl> chosen = co_await services->chooseFiles(std::move(request));
    co_return chosen;
}

void OutsideApp::signInWithApple() {
    if (!record(Action::of(Action::Kind::signInWithApple))) {
        m_signInWithApple();
    }
}

void OutsideApp::signInWithGoogle() {
    if (!record(Action::of(Action::Kind::signInWithGoogle))) {
        m_signInWithGoogle();
    }
}

void OutsideApp::setDesktopServices(std::shared_ptr<DesktopServices> services) {
    m_services = services ? std::move(services) : systemDesktopServices();
}

void OutsideApp::setLoginItem(AutostartEntry entry) {
    m_loginItem = std::move(entry);
}

void OutsideApp::setNotificationPermissionRequest(std::function<QCoro::Task<bool>()> request) {
    m_notificationPermission = std::move(request);
}

void OutsideApp::setSignInStarters(std::function<void()> apple, std::function<void()> google) {
    m_signInWithApple = std::move(apple);
    m_signInWithGoogle = std::move(google);
}

} // namespace vesk
