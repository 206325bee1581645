/*
 * Each command override appends its own method name to one shared list and does nothing else, so a
 * test can trigger commands and then compare the list with the names it expects.
 */
#pragma once
// A menu target that notes the name of each command it is sent, for the menu's tests.

#include "VeskMac/app/VeskMenuActions.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace vesk::test {

class RecordingMenuTarget final : public QObject, public VeskMenuActions {
public:
    // The target is its own QObject, so the returned pointer is valid only while this instance
    // lives.
    QObject* menuTargetObject() override { return this; }
    // The names are plain literals the compiler doesn't check against the method, so a rename must
    // change both.
    void newVeskFromClipboard() override { sent << QStringLiteral("newVeskFromClipboard"); }
    void newVeskFromFile() override { sent << QStringLiteral("newVeskFromFile"); }
    void newList() override { sent << QStringLiteral("newList"); }
    void importGoogleMapsList() override { sent << QStringLiteral("importGoogleMapsList"); }
    void openVeskWindow() override { sent << QStringLiteral("openVeskWindow"); }
    void showSettings() override { sent << QStringLiteral("showSettings"); }
    void showHowToSave() override { sent << QStringLiteral("showHowToSave"); }
    void showAbout() override { sent << QStringLiteral("showAbout"); }
    void checkForUpdates() override { sent << QStringLiteral("checkForUpdates"); }
    void restartToUpdate() override { sent << QStringLiteral("restartToUpdate"); }
    void showRecents() override { sent << QStringLiteral("showRecents"); }
    void showMap() override { sent << QStringLiteral("showMap"); }
    void showUpcoming() override { sent << QStringLiteral("showUpcoming"); }
    void reloadLibrary() override { sent << QStringLiteral("reloadLibrary"); }
    void contactSupport() override { sent << QStringLiteral("contactSupport"); }
    void toggleShelf() override { sent << QStringLiteral("toggleShelf"); }
    void signIn() override { sent << QStringLiteral("signIn"); }
    // The argument is dropped: the list shows that the command came, not with which value.
    void openLatestVesk(const QVariant&) override { sent << QStringLiteral("openLatestVesk"); }
    // Kept in call order with repeats, so newList() twice gives two entries; nothing here clears
    // it between steps.
    QStringList sent;
};

} // namespace vesk::test
