// The Connect page: shown only to the PC's own browser, with the address a
// phone opens first; and which of the PC's addresses a phone reaches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "programs/common/NetworkAddresses.h"
#include "programs/web/Bridge.h"
#include "programs/web/ConnectPage.h"
#include "programs/web/LocalAddresses.h"
#include "tests/native/ModuleFakes.h"
#include "tests/web/WebFakes.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The defaults describe a wired adapter that is up and carries no default route, so a row spells
// out just what differs. Since gateway comes before up, a row for an unplugged adapter has to pass
// both, as "Ethernet 4" does with false, false.
AdapterAddress Adapter(std::string address, std::string name, std::string description,
                       AdapterKind kind = AdapterKind::kWired, bool gateway = false, bool up = true) {
  AdapterAddress a;
  a.address = std::move(address);
  a.adapter = std::move(name);
  a.description = std::move(description);
  a.kind = kind;
  a.defaultGateway = gateway;
  a.up = up;
  return a;
}

// Keeps the order given, so one ElementsAre on the result checks both which adapters stayed and
// how they were ranked.
std::vector<std::string> Addresses(const std::vector<AdapterAddress>& adapters) {
  std::vector<std::string> out;
  for (const AdapterAddress& a : adapters) out.push_back(a.address);
  return out;
}

// A Windows PC as people have them: Wi-Fi with the router, a cable that is
// unplugged, WSL, Hyper-V's default switch, VirtualBox, VMware, a VPN.
const std::vector<AdapterAddress> kWindowsPc = {
    Adapter("127.0.0.1", "Loopback Pseudo-Interface 1", "Software Loopback Interface 1", AdapterKind::kLoopback),
    Adapter("172.28.80.1", "vEthernet (WSL)", "Hyper-V Virtual Ethernet Adapter"),
    Adapter("192.168.56.1", "Ethernet 2", "VirtualBox Host-Only Ethernet Adapter"),
    Adapter("10.0.0.7", "Ethernet", "Intel(R) Ethernet Connection I219-V"),
    Adapter("169.254.10.20", "Ethernet 3", "Realtek PCIe GbE Family Controller"),
    Adapter("192.168.1.20", "WLAN", "Intel(R) Wi-Fi 6 AX201 160MHz", AdapterKind::kWireless, true),
    Adapter("192.168.233.1", "VMware Network Adapter VMnet8", "VMware Virtual Ethernet Adapter for VMnet8"),
    Adapter("10.8.0.2", "OpenVPN Wintun", "Wintun Userspace Tunnel", AdapterKind::kOther),
    Adapter("10.9.0.2", "Company VPN", "WAN Miniport (IKEv2)", AdapterKind::kTunnel, true),
    Adapter("192.168.2.5", "Ethernet 4", "Intel(R) Ethernet", AdapterKind::kWired, false, false),
    Adapter("172.17.0.1", "docker0", "docker0"),
};

TEST(PhoneReachable, TheGatewaysAdapterFirstThenTheOtherRealOnes) {
  EXPECT_THAT(Addresses(PhoneReachable(kWindowsPc)), ElementsAre("192.168.1.20", "10.0.0.7"));
}

// Both vEthernet rows have the same kind and nearly the same description; what saves the second is
// its gateway flag. That flag does not save wg0, which is passed as kWired with the flag set, so
// neither kind nor route can tell that it is a VPN.
TEST(PhoneReachable, KeepsAVirtualSwitchOnlyWhenItCarriesTheDefaultRoute) {
  // Hyper-V's external switch: the PC's own cable goes through it.
  const std::vector<AdapterAddress> external = {
      Adapter("172.28.80.1", "vEthernet (Default Switch)", "Hyper-V Virtual Ethernet Adapter"),
      Adapter("192.168.1.20", "vEthernet (External)", "Hyper-V Virtual Ethernet Adapter #2", AdapterKind::kWired,
              true),
  };
  EXPECT_THAT(Addresses(PhoneReachable(external)), ElementsAre("192.168.1.20"));
  // A VPN that takes the default route is still no address for a phone.
  EXPECT_THAT(PhoneReachable({Adapter("10.8.0.2", "wg0", "wg0", AdapterKind::kWired, true)}), ElementsAre());
}

