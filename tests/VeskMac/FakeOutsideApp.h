#pragma once
// An OutsideApp that performs nothing: every operation is recorded as its Action (and told to
// onRecord). The login item is a flag that follows setOpensAtLogin; the permission request
// and the file chooser answer what the test set.

#include "VeskMac/shell/OutsideApp.h"

#include <QList>

#include <functional>

namespace vesk::test {

class FakeOutsideApp final : public OutsideApp {
public:
    bool open(const QUrl& url) override {
        record(Action::open(url));
        return true;
    }
    void copy(const QString& text) override { record(Action::copy(text)); }
    void setOpensAtLogin(bool on) override {
        record(Action::setOpensAtLogin(on));
        loginItemEnabled = on;
    }
    bool opensAtLogin() const override { return loginItemEnabled; }
    void requestReview(QWidget*) override { record(Action::of(Action::Kind::requestReview)); }
    QCoro::Task<bool> requestNotificationPermission() override {
        record(Action::of(Action::Kind::requestNotificationPermission));
        // Copied: the function may be replaced while the request waits.
        const auto request = permissionRequest;
        if (!request)
            co_return false;
        const bool granted = co_await request();
        co_return granted;
    }
    void setNotificationPermissionRequest(std::function<QCoro::Task<bool>()> request) override {
        permissionRequest = std::move(request);
    }
    QCoro::Task<QList<QUrl>> chooseFiles(QStringList, bool, std::optional<QString>) override {
        record(Action::of(Action::Kind::chooseFiles));
        co_return QList<QUrl>(chosenFiles);
    }
    void signInWithApple() override { record(Action::of(Action::Kind::signInWithApple)); }
    void signInWithGoogle() override { record(Action::of(Action::Kind::signInWithGoogle)); }

    QList<Action> recorded;
    std::function<void(const Action&)> onRecord = [](const Action&) {};
    bool loginItemEnabled = false;
    std::function<QCoro::Task<bool>()> permissionRequest;
    QList<QUrl> chosenFiles;

private:
    void record(const Action& action) {
        recorded.append(action);
        onRecord(action);
    }
};

} // namespace vesk::test
