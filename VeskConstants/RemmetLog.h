#pragma once
// The one road to the system log: every deliverable writes under one subsystem identifier and
// names its own category. The message is written exactly as given (no prefix, no formatting,
// no redaction); callers shorten and redact their own texts, and never pass secrets.

#include <QList>
#include <QString>

namespace vesk {

// The closed set of categories the system logs under.
enum class RemmetLogCategory {
    ConvexRemmetClient,
    ConvexConnection,
    AuthSessionStore,
    Auth,
    BackgroundUpload,
    ShareDeepLinkStore,
    Attribution,
    Analytics,
    MyListsRepository,
    MacSession,
    MacPush,
    MacUpdates,
    MacGettingStarted,
    MacLibrary,
    MacLists,
    MacDrop,
    MacOnboarding,
    MacErrors,
};

QString rawValue(RemmetLogCategory category);

class RemmetLog {
public:
    RemmetLog() = delete;

    struct CategoryEntry {
        RemmetLogCategory category;
        QString name;
        // The levels its users write; informational, nothing is refused.
        bool writesInfo;
        bool writesError;
    };

    // The reverse-DNS subsystem identifier, a setting of the build.
    static QString subsystem();

    // Off unless the logging rules ask for it ("vesk.<category>.debug=true"): what happens on
    // every call, where nothing is wrong.
    static void debug(const QString& message, const QString& category);
    static void info(const QString& message, const QString& category);
    static void error(const QString& message, const QString& category);
    static void debug(const QString& message, RemmetLogCategory category);
    static void info(const QString& message, RemmetLogCategory category);
    static void error(const QString& message, RemmetLogCategory category);

    // Every category of the closed set, in table order.
    static const QList<CategoryEntry>& categories();
    static bool isKnownCategory(const QString& name);
};

} // namespace vesk
