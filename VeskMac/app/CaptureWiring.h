#pragma once
// The capture side of the program behind the application model's seams: the shelf panel,
// the drop pipeline that presents on it, and the tray icon whose menu answers to the
// program's menu actions. Main thread only.

#include "VeskMac/app/AppCollaborators.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/capture/DropAnalytics.h"
#include "VeskMac/capture/DropPipeline.h"
#include "VeskMac/capture/ShelfController.h"
#include "VeskMac/shell/StatusItemController.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class ListsModel;
class SessionModel;
struct MacDependencies;

// The shelf controller as the pipeline's shelf. Shared by the model's shelf and the pipeline,
// which may outlive one another while a drop finishes.
class ShelfPresenter final : public ShelfPresenting {
public:
    explicit ShelfPresenter(ShelfControllerOptions options);
    ~ShelfPresenter() override;

    ShelfController& controller() { return m_controller; }

    ShelfModel& model() override { return m_controller.model(); }
    void present(const ShelfPhase& phase) override { m_controller.present(phase); }
    void apply(const ShelfVisibility::Event& event) override { m_controller.apply(event); }
    void setDropHandler(std::weak_ptr<DropHandling> handler) override {
        m_controller.setDropHandler(std::move(handler));
    }

private:
    ShelfController m_controller;
};

class CaptureShelf final : public AppShelf {
public:
    explicit CaptureShelf(ShelfControllerOptions options);
    ~CaptureShelf() override;

    const std::shared_ptr<ShelfPresenter>& presenter() const { return m_presenter; }
    ShelfController& controller() const { return m_presenter->controller(); }

    void setListTargets(const QList<ListTarget>& recent, const QList<ListTarget>& all) override;
    void showFailure(const QString& message) override;
    void dismiss() override;
    void dragSessionDidBegin() override;
    void dragSessionDidMove(double distance) override;
    void dragSessionDidEnd() override;

private:
    std::shared_ptr<ShelfPresenter> m_presenter;
    // The controller's own observer; refers to the controller, which m_presenter keeps.
    std::shared_ptr<DragSessionObserver> m_observer;
};

// The model's pipeline over the real one.
class CapturePipeline final : public AppDropPipeline {
public:
    explicit CapturePipeline(std::shared_ptr<DropPipeline> pipeline);
    ~CapturePipeline() override;

    const std::shared_ptr<DropPipeline>& pipeline() const { return m_pipeline; }

    void handleDrop(const DropPasteboard& pasteboard, DropSurface surface,
                    const std::optional<QString>& listID) override;
    void process(QList<DropPasteboardEntry> entries, DropSurface surface,
                 std::optional<QString> listID) override;
    QCoro::Task<QList<SavedVesk>> saveItems(QList<DropItem> items, DropSurface surface) override;
    void setRoutes(DropRoutes routes) override;
    void setPracticeLink(std::optional<Url> link) override;
    void setOnPractice(std::function<void()> onPractice) override;

private:
    std::shared_ptr<DropPipeline> m_pipeline;
};

struct CapturePipelineInputs {
    SessionModel* session = nullptr;
    ListsModel* lists = nullptr;
    std::shared_ptr<ShelfPresenting> shelf;
    // The graph in use, asked for at every save.
    std::function<std::shared_ptr<MacDependencies>()> dependencies;
    std::shared_ptr<CaptureErrorReporting> reporter;
    // Where the drop road's events go; none when null.
    std::shared_ptr<DropAnalyticsTracking> analytics;
    // Where a drop's files are copied.
    std::optional<DropFileStore> fileStore;
};

// Builds the pipeline, attached to its shelf.
std::unique_ptr<CapturePipeline> makeCapturePipeline(CapturePipelineInputs inputs);

// The tray menu's items sent on to the program's menu actions while their object lives.
class StatusMenuForwarder final : public StatusMenuTarget {
    Q_OBJECT
public:
    explicit StatusMenuForwarder(VeskMenuActions* actions, QObject* parent = nullptr);

    void restartToUpdate() override;
    void openVeskWindow() override;
    void newVeskFromClipboard() override;
    void openLatestVesk(const QVariant& representedObject) override;
    void signIn() override;
    void toggleShelf() override;
    void showSettings() override;

private:
    VeskMenuActions* live() const;

    VeskMenuActions* m_actions;
    QPointer<QObject> m_actionsObject;
};

class CaptureStatusItem final : public AppStatusItem {
public:
    // inputs.dropHandler must outlive this item (the model drops the item before the pipeline).
    explicit CaptureStatusItem(StatusItemInputs inputs);
    ~CaptureStatusItem() override;

    // None once removed.
    StatusItemController* controller() const { return m_controller.get(); }

    void remove() override;
    bool showsUpdateDot() const override;
    void setShowsUpdateDot(bool shows) override;
    void refreshMenu() override;

private:
    std::unique_ptr<StatusMenuForwarder> m_forwarder;
    std::unique_ptr<StatusItemController> m_controller;
};

} // namespace vesk
