// SPDX-License-Identifier: GPL-3.0-or-later
// XML text: whatever bytes a name or a settings value holds come out as
// valid UTF-8 that can stand in an attribute.
#include <gtest/gtest.h>

#include "export/XmlText.h"

namespace {

TEST(XmlText, EscapesConvertsAndDrops) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"Tom & <Jerry> \"Q\" 'x'", "Tom &amp; &lt;Jerry&gt; &quot;Q&quot; &apos;x&apos;"},
        {"", ""},
        // Valid UTF-8 stays as it is.
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        // Anything else is Latin-1 from the settings file.
        {"Caf\xE9", "Caf\xC3\xA9"},
        {"\xFF\xA0", "\xC3\xBF\xC2\xA0"},
        // Overlong, surrogate and cut sequences are not UTF-8 either.
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0"},  // (0x80 is a C1 control)
        {"A\xE2\x82", "A\xC3\xA2"},
        // Controls that XML cannot hold are dropped; tab, CR and LF survive
        // attribute-value normalisation as character references.
        {std::string("a\0b\x01\x1F" "c", 6), "abc"},
        {"a\tb\r\nc", "a&#9;b&#13;&#10;c"},
        {"x\x85y\xE9", "xy\xC3\xA9"},  // Latin-1 C1 controls dropped
    };
    for (const Case& c : cases) EXPECT_EQ(XmlEscaped(c.in), c.out) << c.in;
}

}  // namespace
