#include "platform/foundation/http/curl/CurlHttpTransport.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/async/OneShot.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_map>

namespace vesk {

namespace detail {
void notifyHttpFailure(const HttpFailure& failure);
} // namespace detail

namespace {

// What a transfer ends with when its token or the transport's end cancels it: no CURLcode.
constexpr int cancelledResult = -1;

// Scheme, host and path only: queries of presigned URLs and user info are secrets.
QString redactedUrl(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

[[noreturn]] void fail(const HttpRequest& request, int code, bool report = true) {
    if (report) {
        detail::notifyHttpFailure({request.method, request.url.host(), 0, code});
    }
    throw UrlError(code, redactedUrl(request.url));
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c)) {
            return false;
        }
    }
    return true;
}

// A value that would end its line or the head early.
bool isSafeValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool isHeader(const QByteArray& name, const char* expected) {
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

void checkRequest(const HttpRequest& request) {
    const QUrl& url = request.url;
    if (url.isEmpty() || !url.isValid()) {
        fail(request, UrlError::BadURL);
    }
    // QUrl keeps schemes lower-cased.
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        fail(request, UrlError::UnsupportedURL);
    }
    if (url.host().isEmpty() || !isToken(request.method)) {
        fail(request, UrlError::BadURL);
    }
    for (const auto& [name, value] : std::as_const(request.headers)) {
        if (!isToken(name) || !isSafeValue(value)) {
            fail(request, UrlError::BadURL);
        }
    }
}

// The caller's headers, and none of the ones libcurl would add unasked: framing is libcurl's
// to say, and a presigned request carries only what was signed.
curl_slist* headerListOf(const HttpHeaders& headers) {
    curl_slist* list = nullptr;
    const auto add = [&list](const QByteArray& line) {
        if (curl_slist* longer = curl_slist_append(list, line.constData())) {
            list = longer;
        }
    };
    bool accept = false;
    bool contentType = false;
    bool expect = false;
    for (const auto& [name, value] : headers) {
        if (isHeader(name, "Host") || isHeader(name, "Content-Length") || isHeader(name, "Connection") ||
            isHeader(name, "Transfer-Encoding")) {
            continue;
        }
        accept = accept || isHeader(name, "Accept");
        contentType = contentType || isHeader(name, "Content-Type");
        expect = expect || isHeader(name, "Expect");
        // "Name:" would remove the header; "Name;" sends it empty.
        add(value.isEmpty() ? QByteArray(name + ';') : QByteArray(name + ": " + value));
    }
    if (!accept) {
        add("Accept:");
    }
    if (!contentType) {
        add("Content-Type:");
    }
    // No 100-continue round trip before a large body.
    if (!expect) {
        add("Expect:");
    }
    return list;
}

void initialiseLibcurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The multi handle and what drives it. Everything here runs on the transport's thread.
class CurlHttpTransport::Multi {
public:
    // One send's easy handle and what came back; owned by the sending coroutine.
    struct Transfer {
        Transfer() = default;
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;
        ~Transfer() {
            if (multi) {
                multi->remove(*this);
            }
            curl_easy_cleanup(easy);
            curl_slist_free_all(headerList);
        }

        // Anything but the count taken ends the transfer.
        static size_t onHeader(char* data, size_t size, size_t count, void* userp) {
            auto* transfer = static_cast<Transfer*>(userp);
            const size_t bytes = size * count;
            // libcurl keeps every line of every head and trailer too, without a bound of its own.
            transfer->headBytes += qint64(bytes);
            if (transfer->headBytes > maximumHeadBytes) {
                transfer->headTooLarge = true;
                return 0;
            }
            transfer->headerLine(QByteArray(data, qsizetype(bytes)));
            return bytes;
        }

        static size_t onBody(char* data, size_t size, size_t count, void* userp) {
            auto* transfer = static_cast<Transfer*>(userp);
            const size_t bytes = size * count;
            QByteArray& body = transfer->response.body;
            const auto& limit = transfer->maximumBodyBytes;
            if (limit && body.size() + qint64(bytes) > *limit) {
                transfer->tooLarge = true;
                return 0;
            }
            if (const auto& kept = transfer->keptBodyBytes; kept && body.size() + qint64(bytes) > *kept) {
                body.append(data, qsizetype(std::max<qint64>(*kept - body.size(), 0)));
                transfer->cut = true;
                return 0;
            }
            body.append(data, qsizetype(bytes));
            return bytes;
        }

