// The ten built-in display schemes, chosen by a digit of the setup record.
#include "console/console.h"
#include "frame/frame.h"

namespace qx {

namespace {

//  normal fg/bg, block fg/bg, highlight fg, message fg (blinking), colour signal
constexpr std::array<ScreenColours, 10> DisplaySchemes = {{
    {7, 0, 0, 7, 15, 31, false},
    {0, 7, 15, 3, 14, 20, false},
    {15, 1, 0, 2, 14, 28, true},
    {1, 7, 0, 2, 14, 20, true},
    {15, 4, 0, 3, 14, 26, true},
    {4, 7, 0, 2, 14, 17, true},
    {15, 2, 0, 3, 14, 20, true},
    {2, 0, 15, 5, 11, 28, true},
    {0, 3, 15, 1, 14, 20, true},
    {3, 0, 15, 5, 10, 28, true},
}};

} // namespace

void applyDisplayScheme(AppContext& app, char digit) {
    int scheme = (digit >= '0' && digit <= '9') ? digit - '0' : 0;
    app.colours = DisplaySchemes[static_cast<std::size_t>(scheme)];
    app.screen.setColourSignal(app.colours.colourSignal);
    setNormalColours(app);
    app.screen.clear();
}

} // namespace qx
