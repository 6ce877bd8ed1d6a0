// The device in-process: a Device with its input from a list and its trace
// in memory, made the device in use, runs a program's handlers through the
// public functions. The event loop's order of delivery, the end of the
// run, the one path from an update to the display back end, the message
// box's wait, and the device's parts going with it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/device.h"
#include "epub_builder.h"
#include "hostile_covers.h"
#include "inkview.h"
#include "trace/trace.h"

namespace {

// A program's handlers are plain functions with no room for a context pointer, so what they saw
// goes into this one list. TestDevice clears it when it is built. In the DeviceLoop test the bare
// name means this list, while the case's list is reached through GetParam().
std::vector<std::string> delivered; // what the handlers saw, in order

// The expected lists are compared with this exact text: who, type, par1 and par2 with single
// spaces. A key 42 to the main handler becomes "main 25 42 0".
void record(const char *who, int type, int par1, int par2)
{
    delivered.push_back(std::string(who) + " " + std::to_string(type) + " " + std::to_string(par1) + " " +
                        std::to_string(par2));
}

} // namespace

// Exported with C linkage, as a program's handlers are: the trace names them.
extern "C" int device_test_other(int type, int par1, int par2)
{
    record("other", type, par1, par2);
    // The same key closes the program from either handler, so a test can end the run after the
    // handler was exchanged.
    if (type == EVT_KEY && par1 == 102) CloseApp();
    return 0;
}

// The key code picks what the handler does: 100 sends events, 101 exchanges the handler, 102
// closes the program and 103 shows a message. Other keys are just recorded, which is why the tests
// use 7 as a plain following event.
extern "C" int device_test_handler(int type, int par1, int par2)
{
    // Recording comes first because SetEventHandler delivers 23 to the new handler before it
    // returns. Recorded afterwards, "main 25 101 0" would stand behind "other 23 0 0".
    record("main", type, par1, par2);
    if (type == EVT_KEY && par1 == 100) {
        // GetEventHandler is called again for each send, and the expected trace holds a line for
        // each of these calls. Keeping the handler in a variable would change that trace.
        SendEvent(GetEventHandler(), 200, 1, 0);
        SendEvent(GetEventHandler(), 200, 2, 0);
    }
    // Sends from inside an event that was itself sent. 201 must queue behind the 200 2 already
    // waiting, so key 100 gives 200 1, 200 2, 201 and then the next listed input.
    if (type == 200 && par1 == 1) SendEvent(GetEventHandler(), 201, 0, 0);
    if (type == EVT_KEY && par1 == 101) SetEventHandler(device_test_other);
    if (type == EVT_KEY && par1 == 102) CloseApp();
    if (type == EVT_KEY && par1 == 103) Message(4, "Fatal error", "Something went wrong", 7000);
    return 0;
}

namespace {

using inkview::Input;

// A display that remembers what it was asked to present.
class RecordingDisplay final : public inkview::Display {
public:
    // Holds a reference, since the device owns the display and the test still has to read the
    // boxes. The vector must outlive the display.
    explicit RecordingDisplay(std::vector<inkview::Box> &boxes) : boxes_(boxes) {}
    void present(const inkview::Screen &, const inkview::Box &box) override { boxes_.push_back(box); }

private:
    std::vector<inkview::Box> &boxes_;
};

// Listed input that remembers the message waits.
class RecordingInput final : public inkview::InputSource {
public:
    RecordingInput(std::vector<Input> inputs, std::vector<int> &waits) : listed_(std::move(inputs)), waits_(waits) {}
    Input next() override { return listed_.next(); }
    // Returns at once instead of waiting, so a message with a timeout of 7000 does not hold up the
    // test and the timeout can be checked afterwards.
    void wait_for_tap(int timeout) override { waits_.push_back(timeout); }

private:
    inkview::ListedInput listed_;
    std::vector<int> &waits_;
};

// A device of the test's own, in use while it lives.
struct TestDevice {
    // The order of the members matters. Both vectors are built before the device, whose display
    // and input refer to them, and are destroyed after it.
    std::vector<inkview::Box> presented;
    std::vector<int> waits;
    inkview::Device device;
    // Declared last, so it is made once the device is complete and goes before the device does.
    inkview::CurrentDevice in_use{device};

