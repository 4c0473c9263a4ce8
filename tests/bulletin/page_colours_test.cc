// The web page's colours: every foreground readable on the page's black, the
// lightening of the dark ones, and the bulletin's colours everywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "bulletin/bulletin_fixtures.h"
#include "bulletin/list_forms.h"
#include "platform/fake/platform.h"

namespace callroll {
namespace {

using testing::johnSmith;
using testing::smallSettings;

struct Rgb {
  int r, g, b;
};

Rgb rgbOf(std::string_view css) {
  auto channel = [&](size_t at) {
    return std::stoi(std::string(css.substr(at, 2)), nullptr, 16);
  };
  EXPECT_EQ(css.size(), 7u) << css;
  return {channel(1), channel(3), channel(5)};
}

// WCAG 2's relative luminance and contrast ratio.
double luminance(Rgb c) {
  auto linear = [](int channel) {
    double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(Rgb a, Rgb b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(PageColoursTest, EveryForegroundHasAContrastOfThreeToOneOnThePage) {
  const Rgb page = rgbOf("#000000");
  for (size_t i = 0; i < kPageForegrounds.size(); ++i)
    EXPECT_GE(contrast(rgbOf(kPageForegrounds[i]), page), kPageContrastFloor)
        << "f" << i << " " << kPageForegrounds[i];
  // The dark blue of the bulletin is what the page must not show.
  EXPECT_LT(contrast(rgbOf(kScreenPalette[4]), page), 2.0);
}

// Each page colour is its screen colour, or that colour moved towards white
// by one share for all three channels: the hue stays, and only a colour
// that needed it was lightened.
TEST(PageColoursTest, OnlyTheDarkColoursAreLightenedAndKeepTheirHue) {
  const Rgb page = rgbOf("#000000");
  for (size_t i = 0; i < kPageForegrounds.size(); ++i) {
    const Rgb screen = rgbOf(kScreenPalette[i]);
    const Rgb shown = rgbOf(kPageForegrounds[i]);
    if (contrast(screen, page) >= kPageContrastFloor) {
      EXPECT_EQ(kPageForegrounds[i], kScreenPalette[i]) << "f" << i;
      continue;
    }
    const int moved = shown.r - screen.r;
    ASSERT_GT(moved, 0) << "f" << i;
    for (auto [from, to] :
         {std::pair{screen.r, shown.r}, std::pair{screen.g, shown.g},
          std::pair{screen.b, shown.b}})
      EXPECT_NEAR((to - from) / double(255 - from),
                  moved / double(255 - screen.r), 0.01)
          << "f" << i;
  }
  // Black and dark grey stay apart, black the darker.
  EXPECT_LT(luminance(rgbOf(kPageForegrounds[0])),
            luminance(rgbOf(kPageForegrounds[8])));
}

TEST(PageColoursTest, ThePageUsesThemOnItsBlackAndTheScreensOnAnyOther) {
  FakePlatform fake;
  writeListFile(ListForm::kHtml, smallSettings(), johnSmith(), RowStore(),
                {1, 35}, fake.platform().files, "page.html");
  const std::string& page = fake.files["page.html"];
  for (size_t i = 0; i < kPageForegrounds.size(); ++i) {
    const std::string n = std::to_string(i);
    EXPECT_NE(page.find("\n.f" + n +
                        "{color:" + std::string(kPageForegrounds[i]) + "}\n"),
              std::string::npos)
        << n;
    const std::string other = "\n:not(.b0).f" + n +
                              "{color:" + std::string(kScreenPalette[i]) +
                              "}\n";
    EXPECT_EQ(page.find(other) != std::string::npos,
              kPageForegrounds[i] != kScreenPalette[i])
        << n;
  }
  for (size_t i = 0; i < 8; ++i)
    EXPECT_NE(page.find("\n.b" + std::to_string(i) + "{background:" +
                        std::string(kScreenPalette[i]) + "}\n"),
              std::string::npos)
        << i;
}

}  // namespace
}  // namespace callroll
