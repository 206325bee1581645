#pragma once
// Receives the program's events (launch finished, a second launch's reopen, files and URLs
// opened from outside) and is the target of the menu commands; everything beyond bookkeeping
// goes to the application model, which it creates when launching finished and keeps for the
// life of the process. Files opened before the model exists are kept and saved once after
// launch, as one drop on the dock surface.
//
// A second launch reaches it over the single-instance channel with one message:
//   "reopen"                       the program was started again without anything to open
//   "open <url> <url> ..."         file URLs (percent-encoded), one drop in the given order
//   "vesk-mac-auth:..."            a sign-in callback (taken by the browser sign-in itself)

#include "VeskMac/app/AppModel.h"
#include "VeskMac/app/VeskMenuActions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QMenuBar;
class QWidget;

namespace vesk {

class SingleInstanceChannel;

class AppDelegate final : public QObject, public VeskMenuActions {
    Q_OBJECT
public:
    using ComponentsFactory = std::function<std::unique_ptr<AppComponents>()>;

    // underTest: the passive mode of the test harness (no model, no menu, no launch work).
    AppDelegate(ComponentsFactory makeComponents, bool underTest, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Closing the last window never quits.
    static bool shouldTerminateAfterLastWindowClosed() { return false; }
    void handleReopen();
    // Files and other URLs opened from outside; the others have no taker here and are dropped.
    void openURLs(const QList<QUrl>& urls);
    // A message of a second launch.
    void handleMessage(const QString& message);
    void attachChannel(SingleInstanceChannel* channel);

    // The message a second launch sends for its arguments (none: "reopen"); files are made
    // absolute against the folder it was started in. Callback URLs are not part of it.
    static QString messageFor(const QStringList& arguments, const QString& workingDirectory);

    AppModel* model() const { return m_model.get(); }
    AppComponents* components() const { return m_components.get(); }
    QMenuBar* mainMenu() const { return m_menuBar.get(); }
    // Gives a main window the program's menus in a bar of its own, named after the window
    // ("library" -> "library.menuBar"); once per window.
    void installMenuBar(QWidget& window);
    const QList<QUrl>& pendingFileURLs() const { return m_pendingFileURLs; }

    // VeskMenuActions
    QObject* menuTargetObject() override { return this; }
    void newVeskFromClipboard() override;
    void newVeskFromFile() override;
    void newList() override;
    void importGoogleMapsList() override;
    void openVeskWindow() override;
    void showSettings() override;
    void showHowToSave() override;
    void showAbout() override;
    void checkForUpdates() override;
    void restartToUpdate() override;
    void showRecents() override;
    void showMap() override;
    void showUpcoming() override;
    void reloadLibrary() override;
    void contactSupport() override;
    void toggleShelf() override;
    void signIn() override;
    void openLatestVesk(const QVariant& representedObject) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void processFiles(const QList<QUrl>& files);

    ComponentsFactory m_makeComponents;
    bool m_underTest = false;
    std::unique_ptr<AppComponents> m_components;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QMenuBar> m_menuBar;
    QList<QUrl> m_pendingFileURLs;
    QPointer<SingleInstanceChannel> m_channel;
};

} // namespace vesk
