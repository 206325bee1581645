#pragma once
// The HttpTransport over one QNetworkAccessManager on the main thread: no disk cache, a cookie
// jar that keeps nothing, certificate checks always on, and redirects followed within the same
// origin only (a redirect elsewhere comes back as the 3xx response, so no header leaves for
// another host).

#include "platform/foundation/http/HttpTransport.h"

#include <memory>

class QNetworkAccessManager;

namespace vesk {

class NetworkHttpTransport final : public HttpTransport {
public:
    NetworkHttpTransport();
    ~NetworkHttpTransport() override;
    NetworkHttpTransport(const NetworkHttpTransport&) = delete;
    NetworkHttpTransport& operator=(const NetworkHttpTransport&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = {}) override;

    // Maps a Qt network error to its URL-loading code; NoError gives 0.
    static int urlErrorCode(int qtNetworkError);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace vesk
