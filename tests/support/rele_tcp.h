#pragma once

// A TCP port on loopback that relays every connection to a server's Unix
// socket, and that can stall: from `trava()` on it takes connections and
// bytes and passes nothing on either way, as a link to a distant server
// does when the network or the server stops answering.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

class ReleTcp {
public:
    explicit ReleTcp(const QString& socketDoServidor) : destino_(socketDoServidor.toStdString()) {
        escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t tamanho = sizeof a;
        if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(escuta_, 16) != 0 ||
            ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &tamanho) != 0) {
            return;
        }
        porta_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { laco(); });
    }
    ~ReleTcp() {
        parar_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : abertos_) ::close(fd);
        if (escuta_ >= 0) ::close(escuta_);
    }
    ReleTcp(const ReleTcp&) = delete;
    ReleTcp& operator=(const ReleTcp&) = delete;

    int porta() const { return porta_; }
    void trava() { travado_ = true; }

private:
    int conectaAoServidor() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        std::strncpy(u.sun_path, destino_.c_str(), sizeof u.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

    void laco() {
        std::vector<std::pair<int, int>> pares;  // client, server
        while (!parar_) {
            std::vector<pollfd> fds{{escuta_, POLLIN, 0}};
            if (!travado_) {
                for (const auto& [c, s] : pares) {
                    fds.push_back({c, POLLIN, 0});
                    fds.push_back({s, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(escuta_, nullptr, nullptr);
                // A stalled link still takes connections (the kernel does),
                // and then says nothing.
                const int s = travado_ || c < 0 ? -1 : conectaAoServidor();
                if (c >= 0) abertos_.push_back(c);
                if (s >= 0) {
                    abertos_.push_back(s);
                    pares.emplace_back(c, s);
                }
            }
            std::vector<size_t> encerrados;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const auto& par = pares[(i - 1) / 2];
                const int para = fds[i].fd == par.first ? par.second : par.first;
                char buffer[16384];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    ssize_t feito = 0;
                    while (feito < n) {
                        const ssize_t w = ::write(para, buffer + feito, n - feito);
                        if (w <= 0) break;
                        feito += w;
                    }
                } else {
                    ::shutdown(para, SHUT_RDWR);
                    encerrados.push_back((i - 1) / 2);
                }
            }
            std::sort(encerrados.begin(), encerrados.end());
            encerrados.erase(std::unique(encerrados.begin(), encerrados.end()), encerrados.end());
            for (auto it = encerrados.rbegin(); it != encerrados.rend(); ++it) {
                if (*it < pares.size()) pares.erase(pares.begin() + static_cast<long>(*it));
            }
        }
    }

    std::string destino_;
    int escuta_ = -1;
    int porta_ = 0;
    std::atomic<bool> parar_{false};
    std::atomic<bool> travado_{false};
    std::vector<int> abertos_;
    std::thread thread_;
};
