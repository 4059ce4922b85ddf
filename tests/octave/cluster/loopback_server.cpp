// Preloaded into a cluster server of Octave's parallel package for the tests: the
// server binds its fixed ports on every address of the machine and names its pid
// file after the host, so two servers on one machine would clash.  With
// LOOPBACK_ADDRESS set, a bind to the wildcard address binds that loopback address
// instead, and the host's name (uname) gets that address as a suffix.
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

extern "C" int bind(int fd, const sockaddr* address, socklen_t length)
{
    const auto real_bind = reinterpret_cast<int (*)(int, const sockaddr*, socklen_t)>(dlsym(RTLD_NEXT, "bind"));
    const char* own = getenv("LOOPBACK_ADDRESS");
    if (own && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in copy;
        memcpy(&copy, address, sizeof copy);
        if (copy.sin_addr.s_addr == htonl(INADDR_ANY) && inet_pton(AF_INET, own, &copy.sin_addr) == 1)
            return real_bind(fd, reinterpret_cast<const sockaddr*>(&copy), sizeof copy);
    }
    return real_bind(fd, address, length);
}

extern "C" int uname(struct utsname* name)
{
    const auto real_uname = reinterpret_cast<int (*)(utsname*)>(dlsym(RTLD_NEXT, "uname"));
    int result = real_uname(name);
    const char* own = getenv("LOOPBACK_ADDRESS");
    if (result == 0 && own) {
        size_t used = strlen(name->nodename);
        if (used + 1 + strlen(own) < sizeof name->nodename) {
            name->nodename[used] = '-';
            strcpy(name->nodename + used + 1, own);
        }
    }
    return result;
}
