#pragma once
// Effects on the desktop outside the process: open a link in its default application, put
// text on the clipboard, let the user choose files. The system implementation runs on the
// main thread of a QApplication; tests put a recording one in its place.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

struct FileChooserRequest {
    // MIME types the chooser offers ("image/png", "application/pdf"); empty: any file.
    QStringList mimeTypes;
    bool allowsMultipleSelection = false;
    // Where the chooser starts; none: the folder files were last chosen from in this run, or
    // the home folder.
    std::optional<QString> directory;
};

class DesktopServices {
public:
    virtual ~DesktopServices();

    // Told once the desktop's launcher that took a link has ended: false when it said that it
    // cannot open it (no program for the link, or the one it found failed).
    using LaunchEnded = std::function<void(bool opened)>;
    // Opens a link that isOpenableUrl() accepts; any other is refused without effect.
    // Answers whether a program was started for it: false when refused, and when the desktop
    // has no launcher, browser or mail program to take it. Once it answered true, ended (when
    // set) is told how the launch ended.
    virtual bool openUrl(const QUrl& url, LaunchEnded ended) = 0;
    // Replaces the clipboard's contents with the text, as plain text.
    virtual void copyText(const QString& text) = 0;
    // Shows a chooser and resumes when the user ends it: the chosen files, or nothing when the
    // user cancels. At most one file unless the request allows several.
    virtual QCoro::Task<QList<QUrl>> chooseFiles(FileChooserRequest request) = 0;
};

// The chooser's name filters for a request's MIME types: first one filter that shows every
// file of any of the types, then one per type, the common types (PNG, JPEG, HEIC, PDF, ...)
// first. "image/*" stands for every image type the image reader reads; another "type/*" for
// every such type the system knows. Empty for no types (any file). Unknown types are left out.
QStringList fileChooserNameFilters(const QStringList& mimeTypes);

// QDesktopServices, QClipboard and QFileDialog.
std::shared_ptr<DesktopServices> systemDesktopServices();

} // namespace vesk