// Here name and description are the same text. docker0 and virbr0 have the default wired kind, so
// the kind cannot rule them out. veth-b shares its first letters with Windows' vEthernet and must
// stay: a looser match on "veth" would lose it.
TEST(PhoneReachable, LinuxNames) {
  const std::vector<AdapterAddress> linuxPc = {
      Adapter("127.0.0.1", "lo", "lo", AdapterKind::kLoopback),
      Adapter("172.17.0.1", "docker0", "docker0"),
      Adapter("192.168.122.1", "virbr0", "virbr0"),
      Adapter("10.0.3.15", "tun0", "tun0", AdapterKind::kTunnel),
      Adapter("10.1.1.2", "veth-b", "veth-b"),
      Adapter("192.168.1.21", "wlp2s0", "wlp2s0", AdapterKind::kWireless, true),
  };
  EXPECT_THAT(Addresses(PhoneReachable(linuxPc)), ElementsAre("192.168.1.21", "10.1.1.2"));
}

// The second row is wired and up, and its name "Ethernet" is one that is kept in kWindowsPc, so it
// is the 169.254 address that excludes it. Such an address is one the PC gave itself when no DHCP
// server answered.
TEST(PhoneReachable, NothingWhenThePcHasOnlyLoopbackAndSelfAssigned) {
  EXPECT_THAT(PhoneReachable({Adapter("127.0.0.1", "lo", "lo", AdapterKind::kLoopback),
                              Adapter("169.254.3.4", "Ethernet", "Realtek")}),
              ElementsAre());
}

TEST(IsThisPc, LoopbackAndEveryAdaptersAddress) {
  EXPECT_TRUE(IsThisPc("127.0.0.1", {}));
  EXPECT_TRUE(IsThisPc("127.5.5.5", {}));
  EXPECT_TRUE(IsThisPc("172.28.80.1", kWindowsPc));  // a virtual adapter is this PC too
  EXPECT_FALSE(IsThisPc("192.168.1.30", kWindowsPc));
  EXPECT_FALSE(IsThisPc("", kWindowsPc));
}

TEST(PhoneUrls, FromTheAdaptersOrTheOneAddressListenedOn) {
  EXPECT_THAT(PhoneUrls("0.0.0.0", 7621, kWindowsPc),
              ElementsAre("http://192.168.1.20:7621/", "http://10.0.0.7:7621/"));
  EXPECT_THAT(PhoneUrls("10.0.0.7", 8080, kWindowsPc), ElementsAre("http://10.0.0.7:8080/"));
  EXPECT_THAT(PhoneUrls("127.0.0.1", 7621, kWindowsPc), ElementsAre());
}

TEST(BrowserUrls, PhonesFirstThenThisPcsBrowserAndTheConnectPage) {
  EXPECT_THAT(BrowserUrls("0.0.0.0", 7621, kWindowsPc),
              ElementsAre(HasSubstr("http://192.168.1.20:7621/ on a phone"), HasSubstr("http://10.0.0.7:7621/ on a phone"),
                          HasSubstr("http://127.0.0.1:7621/ in a browser on this PC"),
                          HasSubstr("http://127.0.0.1:7621/connect on this PC")));
  EXPECT_THAT(BrowserUrls("127.0.0.1", 8080, kWindowsPc),
              ElementsAre(HasSubstr("http://127.0.0.1:8080/ in a browser on this PC"),
                          HasSubstr("http://127.0.0.1:8080/connect")));
  // Listening on one network address, this PC's browser is no loopback peer.
  EXPECT_THAT(BrowserUrls("10.0.0.7", 8080, kWindowsPc), ElementsAre(HasSubstr("http://10.0.0.7:8080/ in a browser")));
}

