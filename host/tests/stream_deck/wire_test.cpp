// The protocol's text rules in isolation: the strict reading of a client
// line, the echoed request id, the lines the bridge writes, the pairing
// token's form, and the host's copy of the command ids.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/json.h"
#include "stream_deck/semantic_command_ids.h"
#include "stream_deck/token.h"
#include "stream_deck/wire.h"

namespace {

using namespace qv::stream_deck;

// Calls the bridge's text functions directly, without a socket or a running bridge. On the way in,
// parse_client_message accepts only a complete and strictly valid message, while echoed_request_id
// can still get the id out of some lines that the strict reader refuses. On the way out, lines are
// compared byte for byte, final newline included. The last tests cover the token's encoding and
// comparison, and hold the host's command ids against the page's list.
TEST(ClientMessageReading, AcceptsTheMessagesOfTheProtocol) {
  // The unknown member is skipped together with its nested content, and a null deviceName reads as
  // absent.
  auto hello = parse_client_message(
      R"({"type":"hello","version":1,"requestId":"h","token":"t","client":{"name":"Deck","version":"1.0","deviceName":null},"extra":[1,{"a":2}]})");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->type, "hello");
  EXPECT_EQ(hello->version, 1u);
  EXPECT_EQ(hello->token, "t");
  ASSERT_TRUE(hello->client);
  EXPECT_EQ(hello->client->name, "Deck");
  EXPECT_FALSE(hello->client->device_name);

  // Blanks around the object and any member order are fine. The version is the largest 32-bit
  // value and comes through unjudged. A command without a command id is accepted too, so the
  // caller has to check for it.
  auto command = parse_client_message(R"( {"commandId":null,"requestId":"c","type":"command","version":4294967295} )");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->version, 4294967295u);
  EXPECT_FALSE(command->command_id);
  EXPECT_FALSE(command->client);
}

TEST(ClientMessageReading, RefusesWhatIsNotExactlyAClientMessage) {
  // 1.0 and 1e0 equal one but are not written as integers. 4294967296 is one above the 32-bit
  // range, and the longer number is 2^64, one above the 64-bit range. A repeated member is refused
  // even inside an unknown one. The zero byte is added to a std::string because a plain C string
  // would end before it.
  const std::vector<std::string> malformed = {
      "",
      "[]",
      "null",
      R"({"version":1,"requestId":"r"})",                                   // no type
      R"({"type":"hello","requestId":"r"})",                                // no version
      R"({"type":"hello","version":1})",                                    // no requestId
      R"({"type":"hello","version":1.0,"requestId":"r"})",                  // not an integer
      R"({"type":"hello","version":1e0,"requestId":"r"})",
      R"({"type":"hello","version":-1,"requestId":"r"})",
      R"({"type":"hello","version":4294967296,"requestId":"r"})",
      R"({"type":"hello","version":18446744073709551616,"requestId":"r"})",
      R"({"type":1,"version":1,"requestId":"r"})",
      R"({"type":"hello","version":1,"requestId":"r","token":5})",
      R"({"type":"hello","version":1,"requestId":"r","commandId":[]})",
      R"({"type":"hello","version":1,"requestId":"r","client":"Deck"})",
      R"({"type":"hello","version":1,"requestId":"r","client":{"version":"1"}})",
      R"({"type":"hello","version":1,"requestId":"r","client":{"name":"n","version":"1","deviceName":3}})",
      R"({"type":"hello","type":"command","version":1,"requestId":"r"})",   // a member twice
      R"({"type":"hello","version":1,"requestId":"r","x":{"k":1,"k":2}})",  // twice, deeper down
      R"({"type":"hello","version":1,"requestId":"r"} {})",
      R"({"type":"hello","version":1,"requestId":"r"},)",
      std::string(R"({"type":"hello","version":1,"requestId":"r"})") + '\0',
      "{\"type\":\"hello\",\"version\":1,\"requestId\":\"\xc3\x28\"}",  // invalid UTF-8
  };
  for (const auto& line : malformed) EXPECT_FALSE(parse_client_message(line)) << line;
}

TEST(ClientMessageReading, EchoesTheRequestIdOfAnyObject) {
  // More lenient than the full reading: a version of the wrong type does not matter, the last of
  // two ids wins, and "a b" is returned although valid_request_id refuses it. Text after the
  // object still gives nothing.
  EXPECT_EQ(echoed_request_id(R"({"requestId":"a b","version":"x"})"), "a b");
  EXPECT_EQ(echoed_request_id(R"({"requestId":"first","requestId":"last"})"), "last");
  EXPECT_FALSE(echoed_request_id(R"({"requestId":7})"));
  EXPECT_FALSE(echoed_request_id(R"(["requestId"])"));
  EXPECT_FALSE(echoed_request_id(R"({"requestId":"r"} trailing)"));
}

