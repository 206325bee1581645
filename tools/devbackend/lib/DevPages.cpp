#include "tools/devbackend/lib/DevPages.h"

namespace vesk::devbackend::pages {

namespace {

QByteArray page(const QString& title, const QString& body, const QString& script = QString()) {
    QString html =
        QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title><style>"
                       "body{font-family:sans-serif;max-width:40em;margin:3em auto;padding:0 1em;color:#222}"
                       "button{font-size:1.1em;padding:.5em 2em}li{margin:.3em 0}.muted{color:#777}"
                       "</style></head><body>%2")
            .arg(title.toHtmlEscaped(), body);
    if (!script.isEmpty()) {
        html += QStringLiteral("<script>") + script + QStringLiteral("</script>");
    }
    html += QStringLiteral("</body></html>");
    return html.toUtf8();
}

} // namespace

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
    const QString title = item.value(QStringLiteral("title")).toString(QStringLiteral("A saved item"));
    QString body =
        QStringLiteral("<h1>%1</h1><p>%2</p>")
            .arg(title.toHtmlEscaped(), item.value(QStringLiteral("summary")).toString().toHtmlEscaped());
    const QString source = item.value(QStringLiteral("sourceUrl")).toString();
    if (source.startsWith(QStringLiteral("https://")) || source.startsWith(QStringLiteral("http://"))) {
        body += QStringLiteral("<p><a rel=\"noopener noreferrer\" href=\"%1\">%1</a></p>")
                    .arg(source.toHtmlEscaped());
    }
    return page(title, body);
}

// Asks the shell's "veskAuth" bridge for the access token, then reads the items and lists
// over the backend's HTTP query route. Text goes into the page through textContent only.
QByteArray library(const QString& baseUrl) {
    Q_UNUSED(baseUrl);
    const QString script = QStringLiteral(R"JS(
(function () {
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
  async function query(token, path, args) {
    const response = await fetch('/api/query', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Authorization': 'Bearer ' + token },
      body: JSON.stringify({ path: path, args: args, format: 'json' })
    });
    const reply = await response.json();
    if (reply.status !== 'success') throw new Error(reply.errorMessage || 'query failed');
    return reply.value;
  }
  async function load() {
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
    const page = { numItems: 100 };
    const items = await query(session.accessToken, 'v2/remmets/listRemmets:listRemmets', { paginationOpts: page });
    show('items', items.items, (card) => (card.title || 'Untitled') + ' \u2014 ' + card.kind +
      (card.processingStatus && card.processingStatus !== 'completed' ? ' (' + card.processingStatus + ')' : ''));
    const lists = await query(session.accessToken, 'queries/listMyLists:listMyLists',
      { paginationOpts: page, includeAutoLists: true });
    show('lists', lists.items, (list) => list.title + ' (' + list.remmet_count + ')');
  }
  load().catch((error) => { status.textContent = 'Could not load: ' + error.message; });
})();
)JS");
    return page(QStringLiteral("Vesk library"),
                QStringLiteral("<h1>Your library</h1><p id=\"status\" class=\"muted\">Loading\u2026</p>"
                               "<h2>Items</h2><ul id=\"items\"></ul><h2>Lists</h2><ul id=\"lists\"></ul>"),
                script);
}

} // namespace vesk::devbackend::pages
