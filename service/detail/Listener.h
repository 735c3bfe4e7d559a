#pragma once
// A cpp-httplib server with two things the library leaves out: a longer listen backlog (it
// listens with 5, which refuses connections under any burst) and closing a socket that was
// bound but never served (its destructor leaves it open).
#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>

namespace service::detail {

template <class Base> class Listener : public Base {
public:
    using Base::Base;

    // Call after binding; listen() again on a listening socket only changes its backlog.
    void widenBacklog() { ::listen(this->svr_sock_.load(), SOMAXCONN); }

    // For a server whose listen loop never ran.
    void closeUnused() {
        auto sock = this->svr_sock_.exchange(INVALID_SOCKET);
        if (sock != INVALID_SOCKET) ::close(sock);
    }
};

} // namespace service::detail
