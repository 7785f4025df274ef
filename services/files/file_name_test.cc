#include "services/files/file_name.h"

#include <gtest/gtest.h>

#include "services/runtime/program_end.h"

namespace morvit {
namespace {

TEST(DeviceNameTest, DeviceNames) {
  const struct {
    const char* name;
    DeviceKind kind;
    int unit;
  } kCases[] = {
      {"KYBD:", DeviceKind::kKeyboard, 0},
      {"kybd:", DeviceKind::kKeyboard, 0},
      {"Kybd:anything", DeviceKind::kKeyboard, 0},
      {"SCRN:", DeviceKind::kScreen, 0},
      {"cons:", DeviceKind::kConsole, 0},
      {"COM1:", DeviceKind::kSerialPort, 1},
      {"com2:9600,N,8,1", DeviceKind::kSerialPort, 2},
      {"LPT1:", DeviceKind::kPrinter, 1},
      {"lpt3:x", DeviceKind::kPrinter, 3},
      {"PIPE:", DeviceKind::kPipe, 0},
      {"pipe:/tmp/x", DeviceKind::kPipe, 0},
  };
  for (const auto& c : kCases) {
    DeviceName device;
    ASSERT_TRUE(ParseDeviceName(c.name, &device)) << c.name;
    EXPECT_EQ(device.kind, c.kind) << c.name;
    EXPECT_EQ(device.unit, c.unit) << c.name;
  }
  DeviceName port;
  ASSERT_TRUE(ParseDeviceName("COM1:1200,O,7,2", &port));
  EXPECT_EQ(port.settings.speed, 1200);
  EXPECT_EQ(port.settings.parity, 'O');
  EXPECT_EQ(port.settings.data_bits, 7);
  EXPECT_EQ(port.settings.stop_bits, 2);
}

TEST(DeviceNameTest, DiskFileNames) {
  for (const char* name : {"KYBD", "KYBD.DAT", "KYBDX:", "LPT4:", "LPT0:", "COM3:", "C:KYBD:",
                           "AUX:", "NUL:", "PRN:", "CON:", "KYB:", "", "/dev/tty"}) {
    DeviceName device;
    EXPECT_FALSE(ParseDeviceName(name, &device)) << name;
  }
}

TEST(DeviceNameTest, BadSerialSettingsAreABadFileName) {
  for (const char* name : {"COM1:9600,N,8,1,", "com2:9601", "COM1:,X"}) {
    DeviceName device;
    try {
      ParseDeviceName(name, &device);
      ADD_FAILURE() << name << " was taken";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, ErrorNumber::kBadFileName) << name;
    }
  }
}

}  // namespace
}  // namespace morvit
