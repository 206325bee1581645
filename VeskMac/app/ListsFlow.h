#pragma once
// The lists actions of the menu and the tray: the "New List" dialog and the Google Maps import.
// The application model creates it and keeps it for its own life.

#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class AppModel;
class AppWindow;

class ListsFlow final {
public:
    explicit ListsFlow(AppModel& model);
    ~ListsFlow();
    ListsFlow(const ListsFlow&) = delete;
    ListsFlow& operator=(const ListsFlow&) = delete;

    void showNewListDialog();
    void createList(const QString& name);
    void showGoogleMapsImport();
    void finishGoogleMapsImport(const std::optional<QString>& listID);

    AppWindow* googleMapsImportWindow() const { return m_googleMapsImportWindow.get(); }

private:
    AppModel& m_model;
    std::unique_ptr<AppWindow> m_googleMapsImportWindow;
};

} // namespace vesk
