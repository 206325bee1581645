// The plain HTTP side: the auth server's endpoints, the browser sign-in page, one-time
// upload URLs, stored media, the public-share route and the library page. Bodies are JSON;
// failures answer the backend's public error payload.

#include "tools/devbackend/lib/DevBackendParts.h"
#include "tools/devbackend/lib/DevPages.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

namespace vesk::devbackend {

namespace {

// The program's registered callback scheme for the browser sign-in.
const QString callbackScheme = QStringLiteral("vesk-mac-auth");
// Five minutes is 300000 ms, the unit of nowMs(), to which it is added.
constexpr double codeLifetimeMs = 5 * 60 * 1000;

QHttpServerResponder::StatusCode status(int code) {
    return QHttpServerResponder::StatusCode(code);
}

// Gives an empty string when the header is missing or has another scheme. httpQuery relies on this
// to tell a caller without a token from one with a bad token.
QString bearerOf(const QHttpServerRequest& request) {
    const QByteArray header = request.value("Authorization");
    return header.startsWith("Bearer ") ? QString::fromLatin1(header.mid(7).trimmed()) : QString();
}

// State and challenge go back into a URL and a page: base64url text only.
bool isBase64Url(const QString& text, int maxLength) {
    // The empty string is refused, so a missing parameter fails in the same way as a malformed
    // one.
    return !text.isEmpty() && text.size() <= maxLength && std::all_of(text.begin(), text.end(), [](QChar c) {
        // The limit to ASCII is needed because isLetterOrNumber alone accepts letters such as "é".
        // Padding with "=" is refused.
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_');
    });
}

} // namespace

DevBackend::Routes::Routes(DevBackend& backend, DevStore& store, DevTokens& tokens,
                           test::FakeDeployment& sync, const DevBackendOptions& options)
    : m_backend(backend), m_store(store), m_tokens(tokens), m_sync(sync), m_options(options) {}

void DevBackend::Routes::json(QHttpServerResponder& responder, const QJsonObject& body, int code) {
    responder.write(QJsonDocument(body), status(code));
}

void DevBackend::Routes::error(QHttpServerResponder& responder, int code, const QString& internal,
                               const QString& user) {
    json(responder, errorPayload(code, internal, user), code);
}

// Each branch tests method and path together, so a known path with another method ends in the 404
// at the bottom. The branches run in order and exactly one of them answers.
void DevBackend::Routes::handle(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    const QString path = request.url().path();
    const auto method = request.method();
    const bool post = method == QHttpServerRequest::Method::Post;
    const bool get = method == QHttpServerRequest::Method::Get;
    // The handler runs only for a JSON object; an empty body is a parse error and gets the 400 as
    // well. Handlers can therefore rely on having an object, but must still check each field.
    const auto withBody = [&](auto handler) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            error(responder, 400, QStringLiteral("Body is not a JSON object"),
                  QStringLiteral("Something went wrong."));
            return;
        }
        handler(document.object());
    };

    if (get && path == u"/mac/sign-in") {
        signInPage(request, responder);
    } else if (post && path == u"/mac/sign-in") {
        signInContinue(request, responder);
    } else if (post && path == u"/auth/mac/redeem") {
        withBody([&](const QJsonObject& b) { redeem(b, responder); });
    } else if (post && path == u"/auth/refresh") {
        withBody([&](const QJsonObject& b) { refresh(b, responder); });
    } else if (post && path == u"/auth/logout") {
        withBody([&](const QJsonObject& b) { logout(b, responder); });
    } else if (post && path == u"/auth/account/delete") {
        // Takes no body: the account to delete comes from the bearer token alone.
        deleteAccount(request, responder);
    } else if (method == QHttpServerRequest::Method::Put && path.startsWith(u"/uploads/")) {
        // The number is the length of the prefix: "/uploads/" has 9 characters, so "/uploads/abc"
        // passes on "abc". The 7 and 3 below do the same for "/media/" and "/s/".
        upload(path.mid(9), request, responder);
    } else if (get && path.startsWith(u"/media/")) {
        media(path.mid(7), responder);
    } else if (get && path.startsWith(u"/s/")) {
        publicShare(path.mid(3), responder);
    } else if (post && path == u"/api/query") {
        // Does not use withBody, because this route reports a bad body in its own reply format.
        httpQuery(request, responder);
    } else if (get && (path == u"/" || path == u"/my" || path.startsWith(u"/my/"))) {
        libraryPage(path, responder);
    } else if (get && path == u"/health") {
        json(responder, QJsonObject{{QStringLiteral("ok"), true}});
    } else {
        error(responder, 404, QStringLiteral("No route"), QStringLiteral("Not found."));
    }
}

