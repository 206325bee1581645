#pragma once
// The HttpTransport for uploads, over libcurl: one multi handle on the thread that made the
// transport, driven from that thread's event loop (its sockets watched by QSocketNotifiers, its
// timer a QTimer), so no send blocks the loop. libcurl leaves Nagle's algorithm off, which
// QNetworkAccessManager cannot: there the tail of a body past 16 KiB waits some 40 ms for the
// receiver's delayed acknowledgement.
//
// http and https only; certificate and host-name checks always on; no proxy, cookies or
// content decoding; redirects never followed (a 3xx comes back as the response). The request's
// deadline bounds the whole exchange, its stall time-out any wait for more bytes, its body limit
// or cut the answer's body, and maximumHeadBytes its heads and trailers. Failures are UrlErrors
// with the network transport's codes and are told to the failure observer the same way.
// Connections are kept for later sends to the same host.
//
// It lives in a library of its own (libVeskCurlTransport), which uploadHttpTransport() loads
// with the first upload: a process that never sends through it maps no libcurl.

#include "platform/foundation/http/HttpTransport.h"

#include <memory>

namespace vesk {

class CurlHttpTransport final : public HttpTransport {
public:
    // Main thread or any thread with an event loop; every send comes from that thread.
    CurlHttpTransport();
    // Pending sends end as cancelled.
    ~CurlHttpTransport() override;
    CurlHttpTransport(const CurlHttpTransport&) = delete;
    CurlHttpTransport& operator=(const CurlHttpTransport&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = {}) override;

    // The URL-loading code for a libcurl result (a CURLcode); CURLE_OK gives 0.
    static int urlErrorCode(int curlCode);

    // The most bytes an answer's heads (interim ones included) and trailers may have together;
    // past it the send fails with UrlError::BadServerResponse.
    static constexpr qsizetype maximumHeadBytes = 64 * 1024;

private:
    class Multi;
    std::unique_ptr<Multi> m_multi;
};

} // namespace vesk

// What uploadHttpTransport() looks up in this library once it has loaded it: a new transport
// on the calling thread, owned by the caller.
extern "C" Q_DECL_EXPORT vesk::HttpTransport* veskCreateCurlHttpTransport();
