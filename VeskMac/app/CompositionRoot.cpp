/*
 * Constructs the concrete objects behind the application's interfaces: a make function builds a
 * component or window and hands it to the caller, while the root keeps what several of them share,
 * such as the image loader, the page process, the error reporter and the door to outside effects.
 * Many of the callbacks and objects handed out refer back to the root or its members, so the root
 * must outlive them. Events from windows and from push wait for the event loop, whereas the
 * services table calls the analytics service directly. Hosted windows look their size up by
 * identifier in one table.
 */
#include "VeskMac/app/CompositionRoot.h"

#include "VeskAPI/telemetry/AnalyticsProperties.h"
#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskAPI/telemetry/FeatureFlagStore.h"
#include "VeskAPI/telemetry/FirstPartyAttributionService.h"
#include "VeskConstants/PushPermissionPromptStore.h"
#include "VeskConstants/RemmetLog.h"
#include "VeskMac/app/CaptureWiring.h"
#include "VeskMac/app/HostingWindowController.h"
#include "VeskMac/app/LibraryWindowAdapter.h"
#include "VeskMac/app/NewListDialog.h"
#include "VeskMac/app/WindowWiring.h"
#include "VeskMac/capture/DropFileStore.h"
#include "VeskMac/library/GoogleMapsImportModel.h"
#include "VeskMac/library/GoogleMapsImportView.h"
#include "VeskMac/library/GoogleMapsImportWindow.h"
#include "VeskMac/library/LibraryPageProcess.h"
#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/onboarding/HowToSaveWindow.h"
#include "VeskMac/onboarding/OnboardingModel.h"
#include "VeskMac/onboarding/OnboardingView.h"
#include "VeskMac/onboarding/WelcomeSheet.h"
#include "VeskMac/shell/OutsideApp.h"
#include "VeskMac/shell/PhoneQRCodeView.h"
#include "VeskMac/shell/SettingsView.h"
#include "VeskMac/signin/SignInView.h"
#include "platform/desktop/CompositorWatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/async/Detached.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/webauth/BrowserLauncher.h"
#include "platform/webauth/WebAuthenticationSession.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

