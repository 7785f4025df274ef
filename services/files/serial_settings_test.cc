/*
 * Runs ParseSerialSettings over two tables, one of accepted texts with the four values expected
 * from each, the other of texts it must refuse. Each check prints its text on failure, to tell the
 * cases apart.
 */
#include "services/files/serial_settings.h"

#include <gtest/gtest.h>

namespace morvit {
namespace {

TEST(SerialSettingsTest, AcceptedFormsAndDefaults) {
  const struct {
    const char* text;
    int speed;
    char parity;
    int data_bits;
    int stop_bits;
  } kCases[] = {
      {"9600,N,8,1", 9600, 'N', 8, 1}, {"", 9600, 'E', 7, 1},
      {"1200", 1200, 'E', 7, 1},       {"9600,", 9600, 'E', 7, 1},
      {",n,8", 9600, 'N', 8, 1},       {",,,2", 9600, 'E', 7, 2},
      {"75,O,5,1", 75, 'O', 5, 1},     {"115200,M,6,2", 115200, 'M', 6, 2},
      {"300,s,7,1", 300, 'S', 7, 1},
  };
  for (const auto& c : kCases) {
    SerialSettings settings;
    // A refusal ends the test here, as the struct would hold no parsed values to compare; a
    // failing EXPECT below lets the remaining cases run.
    ASSERT_TRUE(ParseSerialSettings(c.text, &settings)) << c.text;
    EXPECT_EQ(settings.speed, c.speed) << c.text;
    EXPECT_EQ(settings.parity, c.parity) << c.text;
    EXPECT_EQ(settings.data_bits, c.data_bits) << c.text;
    EXPECT_EQ(settings.stop_bits, c.stop_bits) << c.text;
  }
}

TEST(SerialSettingsTest, Rejects) {
  const char* kRejects[] = {
      "9600,N,8,1,",  // a fifth field
      "9600,N,8,1,RS", "9601",       "96OO",         "+9600",
      " 9600",         "9600 ,N",    "0009600",      "9600,X",
      "9600,NN",       "9600,N,4",   "9600,N,9",     "9600,N,08",
      "9600,N,8,0",    "9600,N,8,3", "9600,N,8,1.5", "99999999999999999999",
  };
  for (const char* text : kRejects) {
    SerialSettings settings;
    // 1 is neither the default nor an accepted speed, so finding it unchanged shows that the
    // refused text stored no speed.
    settings.speed = 1;
    EXPECT_FALSE(ParseSerialSettings(text, &settings)) << text;
    EXPECT_EQ(settings.speed, 1) << text;
  }
}

}  // namespace
}  // namespace morvit
