// Reading control placements from a standard dialog template.
#include "ui/dialog_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// Builds template bytes the way the resource compiler lays them out.
class TemplateBuilder {
  public:
    TemplateBuilder& Word(std::uint16_t w) {
        bytes.push_back(static_cast<std::uint8_t>(w));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        return *this;
    }
    TemplateBuilder& Dword(std::uint32_t d) { return Word(d & 0xFFFF).Word(d >> 16); }
    TemplateBuilder& Str(const std::u16string& s) {
        for (char16_t c : s) Word(c);
        return Word(0);
    }
    TemplateBuilder& Align() {
        while (bytes.size() % 4) bytes.push_back(0);
        return *this;
    }
    TemplateBuilder& Rect(std::int16_t x, std::int16_t y, std::int16_t cx, std::int16_t cy) {
        return Word(x).Word(y).Word(cx).Word(cy);
    }
    std::vector<std::uint8_t> bytes;
};

constexpr std::uint32_t kSetFont = 0x40;

// Header with a menu ordinal, a class name, a title and a font; two items, the first with
// an odd-length title so that the second starts on a padded boundary.
std::vector<std::uint8_t> TwoItemTemplate() {
    TemplateBuilder b;
    b.Dword(0x80C80000 | kSetFont).Dword(0).Word(2).Rect(0, 0, 300, 100);
    b.Word(0xFFFF)
        .Word(1)
        .Str(u"Valtorin|Tarnwick|MainWnd")
        .Str(u"Title")
        .Word(8)
        .Str(u"MS Sans Serif");
    b.Align().Dword(0x50010000).Dword(0).Rect(10, 20, 30, 12).Word(250);
    b.Word(0xFFFF).Word(0x80).Str(u"abc").Word(0);
    b.Align().Dword(0x50000000).Dword(0).Rect(900, 200, 60, 14).Word(570);
    b.Str(u"RichEdit20W").Word(0xFFFF).Word(10).Word(0);
    return b.bytes;
}

// Doubles x and triples y, like a font of 8 x 24 pixels per 4 x 8 units.
UnitRect Scale(const UnitRect& r) {
    return {r.left * 2, r.top * 3, r.right * 2, r.bottom * 3};
}

TEST(DialogLayout, ReadsPlacementsAndTheOuterSize) {
    auto bytes = TwoItemTemplate();
    DialogLayout layout;
    FrameMetrics frame{3, 1, 19, 18, 3, 1};
    ASSERT_TRUE(ParseDialogTemplate(bytes.data(), bytes.size(), Scale, frame, layout));
    EXPECT_EQ(layout.width, 600 + 2 * 3 + 2 * 1);
    EXPECT_EQ(layout.height, 300 + 19 + 18 + 2 * 3 + 2 * 1);
    ASSERT_EQ(layout.placements.size(), 2u);
    const ControlPlacement expected[] = {{250, 20, 60, 60, 36}, {570, 1800, 600, 120, 42}};
    for (int i = 0; i < 2; ++i) {
        const auto& p = layout.placements[i];
        EXPECT_EQ(p.id, expected[i].id);
        EXPECT_EQ(p.left, expected[i].left);
        EXPECT_EQ(p.top, expected[i].top);
        EXPECT_EQ(p.width, expected[i].width);
        EXPECT_EQ(p.height, expected[i].height);
    }
}

TEST(DialogLayout, RejectsTruncatedAndExtendedTemplates) {
    auto bytes = TwoItemTemplate();
    FrameMetrics frame{};
    DialogLayout layout;
    // Every cut short of the whole template fails and leaves the layout empty.
    for (std::size_t size = 0; size + 2 < bytes.size(); size += 2) {
        EXPECT_FALSE(ParseDialogTemplate(bytes.data(), size, Scale, frame, layout)) << size;
        EXPECT_TRUE(layout.placements.empty());
        EXPECT_EQ(layout.width, 0);
    }
    TemplateBuilder ex;
    ex.Word(1)
        .Word(0xFFFF)
        .Dword(0)
        .Dword(0)
        .Dword(0)
        .Word(0)
        .Rect(0, 0, 10, 10)
        .Word(0)
        .Word(0)
        .Word(0);
    EXPECT_FALSE(ParseDialogTemplate(ex.bytes.data(), ex.bytes.size(), Scale, frame, layout));
}

TEST(DialogLayout, LandscapeUnlessTallerThanWide) {
    DialogLayout portrait, landscape;
    EXPECT_EQ(&ChooseDialogLayout(portrait, landscape, 1920, 1080), &landscape);
    EXPECT_EQ(&ChooseDialogLayout(portrait, landscape, 1080, 1920), &portrait);
    EXPECT_EQ(&ChooseDialogLayout(portrait, landscape, 1024, 1024), &landscape);
}

}  // namespace
}  // namespace tw