void DevBackend::Routes::signInPage(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    const QUrlQuery query(request.url());
    const QString state = query.queryItemValue(QStringLiteral("state"));
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"));
    // Checked before the values go into the page, so an incomplete link is refused before the user
    // presses the button.
    if (!isBase64Url(state, 256) || !isBase64Url(challenge, 128)) {
        responder.write(
            pages::message(QStringLiteral("This sign-in link is incomplete. Start again from Vesk.")),
            "text/html; charset=utf-8", status(400));
        return;
    }
    responder.write(pages::signIn(state, challenge), "text/html; charset=utf-8");
}

void DevBackend::Routes::signInContinue(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    QByteArray formText = request.body();
    // Forms send a space as "+", which QUrlQuery does not undo. It has to happen before
    // percent-decoding: "a+b%2Bc" becomes "a b+c", while the other order would lose the real plus
    // sign.
    formText.replace('+', ' ');
    const QUrlQuery form(QString::fromUtf8(formText));
    const QString state = form.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString challenge = form.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    // The same test as for the page is repeated, since a POST can arrive without the page having
    // been shown.
    if (!isBase64Url(state, 256) || !isBase64Url(challenge, 128)) {
        responder.write(
            pages::message(QStringLiteral("This sign-in link is incomplete. Start again from Vesk.")),
            "text/html; charset=utf-8", status(400));
        return;
    }
    // Must come before the code is handed out: redeem refuses a code whose user is not in the
    // store.
    ensureLocalUser(m_store);
    const QString code = DevTokens::randomToken(32);
    // Only the hash of the code is stored, as the record's key; the code itself leaves in the
    // redirect. redeem hashes what it receives to find the record. The challenge is kept with it
    // so that the program has to present the matching verifier.
    m_store.put(kind::code, DevTokens::hashOf(code), localUserId,
                QJsonObject{{QStringLiteral("userId"), localUserId},
                            {QStringLiteral("challenge"), challenge},
                            {QStringLiteral("expiresAt"), nowMs() + codeLifetimeMs}});
    QUrl callback;
    callback.setScheme(callbackScheme);
    callback.setHost(QStringLiteral("callback"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), code);
    query.addQueryItem(QStringLiteral("state"), state);
    callback.setQuery(query);
    // The Location header sends the browser to the program's callback; the message is the body of
    // the same reply, for a browser that displays it.
    responder.write(pages::message(QStringLiteral("Signed in. You can return to Vesk.")),
                    {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")},
                     {QByteArrayLiteral("Location"), callback.toEncoded()}},
                    QHttpServerResponder::StatusCode::Found);
}

// The common end of redeem and refresh. The caller must have made sure that the user exists and
// must have removed the code or token being exchanged, as neither is done here.
void DevBackend::Routes::tokenPair(QHttpServerResponder& responder, const QString& userId,
                                   const QString& sessionId) {
    const QString refreshToken = DevTokens::randomToken(32);
    // As with codes, only the hash is stored. The lifetime option is in seconds and expiresAt in
    // milliseconds, so 3600 adds 3600000. The session id is stored too, so that the next refresh
    // can pass it on.
    m_store.put(
        kind::refresh, DevTokens::hashOf(refreshToken), userId,
        QJsonObject{{QStringLiteral("userId"), userId},
                    {QStringLiteral("sessionId"), sessionId},
                    {QStringLiteral("expiresAt"), nowMs() + m_options.refreshTokenLifetimeSeconds * 1000}});
    // Dereferenced without a test, which holds because both callers look the user up first.
    const auto user = *m_store.get(kind::user, userId);
    // The lifetimes are sent in seconds, as the options hold them. The user's names change form
    // here, from firstName in the store to first_name in the reply.
    json(responder,
         QJsonObject{
             {QStringLiteral("accessToken"), m_tokens.mint(userId, m_options.accessTokenLifetimeSeconds)},
             {QStringLiteral("refreshToken"), refreshToken},
             {QStringLiteral("refreshSessionId"), sessionId},
             {QStringLiteral("expiresIn"), m_options.accessTokenLifetimeSeconds},
             {QStringLiteral("refreshExpiresIn"), m_options.refreshTokenLifetimeSeconds},
             {QStringLiteral("user"),
              QJsonObject{{QStringLiteral("id"), userId},
                          {QStringLiteral("email"), user.value(QStringLiteral("email"))},
                          {QStringLiteral("first_name"), user.value(QStringLiteral("firstName"))},
                          {QStringLiteral("last_name"), user.value(QStringLiteral("lastName"))}}}});
}

