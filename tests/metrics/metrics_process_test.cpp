// The real node on the sample house's replayed evening, scraped over loopback as Prometheus does
// (Basic login on every request, no cookies): the login demand, the answer's type, what the
// counts show, and promtool's verdict on the whole text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/node_process.h"
#include "support/test_folder.h"
#include "util/password_scramble.h"

namespace fs = std::filesystem;
using namespace quillon;

namespace {

const char* kMosquitto = "/usr/sbin/mosquitto";
const char* kPromtool = "/usr/bin/promtool";
const std::string kLogin = "Authorization: Basic c2NyYXBlcjpzM2NyZXQ=\r\n";  // scraper:s3cret

std::string bodyOf(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}
std::string headerOf(const std::string& answer, const std::string& name) {
  const std::size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}
// The value of the sample named with its labels; -1 when there is none.
double sample(const std::string& body, const std::string& series) {
  const std::size_t at = ("\n" + body).find("\n" + series + " ");
  return at == std::string::npos ? -1 : std::stod(body.substr(at + series.size() + 1));
}

class MetricsProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::freshTestFolder("quillon-metrics");
    fs::copy(QUILLON_SHARE, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    port = test::freeTcpPort();
    std::string ini = test::readWholeFile(dir / "Config" / "Quillon.ini");
    ini.replace(ini.find("HTTPPort=8017"), 13,
                "HTTPPort=" + std::to_string(port) + "\nLoginUsername=scraper\nLoginPassword=" +
                    util::scramblePassword("s3cret") + "\nTrustLocalNetwork=False");
    if (fs::exists(kMosquitto)) {
      const int brokerPort = test::freeTcpPort();
      std::ofstream(dir / "mosquitto.conf") << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous true\n";
      ASSERT_TRUE(broker.start({kMosquitto, "-c", (dir / "mosquitto.conf").string()}));
      ini += "[MQTT]\nEnabled=1\nHost=127.0.0.1\nPort=" + std::to_string(brokerPort) + "\n";
    }
    std::ofstream(dir / "Config" / "Quillon.ini") << ini;
    std::ofstream(dir / "Config" / "ovkXap.ini")
        << "[Interface]\nInterfaceAddress=127.0.0.1\nBroadcastAddress=127.0.0.1\nStartHub=0\n";
    // The sensor tagged LoungeTemp makes the script fail each time it reports.
    std::ofstream(dir / "Scripts" / "Quillon.txt") << "Sub Main(text)\r\n  If text = \"LoungeTemp\" Then x = 1 / 0\r\nEnd Sub\r\n";
    std::ofstream(dir / "replay.txt") << test::readWholeFile(fs::path(QUILLON_SHARE) / "replay" / "house.txt")
                                      << "80.000  20 60 9F 00 FE  # an X10 packet whose check fails\n";
    ASSERT_TRUE(node.start({QUILLON_BINARY, "--app-dir", dir.string(), "--headless", "--replay",
                            (dir / "replay.txt").string(), "--replay-speed", "0"},
                           (dir / "node.out").string()));
    // Up to 30 s for the replay to end and, with a broker, the states to be published.
    for (int i = 0; i < 300; ++i) {
      const std::string body = bodyOf(scrape());
      if (sample(body, "quillon_receiver_link_up") == 0 && sample(body, "quillon_receiver_bytes_total") > 0 &&
          (!broker.running() || sample(body, "quillon_mqtt_messages_published_total") > 0))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  void TearDown() override {
    EXPECT_TRUE(node.running()) << "the node stopped";
    node.stop();
    broker.stop();
    fs::remove_all(dir);
  }
  std::string scrape(const std::string& method = "GET", const std::string& login = kLogin) {
    return test::httpRequest(port, method + " /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n" + login + "Connection: close\r\n\r\n");
  }

  fs::path dir;
  int port = 0;
  test::ChildProcess node, broker;
};

TEST_F(MetricsProcess, LoginDemandAnswerTypeAndTheCounts) {
  const std::string refused = scrape("GET", "");
  EXPECT_EQ(refused.substr(0, refused.find("\r\n")), "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(headerOf(refused, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_NE(headerOf(refused, "WWW-Authenticate"), "");
  EXPECT_EQ(bodyOf(refused), "login required\n");
  EXPECT_EQ(scrape("GET", "Authorization: Basic c2NyYXBlcjp3cm9uZw==\r\n").substr(9, 3), "401");  // scraper:wrong
  EXPECT_EQ(scrape("POST").substr(9, 3), "405");
  const std::string head = scrape("HEAD");
  EXPECT_EQ(head.substr(9, 3), "200");
  EXPECT_EQ(bodyOf(head), "");

  const std::string answer = scrape();
  ASSERT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_EQ(headerOf(answer, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(headerOf(answer, "Set-Cookie"), "");  // a scraper's login opens no session
  const std::string body = bodyOf(answer);
  EXPECT_EQ(sample(body, R"(quillon_temperature_celsius{code="21D0",name="LoungeTemp",location="Lounge"})"), -6.5)
      << body;
  EXPECT_GT(sample(body, R"(quillon_packets_received_total{family="x10_rf"})"), 0);
  EXPECT_GT(sample(body, R"(quillon_packets_received_total{family="os_5a6d"})"), 0);
  EXPECT_GE(sample(body, "quillon_decode_errors_total"), 1);
  EXPECT_GT(sample(body, "quillon_xap_messages_sent_total"), 0);
  EXPECT_GE(sample(body, R"(quillon_http_requests_total{code="401"})"), 2);
  EXPECT_GE(sample(body, R"(quillon_http_requests_total{code="405"})"), 1);
  EXPECT_GE(sample(body, "quillon_script_errors_total"), 1);
  EXPECT_GT(sample(body, "quillon_script_runs_total"), sample(body, "quillon_script_errors_total"));
  if (broker.running()) {
    EXPECT_GT(sample(body, "quillon_mqtt_messages_published_total"), 0);
  }
}

TEST_F(MetricsProcess, PromtoolFindsNothingToComplainAbout) {
  if (!fs::exists(kPromtool)) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
  const std::string body = bodyOf(scrape());
  ASSERT_NE(body.find("quillon_device_last_seen_timestamp_seconds{"), std::string::npos) << body;
  std::ofstream(dir / "metrics.txt") << body;
  const std::string command = std::string(kPromtool) + " check metrics < " + (dir / "metrics.txt").string() + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) said.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << said;
  EXPECT_EQ(said, "");
}

}  // namespace
