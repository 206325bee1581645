/*
 * Stands in for what surrounds the shelf in tests and supplies sample data. The two recorders
 * append what they are called with to public members, which a test reads back in call order. The
 * builders return fresh batches and list targets by value, so one test's changes do not reach
 * another.
 */
#pragma once
// Fakes of the shelf tests: what takes the drops, what speaks announcements, and batches.

#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/ShelfController.h"
#include "VeskMac/capture/ShelfModel.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace vesk::test {

struct RecordingDropHandler final : DropHandling {
    struct Drop {
        QStringList types;
        DropSurface surface;
        std::optional<QString> listID;
    };
    void handleDrop(const DropPasteboard& pasteboard, DropSurface surface,
                    const std::optional<QString>& listID) override {
        // Recorded before the callback runs, so onDrop can already read this drop from drops. An
        // empty onDrop is skipped.
        drops.push_back({pasteboard.typeIdentifiers(), surface, listID});
        if (onDrop)
            onDrop();
    }
    std::vector<Drop> drops;
    std::function<void()> onDrop;
};

struct RecordingAnnouncer final : ShelfAnnouncer {
    // Both lists grow together, so the same index belongs to the same announcement.
    void announce(ShelfPanel&, const QString& text, int priority) override {
        texts.append(text);
        priorities.append(priority);
    }
    QStringList texts;
    QList<int> priorities;
};

// A count of 2 gives v0 and v1 with links ending in /0 and /1. Without a title there is no
// snapshot, and the batch counts as still being read.
inline SavedBatch linkBatch(int count = 1, std::optional<QString> title = std::nullopt,
                            std::optional<QString> listID = std::nullopt) {
    SavedBatch batch;
    for (int i = 0; i < count; ++i) {
        batch.vesks.push_back(
            SavedVesk{QStringLiteral("v%1").arg(i), DropItemKind::link,
                      DroppedLink{*Url::parse(QStringLiteral("https://www.example.com/%1").arg(i)),
                                  std::nullopt, std::nullopt},
                      std::nullopt});
    }
    if (title) {
        VeskSnapshot snapshot;
        snapshot.title = title;
        snapshot.kind = QStringLiteral("article");
        batch.snapshot = snapshot;
    }
    batch.listID = std::move(listID);
    return batch;
}

// The second title holds an ampersand, which Qt menus and buttons would otherwise take for a
// shortcut mark.
inline QList<ListTarget> someLists() {
    return {ListTarget{QStringLiteral("l1"), QStringLiteral("Recipes"), 3},
            ListTarget{QStringLiteral("l2"), QStringLiteral("Trips & Travel"), 1}};
}

} // namespace vesk::test
