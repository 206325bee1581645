/*
 * Outside events, messages and menu commands are turned here into calls on the application model.
 * Nothing reaches the model until applicationDidFinishLaunching has built it from the components:
 * files that arrive sooner wait in a queue which that method empties, while reopen requests and
 * menu commands do nothing. messageFor encodes a launch's arguments as text and handleMessage
 * decodes that text, so the two must change together. One hidden menu bar holds the commands, and
 * the event filter matches key presses against its actions.
 */
#include "VeskMac/app/AppDelegate.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/ListsFlow.h"
#include "VeskMac/app/OnboardingFlow.h"
#include "VeskMac/app/SettingsFlow.h"
#include "VeskMac/signin/WebSignIn.h"
#include "platform/webauth/SingleInstanceChannel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWidget>

namespace vesk {

namespace {

const QString kReopen = QStringLiteral("reopen");
// The trailing space matters: it separates the word from the first URL, and the same character
// separates the URLs from each other.
const QString kOpenPrefix = QStringLiteral("open ");

// A window the user sees as one of the program's: an ordinary window or dialog on screen.
// Menus, tool tips and the shelf's panel are not, nor the tray icon, which a tray host shows
// in a top-level widget of its own outside the window manager.
bool anyWindowVisible() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Compared as a whole value because Qt's popup, tool and tool tip types contain the Window
        // bit too; a bit test would count them as windows.
        const Qt::WindowType type = window->windowType();
        if (window->isWindow() && window->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
            !window->windowFlags().testFlag(Qt::BypassWindowManagerHint) &&
            window->objectName() != QLatin1String("QSystemTrayIconSys")) {
            return true;
        }
    }
    return false;
}

} // namespace

AppDelegate::AppDelegate(ComponentsFactory makeComponents, bool underTest, QObject* parent)
    : QObject(parent), m_makeComponents(std::move(makeComponents)), m_underTest(underTest) {}

AppDelegate::~AppDelegate() {
    // The application object may already be gone, and then there is no filter to remove.
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    // The model was built on a reference to the components, so it has to go before them.
    m_model.reset();
    m_components.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    // Passive mode stays without a model, and a second call changes nothing.
    if (m_underTest || m_model) {
        return;
    }
    m_components = m_makeComponents();
    m_model = std::make_unique<AppModel>(*m_components);
    m_menuBar = std::make_unique<QMenuBar>();
    m_menuBar->setObjectName(QStringLiteral("menu"));
    MainMenu::build(*m_menuBar, *this, m_components->distributionChannel() == DistributionChannel::direct);
    // The bar's shortcuts work in every window, also those that show no bar.
    if (qApp) {
        qApp->installEventFilter(this);
    }
    // The model keeps this callback, so it holds the delegate weakly and does nothing once the
    // delegate is gone.
    m_model->installMenuBar = [self = QPointer<AppDelegate>(this)](QWidget& window) {
        if (self) {
            self->installMenuBar(window);
        }
    };
    m_model->start(this);
    // Emptied only after start, so the model is running when it gets the files. The exchange
    // clears the queue before they are handed on.
    if (!m_pendingFileURLs.isEmpty()) {
        const QList<QUrl> files = std::exchange(m_pendingFileURLs, {});
        processFiles(files);
    }
}

void AppDelegate::installMenuBar(QWidget& window) {
    if (m_menuBar) {
        MainMenu::install(*m_menuBar, window);
    }
}

void AppDelegate::handleReopen() {
    if (m_model) {
        m_model->reopen(anyWindowVisible());
    }
}

void AppDelegate::openURLs(const QList<QUrl>& urls) {
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            files << url;
        }
        // Other links have no taker on this desktop (sign-in callbacks come through the channel).
    }
    if (files.isEmpty()) {
        return;
    }
    if (!m_model) {
        m_pendingFileURLs << files;
        return;
    }
    processFiles(files);
}

// Needs a model and does not check for one; both callers make sure of it first.
void AppDelegate::processFiles(const QList<QUrl>& files) {
    QStringList paths;
    for (const QUrl& url : files) {
        paths << url.toLocalFile();
    }
    m_model->openFiles(paths);
}

void AppDelegate::handleMessage(const QString& message) {
    if (message == kReopen) {
        handleReopen();
        return;
    }
    if (message.startsWith(kOpenPrefix)) {
        QList<QUrl> urls;
        for (const QString& part : message.mid(kOpenPrefix.size()).split(u' ', Qt::SkipEmptyParts)) {
            const QUrl url = QUrl::fromEncoded(part.toUtf8(), QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile() && QFileInfo(url.toLocalFile()).isAbsolute()) {
                urls << url;
            }
        }
        openURLs(urls);
        // Before launch the files just wait in the queue, with no reopen; a message whose parts
        // were all dropped causes none either.
        if (m_model && !urls.isEmpty()) {
            handleReopen();
        }
    }
    // Sign-in callbacks are taken by the attempt that waits for them; anything else is noise.
}