TEST(ClientMessageReading, RequestIdAlphabetAndLength) {
  // 80 characters is the longest id and 81 is refused. Letters must be ASCII, and a newline is
  // refused even at the very end.
  EXPECT_TRUE(valid_request_id("aZ09-._"));
  EXPECT_TRUE(valid_request_id(std::string(80, 'r')));
  EXPECT_FALSE(valid_request_id(std::string(81, 'r')));
  EXPECT_FALSE(valid_request_id(""));
  for (std::string bad : {"a b", "a/b", "ä", "a\n"}) EXPECT_FALSE(valid_request_id(bad)) << bad;
}

TEST(BridgeLines, AreCompactWithMembersInAlphabeticalOrder) {
  // Without a known id the refusal carries the text "invalid", so requestId is still a string.
  EXPECT_EQ(refusal_line(std::nullopt, "malformed request"),
            "{\"message\":\"malformed request\",\"requestId\":\"invalid\",\"status\":\"error\",\"type\":\"response\","
            "\"version\":1}\n");
  EXPECT_EQ(hello_reply_line("h"), "{\"requestId\":\"h\",\"status\":\"accepted\",\"type\":\"hello\",\"version\":1}\n");
  EXPECT_EQ(status_line(qv::Json::object()), "{\"commands\":{},\"type\":\"status\",\"version\":1}\n");
  EXPECT_EQ(shutdown_line(), "{\"type\":\"shutdown\",\"version\":1}\n");
  // The last value is the state; unset, it is written as null and not left out.
  BridgeResponse r{1, "c", "review.undo", "unavailable", "Undoable Study outcome", std::nullopt};
  EXPECT_EQ(response_line(r),
            "{\"commandId\":\"review.undo\",\"message\":\"Undoable Study outcome\",\"requestId\":\"c\",\"state\":null,"
            "\"status\":\"unavailable\",\"type\":\"response\",\"version\":1}\n");
}

TEST(BridgeLines, TextThatCannotBeWrittenGivesTheFixedLine) {
  // The byte 0xff cannot occur in UTF-8, so the message cannot be written as JSON. The fixed line
  // that replaces it is not in alphabetical order, unlike the lines above.
  EXPECT_EQ(encode_bridge_line(qv::Json{{"message", "\xff"}}),
            "{\"version\":1,\"type\":\"response\",\"status\":\"error\"}\n");
}

TEST(PairingToken, IsBase64UrlWithoutPadding) {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  // The cast lets the values wrap after 0xff to 0x00. The first byte starts with the bits 111110,
  // index 62, so the token begins with "-".
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xf8 + i);
  // 0xf8.. encodes to characters from the end of the alphabet: "-" and "_"
  // must appear where standard base64 has "+" and "/".
  const std::string token = encode_bridge_token(bytes);
  // 32 bytes are 256 bits; at six bits a character that takes 43 characters, and padding would
  // make it 44.
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_of("+/="), std::string::npos);
  EXPECT_NE(token.find_first_of("-_"), std::string::npos);
  EXPECT_EQ(encode_bridge_token({}), std::string(43, 'A'));

  const std::string drawn = draw_bridge_token();
  EXPECT_EQ(drawn.size(), 43u);
  EXPECT_NE(drawn, draw_bridge_token());
  EXPECT_TRUE(bridge_token_matches(drawn, drawn));
  EXPECT_FALSE(bridge_token_matches(drawn, drawn.substr(0, 42)));
  // The replacement depends on the last character, so the two texts differ whatever was drawn: "A"
  // becomes "B", anything else becomes "A". A and B differ only in low bits that carry no token
  // data here, so the comparison must work on the text and not on decoded bytes.
  EXPECT_FALSE(bridge_token_matches(drawn, drawn.substr(0, 42) + (drawn[42] == 'A' ? 'B' : 'A')));
}

TEST(SemanticCommandIds, HostListEqualsThePageList) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/../ui/src/stream_deck/semantic-command-ids.json");
  const auto page = qv::Json::parse(in).get<std::vector<std::string>>();
  const std::vector<std::string> host(semantic_command_ids().begin(), semantic_command_ids().end());
  // Vector equality includes the order, so a new id must go to the same place in both lists, and
  // the count below must grow with it.
  EXPECT_EQ(host, page);
  EXPECT_EQ(host.size(), 33u);
  EXPECT_TRUE(is_semantic_command_id("reader.togglePanel"));
  // Ids are case-sensitive, and a known prefix alone is not an id.
  EXPECT_FALSE(is_semantic_command_id("Reader.togglePanel"));
  EXPECT_FALSE(is_semantic_command_id("reader."));
}

}  // namespace
