// The screens the page is tested on, and the page's scale on each worked
// out here from the rule itself, so that the tests check the program
// against it: s = min(W / 600, H / 800), never below 1, and a length L
// written for 600 x 800 drawn as round(L * s).
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace page_test {

struct TestScreen {
    const char *name;
    int width, height;

    std::string size() const { return std::to_string(width) + "x" + std::to_string(height); }
    double scale() const { return std::max(1.0, std::min(width / 600.0, height / 800.0)); }
    int at(int length) const { return int(std::lround(length * scale())); }
};

// 600 x 800 and the screens of reading devices: 6-inch 212 ppi, 6-inch
// 300 ppi, 7.8-inch and 8-inch 300 ppi, 10.3-inch 227 ppi.
inline const std::vector<TestScreen> device_screens = {
    {"Screen600x800", 600, 800},     {"Screen758x1024", 758, 1024},   {"Screen1072x1448", 1072, 1448},
    {"Screen1200x1600", 1200, 1600}, {"Screen1264x1680", 1264, 1680}, {"Screen1404x1872", 1404, 1872},
};

} // namespace page_test