void DevBackend::Routes::redeem(const QJsonObject& body, QHttpServerResponder& responder) {
    const QJsonValue code = body.value(QStringLiteral("code"));
    const QJsonValue verifier = body.value(QStringLiteral("code_verifier"));
    if (!code.isString() || !verifier.isString()) {
        error(responder, 400, QStringLiteral("code and code_verifier are required"),
              QStringLiteral("Sign-in failed. Try again."));
        return;
    }
    const QString key = DevTokens::hashOf(code.toString());
    // Read before the removal below, because the checks that follow still need the stored values.
    const auto record = m_store.get(kind::code, key);
    // A code works once, whatever the outcome.
    m_store.remove(kind::code, key);
    // The record is tested first, since the later parts dereference it. A missing expiresAt reads
    // as 0 and counts as expired. The verifier must hash to the challenge given at sign-in, so the
    // code alone is not enough. An unknown code, a late one and a wrong verifier all get the same
    // reply.
    if (!record || record->value(QStringLiteral("expiresAt")).toDouble() < nowMs() ||
        DevTokens::codeChallengeOf(verifier.toString()) !=
            record->value(QStringLiteral("challenge")).toString()) {
        error(responder, 401, QStringLiteral("Invalid or expired code"),
              QStringLiteral("Sign-in failed. Try again."));
        return;
    }
    const QString userId = record->value(QStringLiteral("userId")).toString();
    // The account may have been deleted after the code was issued, and tokenPair needs the user
    // record.
    if (!m_store.get(kind::user, userId)) {
        error(responder, 401, QStringLiteral("Unknown user"), QStringLiteral("Sign-in failed. Try again."));
        return;
    }
    // A redeemed code starts a new session; refreshing later keeps this id.
    tokenPair(responder, userId, newId(QStringLiteral("rs")));
}

void DevBackend::Routes::refresh(const QJsonObject& body, QHttpServerResponder& responder) {
    const QJsonValue token = body.value(QStringLiteral("refresh_token"));
    if (!token.isString()) {
        error(responder, 400, QStringLiteral("refresh_token is required"),
              QStringLiteral("Please sign in again."));
        return;
    }
    const QString key = DevTokens::hashOf(token.toString());
    const auto record = m_store.get(kind::refresh, key);
    // The user is looked up as well, so a token left from a deleted account cannot be exchanged. A
    // failed test returns before the removal below, so the store is changed only by a successful
    // refresh.
    if (!record || record->value(QStringLiteral("expiresAt")).toDouble() < nowMs() ||
        !m_store.get(kind::user, record->value(QStringLiteral("userId")).toString())) {
        error(responder, 401, QStringLiteral("Invalid or expired refresh token"),
              QStringLiteral("Please sign in again."));
        return;
    }
    // Rotation: the old token is spent.
    m_store.remove(kind::refresh, key);
    // The session id is carried over from the spent token, so it stays the same through any number
    // of refreshes.
    tokenPair(responder, record->value(QStringLiteral("userId")).toString(),
              record->value(QStringLiteral("sessionId")).toString());
}

void DevBackend::Routes::logout(const QJsonObject& body, QHttpServerResponder& responder) {
    const QJsonValue token = body.value(QStringLiteral("refresh_token"));
    // An absent or unknown token is not an error, and logging out twice gives the same empty
    // reply. Only this one refresh record is removed; the user's other sessions keep theirs.
    if (token.isString()) {
        m_store.remove(kind::refresh, DevTokens::hashOf(token.toString()));
    }
    json(responder, QJsonObject{});
}

