#include "link/rfc2217_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvik {
namespace {

using Setting = Rfc2217Session::Setting;

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

std::string Shown(const std::string& bytes) {
    std::string text;
    char hex[4];
    for (const char c : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        text += hex;
    }
    return text;
}

// What ser2net 4 sends a client that has just connected to an RFC 2217 port: WILL and DO
// suppress-go-ahead, WILL echo, DONT echo, DO and WILL binary, DO COM port.
const std::string kSer2netGreeting =
    Bytes({255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0, 255, 253, 44});

TEST(Rfc2217Session, OffersTheComPortAndBinaryAndAnswersOnlyWhatIsNotAnAnswer) {
    Rfc2217Session session;
    // WILL COM port, WILL binary, WILL suppress-go-ahead, DO binary, DO suppress-go-ahead.
    EXPECT_EQ(Shown(session.opening()),
              Shown(Bytes({255, 251, 44, 255, 251, 0, 255, 251, 3, 255, 253, 0, 255, 253, 3})));
    EXPECT_EQ(session.comPort(), Rfc2217Session::Agreement::Pending);

    std::string data;
    session.receive(kSer2netGreeting, data);
    EXPECT_EQ(data, "");
    EXPECT_EQ(session.comPort(), Rfc2217Session::Agreement::Agreed);
    // Everything it asked answers one of ours, but its echo, which we refuse.
    EXPECT_EQ(Shown(session.takeReplies()), Shown(Bytes({255, 254, 1})));
    EXPECT_EQ(session.takeReplies(), "") << "taken once";

    // The same requests again change nothing and are not answered: no endless exchange.
    session.receive(kSer2netGreeting.substr(0, 6) + kSer2netGreeting.substr(12), data);
    EXPECT_EQ(Shown(session.takeReplies()), "");
}

TEST(Rfc2217Session, AnswersTheServersOwnRequests) {
    struct Case {
        const char* what;
        std::string request, reply;
    } cases[] = {
        {"an option we do not do", Bytes({255, 253, 24}), Bytes({255, 252, 24})},
        {"an option we do not want of it", Bytes({255, 251, 5}), Bytes({255, 254, 5})},
        {"binary asked before we asked for it", Bytes({255, 253, 0}), ""},
        {"it stops doing binary: agreed", Bytes({255, 251, 0, 255, 252, 0}), Bytes({255, 254, 0})},
        {"it asks us to stop binary: agreed", Bytes({255, 253, 0, 255, 254, 0}), Bytes({255, 252, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rfc2217Session session;
        session.opening();
        std::string data;
        session.receive(c.request, data);
        EXPECT_EQ(Shown(session.takeReplies()), Shown(c.reply));
    }
}

TEST(Rfc2217Session, AServerThatRefusesTheComPortIsSeenSo) {
    Rfc2217Session session;
    session.opening();
    std::string data;
    session.receive(Bytes({255, 254, 44}), data);
    EXPECT_EQ(session.comPort(), Rfc2217Session::Agreement::Refused);
    EXPECT_EQ(session.takeReplies(), "") << "a refusal of our offer is not answered";
}

TEST(Rfc2217Session, AsksForTheProgrammersLineModemLinesFirst) {
    const std::string sb = Bytes({255, 250, 44}), se = Bytes({255, 240});
    EXPECT_EQ(Shown(Rfc2217Session::LineRequests()),
              Shown(sb + Bytes({5, 8}) + se +            // DTR on
                    sb + Bytes({5, 11}) + se +           // RTS on
                    sb + Bytes({1, 0, 0, 0x4B, 0}) + se +  // 19200 baud
                    sb + Bytes({2, 8}) + se +            // 8 data bits
                    sb + Bytes({3, 1}) + se +            // no parity
                    sb + Bytes({4, 1}) + se +            // one stop bit
                    sb + Bytes({5, 1}) + se));           // no flow control
    EXPECT_EQ(Shown(Rfc2217Session::PurgeRequest(Rfc2217Session::Purge::Received)), Shown(sb + Bytes({12, 1}) + se));
    EXPECT_EQ(Shown(Rfc2217Session::PurgeRequest(Rfc2217Session::Purge::ToSend)), Shown(sb + Bytes({12, 2}) + se));
    EXPECT_EQ(Shown(Rfc2217Session::PurgeRequest(Rfc2217Session::Purge::Both)), Shown(sb + Bytes({12, 3}) + se));
}

// The answers as ser2net gave them (it answers the purge first and never the DTR request on a
// pseudo-terminal), cut into pieces, with data and a notice among them.
TEST(Rfc2217Session, TakesTheAnswersToTheLineSettingsFromAmongTheData) {
    const std::string sb = Bytes({255, 250, 44}), se = Bytes({255, 240});
    const std::string answers = sb + Bytes({112, 1}) + se + "ab" + sb + Bytes({101, 0, 0, 0x4B, 0}) + se +
                                sb + Bytes({102, 8}) + se + sb + Bytes({103, 1}) + se + Bytes({255, 255}) +
                                sb + Bytes({107, 0x30}) + se + sb + Bytes({104, 1}) + se + sb + Bytes({105, 1}) + se +
                                sb + Bytes({105, 12}) + se + "c";
    Rfc2217Session session;
    session.opening();
    std::string data;
    for (std::size_t at = 0; at < answers.size(); at += 3) session.receive(std::string_view(answers).substr(at, 3), data);
    EXPECT_EQ(data, "ab\xFF" "c");
    EXPECT_EQ(session.answer(Setting::Speed), 19200u);
    EXPECT_EQ(session.answer(Setting::DataSize), 8u);
    EXPECT_EQ(session.answer(Setting::Parity), 1u);
    EXPECT_EQ(session.answer(Setting::StopSize), 1u);
    EXPECT_EQ(session.answer(Setting::FlowControl), 1u);
    EXPECT_EQ(session.answer(Setting::Dtr), std::nullopt);
    EXPECT_EQ(session.answer(Setting::Rts), 12u) << "RTS answered off";
    for (const Setting s : Rfc2217Session::kSettings)
        if (session.answer(s)) {
            SCOPED_TRACE(std::string(Rfc2217Session::NameOf(s)));
            EXPECT_EQ(*session.answer(s) == Rfc2217Session::Wanted(s), s != Setting::Rts);
        }
    EXPECT_EQ(Rfc2217Session::Described(Setting::Speed, 9600), "9600 baud");
    EXPECT_EQ(Rfc2217Session::Described(Setting::Parity, 3), "even");
    EXPECT_EQ(Rfc2217Session::Described(Setting::Rts, 12), "off");
}

}  // namespace
}  // namespace tolvik
