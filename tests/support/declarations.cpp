#include "support/declarations.h"

#include <gtest/gtest.h>

namespace testsupport {

void ExpectOneRolloutBlock(const ParamBlockDesc2& pbd, int dialog, StringResID title) {
    EXPECT_STREQ(pbd.int_name, L"params");
    EXPECT_EQ(pbd.local_name, 0);
    EXPECT_EQ(pbd.flags, 0x26u);
    EXPECT_EQ(pbd.ref_no, 0);
    ASSERT_EQ(pbd.maps.size(), 1u);
    EXPECT_EQ(pbd.maps[0].map_id, 0);
    EXPECT_EQ(pbd.maps[0].dlg_template, dialog);
    EXPECT_EQ(pbd.maps[0].title, title);
    EXPECT_EQ(pbd.maps[0].test_flags, 0);
    EXPECT_EQ(pbd.maps[0].rollup_flags, 0);
    EXPECT_EQ(pbd.maps[0].dlg_proc, nullptr);
}

void ExpectParams(const ParamBlockDesc2& pbd, const ExpectedParam* table, int count) {
    for (int i = 0; i < count; ++i) {
        const ExpectedParam& e = table[i];
        const ParamDef& d = pbd.paramdefs[i];  // declaration order
        SCOPED_TRACE(i);
        EXPECT_EQ(d.ID, e.id);
        EXPECT_STREQ(d.int_name, e.name);
        EXPECT_EQ(d.type, e.type);
        EXPECT_EQ(d.flags, e.flags);
        EXPECT_EQ(d.local_name, e.localName);
        EXPECT_EQ(d.init_count, 0);
        EXPECT_TRUE(d.has_ui);
        EXPECT_EQ(d.map_id, 0);
        EXPECT_EQ(d.ctrl_type, e.ctrl);
        EXPECT_EQ(d.ctrl_IDs, e.ctrlIds);
    }
}

void ExpectControls(const standin::Rollout& r, const ExpectedControl* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const ExpectedControl& e = table[i];
        const standin::Control& c = r.controls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.className, e.cls);
        EXPECT_EQ(c.templateText, e.text);
        EXPECT_EQ(c.style, e.style);
        EXPECT_EQ(c.exStyle, 0u);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.cx, e.cx);
        EXPECT_EQ(c.cy, e.cy);
    }
}

}  // namespace testsupport
