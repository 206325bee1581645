#pragma once
// What the shelf panel draws and the rest of the capture path writes: the phase shown, the
// drop zone under the pointer, the lists offered, whether a shelf action runs, where the
// view laid out its zones, and what the shelf's buttons call. Storage and change
// notification only; its writers decide. Observers are told only of real changes (the
// actions excepted: setting them always notifies). Main thread only.

#include "VeskMac/capture/ListTarget.h"
#include "VeskMac/capture/SaveRecords.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

// The result of one saved drop.
struct SavedBatch {
    // In drop order; a batch that is shown holds at least one item.
    std::vector<SavedVesk> vesks;
    // The backend's reading of the first item, once known.
    std::optional<VeskSnapshot> snapshot;
    std::optional<QString> listID;
    // Saved, but adding to listID failed.
    bool listAddFailed = false;
    // Items of the drop that were not saved.
    int skippedCount = 0;

    friend bool operator==(const SavedBatch&, const SavedBatch&) = default;
};

// What the shelf shows.
class ShelfPhase {
public:
    enum class Case { saving, saved, rejected, failed, info, ready, removed, signedOut, practiced };

    static ShelfPhase saving(int count) { return ShelfPhase(Case::saving, count); }
    static ShelfPhase saved(SavedBatch batch) { return ShelfPhase(Case::saved, 0, {}, std::move(batch)); }
    static ShelfPhase rejected(QString message) { return ShelfPhase(Case::rejected, 0, std::move(message)); }
    // Retry is offered.
    static ShelfPhase failed(QString message) { return ShelfPhase(Case::failed, 0, std::move(message)); }
    static ShelfPhase info(QString message) { return ShelfPhase(Case::info, 0, std::move(message)); }
    static ShelfPhase ready() { return ShelfPhase(Case::ready); }
    // The items just saved were removed again.
    static ShelfPhase removed() { return ShelfPhase(Case::removed); }
    static ShelfPhase signedOut() { return ShelfPhase(Case::signedOut); }
    // The practice drop of the getting-started guide arrived.
    static ShelfPhase practiced() { return ShelfPhase(Case::practiced); }

    Case kind() const { return m_case; }
    // The item count of saving; 0 otherwise.
    int count() const { return m_count; }
    // The text of rejected, failed and info; empty otherwise.
    const QString& message() const { return m_message; }
    // The batch of saved; none otherwise.
    const std::optional<SavedBatch>& batch() const { return m_batch; }

    // Whether the shelf hides by itself after showing this phase.
    bool autoHides() const;

    // Payloads a case does not carry stay empty, so member-wise equality is the case and its
    // own payload.
    friend bool operator==(const ShelfPhase&, const ShelfPhase&) = default;

private:
    explicit ShelfPhase(Case c, int count = 0, QString message = {},
                        std::optional<SavedBatch> batch = std::nullopt)
        : m_case(c), m_count(count), m_message(std::move(message)), m_batch(std::move(batch)) {}

    Case m_case;
    int m_count;
    QString m_message;
    std::optional<SavedBatch> m_batch;
};

// A zone of the shelf that takes drops: a list's row, or the general save area.
class DropZone {
public:
    enum class Case { list, save };

    static DropZone list(QString listID) { return DropZone(Case::list, std::move(listID)); }
    static DropZone save() { return DropZone(Case::save); }

    Case kind() const { return m_case; }
    // The list's identifier; empty for save.
    const QString& listID() const { return m_listID; }

    friend bool operator==(const DropZone&, const DropZone&) = default;

private:
    explicit DropZone(Case c, QString listID = {}) : m_case(c), m_listID(std::move(listID)) {}
    Case m_case;
    QString m_listID;
};

size_t qHash(const DropZone& zone, size_t seed = 0) noexcept;

// Zone frames in the shelf view's root coordinates (origin top-left), the same space as the
// drop target's pointer locations.
using ShelfZoneFrames = QHash<DropZone, QRectF>;

// What the shelf's buttons call; every default does nothing.
struct ShelfActions {
    std::function<void()> open = [] {};
    std::function<void()> undo = [] {};
    // By list identifier, or none.
    std::function<void(const std::optional<QString>&)> chooseList = [](const std::optional<QString>&) {};
    std::function<void()> retry = [] {};
    std::function<void()> signIn = [] {};
    std::function<void()> dismiss = [] {};
};

class ShelfModel final : public QObject {
    Q_OBJECT
public:
    explicit ShelfModel(QObject* parent = nullptr);

    const ShelfPhase& phase() const { return m_phase; }
    void setPhase(ShelfPhase phase);

    // The zone under the pointer while a drag is over the shelf.
    const std::optional<DropZone>& hotZone() const { return m_hotZone; }
    void setHotZone(std::optional<DropZone> zone);

    // Lists offered as drop rows.
    const QList<ListTarget>& listTargets() const { return m_listTargets; }
    void setListTargets(QList<ListTarget> targets);

    // Every list the list picker offers.
    const QList<ListTarget>& allLists() const { return m_allLists; }
    void setAllLists(QList<ListTarget> lists);

    // An action started from the shelf is running.
    bool isWorkingOnAction() const { return m_isWorkingOnAction; }
    void setWorkingOnAction(bool working);

    const ShelfZoneFrames& zoneFrames() const { return m_zoneFrames; }
    void setZoneFrames(ShelfZoneFrames frames);

    const ShelfActions& actions() const { return m_actions; }
    void setActions(ShelfActions actions);

    // The title of the list with that identifier: allLists first, then listTargets.
    std::optional<QString> listTitle(const std::optional<QString>& listID) const;

Q_SIGNALS:
    void phaseChanged();
    void hotZoneChanged();
    void listTargetsChanged();
    void allListsChanged();
    void isWorkingOnActionChanged();
    void zoneFramesChanged();
    void actionsChanged();

private:
    ShelfPhase m_phase = ShelfPhase::ready();
    std::optional<DropZone> m_hotZone;
    QList<ListTarget> m_listTargets;
    QList<ListTarget> m_allLists;
    bool m_isWorkingOnAction = false;
    ShelfZoneFrames m_zoneFrames;
    ShelfActions m_actions;
};

} // namespace vesk
