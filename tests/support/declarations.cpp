/*
 * Compares what a class declares to the host, its parameter block, its parameters and its
 * rollout's controls, field by field against a test's tables. Each loop uses EXPECT checks and
 * tags failures with the entry's index through SCOPED_TRACE, so every mismatch in a table is
 * reported in one run.
 */
#include "support/declarations.h"

#include <gtest/gtest.h>

namespace testsupport {

void ExpectBlock(const ParamBlockDesc2& pbd, const std::vector<ExpectedMap>& maps) {
    EXPECT_EQ(pbd.ID, 0);
    EXPECT_STREQ(pbd.int_name, L"params");
    EXPECT_EQ(pbd.local_name, 0);
    EXPECT_EQ(pbd.flags, 0x26u);
    EXPECT_EQ(pbd.ref_no, 0);
    // ASSERT returns from this function when the counts differ, so the loop below never indexes
    // past pbd.maps.
    ASSERT_EQ(pbd.maps.size(), maps.size());
    for (std::size_t m = 0; m < maps.size(); ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(pbd.maps[m].map_id, maps[m].id);
        EXPECT_EQ(pbd.maps[m].dlg_template, maps[m].dialog);
        EXPECT_EQ(pbd.maps[m].title, maps[m].title);
        EXPECT_EQ(pbd.maps[m].test_flags, 0);
        EXPECT_EQ(pbd.maps[m].rollup_flags, 0);
        EXPECT_EQ(pbd.maps[m].dlg_proc, nullptr);
    }
}

void ExpectParams(const ParamBlockDesc2& pbd, const ExpectedParam* table, int count) {
    for (int i = 0; i < count; ++i) {
        const ExpectedParam& e = table[i];
        // Nothing checks the declared parameter count, so `count` must not exceed it.
        const ParamDef& d = pbd.paramdefs[i];  // declaration order
        SCOPED_TRACE(i);
        EXPECT_EQ(d.ID, e.id);
        EXPECT_STREQ(d.int_name, e.name);
        EXPECT_EQ(d.type, e.type);
        EXPECT_EQ(d.flags, e.flags);
        EXPECT_EQ(d.local_name, e.localName);
        EXPECT_EQ(d.init_count, 0);
        EXPECT_EQ(d.has_ui, e.hasUi);
        // Without a control, map, control type and ids are left uncompared.
        if (!e.hasUi) continue;
        EXPECT_EQ(d.map_id, e.map);
        EXPECT_EQ(d.ctrl_type, e.ctrl);
        EXPECT_EQ(d.ctrl_IDs, e.ctrlIds);
    }
}

void ExpectControls(const standin::Rollout& r, const ExpectedControl* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const ExpectedControl& e = table[i];
        // As with parameters, `count` must not exceed the template's number of controls.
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
