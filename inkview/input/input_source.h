// Where the device's input comes from: an event script, or a window's mouse
// and keys. Internal to inkview.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace inkview {

// One step of input: an event for the active handler, a snapshot to write,
// or the end of input.
struct Input {
    enum class Kind { event, snapshot, end };
    Kind kind = Kind::end;
    int type = 0;
    int par1 = 0;
    int par2 = 0;
    std::string path; // snapshot file

    static Input event(int type, int par1, int par2)
    {
        Input input;
        input.kind = Kind::event;
        input.type = type;
        input.par1 = par1;
        input.par2 = par2;
        return input;
    }
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // The next input, waiting for it when it comes from a person.
    virtual Input next() = 0;
    // A message box is up: returns at a tap or after timeout milliseconds,
    // whichever comes first; at once when no one is there to tap.
    virtual void wait_for_tap(int timeout) = 0;
};

// Input given in advance (a parsed script, or a test's list), one step at
// a time, then the end. Nobody taps: messages return at once.
class ListedInput final : public InputSource {
public:
    explicit ListedInput(std::vector<Input> inputs = {}) : inputs_(std::move(inputs)) {}
    Input next() override { return at_ < inputs_.size() ? inputs_[at_++] : Input{}; }
    void wait_for_tap(int) override {}

private:
    std::vector<Input> inputs_;
    std::size_t at_ = 0;
};

} // namespace inkview
