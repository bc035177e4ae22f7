// FanOutFloor PORT
//
// The floor of taveno-web's fan-out: the least that sending one message to
// every browser costs on this platform with the same I/O library. It accepts
// TCP connections on 127.0.0.1:PORT and, when any of them sends a line with a
// number N, writes one unmasked WebSocket text frame of N payload bytes to
// every connection, one write each, from one buffer made beforehand. It
// prints "listening" once it accepts connections, and ends when a connection
// sends "quit".
#include <boost/asio.hpp>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <iterator>
#include <memory>
#include <string>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A server's text frame: FIN and the text opcode, then the length in the
// shortest of its three forms.
std::string Frame(std::size_t payload) {
  std::string frame(1, '\x81');
  if (payload < 126) {
    frame += static_cast<char>(payload);
  } else if (payload < 65536) {
    frame += '\x7e';
    frame += static_cast<char>(payload >> 8);
    frame += static_cast<char>(payload & 0xFF);
  } else {
    frame += '\x7f';
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((payload >> shift) & 0xFF);
  }
  return frame + std::string(payload, 'x');
}

class Floor {
 public:
  Floor(asio::io_context& io, unsigned short port)
      : io_(io), acceptor_(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)) {}

  void Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      if (!error) {
        socket.set_option(tcp::no_delay(true));
        peers_.emplace_back(std::move(socket));
        Read(std::prev(peers_.end()));
      }
      Accept();
    });
  }

 private:
  struct Peer {
    explicit Peer(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    asio::streambuf incoming;
  };
  using PeerAt = std::list<Peer>::iterator;

  void Read(PeerAt peer) {
    asio::async_read_until(peer->socket, peer->incoming, '\n',
                           [this, peer](const boost::system::error_code& error, std::size_t size) {
                             if (error) {
                               peers_.erase(peer);
                               return;
                             }
                             std::string line(asio::buffers_begin(peer->incoming.data()),
                                              asio::buffers_begin(peer->incoming.data()) + size);
                             peer->incoming.consume(size);
                             if (line.rfind("quit", 0) == 0) return io_.stop();
                             SendToAll(std::strtoul(line.c_str(), nullptr, 10));
                             Read(peer);
                           });
  }

  void SendToAll(std::size_t payload) {
    if (!message_ || payload != payload_) {
      message_ = std::make_shared<const std::string>(Frame(payload));
      payload_ = payload;
    }
    const auto message = message_;
    for (Peer& peer : peers_)
      asio::async_write(peer.socket, asio::buffer(*message), [message](const boost::system::error_code&, std::size_t) {});
  }

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  std::list<Peer> peers_;
  std::shared_ptr<const std::string> message_;  // made once for each size
  std::size_t payload_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: FanOutFloor PORT\n");
    return 2;
  }
  asio::io_context io;
  Floor floor(io, static_cast<unsigned short>(std::atoi(argv[1])));
  floor.Accept();
  std::printf("listening\n");
  std::fflush(stdout);
  io.run();
  return 0;
}
