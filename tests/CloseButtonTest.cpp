// Where the close button of a window whose call hangs is, from the window's rectangle and the
// system's measures alone. The measures are Windows' own for a plain overlapped window: at 100 %
// a sizing frame of 8 pixels (4 and 4 of padding) and caption buttons of 36 by 22, scaled with the
// DPI; the buttons the desktop window manager draws on Windows 10 and 11 are 46 pixels wide each.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CloseButton.h"

namespace {

using camera::close_button::CaptionLayout;
using camera::close_button::onCloseButton;
using camera::close_button::Point;
using camera::close_button::Rect;

// A window of 400 by 300 at (100, 50), in pixels at 100 %, as the system lays it out at `percent`.
CaptionLayout windowAt(int percent, bool maximised = false, bool rightToLeft = false) {
    const auto scaled = [percent](int pixels) { return pixels * percent / 100; };
    CaptionLayout layout = {};
    layout.window = {scaled(100), scaled(50), scaled(500), scaled(350)};
    layout.frameWidth = scaled(8);
    layout.frameHeight = scaled(8);
    layout.buttonWidth = scaled(36);
    layout.buttonHeight = scaled(22);
    layout.maximised = maximised;
    layout.rightToLeft = rightToLeft;
    return layout;
}

struct HitCase {
    std::string name;
    CaptionLayout layout;
    Point point;
    bool onTheButton;
};

class CloseButtonHitTest : public testing::TestWithParam<HitCase> {};

TEST_P(CloseButtonHitTest, TellsTheCloseButtonFromWhatIsAroundIt) {
    EXPECT_EQ(onCloseButton(GetParam().layout, GetParam().point), GetParam().onTheButton);
}

std::vector<HitCase> hitCases() {
    std::vector<HitCase> cases;
    for (const int percent : {100, 125, 150, 200}) {
        const auto scaled = [percent](int pixels) { return pixels * percent / 100; };
        const std::string at = std::to_string(percent) + "Percent";
        const CaptionLayout plain = windowAt(percent);
        const int right = plain.window.right;
        const int top = plain.window.top;
        const int frame = plain.frameWidth;
        const int middleY = top + frame + plain.buttonHeight / 2;
        const int middleX = right - frame - plain.buttonWidth / 2;
        cases.push_back({"TheMiddleOfTheButtonAt" + at, plain, {middleX, middleY}, true});
        cases.push_back({"TheButtonsLastPixelAt" + at,
                         plain,
                         {right - frame - 1, top + frame + plain.buttonHeight - 1},
                         true});
        cases.push_back({"JustLeftOfTheButtonAt" + at,
                         plain,
                         {right - frame - plain.buttonWidth - 1, middleY},
                         false});
        cases.push_back({"JustBelowTheButtonAt" + at,
                         plain,
                         {middleX, top + frame + plain.buttonHeight},
                         false});
        cases.push_back(
            {"TheResizeBorderBesideTheButtonAt" + at, plain, {right - frame / 2, middleY}, false});
        cases.push_back(
            {"TheResizeBorderAboveTheButtonAt" + at, plain, {middleX, top + frame / 2}, false});
        // Maximised, the frame is off the screen, and the screen's top right corner closes.
        cases.push_back({"TheScreensCornerOfAMaximisedWindowAt" + at,
                         windowAt(percent, true),
                         {right - 1, top + frame / 2},
                         true});
        // Mirrored, the buttons stand at the left.
        const CaptionLayout mirrored = windowAt(percent, false, true);
        cases.push_back({"TheLeftButtonOfAMirroredWindowAt" + at,
                         mirrored,
                         {mirrored.window.left + frame + plain.buttonWidth / 2, middleY},
                         true});
        cases.push_back(
            {"TheRightCornerOfAMirroredWindowAt" + at, mirrored, {middleX, middleY}, false});
        // The desktop window manager's wider buttons: 46 pixels each, the close at the right.
        CaptionLayout drawn = plain;
        const int width = plain.window.right - plain.window.left;
        drawn.captionButtons = Rect{width - frame - 3 * scaled(46), 1, width - frame, scaled(30)};
        cases.push_back({"WhereOnlyTheDrawnButtonIsAt" + at,
                         drawn,
                         {right - frame - scaled(42), middleY},
                         true});
        cases.push_back({"TheDrawnMaximiseButtonAt" + at,
                         drawn,
                         {right - frame - scaled(46) - scaled(23), middleY},
                         false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CloseButtonHitTest, testing::ValuesIn(hitCases()),
                         [](const testing::TestParamInfo<HitCase>& info) {
                             return info.param.name;
                         });

}  // namespace
