// What a line says is read from the line alone.
#include "protocol/line_classifier.h"

#include <gtest/gtest.h>

#include "protocol/frame_codec.h"

namespace tw {
namespace {

TEST(LineClassifierTest, TextLines) {
    const struct {
        const char* line;
        bool said;
        std::optional<Interpreter> interpreter;
        std::optional<std::uint32_t> prompt;
    } cases[] = {
        {"BOOT1_ID_STR", true, Interpreter::MiniBootloader, std::nullopt},
        {"BOOT2_ID_STR", true, Interpreter::AutoBootloader, std::nullopt},
        {"A2000 menu", true, Interpreter::MiniBootloader, kPromptMiniMenu},
        {"A2001 menu", true, Interpreter::AutoBootloader, kPromptAutoMenu},
        {"A2002", true, std::nullopt, kPromptFileWanted},
        {"A2004", true, std::nullopt, kPromptOther},
        // The first rule that matches wins: the minibootloader's name before any prompt.
        {"BOOT1_ID_STR A2001", true, Interpreter::MiniBootloader, std::nullopt},
        {"hello", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const LineMeaning m = ClassifyLine(c.line);
        EXPECT_EQ(m.said, c.said) << c.line;
        EXPECT_EQ(m.interpreter, c.interpreter) << c.line;
        EXPECT_EQ(m.prompt, c.prompt) << c.line;
    }
}

TEST(LineClassifierTest, PlatformRevisionAndRadio) {
    LineMeaning m = ClassifyLine("Platform: P21 board");
    EXPECT_EQ(m.platformToken, "P21");
    EXPECT_EQ(m.platform, 21u);
    // A token without a number names no platform; a line without its second space is no
    // platform line at all.
    EXPECT_EQ(ClassifyLine("Platform: X board").platform, 0u);
    EXPECT_FALSE(ClassifyLine("Platform: P21").platformToken);

    m = ClassifyLine("Autoboot (Revision 2.1.0)");
    EXPECT_TRUE(m.revisionLine);
    EXPECT_EQ(m.revision, "2.1.0");
    EXPECT_FALSE(ClassifyLine("Autoboot (Revision 2.1.0").revision);

    EXPECT_EQ(ClassifyLine("ZIGBEE_DETECT_EXTERNAL").zigbee, ZigbeeDetect::External);
    EXPECT_EQ(ClassifyLine("ZIGBEE_DETECT_NONE").zigbee, ZigbeeDetect::None);
}

// A reply is a value, whatever its digits spell: it is left to the machine that asked, even
// when it holds a bootloader's prompt (a point holding 0xA200).
TEST(LineClassifierTest, ReplyFramesAreNeverText) {
    const std::string body = "001600030B0F0000A2000000";
    for (const std::string& line :
         {"#" + body + FrameChecksum(body), "#" + body + FrameChecksum(body) + "!"}) {
        ASSERT_NE(line.find("A2000"), std::string::npos);
        const LineMeaning m = ClassifyLine(line);
        EXPECT_FALSE(m.said) << line;
        EXPECT_FALSE(m.prompt) << line;
        EXPECT_FALSE(m.interpreter) << line;
    }
    // The same text with a broken checksum is a prompt.
    EXPECT_EQ(ClassifyLine("#" + body + "00").prompt, kPromptMiniMenu);
}

}  // namespace
}  // namespace tw
