// The GUI layer's screen tests run once per theme on a private X server:
// the themes as test parameters named after the theme, and the screen read
// back with ImageMagick's import.
#pragma once

#include "app/style/qovthemes.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace apptest {

struct ScreenTheme {
    int theme;
    const char* name;
};

inline void PrintTo(const ScreenTheme& c, std::ostream* os) { *os << c.name; }

// Every theme the program offers, for INSTANTIATE_TEST_SUITE_P with
// screenThemeName.
inline auto screenThemes() {
    return testing::Values(ScreenTheme{QMR::kThemeGrey, "grey"}, ScreenTheme{QMR::kThemeDark, "dark"},
                           ScreenTheme{QMR::kThemeSlate, "slate"});
}
inline std::string screenThemeName(const testing::TestParamInfo<ScreenTheme>& info) {
    return info.param.name;
}

// The root window captured by ImageMagick's import into file (an old file
// removed first, so a failed capture cannot pass for a new one).
bool importScreen(const QString& file);

// Distinct colours in a rectangle of the picture: a blank thumbnail has a
// handful, a frame of FFmpeg's test pattern dozens.
int coloursIn(const QImage& image, const QRect& rect);

}  // namespace apptest
