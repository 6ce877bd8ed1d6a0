// Books written in the scripts of the world's most used languages: the
// page shows each one's title, authors and description in faces of the
// font table, with no character that no face has (the trace would say
// "# no face has U+...") and no missing-glyph box among the glyphs laid
// out. The books are built here; their pages are kept in the build folder
// (script-<name>.png) to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "device/device.h"
#include "epub_builder.h"
#include "run_program.h"
#include "text/layout.h"
#include "trace_reader.h"

using namespace std::chrono_literals;

namespace {

struct ScriptBook {
    const char *name;
    const char *title, *author, *description;
};

// The rows stay as written: clang-format measures these scripts' lines by
// bytes and does not settle on one layout.
// clang-format off
const ScriptBook books[] = {
    {"hangul", "별을 세는 밤", "윤동주",
     "계절이 지나가는 하늘에는 가을로 가득 차 있습니다. 나는 아무 걱정도 없이 가을 속의 별들을 다 헤일 듯합니다."},
    {"devanagari", "गोदान", "प्रेमचंद",
     "होरी एक गरीब किसान है। उसकी सबसे बड़ी इच्छा एक गाय पालने की है। यह उपन्यास ग्रामीण भारत के जीवन की कहानी कहता है।"},
    {"bengali", "গীতাঞ্জলি", "রবীন্দ্রনাথ ঠাকুর",
     "আমার মাথা নত করে দাও হে তোমার চরণধুলার তলে। সকল অহংকার হে আমার ডুবাও চোখের জলে।"},
    {"gurmukhi", "ਪੰਜਾਬੀ ਕਹਾਣੀਆਂ", "ਅੰਮ੍ਰਿਤਾ ਪ੍ਰੀਤਮ", "ਇਹ ਕਿਤਾਬ ਪਿੰਡ ਦੀ ਜ਼ਿੰਦਗੀ ਬਾਰੇ ਹੈ। ਹਰ ਕਹਾਣੀ ਵਿੱਚ ਪਿਆਰ ਅਤੇ ਦੁੱਖ ਹੈ।"},
    {"gujarati", "સરસ્વતીચંદ્ર", "ગોવર્ધનરામ ત્રિપાઠી",
     "આ નવલકથા ગુજરાતી સાહિત્યની એક મહાન કૃતિ છે. તેમાં સમાજ અને પ્રેમની વાત છે."},
    {"oriya", "ଛ ମାଣ ଆଠ ଗୁଣ୍ଠ", "ଫକୀର ମୋହନ ସେନାପତି", "ଏହି ଉପନ୍ୟାସ ଗାଁର ଜୀବନ ବିଷୟରେ। ଭଗିଆ ଓ ସାରିଆ ଏକ ଗରିବ ଦମ୍ପତି।"},
    {"tamil", "பொன்னியின் செல்வன்", "கல்கி", "இது சோழர் காலத்து வரலாற்று நாவல். வந்தியத்தேவன் ஒரு வீரன்."},
    {"telugu", "వేయి పడగలు", "విశ్వనాథ సత్యనారాయణ",
     "ఈ నవల తెలుగు సాహిత్యంలో గొప్ప రచన. ఇది గ్రామ జీవితం గురించి చెబుతుంది."},
    {"kannada", "ಮಲೆಗಳಲ್ಲಿ ಮದುಮಗಳು", "ಕುವೆಂಪು", "ಈ ಕಾದಂಬರಿ ಮಲೆನಾಡಿನ ಜನರ ಜೀವನದ ಕಥೆ. ಇದು ಕನ್ನಡದ ಶ್ರೇಷ್ಠ ಕೃತಿ."},
    {"malayalam", "ചെമ്മീൻ", "തകഴി ശിവശങ്കരപ്പിള്ള",
     "കടപ്പുറത്തെ മുക്കുവരുടെ ജീവിതമാണ് ഈ നോവൽ. കറുത്തമ്മയും പരീക്കുട്ടിയും പ്രണയിക്കുന്നു."},
    {"sinhala", "මඩොල් දූව", "මාර්ටින් වික්‍රමසිංහ",
     "මෙය ළමයින් දෙදෙනෙකුගේ වික්‍රමාන්විත කතාවකි. ඔවුන් දූපතක ජීවත් වෙති."},
    {"armenian", "Սամվել", "Րաֆֆի", "Այս վեպը պատմում է հին Հայաստանի մասին։ Սամվելը երիտասարդ իշխան է։"},
    {"georgian", "ვეფხისტყაოსანი", "შოთა რუსთაველი",
     "ეს არის ქართული ლიტერატურის უდიდესი ნაწარმოები. პოემა მოგვითხრობს მეგობრობასა და სიყვარულზე."},
    {"ethiopic", "ፍቅር እስከ መቃብር", "ሐዲስ ዓለማየሁ", "ይህ መጽሐፍ የኢትዮጵያ ታላቅ ልብ ወለድ ነው። ስለ ፍቅርና ስለ ማኅበረሰብ ይናገራል።"},
    {"khmer", "ទុំទាវ", "ព្រះបទុមត្ថេរ សោម", "រឿងនេះនិយាយអំពីស្នេហារបស់ទុំ និងទាវ។ វាជារឿងដ៏ល្បីមួយនៅកម្ពុជា។"},
    {"lao", "ສັງສິນໄຊ", "ປາງຄຳ", "ນີ້ແມ່ນວັນນະຄະດີລາວທີ່ມີຊື່ສຽງ. ເລື່ອງກ່ຽວກັບວິລະບຸລຸດຜູ້ກ້າຫານ."},
    {"myanmar", "ငါ့ဘဝ", "ဇော်ဂျီ", "ဤစာအုပ်သည် မြန်မာစာပေ၏ ထင်ရှားသော လက်ရာဖြစ်သည်။ ဘဝအကြောင်း ပြောပြသည်။"},
    {"tibetan", "མི་ལ་རས་པའི་རྣམ་ཐར།", "གཙང་སྨྱོན་ཧེ་རུ་ཀ",
     "འདི་ནི་བོད་ཀྱི་རྣམ་ཐར་གྲགས་ཅན་ཞིག་ཡིན། མི་ལ་རས་པའི་མི་ཚེའི་ལོ་རྒྱུས་ཡིན།"},
};
// clang-format on

std::filesystem::path write_book(const ScriptBook &book)
{
    const std::string metadata = std::string("<dc:title>") + book.title + "</dc:title><dc:creator>" + book.author +
                                 "</dc:creator><dc:language>und</dc:language><dc:description>" + book.description +
                                 "</dc:description>";
    const std::string manifest = "<item id=\"t\" href=\"t.xhtml\" media-type=\"application/xhtml+xml\"/>";
    return fixtures::write_epub(std::string("script-") + book.name + ".epub",
                                fixtures::package_document(metadata, manifest));
}

class ScriptBooks : public testing::TestWithParam<ScriptBook> {};

TEST_P(ScriptBooks, ShowEveryCharacterInAFaceOfTheTable)
{
    const ScriptBook &book = GetParam();
    const std::filesystem::path epub = write_book(book);
    const std::filesystem::path trace_file = fixtures::temp_dir() / (std::string("script-") + book.name + ".trace");
    const std::filesystem::path picture =
        std::filesystem::current_path() / (std::string("script-") + book.name + ".png");
    const fixtures::ProgramRun run =
        fixtures::run_program({BOOKINFO_PROGRAM, epub.string()},
                              {{"INKVIEW_CONFIG", (fixtures::temp_dir() / "no-config").string()},
                               {"INKVIEW_TRACE", trace_file.string()},
                               {"INKVIEW_SNAPSHOT", picture.string()}},
                              60s);
    ASSERT_TRUE(run.exited && run.exit_status == 0) << run.errors;
    const trace::Trace trace = trace::Trace::read(trace_file);
    std::vector<std::string> drawn;
    for (const trace::Line &line : trace.lines()) {
        for (const std::string &comment : line.comments)
            EXPECT_EQ(comment.find("no face has"), std::string::npos) << line.text << ": " << comment;
        if (line.name == "DrawTextRect" && line.arguments.size() == 6)
            drawn.push_back(trace::unquote(line.arguments[4]));
    }
    for (const char *text : {book.title, book.author})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), text), drawn.end()) << text << " is drawn";
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const std::string &text) {
        return text.find(std::string(book.description).substr(0, 12)) != std::string::npos;
    })) << "the description is drawn";
    // In each of the page's fonts, every glyph a glyph of its face, none
    // the missing-glyph box.
    for (const char *name : {"Menuetscript", "LiberationSerif", "DejaVuSans"}) {
        InkFont *font = inkview::device().fonts().open_font(name, 24, 1);
        ASSERT_NE(font, nullptr);
        for (const char *text : {book.title, book.author, book.description})
            for (const auto &line : inkview::placed_glyphs(*font, text, 4000, inkview::text_left))
                for (const inkview::PlacedGlyph &glyph : line) EXPECT_NE(glyph.index, 0u) << name << ": " << text;
        inkview::device().fonts().close_font(font);
    }
}

