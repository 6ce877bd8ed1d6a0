// The headless device: the display lives only in memory (snapshots and the
// trace show it) and input is the event script, if any. Internal to inkview.
#pragma once

#include "display/display.h"

namespace inkview {

class NoDisplay final : public Display {
public:
    void present(const Screen &, const Box &) override {}
};

} // namespace inkview
