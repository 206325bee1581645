#pragma once
// An HttpTransport for uploads: one HTTP/1.1 exchange per connection over QTcpSocket, or
// QSslSocket with the system's certificate checks for https, with Nagle's algorithm off.
// QNetworkAccessManager leaves it on and has no switch for it: it writes the header and the
// first 16 KiB of a body, then the rest, and the receiver's delayed acknowledgement holds the
// tail for some 40 ms. Here the request goes out in one write and nothing waits.
//
// The body's length is always known (Content-Length); redirects are never followed (a 3xx
// comes back as the response); the request's deadline covers connecting, sending and the whole
// answer; failures are UrlErrors with the same codes as the network transport's, and are told
// to the failure observer the same way.

#include "platform/foundation/http/HttpTransport.h"

namespace vesk {

class SocketHttpTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = {}) override;
};

} // namespace vesk
