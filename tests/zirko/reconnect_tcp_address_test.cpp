// A tcp: line whose address can never connect (a port out of range, fields behind the port) is
// refused at start with "Port not present", instead of being retried for ever.
#include "tests/zirko/zirko_fixture.h"

namespace zirko_test {
namespace {

class TcpAddress : public ZirkoTest {};

TEST_F(TcpAddress, AddressThatCanNeverConnectIsRefusedAtStart) {
  const char* refused[] = {"tcp:127.0.0.1:99999", "tcp:127.0.0.1:-1", "tcp:127.0.0.1:0",
                           "tcp:127.0.0.1:1:2",   "tcp:127.0.0.1:",   "tcp:127.0.0.1"};
  for (const char* address : refused) {
    test_util::ProcessOptions o = options();
    o.env.push_back({"ZIRKO_COM1", address});
    test_util::ProcessResult r = run({"-N", "-PKISS1"}, o);
    EXPECT_EQ(r.exit_code, 1) << address;
    EXPECT_EQ(r.out, error_text("Port not present")) << address;
    EXPECT_FALSE(test_util::file_exists(dir + "/int-fd")) << address;
    std::string log = test_util::read_file(dir + "/zirko.log");
    EXPECT_NE(log.find(" start refused: COM1: " + std::string(address) +
                       " is not tcp:HOST:PORT with a port 1 to 65535\n"),
              std::string::npos)
        << log;
  }
  // A good address where nobody listens is no error: the port starts unconnected.
  test_util::ProcessOptions o = options();
  o.env.push_back({"ZIRKO_COM1", "tcp:127.0.0.1:18399"});
  EXPECT_EQ(run({"-N", "-PKISS1"}, o).exit_code, 0);
}

}  // namespace
}  // namespace zirko_test
