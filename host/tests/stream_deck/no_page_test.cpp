// A command that arrives while no page is attached to the host's event sink
// is refused at once, instead of waiting out the 10 s answer limit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "lib/json.h"
#include "media/temp_folder.h"
#include "media/unique_fd.h"
#include "stream_deck/bridge.h"
#include "stream_deck/bridge_state.h"

namespace {

using namespace qv::stream_deck;

// The host's side of a window whose page is gone: nothing receives events.
class NoPage : public qv::EventSink {
 public:
  bool emit(const std::string&, const qv::Json&) override { return false; }
};

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::recv(fd, &c, 1, 0) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

TEST(BridgeWithoutPage, RefusesACommandAtOnce) {
  qv::testing::TempFolder home;
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  NoPage sink;
  auto state = std::make_shared<StreamDeckBridgeState>(&sink);
  ASSERT_TRUE(start_stream_deck_bridge(state).ok());
  std::ifstream in(home.path() / "com.quorvale.app" / "stream-deck-bridge.json");
  const qv::Json discovery = qv::Json::parse(in);

  qv::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(discovery["port"].get<std::uint16_t>());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string hello = qv::Json{{"type", "hello"},
                                     {"version", 1},
                                     {"requestId", "h"},
                                     {"token", discovery["token"]},
                                     {"client", {{"name", "n"}, {"version", "1"}}}}
                                .dump() +
                            "\n";
  ::send(fd.get(), hello.data(), hello.size(), 0);
  EXPECT_EQ(qv::Json::parse(read_line(fd.get()))["status"], "accepted");
  read_line(fd.get());  // the status line

  const std::string command = R"({"type":"command","version":1,"requestId":"c","commandId":"global.openStudy"})"
                              "\n";
  const auto start = std::chrono::steady_clock::now();
  ::send(fd.get(), command.data(), command.size(), 0);
  const qv::Json answer = qv::Json::parse(read_line(fd.get()));
  EXPECT_EQ(answer["message"], "Quorvale command surface unavailable");
  EXPECT_EQ(answer["requestId"], "c");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // The request was not left pending: a page answering it later is told so.
  auto record = state->lock();
  ASSERT_TRUE(record);
  EXPECT_TRUE((*record)->pending_requests.empty());
  record->unlock();
  stop_stream_deck_bridge(state);
}

}  // namespace
