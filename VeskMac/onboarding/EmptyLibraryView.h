#pragma once
// What the library shows instead of the web page's recents while the user's library holds
// nothing: "What do you want to remember?", the five starters to save with one click, saving
// from a file or the clipboard, and a hint to sign in again the way the phone app does.
//
// It holds no logic: the owner keeps savingStarterID and does the four actions.
// Object names: "library.empty" (the view), "empty.starter.<id>" (each starter's Save),
// "empty.chooseFile", "empty.pasteLink"; for tests "empty.row.<id>" (each row),
// "empty.saving" (the indicator of the row being saved), "empty.signOut", "empty.divider".

#include "VeskAPI/features/SampleScreenshot.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace vesk {

class StarterRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 48;

    StarterRow(RecentStarterVesk starter, std::function<void()> action, QWidget* parent = nullptr);

    const RecentStarterVesk& starter() const { return m_starter; }
    void setState(bool isSaving, bool isDisabled);
    bool isSaving() const { return m_isSaving; }
    // The second line: the host as written in the link, percent-encoded; empty without one.
    static QString hostLine(const Url& url);

private:
    RecentStarterVesk m_starter;
    QWidget* m_indicator = nullptr;
    QAbstractButton* m_save = nullptr;
    bool m_isSaving = false;
};

class EmptyLibraryView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int listMaximumWidth = 460;

    explicit EmptyLibraryView(QWidget* parent = nullptr);

    const std::optional<QString>& savingStarterID() const { return m_savingStarterID; }
    void setSavingStarterID(const std::optional<QString>& id);

    QList<StarterRow*> rows() const { return m_rows; }

    std::function<void(const RecentStarterVesk&)> onSaveStarter = [](const RecentStarterVesk&) {};
    std::function<void()> onChooseFile = [] {};
    std::function<void()> onPaste = [] {};
    std::function<void()> onSignOut = [] {};

private:
    void apply();

    std::optional<QString> m_savingStarterID;
    QList<StarterRow*> m_rows;
};

} // namespace vesk