namespace vesk {

namespace {

// Looks the text up in the "VeskMac" translation context. Qt gives back the source text when no
// translation is found, so the English literal is also the fallback.
QString localized(const char* text) {
    return QCoreApplication::translate("VeskMac", text);
}

// A plain function with the shape of a track callback, so it can be passed on as one, as the
// review prompt, the import model and onboarding do. The function object it builds for each event
// may go at once, because the queued timer holds its own copies of the event and its properties.
void trackLater(const QString& event, const QVariantMap& properties) {
    trackFromLoop(AnalyticsService::shared())(event, properties);
}

// Puts the AppDragMonitor interface in front of a DragSessionMonitor held by value, so the monitor
// lives exactly as long as the adapter its caller owns. The observer is handed on as a weak
// pointer and is not kept alive from here.
class MonitorAdapter final : public AppDragMonitor {
public:
    void setObserver(std::weak_ptr<DragSessionObserver> observer) override {
        m_monitor.setObserver(std::move(observer));
    }
    void start() override { m_monitor.start(); }
    void stop() override { m_monitor.stop(); }

private:
    DragSessionMonitor m_monitor;
};

} // namespace

// The zero-delay timer runs once control is back in the event loop of the calling thread, so a
// thread without a running loop delivers nothing. Event and properties are copied, since the
// caller's references may be gone by then. The service is held by reference and must outlive each
// queued call.
AnalyticsTrack trackFromLoop(AnalyticsService& service) {
    return [&service](const QString& event, const QVariantMap& properties) {
        QTimer::singleShot(0, [&service, event, properties] { service.track(event, properties); });
    };
}

// The page process is made at once, unlike the loader and the compositor watch, because
// pageProcess() and the services dereference it without a check. The channel is held as a QPointer
// and reads as null if it is destroyed before the root.
CompositionRoot::CompositionRoot(SingleInstanceChannel* channel, QObject* parent)
    : QObject(parent), m_channel(channel), m_pageProcess(std::make_unique<LibraryPageProcess>()) {}

// Defined here rather than in the header: the unique pointers need the full types of
// LibraryPageProcess, CompositorWatch and HostingWindowController to delete them, and the header
// only declares those.
CompositionRoot::~CompositionRoot() = default;

// The shelf and onboarding thumbnails share this loader, which stays until the root goes. The test
// and the creation take no lock, so calls belong on one thread.
ImageLoader& CompositionRoot::imageLoader() {
    if (!m_imageLoader) {
        m_imageLoader = std::make_unique<ImageLoader>();
    }
    return *m_imageLoader;
}

CompositorWatch& CompositionRoot::compositorWatch() {
    if (!m_compositorWatch) {
        m_compositorWatch = std::make_unique<CompositorWatch>();
    }
    return *m_compositorWatch;
}

std::unique_ptr<AppPreferences> CompositionRoot::makePreferences() {
    return std::make_unique<AppPreferences>(Preferences::standard(), m_outside);
}

std::unique_ptr<ListsModel> CompositionRoot::makeLists() {
    return std::make_unique<ListsModel>();
}

// Has to be a CaptureShelf: makePipeline casts the shelf back to that type to reach its presenter.
std::unique_ptr<AppShelf> CompositionRoot::makeShelf() {
    ShelfControllerOptions options;
    options.announcer = accessibleShelfAnnouncer();
    // Both pointers lead to members of the root and stay valid only while it lives. Neither member
    // is reset or replaced once made.
    options.imageLoader = &imageLoader();
    options.compositor = &compositorWatch();
    return std::make_unique<CaptureShelf>(std::move(options));
}

std::unique_ptr<AppDragMonitor> CompositionRoot::makeDragMonitor() {
    return std::make_unique<MonitorAdapter>();
}

// Wraps a store over the standard preferences, the same source makeOnboardingWindow gives to its
// model.
std::unique_ptr<OnboardingRecords> CompositionRoot::makeOnboardingRecords() {
    return std::make_unique<OnboardingStoreRecords>(OnboardingStore(Preferences::standard()));
}

// The concrete type matters here too: makeSettingsWindow opens nothing for a state that is not a
// SettingsModelState.
std::unique_ptr<AppSettingsState> CompositionRoot::makeSettingsState() {
    return std::make_unique<SettingsModelState>();
}

// The root keeps the notifications object and gives the service access to it without ownership. A
// further call replaces and destroys the earlier object, so a service made before must be gone by
// then.
std::unique_ptr<MacPushService> CompositionRoot::makePush() {
    m_notifications = std::make_unique<DesktopNotifications>(Preferences::standard());
    return std::make_unique<MacPushService>(
        *m_notifications, m_outside,
        [] { return FeatureFlagStore::shared().unlockedBooleanValue(MacPushService::registrationFlag()); },
        [](MacAppAnalyticsEvent event, const QVariantMap& properties) {
            trackLater(analyticsWireName(event), properties);
        });
}

// The returned function holds the prompt in a shared pointer, so copies of the function work on
// the same prompt and it goes with the last of them. A reason that reviewReason does not recognise
// ends here without a request.
std::function<void(const QString&, const std::optional<AuthUser>&, QWidget*)>
CompositionRoot::makeReviewPrompt() {
    // No store to ask for a rating on this desktop: the requester does nothing, the rules and
    // their record still run.
    auto prompt = std::make_shared<MacReviewPrompt>(Preferences::standard(), trackLater);
    return [prompt](const QString& reason, const std::optional<AuthUser>& user, QWidget* presenter) {
        if (const auto known = reviewReason(reason)) {
            prompt->requestIfEligible(*known, user, presenter);
        }
    };
}

// The environment is read on each call and not cached in the root.
std::shared_ptr<MacDependencies> CompositionRoot::makeDependencies() {
    return MacDependencies::make(VeskConstants::currentEnvironment(), m_reporter);
}

AppVersion CompositionRoot::readVersion() {
    return AppVersion::current();
}

// Null is a valid result that the caller must expect; it is only logged here.
std::unique_ptr<UpdateDriving> CompositionRoot::makeUpdateDriver(const AppVersion& running) {
    auto driver = FeedUpdateDriver::makeForBuild(running, [] {
        // Queued on the application instead of called directly, so the driver's own call returns
        // before the program begins to quit.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    if (!driver) {
        // A build without an update key is a normal build (a developer's, a distribution's).
        RemmetLog::info(
            QStringLiteral("VeskUpdateFeedPublicKey is empty, so this build does not update itself"),
            QStringLiteral("MacUpdates"));
    }
    return driver;
}

std::unique_ptr<SessionModel> CompositionRoot::makeSession(const MacDependencies& dependencies) {
    return std::make_unique<SessionModel>(dependencies.sessionDependencies(m_reporter),
                                          Preferences::standard(), AnalyticsService::shared());
}

// The inputs hold plain pointers to session and lists, so both must outlive the pipeline. The
// saver source is passed on as a function and is not called here.
std::unique_ptr<AppDropPipeline>
CompositionRoot::makePipeline(SessionModel& session, ListsModel& lists, AppShelf& shelf,
                              std::function<std::shared_ptr<MacDependencies>()> saverSource) {
    CapturePipelineInputs inputs;
    inputs.session = &session;
    inputs.lists = &lists;
    // The pipeline has to present on the presenter of the shelf the user sees, and that is reached
    // through the concrete type. For another kind of shelf the cast gives null and a separate
    // presenter with default options takes its place.
    if (auto* captureShelf = dynamic_cast<CaptureShelf*>(&shelf)) {
        inputs.shelf = captureShelf->presenter();
    } else {
        // Only a shelf of this root shows anything; the pipeline still needs one to present on.
        inputs.shelf = std::make_shared<ShelfPresenter>(ShelfControllerOptions{});
    }
    inputs.dependencies = std::move(saverSource);
    inputs.reporter = m_reporter.forCapture();
    inputs.analytics = std::make_shared<LiveDropAnalytics>(AnalyticsService::shared());
    inputs.fileStore = DropFileStore::inUserCaches();
    return makeCapturePipeline(std::move(inputs));
}

Preferences CompositionRoot::standardPreferences() {
    return Preferences::standard();
}

// Fills a table of functions to be called later; nothing is started while it is built. The entries
// that capture this, for links, file choice, the update notice, website data and the end of the
// library page, need the root alive when they run. The others reach process-wide objects or static
// functions.
AppServices CompositionRoot::services() {
    AppServices services;
    services.registerAnalyticsProperties = [](const QMap<QString, QString>& properties) {
        AnalyticsProcessProperties::register_(properties);
    };
    services.startErrorReporting = [] { SentryBootstrap::startIfNeeded(); };
    services.setErrorScopeTags = [](const QMap<QString, QString>& tags) {
        SentryBootstrap::setScopeTags(tags);
    };
    services.setupAnalytics = [] {
        AnalyticsService::shared().setupIfNeeded(AnalyticsPlatform::macos);
        // After the launch work, like the analytics set-up: the install's first open, once per
        // backend environment, so that sign-ins carry its id.
        spawnDetached(QStringLiteral("first-open attribution"),
                      [] { return FirstPartyAttributionService::recordFirstOpenIfNeeded(); });
    };
    services.pruneDropCache = [](Instant now) { DropFileStore::inUserCaches().prune(now); };
    services.track = [](const QString& event, const QVariantMap& properties) {
        AnalyticsService::shared().track(event, properties);
    };
    services.flag = [](const QString& key) { return FeatureFlagStore::shared().unlockedBooleanValue(key); };
    services.isPushCooldownActive = [](Instant now) {
        return PushPermissionPromptStore::isCooldownActive(now);
    };
    services.removePreferencesDomain = [] { Preferences::standard().removePersistentDomain(); };
    services.openURL = [this](const QUrl& url) { m_outside.open(url); };
    // The trailing true lets several files be picked at once. Besides images and PDFs the list
    // takes link files: the last two types are Windows .url and desktop entry files.
    services.chooseFiles = [this] {
        // HEIF is read by the program's own decoder, which the image reader does not know of.
        return m_outside.chooseFiles({QStringLiteral("image/*"), QStringLiteral("image/heic"),
                                      QStringLiteral("image/heif"), QStringLiteral("application/pdf"),
                                      QStringLiteral("application/x-mswinurl"),
                                      QStringLiteral("application/x-desktop")},
                                     true);
    };
    // Made on the first request and then kept in the root, so the dialogs outlive this call and
    // later requests use the same object.
    services.showUpdatesUnavailable = [this] {
        if (!m_updateDialogs) {
            m_updateDialogs = std::make_unique<UpdateDialogs>();
        }
        m_updateDialogs->showUnavailable();
    };
    // Reads the clipboard at the moment of the call. Where Qt gives no clipboard object the result
    // is a default DropPasteboard, not a failure.
    services.generalPasteboard = [] {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? DropPasteboard::fromClipboard(*clipboard) : DropPasteboard();
    };
    // The two removals and the end of the page go to the single page process behind the library
    // windows, so their effect is not confined to one window.
    services.removeAllWebsiteData = [this] { return m_pageProcess->websiteData().removeAll(); };
    services.removeCachedWebsiteData = [this] { return m_pageProcess->websiteData().removeCached(); };
    services.endLibraryPage = [this] { return m_pageProcess->end(); };
    services.reporter = m_reporter;
    return services;
}

// Hands over a factory instead of a finished session: each time it runs it builds a new session
// with its own browser launcher. It captures a copy of the QPointer and not the root. Once the
// channel is destroyed, data() gives null, just as for a root built without a channel.
std::shared_ptr<SystemWebAuthenticationSession> CompositionRoot::makeWebAuthenticationSession() {
    return std::make_shared<SystemWebAuthenticationSession>([channel = m_channel] {
        return std::make_unique<WebAuthenticationSession>(std::make_shared<SystemBrowserLauncher>(),
                                                          channel.data());
    });
}

DistributionChannel CompositionRoot::distributionChannel() {
    // The qualifier is needed: without it the name would find this member function, which would
    // then call itself without end.
    return vesk::distributionChannel();
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. The strings are lookup keys and must match the identifiers given to hostedRecipe letter
// for letter.
const QList<std::pair<QString, QSize>>& CompositionRoot::windowSizes() {
    // The two windows that size themselves keep their own figures.
    static const QList<std::pair<QString, QSize>> sizes{
        {QStringLiteral("firstRun"), {FirstRunView::contentWidth, FirstRunView::minimumContentHeight}},
        {QStringLiteral("googleMapsImport"),
         {GoogleMapsImportView::contentWidth, GoogleMapsImportWindow::contentHeight}},
        {QStringLiteral("signIn"), {760, 520}},
        {QStringLiteral("settings"), {560, 620}},
        {QStringLiteral("onboarding"), {760, 520}},
        {QStringLiteral("phoneQRCode"), {420, 500}}};
    return sizes;
}

namespace {

// A hosted window's recipe, its size from the one table.
HostingWindowController::Recipe hostedRecipe(const QString& title, const QString& identifier,
                                             bool transparentTitleBar) {
    // A default QSize is -1 by -1 and not valid, so an identifier without a row trips the
    // assertion below; "settings" ends up with 560 by 620. Release builds usually compile Q_ASSERT
    // out, so a new hosted window needs its row in the table before it is used.
    QSize size;
    for (const auto& [name, contentSize] : CompositionRoot::windowSizes()) {
        if (name == identifier) {
            size = contentSize;
        }
    }
    Q_ASSERT(size.isValid());
    // The last false is fitsContent: these windows keep the size from the table whatever their
    // view would prefer.
    return {title, identifier, size, transparentTitleBar, false};
}

} // namespace

// The view is made without a parent and passes to the window through its layout, so it goes with
// the controller. It holds pointers to session and browser status, which must both outlive it.
std::unique_ptr<AppWindow> CompositionRoot::makeSignInWindow(SignInActions actions, SessionModel& session,
                                                             BrowserSignInStatus& browser) {
    auto* view = new SignInView(&session, std::move(actions),
                                SignInView::appleButtonFor(rawValue(distributionChannel())));
    view->setOpenURL(HostingWindowController::openURLAction(m_outside));
    view->setBrowserStatus(&browser);
    return std::make_unique<HostingWindowController>(
        hostedRecipe(localized("Sign In to Vesk"), QStringLiteral("signIn"), true), view);
}

// Brings a window of its own, so it is wrapped in OwnWindow and takes no recipe.
std::unique_ptr<AppWindow> CompositionRoot::makeWaysToSaveWindow(SessionModel& session,
                                                                 std::function<void()> done,
                                                                 std::function<void()> signOut) {
    return std::make_unique<OwnWindow<HowToSaveWindow>>(
        new HowToSaveWindow(&session, std::move(done), std::move(signOut)));
}

std::unique_ptr<AppWindow>
CompositionRoot::makeGoogleMapsImportWindow(ConvexRemmetClient client,
                                            std::function<void(const std::optional<QString>&)> onFinished) {
    auto* window = new GoogleMapsImportWindow(GoogleMapsImportModel::create(std::move(client), trackLater));
    // The list id is passed on unchanged, an empty optional included, so onFinished must cope with
    // an import that ends without a list.
    window->setOnFinished(
        [onFinished = std::move(onFinished)](std::optional<QString> listID) { onFinished(listID); });
    return std::make_unique<OwnWindow<GoogleMapsImportWindow>>(window);
}

std::unique_ptr<AppWindow> CompositionRoot::makeSettingsWindow(SettingsWindowInputs inputs) {
    // Only a state of this root is the window's own model.
    auto* state = dynamic_cast<SettingsModelState*>(inputs.state);
    // Tested before the dereferences below: one absent part means no window at all. A null state
    // and a state of another type both come out of the cast as null.
    if (!state || !inputs.preferences || !inputs.session || !inputs.push || !inputs.updates) {
        return nullptr;
    }
    auto* view = new SettingsView(state->model(), *inputs.preferences, *inputs.session,
                                  settingsActions(inputs.actions), inputs.showsDeveloperTab,
                                  inputs.showsNotificationPermissionRow, *inputs.push, *inputs.updates,
                                  SettingsEnvironment::current(inputs.webAppOrigin));
    view->openURL = HostingWindowController::openURLAction(m_outside);
    return std::make_unique<HostingWindowController>(
        hostedRecipe(localized("Settings"), QStringLiteral("settings"), false), view);
}

// Builds the model, then the view on it, then the window around the view; the adapter returned at
// the end takes the model and the window together. Most inputs are moved out along the way, so
// none of those can be read again further down.
std::unique_ptr<AppOnboardingWindow> CompositionRoot::makeOnboardingWindow(OnboardingWindowInputs inputs) {
    OnboardingServices services;
    services.remmetClient = std::move(inputs.remmetClient);
    services.coordinator = std::move(inputs.coordinator);
    services.saver = std::move(inputs.saver);
    services.track = trackLater;
    services.clock = Clock::shared();
    services.fileStore = DropFileStore::inUserCaches();
    services.chooseFiles = [this](const QStringList& types, bool multiple,
                                  const std::optional<QString>& folder) {
        return m_outside.chooseFiles(types, multiple, folder);
    };
    auto model = OnboardingModel::create(std::move(services), OnboardingStore(Preferences::standard()));
    model->onFinished = [onFinished = std::move(inputs.onFinished)](std::optional<QString> firstVeskID) {
        onFinished(firstVeskID);
    };
    // Set before start, like onFinished, so that anything the model does while starting already
    // finds its callbacks.
    model->requestNotifications = std::move(inputs.requestNotifications);
    // Without a user the count is passed as nullopt, which keeps an unknown count apart from zero.
    // A user whose own count is empty gives the same.
    model->start(inputs.userID, inputs.user ? inputs.user->lifetimeProcessedOwnedVeskCount : std::nullopt,
                 inputs.offersPushPermission);
    auto* view = new OnboardingView(model, inputs.preferences);
    // Turns null when the view is destroyed. A picture can arrive after the window has gone, so
    // the load callback tests it again before it touches the view.
    QPointer<OnboardingView> held(view);
    view->onThumbnailWanted = [this, held](const Url& url) {
        if (!held) {
            return;
        }
        // A null picture (a failed load) shows the placeholder.
        imageLoader().load(url.toQUrl(), held, [held](const ImageLoadResult& result) {
            if (held) {
                held->setPreviewThumbnail(result.image);
            }
        });
    };
    view->onPracticeDrag = std::move(inputs.onPracticeDrag);
    auto window = std::make_unique<HostingWindowController>(
        hostedRecipe(localized("Welcome to Vesk"), QStringLiteral("onboarding"), true), view);
    return std::make_unique<OnboardingWindowAdapter>(std::move(model), std::move(window));
}

// The sheet is attached to the library window. Without one there is nothing to open it on, and the
// caller gets null.
std::unique_ptr<AppWindow> CompositionRoot::makeWelcomeSheet(AppLibraryWindow& library,
                                                             AppPreferences& preferences,
                                                             std::function<void()> showMeHow,
                                                             std::function<void()> getStarted) {
    if (!library.window()) {
        return nullptr;
    }
    return std::make_unique<WelcomeSheetWindow>(
        new WelcomeSheet(makeLoginItemRow(preferences), std::move(showMeHow), std::move(getStarted),
                         library.window(), QCoreApplication::instance()));
}

// The page process goes in as a plain pointer and the link handler captures this, so a library
// window must not outlive the root. The opened event goes through trackLater and so does not hold
// up the opening.
std::unique_ptr<AppLibraryWindow> CompositionRoot::makeLibraryWindow(LibraryWindowInputs inputs,
                                                                     const MacDependencies& dependencies) {
    return LibraryWindowAdapter::make(
        std::move(inputs),
        {m_pageProcess.get(), dependencies.environment, dependencies.sessionStore,
         [this](const QUrl& url) { m_outside.open(url); }, Preferences::standard(),
         [] { trackLater(analyticsWireName(MacAppAnalyticsEvent::libraryWindowOpened), {}); }});
}

std::unique_ptr<AppStatusItem> CompositionRoot::makeStatusItem(StatusItemInputs inputs) {
    return std::make_unique<CaptureStatusItem>(std::move(inputs));
}

// No caller receives this window, so the root owns it in m_phoneWindows, with one entry for each
// call. The view's close action finds the window by identifier through closeWindow; that runs the
// controller's onClose, which queues the removal of the entry.
void CompositionRoot::showPhoneQRCodeWindow() {
    auto* view = new PhoneQRCodeView([this] { closeWindow(QStringLiteral("phoneQRCode")); });
    auto controller = std::make_unique<HostingWindowController>(
        hostedRecipe(localized("Vesk for iPhone and iPad"), QStringLiteral("phoneQRCode"), true), view);
    HostingWindowController* raw = controller.get();
    // Runs inside the controller's own windowWillClose, so erasing the entry here would delete the
    // object whose method is executing. The root is the context of the queued call, and Qt drops
    // the call if the root is destroyed first.
    raw->onClose = [this, raw] {
        // Deleted on a later turn: the close is still running.
        QMetaObject::invokeMethod(
            this,
            [this, raw] {
                // The pointer is only compared here, not followed.
                m_phoneWindows.remove_if([raw](const auto& window) { return window.get() == raw; });
            },
            Qt::QueuedConnection);
    };
    m_phoneWindows.push_back(std::move(controller));
    raw->show();
}

// Acts on the first visible top-level window with that object name and does nothing if there is
// none. For a hosted window the close event also ends its sheets and runs onClose.
void CompositionRoot::closeWindow(const QString& identifier) {
    if (QWidget* window = HostingWindowController::findWindow(identifier)) {
        window->close();
    }
}

void CompositionRoot::openNewListDialog(std::function<void(const std::optional<QString>&)> answered) {
    NewListDialog::open(std::move(answered));
}

// A short version of 1.4 with build 37 reads "Vesk 1.4 (37)".
void CompositionRoot::showAbout() {
    const AppVersion version = AppVersion::current();
    QMessageBox::about(nullptr, localized("About Vesk"),
                       QStringLiteral("Vesk ") + version.shortVersion + QStringLiteral(" (") + version.build +
                           u')');
}

} // namespace vesk