void DevBackend::Routes::deleteAccount(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    const auto claims = m_tokens.verify(bearerOf(request));
    if (!claims) {
        error(responder, 401, QStringLiteral("Unauthenticated"), QStringLiteral("Please sign in again."));
        return;
    }
    const QString userId = claims->value(QStringLiteral("sub")).toString();
    // The files go first, because their ids are known only from the records that the next step
    // removes. In the other order the files would stay on disk with nothing pointing to them. An
    // item never uploaded has no file, and the failed removal is ignored.
    for (const QJsonObject& media : m_store.all(kind::media, userId)) {
        QFile::remove(mediaFilePath(m_store, media.value(QStringLiteral("id")).toString()));
    }
    // Refresh tokens and sign-in codes are stored with the user as owner, so they go together with
    // the data.
    m_store.removeOwnedBy(userId);
    json(responder, QJsonObject{{QStringLiteral("ok"), true}});
}

void DevBackend::Routes::upload(const QString& mediaId, const QHttpServerRequest& request,
                                QHttpServerResponder& responder) {
    // The token in the URL is what permits the upload; no bearer token is read here.
    const QString secret = QUrlQuery(request.url()).queryItemValue(QStringLiteral("token"));
    // The id comes from the URL and later becomes part of a file path, so its form is checked
    // before anything uses it.
    auto record = isOwnId(mediaId) ? m_store.get(kind::media, mediaId) : std::nullopt;
    // The record is tested before it is read. An unknown id, a missing or wrong token and a used
    // URL all get the same 403.
    if (!record || secret.isEmpty() ||
        DevTokens::hashOf(secret) != record->value(QStringLiteral("uploadHash")).toString() ||
        record->value(QStringLiteral("uploaded")).toBool()) {
        // One-time: a second PUT to the same URL is refused too.
        error(responder, 403, QStringLiteral("Invalid or used upload URL"),
              QStringLiteral("The upload failed."));
        return;
    }
    const QByteArray data = request.body();
    // The declared size is an upper limit: with 1000 declared, 1000 bytes pass and 1001 give 413,
    // while fewer are accepted. If it is missing it reads as 0, and only an empty body passes.
    const double declared = record->value(QStringLiteral("sizeBytes")).toDouble();
    if (data.size() > m_options.maxUploadBytes || double(data.size()) > declared) {
        error(responder, 413, QStringLiteral("Upload larger than its intent"),
              QStringLiteral("That file is too large to save."));
        return;
    }
    // Does nothing if the folder exists. A failure is not tested here, as opening the file below
    // then fails and gives the 500.
    QDir().mkpath(QDir(m_store.folder()).filePath(QStringLiteral("media")));
    // QSaveFile writes to a temporary file and puts it in place only on commit, so an interrupted
    // write never leaves half a file under the media path. On failure the record is untouched and
    // the same URL can be tried again.
    QSaveFile file(mediaFilePath(m_store, mediaId));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error(responder, 500, QStringLiteral("Cannot store the upload"),
              QStringLiteral("The upload failed."));
        return;
    }
    // Marked only after the commit, because this flag closes the upload URL and lets media() serve
    // the file. Set earlier, a failed write would use up the URL without a file.
    record->insert(QStringLiteral("uploaded"), true);
    record->insert(QStringLiteral("storedBytes"), double(data.size()));
    // Written back under the same key and owner, so the media stays in what deleteAccount finds
    // for that user.
    m_store.put(kind::media, mediaId, record->value(QStringLiteral("owner")).toString(), *record);
    responder.write(status(200));
}

