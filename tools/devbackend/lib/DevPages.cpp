/*
 * Builds complete HTML documents as UTF-8 bytes, each one finished by page(), which escapes the
 * title but inserts body and script as they are, so a builder must escape the values it puts into
 * a body. The sign-in, message and share pages are filled here. The library page leaves with empty
 * lists, a JSON block of queries from librarySections and a script that runs those queries and
 * fills the lists. The "show" names, the script's views and the element ids have to agree.
 */
#include "tools/devbackend/lib/DevPages.h"

#include <QJsonDocument>

namespace vesk::devbackend::pages {

namespace {

// Both placeholders are filled by one arg() call, so a "%2" inside a title stays text and is not
// replaced by the body. The script is appended afterwards and never passes through arg(), so
// percent signs in it are left alone.
QByteArray page(const QString& title, const QString& body, const QString& script = QString()) {
    QString html =
        QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title><style>"
                       "body{font-family:sans-serif;max-width:40em;margin:3em auto;padding:0 1em;color:#222}"
                       "button{font-size:1.1em;padding:.5em 2em}li{margin:.3em 0}.muted{color:#777}"
                       "</style></head><body>%2")
            .arg(title.toHtmlEscaped(), body);
    // The script comes after the body, so the elements it looks up by id already exist when it
    // runs.
    if (!script.isEmpty()) {
        html += QStringLiteral("<script>") + script + QStringLiteral("</script>");
    }
    html += QStringLiteral("</body></html>");
    return html.toUtf8();
}

} // namespace

// The two values are only carried along: the hidden fields bring them back in the POST, where they
// are checked again and used. Escaping also covers double quotes, which keeps a value inside its
// attribute.
QByteArray signIn(const QString& state, const QString& codeChallenge) {
    return page(
        QStringLiteral("Sign in to Vesk"),
        QStringLiteral("<h1>Sign in to Vesk</h1><p>This is the local development backend: one account, "
                       "no password.</p><form method=\"post\" action=\"/mac/sign-in\">"
                       "<input type=\"hidden\" name=\"state\" value=\"%1\">"
                       "<input type=\"hidden\" name=\"code_challenge\" value=\"%2\">"
                       "<button id=\"continue\" type=\"submit\">Continue</button></form>")
            .arg(state.toHtmlEscaped(), codeChallenge.toHtmlEscaped()));
}

QByteArray message(const QString& text) {
    return page(QStringLiteral("Vesk"), QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()));
}

QByteArray share(const QJsonObject& item, const QString& baseUrl) {
    Q_UNUSED(baseUrl);
    // The default applies when the title is absent or not a string; an empty string stays empty.
    const QString title = item.value(QStringLiteral("title")).toString(QStringLiteral("A saved item"));
    QString body =
        QStringLiteral("<h1>%1</h1><p>%2</p>")
            .arg(title.toHtmlEscaped(), item.value(QStringLiteral("summary")).toString().toHtmlEscaped());
    const QString source = item.value(QStringLiteral("sourceUrl")).toString();
    // Only web addresses become a link. A "javascript:" address, for example, would run code when
    // clicked, so any other scheme leaves the paragraph out.
    if (source.startsWith(QStringLiteral("https://")) || source.startsWith(QStringLiteral("http://"))) {
        // One argument fills both places of %1, the href and the visible text.
        body += QStringLiteral("<p><a rel=\"noopener noreferrer\" href=\"%1\">%1</a></p>")
                    .arg(source.toHtmlEscaped());
    }
    // The title is passed unescaped because page() escapes it; escaping it here too would show
    // "&amp;" for a plain "&".
    return page(title, body);
}

// The order of the array matters: the script uses each section's index as its query id and finds
// the section again by that index when a result arrives.
QJsonArray librarySections(const std::optional<QString>& listId) {
    // Asks for one page of 100 entries. The script never requests a further page, so this is also
    // the number of rows asked for in each list.
    const QJsonObject page{{QStringLiteral("numItems"), 100}};
    const auto section = [](const char* show, const char* path, const QJsonObject& args) {
        return QJsonObject{{QStringLiteral("show"), QLatin1StringView(show)},
                           {QStringLiteral("path"), QLatin1StringView(path)},
                           {QStringLiteral("args"), args}};
    };
    const QJsonObject lists{{QStringLiteral("paginationOpts"), page},
                            {QStringLiteral("includeAutoLists"), true}};
    if (!listId) {
        return {section("items", "v2/remmets/listRemmets:listRemmets",
                        QJsonObject{{QStringLiteral("paginationOpts"), page}}),
                section("lists", "queries/listMyLists:listMyLists", lists)};
    }
    // The list's title and count come with the others': one page of all of them.
    QJsonObject heading = section(
        "list", "queries/listMyLists:listMyLists",
        QJsonObject{{QStringLiteral("paginationOpts"), QJsonObject{{QStringLiteral("numItems"), 500}}},
                    {QStringLiteral("includeAutoLists"), true}});
    // Placed beside the arguments, not among them: the query returns all lists, and the script
    // uses this id to pick the one whose title and count it shows.
    heading.insert(QStringLiteral("listId"), *listId);
    return {heading, section("members", "queries/listRemmetsInList:listRemmetsInList",
                             QJsonObject{{QStringLiteral("listId"), *listId},
                                         {QStringLiteral("paginationOpts"), page},
                                         {QStringLiteral("addedAtSort"), QStringLiteral("desc")}})};
}

