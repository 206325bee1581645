// Media in object storage: an upload intent, its completion, and removing an unattached upload.

#include "tools/devbackend/lib/DevBackendParts.h"

#include <QFile>

namespace vesk::devbackend {

// Registers the steps of an upload. The intent stores a row with `uploaded` and `completed` both
// false, the client sends the bytes to the URL it was given, and completion is accepted once
// `uploaded` is true.
void DevBackend::Functions::registerMedia() {
    DevStore& store = m_store;
    addAction(QStringLiteral("action/media/createR2UploadIntent:createR2UploadIntent"),
              [this, &store](const ConvexValue& args, const Identity& identity) {
                  const QString owner = userOf(identity);
                  const Args a(args);
                  const QString contentType = a.str("contentType");
                  const double size = a.number("sizeBytes");
                  // Sizes arrive as doubles. 10.0 passes, while 10.5 and -1 are refused, and so is
                  // NaN, since it never equals its own floor. An infinite size gets past this test
                  // and is stopped by the limit below.
                  if (size < 0 || size != std::floor(size)) {
                      throw Args::invalid(QStringLiteral("sizeBytes"), QStringLiteral("a whole number"));
                  }
                  if (size > double(m_options.maxUploadBytes)) {
                      throw failure(413, QStringLiteral("Upload too large"),
                                    QStringLiteral("That file is too large to save."));
                  }
                  const QString id = newId(QStringLiteral("m"));
                  // The row keeps a hash, and the token itself goes out only in the upload URL. It
                  // can't be read back from the store, so a client that loses the URL needs a new
                  // intent.
                  const QString secret = DevTokens::randomToken(24);
                  store.put(kind::media, id, owner,
                            QJsonObject{{QStringLiteral("id"), id},
                                        {QStringLiteral("owner"), owner},
                                        {QStringLiteral("contentType"), contentType},
                                        {QStringLiteral("sizeBytes"), size},
                                        {QStringLiteral("uploadHash"), DevTokens::hashOf(secret)},
                                        {QStringLiteral("uploaded"), false},
                                        {QStringLiteral("completed"), false},
                                        {QStringLiteral("createdAt"), nowMs()}});
                  return value(QJsonObject{
                      {QStringLiteral("mediaId"), id},
                      {QStringLiteral("uploadUrl"), QString(m_backend.url() + QStringLiteral("/uploads/") +
                                                            id + QStringLiteral("?token=") + secret)},
                      {QStringLiteral("method"), QStringLiteral("PUT")},
                      {QStringLiteral("headers"),
                       QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Content-Type")},
                                              {QStringLiteral("value"), contentType}}}}});
              });
    // Fetches a media row for its owner. A missing row and somebody else's row give the same 404.
    // The result is a copy, so a caller that changes it has to put it back.
    const auto ownMedia = [&store](const QString& owner, const QString& id) {
        auto media = store.get(kind::media, id);
        if (!media || media->value(QStringLiteral("owner")) != owner) {
            throw failure(404, QStringLiteral("Media not found"),
                          QStringLiteral("That upload couldn't be found."));
        }
        return *media;
    };
    addAction(QStringLiteral("action/media/completeR2Upload:completeR2Upload"),
              [this, &store, ownMedia](const ConvexValue& args, const Identity& identity) {
                  const QString owner = userOf(identity);
                  const QString id = Args(args).str("mediaId");
                  auto media = ownMedia(owner, id);
                  // `uploaded` is false from the intent on, so completing before the bytes have
                  // come in gives 409 and leaves the row as it was.
                  if (!media.value(QStringLiteral("uploaded")).toBool()) {
                      throw failure(409, QStringLiteral("Upload not received"),
                                    QStringLiteral("The upload didn't finish. Try again."));
                  }
                  // put is given the whole changed row, with the other fields carried over from
                  // the copy. Completing a second time sets the same flag again and answers ok.
                  media.insert(QStringLiteral("completed"), true);
                  store.put(kind::media, id, owner, media);
                  return ok();
              });
    addAction(QStringLiteral("action/media/deleteUnattachedR2Media:deleteUnattachedR2Media"),
              [this, &store, ownMedia](const ConvexValue& args, const Identity& identity) {
                  const QString owner = userOf(identity);
                  const QString id = Args(args).str("mediaId");
                  const auto media = ownMedia(owner, id);
                  // A string itemId means the media belongs to an item. It is then kept, and the
                  // caller gets ok false instead of an error.
                  if (media.value(QStringLiteral("itemId")).isString()) {
                      return value(QJsonObject{{QStringLiteral("ok"), false}});
                  }
                  // QFile::remove returns false when there is no file, and that result is ignored,
                  // so an intent whose upload never came can be deleted as well.
                  QFile::remove(mediaFilePath(store, id));
                  store.remove(kind::media, id);
                  return ok();
              });
}

} // namespace vesk::devbackend