void DevBackend::Routes::media(const QString& mediaId, QHttpServerResponder& responder) {
    const auto record = isOwnId(mediaId) ? m_store.get(kind::media, mediaId) : std::nullopt;
    QFile file(record ? mediaFilePath(m_store, mediaId) : QString());
    // The record is tested first, so the empty file name used without one is never opened. An
    // unknown id, an upload still to come and a file gone from disk look the same to the caller.
    if (!record || !record->value(QStringLiteral("uploaded")).toBool() || !file.open(QIODevice::ReadOnly)) {
        error(responder, 404, QStringLiteral("No such media"), QStringLiteral("Not found."));
        return;
    }
    // Served on the library page's origin: only image and PDF types as they are, never sniffed,
    // and never as a page that runs scripts.
    const QByteArray declared = record->value(QStringLiteral("contentType")).toString().toLatin1().toLower();
    // SVG is left out because it can contain scripts: "image/svg+xml" is sent as
    // application/octet-stream, while "image/PNG", lowercased above, goes out as image/png.
    const bool shown =
        (declared.startsWith("image/") && !declared.contains("svg")) || declared == "application/pdf";
    responder.write(file.readAll(),
                    {{QByteArrayLiteral("Content-Type"),
                      shown ? declared : QByteArrayLiteral("application/octet-stream")},
                     {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
                     {QByteArrayLiteral("Content-Security-Policy"), QByteArrayLiteral("sandbox")}},
                    QHttpServerResponder::StatusCode::Ok);
}

void DevBackend::Routes::publicShare(const QString& token, QHttpServerResponder& responder) {
    // Share and item are looked up at each visit, so removing the share ends the link at once, and
    // changes to the item show without a new link.
    const auto share = isOwnId(token) ? m_store.get(kind::share, token) : std::nullopt;
    const auto item =
        share ? m_store.get(kind::item, share->value(QStringLiteral("itemId")).toString()) : std::nullopt;
    // The presence of deletedAt decides, whatever its value: an item marked as deleted is still in
    // the store but no longer shown. A malformed token, a removed share and a missing item end
    // here as well.
    if (!item || item->contains(QStringLiteral("deletedAt"))) {
        responder.write(pages::message(QStringLiteral("This share link doesn't work any more.")),
                        "text/html; charset=utf-8", status(404));
        return;
    }
    responder.write(pages::share(*item, m_backend.url()), "text/html; charset=utf-8");
}

// The HTTP form of a query, for the library page: {path, args} in, {status, value} or
// {status: "error", errorMessage, errorData?} out.
void DevBackend::Routes::httpQuery(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    // A body that does not parse gives an empty object, so it has no path and is caught by the
    // test below.
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const QJsonValue path = body.value(QStringLiteral("path"));
    const QJsonValue args = body.value(QStringLiteral("args"));
    // args may be left out and then counts as an empty object; null or an array is refused.
    if (!path.isString() || !(args.isObject() || args.isUndefined())) {
        json(responder,
             QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                         {QStringLiteral("errorMessage"),
                          QStringLiteral("The request needs a path and object args.")}},
             400);
        return;
    }
    const QString token = bearerOf(request);
    // Without a token the query runs with no claims, and the function decides what that allows. A
    // token that is sent but fails gets a 401 instead of being treated as absent, so the caller
    // learns that it has to sign in again.
    const auto claims = token.isEmpty() ? std::nullopt : m_tokens.verify(token);
    if (!token.isEmpty() && !claims) {
        error(responder, 401, QStringLiteral("Invalid or expired token"),
              QStringLiteral("Please sign in again."));
        return;
    }
    try {
        const ConvexValue value =
            m_sync.runQuery(path.toString(), ConvexValue::fromJson(args.toObject()), claims);
        json(responder, QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                                    {QStringLiteral("value"), value.toJson()}});
    } catch (const test::FakeDeployment::FunctionError& e) {
        // A failure inside the function answers 400 with the function's own message; errorData is
        // present only if the error carried data.
        QJsonObject reply{{QStringLiteral("status"), QStringLiteral("error")},
                          {QStringLiteral("errorMessage"), e.message}};
        if (e.data) {
            reply.insert(QStringLiteral("errorData"), e.data->toJson());
        }
        json(responder, reply, 400);
    }
}

// A list's route shows that list; every other route of the library, the whole of it.
void DevBackend::Routes::libraryPage(const QString& path, QHttpServerResponder& responder) {
    // The final slash is part of the prefix: "/my/lists/abc" shows the list "abc", while
    // "/my/lists" shows the whole library.
    const QString listsPrefix = QStringLiteral("/my/lists/");
    if (!path.startsWith(listsPrefix)) {
        responder.write(pages::library(std::nullopt), "text/html; charset=utf-8");
        return;
    }
    const QString listId = path.mid(listsPrefix.size());
    // Only the form of the id is checked, not whether the list exists. For an unknown list the
    // page still loads, and its script reports that the list is not in the library.
    if (!isOwnId(listId)) {
        responder.write(pages::message(QStringLiteral("That list couldn't be found.")),
                        "text/html; charset=utf-8", status(404));
        return;
    }
    responder.write(pages::library(listId), "text/html; charset=utf-8");
}

} // namespace vesk::devbackend
