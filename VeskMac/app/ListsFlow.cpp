/*
 * Runs two flows that end in the library window. Both first check the sign-in: a signed-out user
 * gets the sign-in window and the action is dropped, not resumed later. A new list goes from the
 * dialog through createList() to a detached request, whose result is either the library at that
 * list or a failure on the shelf. The import keeps its window in a single slot, and
 * finishGoogleMapsImport() closes it before showing the library.
 */
#include "VeskMac/app/ListsFlow.h"

#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/models/ListEnums.h"
#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/AppModel.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/InteractiveSignIn.h"
#include "VeskMac/app/MacDependencies.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/async/Detached.h"

namespace vesk {

ListsFlow::ListsFlow(AppModel& model) : m_model(model) {}

// The window's onClose captures this and calls the model, so it is replaced first; a close during
// destruction then reaches neither.
ListsFlow::~ListsFlow() {
    if (m_googleMapsImportWindow) {
        m_googleMapsImportWindow->onClose = [] {};
    }
}

void ListsFlow::showNewListDialog() {
    if (!m_model.isSignedIn()) {
        m_model.interactiveSignIn().openSignInWindow();
        return;
    }
    // The answer comes later: it counts only while the model is there and the same account
    // is still signed in.
    const QString userID = m_model.signedInAccount()->userID;
    m_model.components().windows().openNewListDialog(
        [model = QPointer<AppModel>(&m_model), userID](const std::optional<QString>& name) {
            if (!name || !model) {
                return;
            }
            // Example: the dialog opened for one account and answered after a switch to another
            // creates nothing.
            const auto account = model->signedInAccount();
            if (!account || account->userID != userID) {
                return;
            }
            // Reached through the guarded model rather than a captured this, which could dangle by
            // the time of the answer.
            model->listsFlow().createList(*name);
        });
}

// The name is trimmed first: "  Trips " creates "Trips", and a name of spaces alone does nothing.
void ListsFlow::createList(const QString& name) {
    const QString title = text::trimmed(name);
    if (title.isEmpty()) {
        return;
    }
    // The task holds its own copy of the client, so the request can finish even if the model is
    // gone.
    spawnDetached(QStringLiteral("list creation"),
                  [model = QPointer<AppModel>(&m_model), title,
                   client = m_model.current().value().remmetClient]() -> QCoro::Task<void> {
                      std::optional<QString> listID;
                      std::exception_ptr failure;
                      try {
                          listID = co_await client.createList(title, std::nullopt, VeskListType::standard,
                                                              std::nullopt, std::nullopt);
                      } catch (...) {
                          failure = std::current_exception();
                      }
                      // Checked once after the await, for success and failure alike; without the
                      // model there is nowhere to show either.
                      if (!model) {
                          co_return;
                      }
                      if (failure) {
                          model->shelf().showFailure(userDisplayMessage(failure));
                          co_return;
                      }
                      model->showLibrary(LibraryRoute::list(*listID));
                      // Comes after showLibrary() so that the prompt can get the library's window,
                      // which is null if there is no library.
                      model->reviewPrompt()(QStringLiteral("list_created"), model->session().user(),
                                            model->library() ? model->library()->window() : nullptr);
                  });
}

void ListsFlow::showGoogleMapsImport() {
    if (!m_model.isSignedIn()) {
        m_model.interactiveSignIn().openSignInWindow();
        return;
    }
    // An import still open is closed before its slot is reused, so two never run side by side.
    if (m_googleMapsImportWindow) {
        m_googleMapsImportWindow->close();
    }
    m_googleMapsImportWindow = m_model.components().windows().makeGoogleMapsImportWindow(
        m_model.current().value().remmetClient,
        [this](const std::optional<QString>& listID) { finishGoogleMapsImport(listID); });
    if (!m_googleMapsImportWindow) {
        return;
    }
    // Set before show(), so that even an early close makes the model forget the window.
    m_googleMapsImportWindow->onClose = [this] { m_model.forget(m_googleMapsImportWindow); };
    m_googleMapsImportWindow->show();
}

void ListsFlow::finishGoogleMapsImport(const std::optional<QString>& listID) {
    if (m_googleMapsImportWindow) {
        m_googleMapsImportWindow->close();
    }
    // An import that names no list opens the recents page instead.
    m_model.showLibrary(listID ? LibraryRoute::list(*listID) : LibraryRoute::of(LibraryRoute::Kind::recents));
}

} // namespace vesk
