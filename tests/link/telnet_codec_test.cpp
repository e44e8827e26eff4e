/*
 * Checks that telnet bytes are split into plain data and commands, and that the encoding functions
 * produce bytes which the decoder turns back into the same data. A test feeds a Decoder, which
 * adds plain bytes to a string and calls a Recorder for options and subnegotiations. The Recorder
 * turns those calls into text, so one vector comparison covers both their content and their order.
 */
#include "link/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvik::telnet {
namespace {

// Takes ints so that values above 127, such as 255, can be listed without a narrowing error; zeros
// are kept as ordinary bytes.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// What the decoder told, in order, as text: "opt 251 44", "sb 44 65 00 00 4B 00".
struct Recorder : Decoder::Listener {
    std::vector<std::string> told;
    void onOption(unsigned char verb, unsigned char option) override {
        told.push_back("opt " + std::to_string(verb) + " " + std::to_string(option));
    }
    void onSubnegotiation(unsigned char option, std::string_view payload) override {
        std::string text = "sb " + std::to_string(option);
        // Room for a space, two hex digits and the terminating zero.
        char hex[4];
        for (const char c : payload) {
            // Where char is signed, 0x80 without the cast would print as FFFFFF80 and be cut to "
            // FF".
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
            text += hex;
        }
        told.push_back(text);
    }
};

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string data;
    std::vector<std::string> told;
};

// Each case is fed whole, and then cut at every place into two calls, and one byte at a
// time: a command split between two reads of the socket must come out the same.
TEST(TelnetDecoder, SplitsDataFromCommandsWhereverTheStreamIsCut) {
    // The literals are split after \x02 because a hex escape would otherwise swallow the digits
    // that follow it.
    const std::vector<DecodeCase> cases = {
        {"plain data", "\x18\x02" "0B000001\x03", "\x18\x02" "0B000001\x03", {}},
        {"0xFF doubled is one data byte", Bytes({'A', 255, 255, 'B', 255, 255}), Bytes({'A', 255, 'B', 255}), {}},
        {"an option request among data", Bytes({'x', 255, 251, 44, 'y'}), "xy", {"opt 251 44"}},
        {"every verb", Bytes({255, 251, 1, 255, 252, 1, 255, 253, 0, 255, 254, 3}), "",
         {"opt 251 1", "opt 252 1", "opt 253 0", "opt 254 3"}},
        {"a subnegotiation", Bytes({255, 250, 44, 101, 0, 0, 0x4B, 0, 255, 240, 'z'}), "z", {"sb 44 65 00 00 4B 00"}},
        {"0xFF doubled inside a subnegotiation", Bytes({255, 250, 44, 101, 0, 0, 255, 255, 255, 240}), "",
         {"sb 44 65 00 00 FF"}},
        {"other commands carry nothing", Bytes({'a', 255, 241, 'b', 255, 249, 255, 242, 'c'}), "abc", {}},
        {"a subnegotiation ended by another command instead of SE",
         Bytes({255, 250, 44, 107, 0, 255, 251, 3, 'q'}), "q", {"sb 44 6B 00", "opt 251 3"}},
        {"a subnegotiation ended by a doubled 0xFF and SE", Bytes({255, 250, 44, 112, 255, 255, 255, 240}), "",
         {"sb 44 70 FF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pieces are views into c.bytes, which outlives them.
        std::vector<std::vector<std::string_view>> feeds;
        const std::string_view all(c.bytes);
        feeds.push_back({all});
        // Together with the whole and the single bytes, n bytes give n + 1 feeds: the five of "an
        // option request among data" give six.
        for (std::size_t cut = 1; cut < all.size(); ++cut) feeds.push_back({all.substr(0, cut), all.substr(cut)});
        std::vector<std::string_view> single;
        for (std::size_t i = 0; i < all.size(); ++i) single.push_back(all.substr(i, 1));
        feeds.push_back(single);
        for (const auto& pieces : feeds) {
            SCOPED_TRACE(::testing::Message() << pieces.size() << " pieces, the first " << pieces[0].size() << " long");
            // A new decoder for each feed, so no half-read command carries over; within a feed,
            // data and recorder gather the results of all its pieces.
            Decoder decoder;
            Recorder recorder;
            std::string data;
            for (const auto piece : pieces) decoder.feed(piece, data, recorder);
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(recorder.told, c.told);
        }
    }
}

// A server that never ends a subnegotiation cannot make the decoder keep all it sends.
TEST(TelnetDecoder, AnOverlongSubnegotiationIsCutToItsStart) {
    Decoder decoder;
    Recorder recorder;
    std::string data;
    // The closing "d" shows that the decoder still finds the end and returns to plain data.
    decoder.feed(Bytes({255, 250, 44}) + std::string(10000, 'x') + Bytes({255, 240}) + "d", data, recorder);
    EXPECT_EQ(data, "d");
    ASSERT_EQ(recorder.told.size(), 1u);
    // Each payload byte adds three characters to the text, so this length means exactly
    // kMostSubnegotiation bytes were kept.
    EXPECT_EQ(recorder.told[0].size(), std::string("sb 44").size() + 3 * kMostSubnegotiation);
}

TEST(TelnetEncoding, DoublesEvery0xFFOfTheDataAndOfASubnegotiation) {
    EXPECT_EQ(EscapeData(""), "");
    EXPECT_EQ(EscapeData("\x11\x13"), "\x11\x13");
    EXPECT_EQ(EscapeData(Bytes({255, 0, 255, 255, 'A'})), Bytes({255, 255, 0, 255, 255, 255, 255, 'A'}));
    EXPECT_EQ(OptionCommand(kWill, kComPort), Bytes({255, 251, 44}));
    // Only the 255 in the payload is doubled; those that open and close the frame stay single.
    EXPECT_EQ(Subnegotiation(kComPort, Bytes({1, 0, 0, 255, 0})), Bytes({255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}));

    // What the encoder makes, the decoder gives back: every byte value, in data.
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    Decoder decoder;
    Recorder recorder;
    std::string data;
    decoder.feed(EscapeData(everyByte), data, recorder);
    EXPECT_EQ(data, everyByte);
    // The doubled 255 must not be told as a command.
    EXPECT_TRUE(recorder.told.empty());
}

}  // namespace
}  // namespace tolvik::telnet