// A title of emoji sequences: two flags, a family joined by zero width
// joiners, a thumb with a skin tone and a keycap, each one picture of the
// colour emoji face, in the title's font as in the others.
TEST(EmojiTitle, EachSequenceIsOnePicture)
{
    const ScriptBook book{"emoji",
                          "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                          "\U0001F44D\U0001F3FD 1\uFE0F\u20E3",
                          "Ana", "Pictures: \U0001F600 and \U0001F44D\U0001F3FF."};
    const std::filesystem::path epub = write_book(book);
    const std::filesystem::path trace_file = fixtures::temp_dir() / "emoji.trace";
    const fixtures::ProgramRun run =
        fixtures::run_program({BOOKINFO_PROGRAM, epub.string()},
                              {{"INKVIEW_CONFIG", (fixtures::temp_dir() / "no-config").string()},
                               {"INKVIEW_TRACE", trace_file.string()},
                               {"INKVIEW_SNAPSHOT", (std::filesystem::current_path() / "script-emoji.png").string()}},
                              60s);
    ASSERT_TRUE(run.exited && run.exit_status == 0) << run.errors;
    const trace::Trace trace = trace::Trace::read(trace_file);
    for (const trace::Line &line : trace.lines())
        for (const std::string &comment : line.comments)
            EXPECT_EQ(comment.find("no face has"), std::string::npos) << line.text << ": " << comment;
    for (const char *name : {"Menuetscript", "LiberationSerif", "DejaVuSans"}) {
        InkFont *font = inkview::device().fonts().open_font(name, 40, 1);
        ASSERT_NE(font, nullptr);
        const auto lines = inkview::placed_glyphs(*font, book.title, 4000, inkview::text_centre);
        ASSERT_EQ(lines.size(), 1u);
        std::vector<std::string> pictures;
        for (const inkview::PlacedGlyph &glyph : lines[0]) {
            if (book.title[glyph.byte] == ' ') continue;
            EXPECT_EQ(std::filesystem::path(font->face_file(glyph.face)).filename(), "NotoColorEmoji.ttf") << name;
            EXPECT_FALSE(font->rendered(glyph.face, glyph.index).shade.empty()) << name;
            pictures.push_back(std::to_string(glyph.byte));
        }
        // Where each picture's sequence starts in the title.
        EXPECT_EQ(pictures, (std::vector<std::string>{"0", "8", "17", "36", "45"})) << name;
        inkview::device().fonts().close_font(font);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptBooks, testing::ValuesIn(books),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