// Both halves have to hold: a loopback peer with a foreign name fails, and so does a loopback name
// with a foreign peer.
TEST(IsFromThisPc, LoopbackPeerAndLoopbackName) {
  struct Case {
    const char* peer;
    const char* host;
    bool local;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1:7621", true},
      {"127.0.0.1", "localhost:7621", true},
      {"127.0.0.1", "LocalHost", true},
      {"::1", "[::1]:7621", true},
      {"::ffff:127.0.0.1", "127.0.0.1:7621", true},
      {"127.0.0.2", "127.0.0.1", true},
      // Another device, even when it names this PC's loopback.
      {"192.168.1.30", "127.0.0.1:7621", false},
      {"192.168.1.30", "192.168.1.20:7621", false},
      {"::ffff:192.168.1.30", "localhost", false},
      {"", "127.0.0.1:7621", false},
      // A foreign site's name pointed at 127.0.0.1 (DNS rebinding).
      {"127.0.0.1", "evil.example:7621", false},
      {"127.0.0.1", "127.0.0.1.evil.example", false},
      {"127.0.0.1", "localhost.evil.example", false},
      {"127.0.0.1", "[::1", false},
      {"127.0.0.1", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFromThisPc(c.peer, c.host), c.local) << c.peer << " " << c.host;
}

// The default host passes the name check, so the peer alone decides unless a test gives another
// host. No cookie is set: the page is answered without a login.
HttpRequest ConnectRequest(const std::string& peer, const std::string& host = "127.0.0.1:7621") {
  HttpRequest request;
  request.method = "GET";
  request.target = "/connect";
  request.host = host;
  request.peer = peer;
  return request;
}

TEST(ConnectPage, ShowsTheFirstAddressAsTheCodeAndListsTheOthers) {
  const HttpResponse page =
      ConnectPage(ConnectRequest("127.0.0.1"), {"http://192.168.1.20:7621/", "http://10.0.0.7:7621/"}, "none");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_THAT(page.body, HasSubstr("data-url=\"http://192.168.1.20:7621/\""));
  EXPECT_THAT(page.body, HasSubstr("scan with the phone's camera; the phone must be on the same network"));
  // The match is on literal markup, so reordering the button's attributes in the page breaks this
  // line.
  EXPECT_THAT(page.body, HasSubstr("<button type=\"button\" class=\"link\" data-url=\"http://10.0.0.7:7621/\">"));
  EXPECT_THAT(page.body, HasSubstr("<script type=\"module\" src=\"connect.js\">"));
  // "none" is the reason text for an empty list, and with addresses at hand it must not show. The
  // check covers the whole body, so the page cannot contain that word anywhere, not even in an
  // inline style.
  EXPECT_THAT(page.body, Not(HasSubstr("none")));
}

// The reason goes into the page as text: < becomes &lt; and ' becomes &#39;. The status stays 200,
// since having no address is a state the page explains.
TEST(ConnectPage, SaysWhyWhenNoAddressServesAPhone) {
  const HttpResponse page = ConnectPage(ConnectRequest("127.0.0.1"), {}, "join the PC to the <phone's> network");
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("join the PC to the &lt;phone&#39;s&gt; network"));
  EXPECT_THAT(page.body, Not(HasSubstr("data-url")));
}

// Neither the list of addresses nor the request's own Host may be echoed to the other device,
// hence the last check.
TEST(ConnectPage, RefusesAnotherDeviceAndSaysWhereToOpenIt) {
  const HttpResponse page =
      ConnectPage(ConnectRequest("192.168.1.30", "192.168.1.20:7621"), {"http://192.168.1.20:7621/"}, "none");
  EXPECT_EQ(page.status, 403);
  EXPECT_THAT(page.body, HasSubstr("only in a browser on the PC that runs taveno-web"));
  EXPECT_THAT(page.body, HasSubstr("http://127.0.0.1:7621/connect"));
  EXPECT_THAT(page.body, Not(HasSubstr("192.168.1.20")));
}

TEST(ConnectPage, TheBridgeAnswersItAtItsPath) {
  web_test::FakeTransport transport;
  web_test::CountingRandom random;
  FakeKdf kdf;
  BridgeSetup setup;
  int asked = 0;
  // The lambda holds a reference to asked, so the counter has to be declared before the bridge to
  // outlive it. The setup is moved into the bridge, so this must also be assigned before that.
  setup.phoneUrls = [&asked] {
    ++asked;
    return std::vector<std::string>{"http://192.168.1.20:7621/"};
  };
  Bridge bridge(transport, random, kdf, std::move(setup));
  EXPECT_EQ(bridge.Handle(ConnectRequest("127.0.0.1"), 0).status, 200);
  EXPECT_EQ(asked, 1);  // asked afresh at each request: the PC's addresses change
  // The peer and host are still this PC's, so the method alone causes the 405.
  HttpRequest post = ConnectRequest("127.0.0.1");
  post.method = "POST";
  EXPECT_EQ(bridge.Handle(post, 0).status, 405);
  EXPECT_EQ(bridge.Handle(ConnectRequest("10.0.0.9"), 0).status, 403);
}

}  // namespace
