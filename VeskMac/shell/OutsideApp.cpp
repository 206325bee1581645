#include "VeskMac/shell/OutsideApp.h"

#include "platform/desktop/UrlOpenPolicy.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Localization.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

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

OutsideApp::~OutsideApp() = default;

DesktopOutsideApp::DesktopOutsideApp()
    : m_services(systemDesktopServices()), m_loginItem(defaultLoginItem()),
      m_notificationPermission([]() -> QCoro::Task<bool> { co_return false; }),
      m_openFailed([this](const QUrl& url) { showOpenFailure(url); }) {}

AutostartEntry DesktopOutsideApp::defaultLoginItem() {
    const QString identifier = BundleInfo::main()
                                   .string(QStringLiteral("CFBundleIdentifier"))
                                   .value_or(QStringLiteral("example.vesk.mac"));
    return AutostartEntry(identifier, QStringLiteral("Vesk"), {QCoreApplication::applicationFilePath()});
}

bool DesktopOutsideApp::open(const QUrl& url) {
    // A link the policy refuses is never handed on, but the user who followed it is told it does
    // not open here, as of a link no program took.
    // A launcher that says afterwards it could not open the link is told of as one that never
    // started, while this is still there to tell it.
    const auto ended = [this, alive = std::weak_ptr<int>(m_alive), url](bool opened) {
        if (!opened && !alive.expired()) {
            m_openFailed(url);
        }
    };
    if (!isOpenableUrl(url) || !m_services->openUrl(url, ended)) {
        m_openFailed(url);
    }
    return true;
}

DesktopOutsideApp::OpenFailure DesktopOutsideApp::openFailure(const QUrl& url) {
    using localization::VeskMac;
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        const QString address = url.path();
        return {localized(VeskMac, "Vesk couldn’t open your email app"),
                localizedFormat(VeskMac,
                                "No email app on this computer opened the message. You can copy the "
                                "address %@ and write from any email app.",
                                address),
                localized(VeskMac, "Copy Address"), address};
    }
    if (url.scheme().compare(QLatin1String("tel"), Qt::CaseInsensitive) == 0) {
        const QString number = url.path();
        return {localized(VeskMac, "Vesk couldn’t call the number"),
                localizedFormat(VeskMac,
                                "No app on this computer makes calls. You can copy the number %@ and call it "
                                "from your phone.",
                                number),
                localized(VeskMac, "Copy Number"), number};
    }
    // Any other link: the same title and copy, and what went wrong for its kind.
    const QString link = url.toString();
    const QString scheme = url.scheme().toLower();
    QString text;
    if (scheme == QLatin1String("maps")) {
        text = localizedFormat(
            VeskMac, "No app on this computer opened %@. You can copy the link and open it yourself.", link);
    } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        text = localizedFormat(VeskMac,
                               "Vesk doesn’t open %@ on this computer. You can copy the link and open it "
                               "yourself.",
                               link);
    } else {
        text = localizedFormat(VeskMac,
                               "No browser on this computer opened %@. You can copy the link and open it "
                               "yourself.",
                               link);
    }
    return {localized(VeskMac, "Vesk couldn’t open the link"), text, localized(VeskMac, "Copy Link"), link};
}

void DesktopOutsideApp::showOpenFailure(const QUrl& url) {
    const OpenFailure failure = openFailure(url);
    auto* box = new QMessageBox(QMessageBox::Warning, failure.title, failure.title, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("openFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(failure.text);
    QAbstractButton* copy = box->addButton(failure.copyButton, QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("openFailed.copy"));
    // Copied through the services in use when the box was shown.
    QObject::connect(copy, &QAbstractButton::clicked, box,
                     [services = m_services, text = failure.copied] { services->copyText(text); });
    // Not modal: nothing waits on the answer.
    box->show();
}

void DesktopOutsideApp::copy(const QString& text) {
    m_services->copyText(text);
}

void DesktopOutsideApp::setOpensAtLogin(bool on) {
    if (on) {
        m_loginItem.registerEntry();
    } else {
        m_loginItem.unregisterEntry();
    }
}

bool DesktopOutsideApp::opensAtLogin() const {
    return m_loginItem.isEnabled();
}

void DesktopOutsideApp::requestReview(QWidget*) {}

QCoro::Task<bool> DesktopOutsideApp::requestNotificationPermission() {
    // Copied: the function may be replaced while the request waits.
    const auto request = m_notificationPermission;
    const bool granted = co_await request();
    co_return granted;
}

QCoro::Task<QList<QUrl>> DesktopOutsideApp::chooseFiles(QStringList allowedContentTypes,
                                                        bool allowsMultipleSelection,
                                                        std::optional<QString> directory) {
    // Copied: the services may be replaced while the chooser is open.
    const auto services = m_services;
    FileChooserRequest request{std::move(allowedContentTypes), allowsMultipleSelection, std::move(directory)};
    QList<QUrl> chosen = co_await services->chooseFiles(std::move(request));
    co_return chosen;
}

void DesktopOutsideApp::signInWithApple() {
    m_signInWithApple();
}

void DesktopOutsideApp::signInWithGoogle() {
    m_signInWithGoogle();
}

void DesktopOutsideApp::setDesktopServices(std::shared_ptr<DesktopServices> services) {
    m_services = services ? std::move(services) : systemDesktopServices();
}

void DesktopOutsideApp::setLoginItem(AutostartEntry entry) {
    m_loginItem = std::move(entry);
}

void DesktopOutsideApp::setNotificationPermissionRequest(std::function<QCoro::Task<bool>()> request) {
    m_notificationPermission = std::move(request);
}

void DesktopOutsideApp::setOpenFailurePresenter(std::function<void(const QUrl&)> present) {
    m_openFailed = std::move(present);
}

void DesktopOutsideApp::setSignInStarters(std::function<void()> apple, std::function<void()> google) {
    m_signInWithApple = std::move(apple);
    m_signInWithGoogle = std::move(google);
}

} // namespace vesk