void AppDelegate::attachChannel(SingleInstanceChannel* channel) {
    m_channel = channel;
    if (channel) {
        connect(channel, &SingleInstanceChannel::messageReceived, this, &AppDelegate::handleMessage);
    }
}

QString AppDelegate::messageFor(const QStringList& arguments, const QString& workingDirectory) {
    const QString callbackPrefix = QLatin1String(WebSignIn::callbackScheme) + u':';
    QStringList urls;
    for (const QString& argument : arguments) {
        if (argument.startsWith(callbackPrefix) || argument.startsWith(u'-')) {
            continue;
        }
        QUrl url = QUrl(argument, QUrl::StrictMode);
        // A one-letter scheme is read as the start of a path, not as a URL.
        if (!url.isValid() || url.scheme().isEmpty() || url.scheme().size() == 1) {
            url = QUrl::fromLocalFile(QDir(workingDirectory).absoluteFilePath(argument));
        }
        if (url.isLocalFile()) {
            // Full encoding turns a space in a name into %20, which keeps the space free as
            // separator.
            urls << QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
        }
    }
    return urls.isEmpty() ? kReopen : kOpenPrefix + urls.join(u' ');
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends ShortcutOverride before it matches shortcuts itself, so the command is found even
    // where no bar is shown. The filter sits on the application and sees other objects' events
    // too, hence the widget check.
    if (event->type() != QEvent::ShortcutOverride || !m_menuBar || !watched->isWidgetType()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Holds a single key combination, so a shortcut made of several successive presses never
    // equals it.
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : m_menuBar->findChildren<QAction*>()) {
        if (action->shortcutContext() == Qt::ApplicationShortcut && action->isEnabled() &&
            action->shortcut() == pressed) {
            // Accepting keeps Qt's own shortcut matching off this key press, and returning true
            // ends its handling here, so the command runs once.
            event->accept();
            action->trigger();
            return true;
        }
    }
    return false;
}

void AppDelegate::newVeskFromClipboard() {
    if (m_model) {
        m_model->newVeskFromClipboard();
    }
}
void AppDelegate::newVeskFromFile() {
    if (m_model) {
        m_model->saveChosenFiles();
    }
}
void AppDelegate::newList() {
    if (m_model) {
        m_model->listsFlow().showNewListDialog();
    }
}
void AppDelegate::importGoogleMapsList() {
    if (m_model) {
        m_model->listsFlow().showGoogleMapsImport();
    }
}
void AppDelegate::openVeskWindow() {
    if (m_model) {
        m_model->openLibraryOrSignIn();
    }
}
void AppDelegate::showSettings() {
    if (m_model) {
        // Passes the tab held in the settings state, so the window opens where that state last
        // stood.
        m_model->settingsFlow().showSettings(m_model->settingsModel().tab());
    }
}
void AppDelegate::showHowToSave() {
    if (m_model) {
        m_model->onboardingFlow().showWaysToSaveWindow();
    }
}
void AppDelegate::showAbout() {
    // Needs no model; without one there is no presenter either.
    if (m_model) {
        m_model->showAbout();
    }
}
void AppDelegate::checkForUpdates() {
    if (m_model) {
        m_model->checkForUpdates();
    }
}
void AppDelegate::restartToUpdate() {
    if (m_model) {
        m_model->restartToUpdate();
    }
}
void AppDelegate::showRecents() {
    if (m_model) {
        m_model->showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents));
    }
}
void AppDelegate::showMap() {
    if (m_model) {
        m_model->showLibrary(LibraryRoute::of(LibraryRoute::Kind::map));
    }
}
void AppDelegate::showUpcoming() {
    if (m_model) {
        m_model->showLibrary(LibraryRoute::of(LibraryRoute::Kind::upcoming));
    }
}
void AppDelegate::reloadLibrary() {
    if (m_model) {
        m_model->reloadLibrary();
    }
}
void AppDelegate::contactSupport() {
    if (m_model) {
        m_model->contactSupport();
    }
}
void AppDelegate::toggleShelf() {
    if (m_model) {
        m_model->toggleShelf();
    }
}
void AppDelegate::signIn() {
    // Takes the same path as openVeskWindow; the model chooses between library and sign-in.
    if (m_model) {
        m_model->openLibraryOrSignIn();
    }
}
void AppDelegate::openLatestVesk(const QVariant& representedObject) {
    if (m_model) {
        // The menu item's value is handed on unread; interpreting it is left to the model.
        m_model->openLatestVesk(representedObject);
    }
}

} // namespace vesk