// Asks the shell's "veskAuth" bridge for the access token, then follows the page's sections over
// the sync protocol, as the program does: each section's query is held, and shown again whenever
// the backend sends it a new result, so a save shows without a reload. A dropped connection is
// opened again, with a fresh token. Text goes into the page through textContent only.
QByteArray library(const std::optional<QString>& listId) {
    // On open the script sends Connect, then Authenticate, then ModifyQuerySet, so the queries
    // follow the token. The session id is kept over reconnects while connectionCount rises from 0.
    // Reconnects wait 500 ms, then 1000, 2000 and so on, doubling up to 16000; the first
    // Transition sets the wait back to 500. A missing bridge or a refused token ends the attempt
    // without a retry. A failed query only changes the status line, and the other sections keep
    // updating.
    const QString script = QStringLiteral(R"JS(
(function () {
  const sections = JSON.parse(document.getElementById('sections').textContent);
  const status = document.getElementById('status');
  function show(id, rows, label) {
    const list = document.getElementById(id);
    list.textContent = '';
    for (const row of rows) {
      const li = document.createElement('li');
      li.textContent = label(row);
      list.appendChild(li);
    }
    if (rows.length === 0) {
      const li = document.createElement('li');
      li.className = 'muted';
      li.textContent = 'Nothing yet.';
      list.appendChild(li);
    }
  }
  function progress(state) {
    return state && state !== 'completed' ? ' (' + state + ')' : '';
  }
  const views = {
    items: (value) => show('items', value.items, (card) => (card.title || 'Untitled') + ' \u2014 ' + card.kind +
      progress(card.processingStatus)),
    lists: (value) => show('lists', value.items, (list) => list.title + ' (' + list.remmet_count + ')'),
    list: (value, section) => {
      const list = value.items.find((candidate) => candidate.id === section.listId);
      document.getElementById('list').textContent =
        list ? list.title + ' (' + list.remmet_count + ')' : 'This list isn\u2019t in your library.';
    },
    members: (value) => show('members', value.items, (entry) => (entry.remmet.title || 'Untitled') + ' \u2014 ' +
      entry.remmet.content_type + progress(entry.remmet.processing_status))
  };
  const sessionId = Array.from(crypto.getRandomValues(new Uint8Array(16)),
    (byte) => byte.toString(16).padStart(2, '0')).join('');
  let connections = 0;
  let retries = 0;
  function again() {
    setTimeout(follow, Math.min(16000, 500 * 2 ** retries++));
  }
  async function follow() {
    const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veskAuth;
    if (!bridge) { status.textContent = 'Open this page from the Vesk library window.'; return; }
    let session;
    try {
      session = await bridge.postMessage({ type: 'accessToken' });
    } catch (error) {
      status.textContent = String(error && error.message || error) === 'signed_out' ? 'Signed out.' : 'No access.';
      return;
    }
    status.textContent = 'Signed in as ' + (session.user.email || session.user.id) + '.';
    const socket = new WebSocket(location.origin.replace(/^http/, 'ws') + '/api/sync');
    const send = (message) => socket.send(JSON.stringify(message));
    socket.onopen = () => {
      send({ type: 'Connect', sessionId: sessionId, connectionCount: connections,
        lastCloseReason: connections++ === 0 ? 'InitialConnect' : 'Reconnect', clientTs: Date.now() });
      send({ type: 'Authenticate', baseVersion: 0, tokenType: 'User', value: session.accessToken });
      send({ type: 'ModifyQuerySet', baseVersion: 0, newVersion: 1, modifications: sections.map(
        (section, queryId) => ({ type: 'Add', queryId: queryId, udfPath: section.path, args: [section.args] })) });
    };
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.type === 'Transition') {
        retries = 0;
        for (const change of message.modifications) {
          const section = sections[change.queryId];
          if (section && change.type === 'QueryUpdated') {
            views[section.show](change.value, section);
          } else if (section && change.type === 'QueryFailed') {
            status.textContent = 'Could not load: ' + change.errorMessage;
          }
        }
      } else if (message.type === 'AuthError' || message.type === 'FatalError') {
        socket.close();
      }
    };
    socket.onclose = again;
  }
  follow().catch((error) => { status.textContent = 'Could not load: ' + error.message; again(); });
})();
)JS");
    // The sections go in as JSON that cannot end the script element.
    const QString sections =
        QString::fromUtf8(QJsonDocument(librarySections(listId)).toJson(QJsonDocument::Compact))
            .replace(u'<', QStringLiteral("\\u003c"));
    const QString data =
        QStringLiteral("<script type=\"application/json\" id=\"sections\">%1</script>").arg(sections);
    // The element ids follow the sections chosen for the same listId: "list" and "members" here,
    // "items" and "lists" below. A section without its element would make the script fail when it
    // fills it.
    if (listId) {
        return page(
            QStringLiteral("Vesk list"),
            QStringLiteral("<h1 id=\"list\">Your list</h1><p id=\"status\" class=\"muted\">Loading\u2026</p>"
                           "<ul id=\"members\"></ul>") +
                data,
            script);
    }
    return page(QStringLiteral("Vesk library"),
                QStringLiteral("<h1>Your library</h1><p id=\"status\" class=\"muted\">Loading\u2026</p>"
                               "<h2>Items</h2><ul id=\"items\"></ul><h2>Lists</h2><ul id=\"lists\"></ul>") +
                    data,
                script);
}

} // namespace vesk::devbackend::pages