        // Every answer's head comes through here: interim 1xx ones, the final one, then any
        // trailers of a chunked body.
        void headerLine(QByteArray line) {
            while (line.endsWith('\n') || line.endsWith('\r')) {
                line.chop(1);
            }
            if (line.startsWith("HTTP/")) {
                response.headers.clear();
                headComplete = false;
            } else if (line.isEmpty()) {
                headComplete = true;
            } else if (headComplete) {
                // A trailer: not part of the answer's head.
            } else if ((line.front() == ' ' || line.front() == '\t') && !response.headers.isEmpty()) {
                response.headers.last().second += ' ' + line.trimmed();
            } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
                response.headers.append({line.first(colon), line.mid(colon + 1).trimmed()});
            }
        }

        Multi* multi = nullptr; // none once it ended or the transport went
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        QByteArray method;
        QByteArray url;
        QByteArray body; // what libcurl sends, without a copy of its own
        std::optional<qint64> maximumBodyBytes;
        std::optional<qint64> keptBodyBytes;
        HttpResponse response;
        qint64 headBytes = 0;
        bool headComplete = false;
        bool tooLarge = false;
        bool headTooLarge = false;
        // The body reached keptBodyBytes and the transfer was ended there.
        bool cut = false;
        // The CURLcode it ended with, or cancelledResult.
        OneShot<int> finished;
    };

    Multi() : m_handle(curl_multi_init()) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
        curl_multi_setopt(m_handle, CURLMOPT_SOCKETFUNCTION, &Multi::onSocket);
        curl_multi_setopt(m_handle, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_handle, CURLMOPT_TIMERFUNCTION, &Multi::onTimer);
        curl_multi_setopt(m_handle, CURLMOPT_TIMERDATA, this);
    }

    ~Multi() {
        for (const auto& [easy, transfer] : std::exchange(m_transfers, {})) {
            curl_multi_remove_handle(m_handle, easy);
            transfer->multi = nullptr;
            transfer->finished.resume(cancelledResult);
        }
        // Closes the kept connections, telling onSocket about each.
        curl_multi_cleanup(m_handle);
        m_timer.stop();
    }

    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;

    QThread* thread() const { return m_context.thread(); }

    // False when libcurl refused it.
    bool start(Transfer& transfer) {
        if (curl_multi_add_handle(m_handle, transfer.easy) != CURLM_OK) {
            return false;
        }
        transfer.multi = this;
        m_transfers.emplace(transfer.easy, &transfer);
        return true;
    }

    void remove(Transfer& transfer) {
        if (transfer.multi != this) {
            return;
        }
        curl_multi_remove_handle(m_handle, transfer.easy);
        m_transfers.erase(transfer.easy);
        transfer.multi = nullptr;
    }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*) {
        static_cast<Multi*>(userp)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* userp) {
        auto* multi = static_cast<Multi*>(userp);
        if (timeoutMs < 0) {
            multi->m_timer.stop();
        } else {
            // Never acted on from inside libcurl: a time-out of 0 runs from the event loop.
            multi->m_timer.start(int(std::min<long>(timeoutMs, INT_MAX)));
        }
        return 0;
    }

    void watch(curl_socket_t socket, int what) {
        if (what == CURL_POLL_REMOVE) {
            if (const auto it = m_watches.find(socket); it != m_watches.end()) {
                retire(it->second.read);
                retire(it->second.write);
                m_watches.erase(it);
            }
            return;
        }
        Watch& w = m_watches[socket];
        arm(w.read, socket, QSocketNotifier::Read, (what & CURL_POLL_IN) != 0, CURL_CSELECT_IN);
        arm(w.write, socket, QSocketNotifier::Write, (what & CURL_POLL_OUT) != 0, CURL_CSELECT_OUT);
    }

    void arm(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type, bool wanted,
             int event) {
        if (!wanted) {
            if (notifier) {
                notifier->setEnabled(false);
            }
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(socket, type, &m_context);
            QObject::connect(notifier, &QSocketNotifier::activated, &m_context,
                             [this, socket, event] { act(socket, event); });
        }
        notifier->setEnabled(true);
    }

    // The socket's notifier may be the one whose signal is running now.
    static void retire(QSocketNotifier* notifier) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }

    void act(curl_socket_t socket, int events) {
        int running = 0;
        curl_multi_socket_action(m_handle, socket, events, &running);
        collectFinished();
    }

    // Waiters resume later, from the event loop, so none runs inside this loop.
    void collectFinished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_handle, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            // The message is gone once its handle is removed.
            CURL* const easy = message->easy_handle;
            const int result = message->data.result;
            const auto it = m_transfers.find(easy);
            if (it == m_transfers.end()) {
                continue;
            }
            Transfer* const transfer = it->second;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            transfer->response.statusCode = int(status);
            remove(*transfer);
            transfer->finished.resume(result);
        }
    }

    // The context of the timer's and the notifiers' connections, and the notifiers' parent.
    QObject m_context;
    QTimer m_timer;
    CURLM* m_handle;
    std::unordered_map<curl_socket_t, Watch> m_watches;
    std::unordered_map<CURL*, Transfer*> m_transfers;
};

