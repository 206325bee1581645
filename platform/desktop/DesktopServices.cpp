#include "platform/desktop/DesktopServices.h"

#include "platform/desktop/UrlOpenPolicy.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/QtMessageRedaction.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <set>

namespace vesk {

DesktopServices::~DesktopServices() = default;

namespace {

// Never freed: what still runs as the program ends stays reachable from here.
std::set<QProcess*>& runningLaunchers() {
    static auto* running = new std::set<QProcess*>;
    return *running;
}

class SystemDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl& url, LaunchEnded ended) override {
        if (!isOpenableUrl(url)) {
            return false;
        }
        const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (launcher.isEmpty()) {
            // Qt looks for a browser of its own then, and says only whether one started. It
            // names the address in full when none did; a mail draft's query holds the user's
            // address.
            const QtMessageRedaction redaction(url);
            return QDesktopServices::openUrl(url);
        }
        // The launcher Qt would start, run here so that its answer is heard: it exits non-zero
        // when it cannot open the link (3: no program for it, 4: the one it found failed). It is
        // never waited for nor ended by this process: a browser may run under it for long.
        auto* process = new QProcess;
        // Held while it runs, also past the program's end: a launcher outlives it on purpose.
        runningLaunchers().insert(process);
        process->setProgram(launcher);
        process->setArguments({url.toString(QUrl::FullyEncoded)});
        process->setStandardInputFile(QProcess::nullDevice());
        // What it says names the link in full.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, process,
                         [process, ended = std::move(ended)](int exitCode, QProcess::ExitStatus status) {
                             runningLaunchers().erase(process);
                             process->deleteLater();
                             // Ended by a signal, it said nothing of the link.
                             if (ended)
                                 ended(status != QProcess::NormalExit || exitCode == 0);
                         });
        process->start();
        if (!process->waitForStarted()) {
            runningLaunchers().erase(process);
            delete process;
            return false;
        }
        return true;
    }

    void copyText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }

    QCoro::Task<QList<QUrl>> chooseFiles(FileChooserRequest request) override {
        // Goes when the wait ends, also when the awaiting task is dropped first.
        const std::unique_ptr<QFileDialog, DeleteLater> dialog(new QFileDialog);
        dialog->setObjectName(QStringLiteral("fileChooser"));
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
        // QFileDialog::setMimeTypeFilters would skip "image/*" and preselect only the
        // first type; one filter for all the types comes first instead.
        if (const QStringList filters = fileChooserNameFilters(request.mimeTypes); !filters.isEmpty()) {
            dialog->setNameFilters(filters);
        }
        // Unset, the chooser would open in the folder the program was started from.
        dialog->setDirectory(request.directory.value_or(startFolder()));
        dialog->open();
        const int result = co_await qCoro(dialog.get(), &QDialog::finished);
        if (result != QDialog::Accepted) {
            co_return QList<QUrl>();
        }
        QList<QUrl> chosen = dialog->selectedUrls();
        if (!chosen.isEmpty() && chosen.first().isLocalFile()) {
            m_lastFolder = QFileInfo(chosen.first().toLocalFile()).absolutePath();
        }
        if (!request.allowsMultipleSelection && chosen.size() > 1) {
            chosen = chosen.mid(0, 1);
        }
        co_return chosen;
    }

private:
    // The folder the user last chose files from while it is there, else the home folder.
    QString startFolder() const {
        if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir()) {
            return m_lastFolder;
        }
        return QDir::homePath();
    }

    QString m_lastFolder;

    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
};

} // namespace

namespace {

// The order the summary filter lists the types in: what people save most, first; the rest
// after, in the order they were asked for.
int commonness(const QString& name) {
    static const QStringList common{QStringLiteral("image/png"),       QStringLiteral("image/jpeg"),
                                    QStringLiteral("image/heic"),      QStringLiteral("image/heif"),
                                    QStringLiteral("application/pdf"), QStringLiteral("image/gif"),
                                    QStringLiteral("image/webp"),      QStringLiteral("image/tiff"),
                                    QStringLiteral("image/bmp"),       QStringLiteral("image/svg+xml")};
    const qsizetype at = common.indexOf(name);
    return at < 0 ? int(common.size()) : int(at);
}

} // namespace

QStringList fileChooserNameFilters(const QStringList& mimeTypes) {
    const QMimeDatabase database;
    QList<QMimeType> types;
    const auto add = [&types](const QMimeType& type) {
        if (type.isValid() && !type.globPatterns().isEmpty() && !types.contains(type))
            types.append(type);
    };
    for (const QString& name : mimeTypes) {
        if (name == QLatin1String("image/*")) {
            // What the image reader can read, not every image type the system has heard of.
            for (const QByteArray& readable : QImageReader::supportedMimeTypes())
                add(database.mimeTypeForName(QString::fromLatin1(readable)));
        } else if (name.endsWith(QLatin1String("/*"))) {
            const QString prefix = name.chopped(1);
            for (const QMimeType& type : database.allMimeTypes()) {
                if (type.name().startsWith(prefix))
                    add(type);
            }
        } else {
            add(database.mimeTypeForName(name));
        }
    }
    if (types.isEmpty())
        return {};
    std::stable_sort(types.begin(), types.end(), [](const QMimeType& a, const QMimeType& b) {
        return commonness(a.name()) < commonness(b.name());
    });
    QStringList all;
    QStringList filters;
    for (const QMimeType& type : types) {
        for (const QString& pattern : type.globPatterns()) {
            if (!all.contains(pattern))
                all.append(pattern);
        }
        filters.append(type.filterString());
    }
    if (types.size() == 1)
        return filters;
    filters.prepend(
        localizedFormat(localization::VeskMac, "Supported files (%@)", all.join(QLatin1Char(' '))));
    return filters;
}

std::shared_ptr<DesktopServices> systemDesktopServices() {
    static const std::shared_ptr<DesktopServices> services = std::make_shared<SystemDesktopServices>();
    return services;
}

} // namespace vesk
