// Share links; the public-share route serves them.

#include "tools/devbackend/lib/DevBackendParts.h"

namespace vesk::devbackend {

// Both functions take the caller from the identity and work only with share records stored under
// that owner. A link exists exactly as long as its record does.
void DevBackend::Functions::registerSharing() {
    DevStore& store = m_store;
    addMutation(QStringLiteral("mutations/createShareLink:createShareLink"),
                [this, &store](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const QString itemId = Args(args).str("remmetId");
                    // Tested before a token is made, so a refused call stores nothing.
                    if (!ownItem(owner, itemId)) {
                        throw notFound();
                    }
                    // The token is both the record's key and a field in it: the public route looks
                    // it up by key, and unshareRemmet reads the field to know which key to remove.
                    // Each call makes a new one, so one item can have several links at once.
                    const QString token = newId(QStringLiteral("s"));
                    store.put(kind::share, token, owner,
                              QJsonObject{{QStringLiteral("token"), token},
                                          {QStringLiteral("itemId"), itemId},
                                          {QStringLiteral("createdAt"), nowMs()}});
                    return value(QJsonObject{
                        {QStringLiteral("token"), token},
                        {QStringLiteral("url"), QString(m_backend.url() + QStringLiteral("/s/") + token)}});
                });
    addMutation(QStringLiteral("mutations/unshareRemmet:unshareRemmet"),
                [this, &store](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const QString itemId = Args(args).str("remmetId");
                    // Goes through all of the owner's shares, since one item may have several. An
                    // item with none is not an error: nothing is removed and the reply is the
                    // same.
                    for (const QJsonObject& share : store.all(kind::share, owner)) {
                        if (share.value(QStringLiteral("itemId")) == itemId) {
                            store.remove(kind::share, share.value(QStringLiteral("token")).toString());
                        }
                    }
                    return ConvexValue();
                });
}

} // namespace vesk::devbackend