CurlHttpTransport::CurlHttpTransport() {
    initialiseLibcurl();
    m_multi = std::make_unique<Multi>();
}

CurlHttpTransport::~CurlHttpTransport() = default;

int CurlHttpTransport::urlErrorCode(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return 0;
    case CURLE_URL_MALFORMAT:
        return UrlError::BadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return UrlError::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return UrlError::CannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return UrlError::TimedOut;
    // The connection ended, or failed, before the answer was complete.
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return UrlError::NetworkConnectionLost;
    case CURLE_FILESIZE_EXCEEDED:
        return UrlError::DataLengthExceedsMaximum;
    case CURLE_ABORTED_BY_CALLBACK:
        return UrlError::Cancelled;
    default:
        // A failed TLS handshake or certificate check included, as the network transport has
        // them; and an answer that is no HTTP (the scheme itself was checked before sending).
        return UrlError::BadServerResponse;
    }
}

QCoro::Task<HttpResponse> CurlHttpTransport::send(HttpRequest request, CancellationToken token) {
    Q_ASSERT(QThread::currentThread() == m_multi->thread());
    checkRequest(request);
    if (token.isCancelled()) {
        fail(request, UrlError::Cancelled, false);
    }

    const auto transfer = std::make_shared<Multi::Transfer>();
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        fail(request, UrlError::BadServerResponse);
    }
    CURL* const easy = transfer->easy;
    transfer->method = request.method;
    // User info never becomes credentials; the fragment is not sent.
    transfer->url = request.url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    transfer->body = request.body;
    transfer->maximumBodyBytes = request.maximumBodyBytes;
    transfer->keptBodyBytes = request.keptBodyBytes;
    transfer->headerList = headerListOf(request.headers);

    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // The path goes as written: a presigned one is signed over its exact text.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Not even a proxy from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl reads 0 as no limit.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(request.timeout.count(), 1)));
    if (request.stallTimeout) {
        const qint64 seconds = (std::max<qint64>(request.stallTimeout->count(), 1) + 999) / 1000;
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(seconds));
        // The speed check starts with the transfer; connecting waits no longer either.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(seconds * 1000));
    }
    if (request.maximumBodyBytes) {
        // An announced length past it ends the transfer at the head; onBody catches the rest.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         curl_off_t(std::max<qint64>(*request.maximumBodyBytes, 0)));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Multi::Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Multi::Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    if (request.method == "HEAD") {
        // The answer's length is no promise of a body.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && request.body.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // Any other method carries its body with its length, an empty one too.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.constData());
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer->method.constData());
    }

    if (!m_multi->start(*transfer)) {
        fail(request, UrlError::BadServerResponse);
    }

    // From here on the transport may go before the answer does: nothing below touches `this`.
    int result = 0;
    try {
        result = co_await transfer->finished.wait(token);
    } catch (const CancellationError&) {
        result = cancelledResult;
    }
    if (result == cancelledResult) {
        fail(request, UrlError::Cancelled, false);
    }
    // A cut body ends the transfer as a failed write, the answer's head complete.
    const bool cut = result == CURLE_WRITE_ERROR && transfer->cut;
    if (result != CURLE_OK && !cut) {
        int code = urlErrorCode(result);
        if (transfer->tooLarge) {
            code = UrlError::DataLengthExceedsMaximum;
        } else if (transfer->headTooLarge) {
            code = UrlError::BadServerResponse;
        }
        fail(request, code, code != UrlError::Cancelled);
    }
    if (transfer->response.statusCode < 100) {
        fail(request, UrlError::BadServerResponse);
    }
    HttpResponse response = std::move(transfer->response);
    if (response.statusCode >= 400) {
        detail::notifyHttpFailure({request.method, request.url.host(), response.statusCode, 0});
    }
    co_return response;
}

} // namespace vesk

vesk::HttpTransport* veskCreateCurlHttpTransport() {
    return new vesk::CurlHttpTransport();
}
