#pragma once
// The onboarding window's content: one step page at a time, chosen by the model's step, each
// 760 x 520 with the identifier "onboarding.<step>". A page is built again (on a later turn
// of the event loop, never inside the event that caused it) when what it shows changes;
// the first-list form updates in place so typing keeps its focus.

#include "VeskMac/onboarding/OnboardingModel.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QMimeData;

namespace vesk {

class AppPreferences;
class DashedDropZone;

// The practice page the shelf step's chip carries: https://<product host>/how-it-works.
struct PracticeLink {
    static const Url& url();
    // The address as the chip shows it, without its scheme.
    static QString label();
    // What a drag of the chip carries: the link as one URL item.
    static QMimeData* mimeData();
};

class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize pageSize{760, 520};

    // preferences may be null: the shelf step then shows no open-at-login row.
    OnboardingView(std::shared_ptr<OnboardingModel> model, AppPreferences* preferences,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingModel& model() const { return *m_model; }
    // The current step's page ("onboarding.<raw step>").
    QWidget* stepPage() const { return m_page; }

    // The preview's picture: the host loads model().preview()->thumbnailURL and hands the
    // image over; a null image shows the tinted placeholder.
    void setPreviewThumbnail(const QImage& image);
    // Told each time the preview step wants a picture for a new address.
    std::function<void(const Url&)> onThumbnailWanted = [](const Url&) {};
    // The practice chip's drag started (true) and ended (false). The desktop's drag monitor
    // never reports our own windows' drags, so this is how the shelf learns of this one.
    std::function<void(bool dragging)> onPracticeDrag = [](bool) {};
    // The system clipboard by default; tests put their own pasteboard here.
    std::function<DropPasteboard()> readClipboard;

    // The bulk step's counts: singular for one.
    static QString bulkQueueingText(qint64 count);
    static QString bulkSubmittedText(qint64 count);

    // Builds the page for the current step now, instead of on the next turn.
    void rebuildNow();
    bool isTargeted() const { return m_isTargeted; }

private:
    void scheduleRebuild();
    void showStep();
    QWidget* buildFirstVesk();
    QWidget* buildSample();
    QWidget* buildIntent();
    QWidget* buildShelf();
    QWidget* buildFirstList();
    QWidget* buildThanks();
    QWidget* buildPreview();
    QWidget* buildBulk();
    QWidget* buildPush();
    QWidget* buildPhone();
    QWidget* dropArea(int height, std::function<void(const DropPasteboard&)> onDrop, QWidget* zoneContent);
    void syncSkipConfirmation();
    void updateFirstListForm();

    std::shared_ptr<OnboardingModel> m_model;
    QPointer<AppPreferences> m_preferences;
    QWidget* m_page = nullptr;
    bool m_rebuildPending = false;
    std::optional<OnboardingStep> m_builtStep;
    bool m_isTargeted = false;
    QPointer<DashedDropZone> m_zone;
    QPointer<QMessageBox> m_skipAlert;
    QImage m_thumbnail;
    std::optional<Url> m_thumbnailURL;
    // The first-list form's live parts.
    QPointer<QWidget> m_listError;
    QPointer<QWidget> m_createButton;
};

} // namespace vesk