    explicit TestDevice(std::vector<Input> inputs, inkview::Settings settings = {})
        : device(settings, std::make_unique<RecordingDisplay>(presented),
                 std::make_unique<RecordingInput>(std::move(inputs), waits), inkview::trace::Trace::to_memory())
    {
        // The list is shared by all tests in this process; without this, events left by an earlier
        // test would be compared as this one's.
        delivered.clear();
    }
};

Input key(int code) { return Input::event(EVT_KEY, code, 0); }

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores, as GoogleTest demands.
struct LoopCase {
    const char *name;
    std::vector<Input> inputs;
    std::vector<std::string> delivered;
};

class DeviceLoop : public testing::TestWithParam<LoopCase> {};

// InkViewMain returns to the test here, because the listed input runs out or the handler closes
// the program. Both count as orderly ends and leave status 0.
TEST_P(DeviceLoop, DeliversInOrderAndEndsWithStatusZero)
{
    TestDevice test(GetParam().inputs);
    InkViewMain(device_test_handler);
    EXPECT_EQ(delivered, GetParam().delivered);
    EXPECT_EQ(test.device.status(), 0);
}

// In the last row key 101 reaches main, other gets 23 at once and then key 102, and closing gives
// it 22. Key 7 is still listed but must not appear.
const LoopCase loop_cases[] = {
    {"no_input_gives_init_then_exit", {}, {"main 21 0 0", "main 22 0 0"}},
    {"events_in_order",
     {Input::event(EVT_POINTERDOWN, 5, 6), Input::event(EVT_POINTERUP, 5, 6), Input::event(EVT_POINTERMOVE, 7, 8),
      key(42), Input::event(99, -1, -2)},
     {"main 21 0 0", "main 30 5 6", "main 29 5 6", "main 31 7 8", "main 25 42 0", "main 99 -1 -2", "main 22 0 0"}},
    {"sent_events_after_the_current_one_in_order_sent",
     {key(100), key(7)},
     {"main 21 0 0", "main 25 100 0", "main 200 1 0", "main 200 2 0", "main 201 0 0", "main 25 7 0", "main 22 0 0"}},
    {"set_handler_shows_the_new_one_at_once",
     {key(101), key(7)},
     {"main 21 0 0", "main 25 101 0", "other 23 0 0", "other 25 7 0", "other 22 0 0"}},
    {"close_app_gives_22_and_nothing_after", {key(102), key(7)}, {"main 21 0 0", "main 25 102 0", "main 22 0 0"}},
    {"close_app_from_the_second_handler",
     {key(101), key(102), key(7)},
     {"main 21 0 0", "main 25 101 0", "other 23 0 0", "other 25 102 0", "other 22 0 0"}},
};

INSTANTIATE_TEST_SUITE_P(Events, DeviceLoop, testing::ValuesIn(loop_cases),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(DeviceTrace, CallsAndDeliveriesGoToTheDevicesTrace)
{
    // Key 100 makes the sends and key 102 the close, so the trace shows calls and deliveries
    // interleaved.
    TestDevice test({key(100), key(102)});
    InkViewMain(device_test_handler);
    // Read the rows from left to right. A SendEvent line stands where the call was made and its
    // "->" line where the event was delivered, so both sends of key 100 come before the first
    // delivery of 200.
    const std::vector<std::string> expected = {
        "InkViewMain(device_test_handler)",          "-> device_test_handler(21, 0, 0)",
        "-> device_test_handler(25, 100, 0)",        "GetEventHandler() = device_test_handler",
        "SendEvent(device_test_handler, 200, 1, 0)", "GetEventHandler() = device_test_handler",
        "SendEvent(device_test_handler, 200, 2, 0)", "-> device_test_handler(200, 1, 0)",
        "GetEventHandler() = device_test_handler",   "SendEvent(device_test_handler, 201, 0, 0)",
        "-> device_test_handler(200, 2, 0)",         "-> device_test_handler(201, 0, 0)",
        "-> device_test_handler(25, 102, 0)",        "CloseApp()",
        "-> device_test_handler(22, 0, 0)",
    };
    EXPECT_EQ(test.device.trace().lines(), expected);
}

TEST(DeviceTrace, ACommentIsOneLineAfterItsCall)
{
    TestDevice test({});
    ClearScreen();
    // Control characters are written as \x and two hex digits, so a newline cannot split the
    // comment into two trace lines. The quotes and the single backslash at the end stay as they
    // are.
    test.device.trace().comment("why: \"a\nb\" \x7F\\");
    EXPECT_EQ(test.device.trace().lines(), (std::vector<std::string>{"ClearScreen()", "# why: \"a\\x0Ab\" \\x7F\\"}));
}

// A character that no face of the font table has is said once a run, in
// a comment after the first call whose text holds it, whichever font and
// call; characters that a face has are not.
TEST(DeviceTrace, ACharacterNoFaceHasIsSaidOnceARun)
{
    TestDevice test({});
    InkFont *serif = OpenFont("LiberationSerif", 20, 1);
    InkFont *script = OpenFont("Menuetscript", 20, 1);
    ASSERT_TRUE(serif && script);
    SetFont(serif, 0);
    // The literal is split before the b because a hex escape takes every hex digit that follows:
    // "\xB8b" would be read as one escape, not as a byte and a letter.
    StringWidth("\u0905 \xEA\xB0\x80 a\xCD\xB8"
                "b");                                // Devanagari, Hangul, U+0378
    TextRectHeight(100, "\xCD\xB8 \xEE\x80\x80", 8); // U+0378 again, U+E000
    SetFont(script, 0);
    // Both characters were reported by the earlier calls, so this call must add no comment
    // although the font and the function differ.
    DrawTextRect(0, 0, 100, 50, "\xCD\xB8\xEE\x80\x80", 2);
    std::vector<std::string> comments;
    std::string call;
    // Pairs each comment with the name of the call before it, cut at the parenthesis. The
    // comparison then shows which call was blamed, without depending on the widths and handles in
    // the trace.
    for (const std::string &line : test.device.trace().lines())
        if (line.starts_with("#"))
            comments.push_back(call + " " + line);
        else
            call = line.substr(0, line.find('('));
    EXPECT_EQ(comments,
              (std::vector<std::string>{"StringWidth # no face has U+0378", "TextRectHeight # no face has U+E000"}));
    CloseFont(serif);
    CloseFont(script);
}

TEST(DeviceTrace, FailedServiceCallsSayWhyAfterTheirLine)
{
    inkview::Settings settings;
    settings.config = "/dev/null"; // not a regular file: read as empty
    TestDevice test({}, settings);
    // Anything printed while the configuration is opened is caught and dropped; this test judges
    // the trace alone.
    testing::internal::CaptureStderr();
    InkConfig *config = GetGlobalConfig();
    testing::internal::GetCapturedStderr();
    // The null default matters: with a missing key and no default the call has nothing to return,
    // and that is the reason the trace must give.
    ReadString(config, "language", nullptr);
    FileType("README");
    GetBookCover("/no/such/book.epub", 120, 160);
    const std::vector<std::string> lines = test.device.trace().lines();
    // Four calls with one reason each make eight lines. This must stop the test on failure, since
    // the lines are indexed below.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "GetGlobalConfig() = config");
    EXPECT_EQ(lines[1], "# the configuration /dev/null is not a regular file; it is read as empty");
    EXPECT_EQ(lines[2], "ReadString(config, \"language\", null) = null");
    EXPECT_EQ(lines[3], "# no \"language\" in the configuration, and no default");
    EXPECT_EQ(lines[4], "FileType(\"README\") = null");
    EXPECT_EQ(lines[5], "# the file name of \"README\" has no extension");
    EXPECT_EQ(lines[6], "GetBookCover(\"/no/such/book.epub\", 120, 160) = null");
    EXPECT_TRUE(lines[7].starts_with("# the archive cannot be opened: ")) << lines[7];
}

// A cover whose GIF the decoder refuses (35 bytes claiming 30000 x 30000,
// over the cover budget): nothing printed, the status after the call.
TEST(DeviceTrace, ACoverTheDecoderRefusesSaysItsStatusAfterTheCall)
{
    const std::string gif_bomb = hostile::gif_over_the_cover_budget();
    // The href is relative to the folder of the package document, so cover.gif is stored as
    // OEBPS/cover.gif, the name the trace reports.
    const auto book = fixtures::write_epub("device-trace/bomb.epub",
                                           fixtures::package_document("", R"(<item id="cover" href="cover.gif"/>)"),
                                           "OEBPS/content.opf", {{"OEBPS/cover.gif", gif_bomb}});
    TestDevice test({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetBookCover(book.c_str(), 120, 160), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<std::string> lines = test.device.trace().lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("GetBookCover(")) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "# \"OEBPS/cover.gif\": GIF: over the pixel budget");
}

// Has internal linkage, unlike the two exported handlers above, so the trace has no name for it
// and gives it a number.
int unnamed(int, int, int) { return 0; }

TEST(DeviceTrace, HandlerNumbersBelongToTheDevice)
{
    // The second device must start again at handler#1. SetEventHandler delivers 23 by itself, so
    // no event loop is needed.
    for (int run = 0; run < 2; ++run) {
        TestDevice test({});
        SetEventHandler(unnamed);
        EXPECT_EQ(test.device.trace().lines(),
                  (std::vector<std::string>{"SetEventHandler(handler#1)", "-> handler#1(23, 0, 0)"}))
            << "run " << run;
    }
}

TEST(DeviceUpdate, EveryRefreshPresentsWhatItCopied)
{
    inkview::Settings small;
    small.width = 300;
    small.height = 200;
    TestDevice test({}, small);
    FillArea(10, 10, 20, 20, 0x000000);
    EXPECT_TRUE(test.presented.empty()) << "drawing alone presents nothing";
    // The box is cut to the screen: x from -5 to 15 becomes 0 to 15, and y from 15 to 1015 becomes
    // 15 to 200. The far edges are exclusive.
    PartialUpdate(-5, 15, 20, 1000);
    FullUpdate();
    ASSERT_EQ(test.presented.size(), 2u);
    const inkview::Box partial = test.presented[0], full = test.presented[1];
    EXPECT_EQ(std::vector<int>({partial.x0, partial.y0, partial.x1, partial.y1}), std::vector<int>({0, 15, 15, 200}));
    EXPECT_EQ(std::vector<int>({full.x0, full.y0, full.x1, full.y1}), std::vector<int>({0, 0, 300, 200}));
    // Pixel (12, 12) lies in the filled square but above the partial update, which starts at y 15,
    // so it was the full update that brought it to the display.
    EXPECT_EQ(test.device.screen().display()[12 * 300 + 12], 0);
}

TEST(DeviceMessage, DrawsPresentsAndWaitsForATap)
{
    TestDevice test({key(103)});
    testing::internal::CaptureStderr();
    InkViewMain(device_test_handler);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal error: Something went wrong\n");
    // One wait, with the timeout the handler gave to Message.
    EXPECT_EQ(test.waits, std::vector<int>{7000});
    ASSERT_EQ(test.presented.size(), 1u) << "the box is presented once, where it is drawn";
    const inkview::Box box = test.presented[0];
    EXPECT_GT(box.width(), 300);
    EXPECT_LT(box.width(), 600);
    // The display is one array, row by row, 600 pixels wide by default. The point is two pixels in
    // from the box's top left corner.
    EXPECT_EQ(test.device.screen().display()[static_cast<std::size_t>((box.y0 + 2) * 600 + box.x0 + 2)], 0)
        << "the title bar is shown";
    EXPECT_EQ(delivered.back(), "main 22 0 0") << "the run went on after the message";
}

TEST(DeviceParts, FontsAndTextStateGoWithTheDevice)
{
    // Declared outside the block so that the handle outlives the device that opened it.
    InkFont *font = nullptr;
    {
        TestDevice test({});
        font = OpenFont("LiberationSerif", 20, 1);
        ASSERT_NE(font, nullptr);
        SetFont(font, 0);
        EXPECT_GT(StringWidth("abc"), 0);
        EXPECT_EQ(test.device.fonts().open_count(), 1u);
    }
    TestDevice other({});
    // The font was set on the first device. Were the text state kept for the whole process, this
    // width would be above 0 as it was there.
    EXPECT_EQ(StringWidth("abc"), 0) << "another device has no current font";
    SetFont(font, 0); // a handle of the device that is gone: ignored, not read
    EXPECT_EQ(StringWidth("abc"), 0);
    EXPECT_EQ(other.device.fonts().open_count(), 0u);
}

TEST(DeviceEnd, ASnapshotThatCannotBeWrittenEndsWithStatusOne)
{
    Input snapshot;
    snapshot.kind = Input::Kind::snapshot;
    snapshot.path = "/nonexistent-folder/shot.png";
    // Key 7 follows the snapshot to show that the run stops at the failure and does not go on with
    // the input.
    TestDevice test({snapshot, key(7)});
    testing::internal::CaptureStderr();
    InkViewMain(device_test_handler);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "inkview: cannot write the snapshot /nonexistent-folder/shot.png\n");
    EXPECT_EQ(test.device.status(), 1);
    // Even the closing event 22 is missing, unlike at an orderly end.
    EXPECT_EQ(delivered, std::vector<std::string>{"main 21 0 0"}) << "nothing is delivered after the failure";
}

} // namespace
