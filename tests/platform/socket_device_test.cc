#include "platform/socket_device.h"

#include <gtest/gtest.h>

#include <climits>

namespace callroll {
namespace {

TEST(SocketDeviceTest, NamesTheSocketAsThePrefixAndItsNumber) {
  EXPECT_EQ(socketDevice(7), "socket:7");
  EXPECT_EQ(socketDevice(0), "socket:0");
}

TEST(SocketDeviceTest, TheNameReadsBackAsTheSameSocket) {
  for (int socket : {0, 1, 7, 1234, INT_MAX}) {
    EXPECT_EQ(lineSocket(socketDevice(socket)), socket) << socket;
  }
}

}  // namespace
}  // namespace callroll
