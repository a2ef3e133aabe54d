// The sculpt brush's five alpha stamps: their layout, their range, and each stamp's shape (symmetry,
// profile across and along the stroke, where it is zero, flat or negative).
#include "modifiers/BrushAlphaTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

float At(int stamp, int r, int c) {
    // Reads one cell straight from the flat table, without BrushAlpha's clamping, so the tests can
    // check lookups against raw storage. Each stamp takes 64 x 64 = 4096 floats stored row after
    // row; for example stamp 2, row 3, column 5 sits at 8192 + 192 + 5 = 8389.
    return BrushAlphaTable()[stamp * 4096 + r * 64 + c];
}

// Average of one row, which gives the relief stamps' profile across the stroke with the texture
// along the row averaged out.
float RowMean(int stamp, int r) {
    float sum = 0.0f;
    for (int c = 0; c < 64; ++c) sum += At(stamp, r, c);
    return sum / 64.0f;
}

// Average of one column, which gives the profile along the stroke.
float ColumnMean(int stamp, int c) {
    float sum = 0.0f;
    for (int r = 0; r < 64; ++r) sum += At(stamp, r, c);
    return sum / 64.0f;
}

int CountIf(int stamp, bool (*pred)(float)) {
    int n = 0;
    // Scans all 4096 cells of the stamp in storage order and counts those the predicate accepts.
    for (int i = 0; i < 4096; ++i) n += pred(BrushAlphaTable()[stamp * 4096 + i]) ? 1 : 0;
    return n;
}

// The largest difference between a cell and its mirror image left-right and top-bottom.
void MirrorDifferences(int stamp, float& leftRight, float& topBottom) {
    // Both outputs start at zero, so a perfectly symmetric stamp reports 0 for each.
    leftRight = topBottom = 0.0f;
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
            // Column c pairs with 63 - c, so column 0 pairs with 63. Each pair is visited twice,
            // which does not change a maximum.
            leftRight = std::max(leftRight, std::fabs(At(stamp, r, c) - At(stamp, r, 63 - c)));
            topBottom = std::max(topBottom, std::fabs(At(stamp, r, c) - At(stamp, 63 - r, c)));
        }
    }
}

// The one cell holding the stamp's highest value, as row * 64 + column; -1 when it is not unique.
int HighestCell(int stamp) {
    const float* s = BrushAlphaTable() + stamp * 4096;
    const float top = *std::max_element(s, s + 4096);
    // Counting the copies of the top value tells a single peak from a plateau; the square stamp,
    // for instance, would give -1. When the peak is unique, find returns its offset within the
    // stamp.
    return std::count(s, s + 4096, top) == 1 ? static_cast<int>(std::find(s, s + 4096, top) - s) : -1;
}

bool IsZero(float v) {
    // Only an exact 0.0f counts, so small positive values near a border are not zeros.
    return v == 0.0f;
}
bool IsNegative(float v) {
    return v < 0.0f;
}

TEST(BrushAlphaTable, EveryValueLiesInTheStatedRangeAndTheLayoutIsStampRowColumn) {
    const float* t = BrushAlphaTable();
    // Covers all five stamps in one pass, 5 x 4096 cells. ASSERT stops at the first cell out of
    // range and prints its flat index.
    for (int i = 0; i < 5 * 4096; ++i) {
        ASSERT_GE(t[i], -0.498f) << i;
        ASSERT_LE(t[i], 0.502f) << i;
    }
    // A second call must return the same pointer.
    EXPECT_EQ(BrushAlphaTable(), t);  // built once
    // BrushAlpha(stamp, row, column) must equal flat index stamp * 4096 + row * 64 + column for
    // every stamp.
    for (int s = 0; s < 5; ++s) EXPECT_EQ(BrushAlpha(s, 27, 35), t[s * 4096 + 27 * 64 + 35]);
}

TEST(BrushAlphaTable, LookupsClampEachIndex) {
    const struct {
        int stamp, row, column;
        int wantStamp, wantRow, wantColumn;
    } cases[] = {{-1, 5, 5, 0, 5, 5},
                 {7, 5, 5, 4, 5, 5},
                 {3, 64, 2, 3, 63, 2},
                 {3, -9, 2, 3, 0, 2},
                 {1, 31, 64, 1, 31, 63},
                 {1, 31, -1, 1, 31, 0},
                 {2, 1 << 30, -(1 << 30), 2, 63, 0}};
    // Each index is clamped on its own: the stamp into 0..4, the row and column into 0..63. So
    // stamp 7 reads stamp 4, row 64 reads row 63, and -(1 << 30) still lands on column 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stamp << " " << c.row << " " << c.column);
        EXPECT_EQ(BrushAlpha(c.stamp, c.row, c.column), At(c.wantStamp, c.wantRow, c.wantColumn));
    }
}

TEST(BrushAlphaTable, SquareIsAHalfEverywhere) {
    // Reads stamp 0 through the raw table; every cell must be exactly 0.5.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(BrushAlphaTable()[i], 0.5f) << i;
}

TEST(BrushAlphaTable, CircleIsASymmetricRoundBumpZeroOnlyTowardsTheCorners) {
    // A single peak at 31 * 64 + 32 = 2016.
    EXPECT_EQ(HighestCell(kAlphaCircle), 31 * 64 + 32);
    EXPECT_EQ(At(kAlphaCircle, 31, 32), 0.502f);
    float lr = 0.0f, tb = 0.0f;
    MirrorDifferences(kAlphaCircle, lr, tb);
    EXPECT_LE(lr, 0.02f);
    EXPECT_LE(tb, 0.02f);
    // Every 4th cell of the middle row.
    const float profile[] = {0.01f, 0.04f, 0.13f, 0.23f, 0.32f, 0.40f, 0.45f, 0.49f,
                             0.50f, 0.49f, 0.45f, 0.39f, 0.32f, 0.22f, 0.12f, 0.04f};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(At(kAlphaCircle, 31, 4 * i), profile[i], 0.035f) << 4 * i;
    // Falling off steadily from the middle along the middle row and column.
    for (int k = 1; k < 31; ++k) {
        // For k = 1 this compares column 33 with column 32, and row 30 with row 31. The values
        // must strictly fall out to column 62 and up to row 1.
        EXPECT_LT(At(kAlphaCircle, 31, 32 + k), At(kAlphaCircle, 31, 31 + k)) << k;
        EXPECT_LT(At(kAlphaCircle, 31 - k, 31), At(kAlphaCircle, 32 - k, 31)) << k;
    }
    for (const auto& [r, c] : {std::pair{0, 32}, {63, 32}, {31, 0}, {31, 63}}) {
        // The four edge midpoints stay positive but below 0.03, so the bump reaches the border
        // without a zero there.
        EXPECT_GT(At(kAlphaCircle, r, c), 0.0f);
        EXPECT_LT(At(kAlphaCircle, r, c), 0.03f);
    }
    // Zeros only outside the circle the border touches, that is, in the corner regions.
    const int zeros = CountIf(kAlphaCircle, IsZero);
    // Outside the circle of radius 32 lie about 4096 - 3217 = 879 cells, so the 300 to 700 zeros
    // fill only part of the corners.
    EXPECT_GT(zeros, 300);
    EXPECT_LT(zeros, 700);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
            if (At(kAlphaCircle, r, c) == 0.0f) {
                // Distance from the centre (31.5, 31.5). Cell (0, 32) is 31.5 away and so must not
                // be zero, while corner (0, 0) is about 44.5 away.
                EXPECT_GT(std::hypot(r - 31.5, c - 31.5), 32.0) << r << "," << c;
            }
        }
    }
    EXPECT_EQ(CountIf(kAlphaCircle, IsNegative), 0);
}

TEST(BrushAlphaTable, NoisyIsAnIrregularBlobClearOfTheBorder) {
    // The same cell as the layout check above, 27 * 64 + 35 = 1763.
    EXPECT_EQ(HighestCell(kAlphaNoisy), 27 * 64 + 35);
    EXPECT_EQ(At(kAlphaNoisy, 27, 35), 0.502f);
    EXPECT_EQ(CountIf(kAlphaNoisy, IsNegative), 0);
    float lr = 0.0f, tb = 0.0f;
    MirrorDifferences(kAlphaNoisy, lr, tb);
    EXPECT_GT(lr, 0.2f);
    EXPECT_GT(tb, 0.2f);
    const int zeros = CountIf(kAlphaNoisy, IsZero);
    EXPECT_GT(zeros, 1000);
    EXPECT_LT(zeros, 1700);
    for (int i = 0; i < 64; ++i) {
        EXPECT_LE(At(kAlphaNoisy, 0, i), 0.006f);
        EXPECT_LE(At(kAlphaNoisy, 63, i), 0.006f);
        EXPECT_LE(At(kAlphaNoisy, i, 0), 0.006f);
        // Only the right side is exactly zero, across five whole columns (59 to 63). The other
        // three borders only need to stay at or below 0.006.
        for (int c = 59; c < 64; ++c) EXPECT_EQ(At(kAlphaNoisy, i, c), 0.0f) << i << "," << c;
    }
    int peakRow = 0, peakColumn = 0;
    for (int k = 0; k < 64; ++k) {
        // The strict comparison keeps the first row or column on a tie.
        if (RowMean(kAlphaNoisy, k) > RowMean(kAlphaNoisy, peakRow)) peakRow = k;
        if (ColumnMean(kAlphaNoisy, k) > ColumnMean(kAlphaNoisy, peakColumn)) peakColumn = k;
    }
    EXPECT_GE(peakRow, 20);
    EXPECT_LE(peakRow, 30);
    EXPECT_NEAR(RowMean(kAlphaNoisy, peakRow), 0.29f, 0.04f);
    EXPECT_GE(peakColumn, 30);
    EXPECT_LE(peakColumn, 40);
    EXPECT_NEAR(ColumnMean(kAlphaNoisy, peakColumn), 0.31f, 0.04f);
}

// The relief stamps vary across the stroke (by row); along it only as texture.
struct ReliefBand {
    // Inclusive on both ends.
    int first, last;  // rows
    float lo, hi;     // every row average in [lo, hi]
};

// Bands may nest, as in the pathway stamp's 22..36 and 26..30, and a row inside both must meet
// both ranges.
void ExpectBands(int stamp, const std::vector<ReliefBand>& bands) {
    for (const ReliefBand& b : bands) {
        for (int r = b.first; r <= b.last; ++r) {
            const float m = RowMean(stamp, r);
            EXPECT_GE(m, b.lo) << "row " << r;
            EXPECT_LE(m, b.hi) << "row " << r;
        }
    }
}

void ExpectFlatRows(int stamp, const std::vector<std::pair<int, int>>& spans) {
    for (const auto& [first, last] : spans) {
        for (int r = first; r <= last; ++r) {
            // An exact comparison with 0.003 in every cell; ASSERT stops at the first cell that
            // differs.
            for (int c = 0; c < 64; ++c) ASSERT_EQ(At(stamp, r, c), 0.003f) << r << "," << c;
        }
    }
}

TEST(BrushAlphaTable, TireMarkHasTwoGroovesWithRaisedRimsAlongTheStroke) {
    // Two grooves, rows 7 to 18 and 41 to 52. Each edge row is shallower than the groove's inside.
    ExpectBands(kAlphaTireMark, {{7, 7, -0.23f, -0.17f},
                                 {8, 17, -0.46f, -0.31f},
                                 {18, 18, -0.23f, -0.17f},
                                 {41, 41, -0.23f, -0.17f},
                                 {42, 51, -0.46f, -0.31f},
                                 {52, 52, -0.23f, -0.17f},
                                 {4, 6, 0.09f, 0.30f},
                                 {20, 24, 0.09f, 0.30f},
                                 {35, 40, 0.09f, 0.30f},
                                 {54, 59, 0.09f, 0.30f}});
    ExpectFlatRows(kAlphaTireMark, {{0, 1}, {26, 32}, {61, 63}});
    for (int r : {7, 12, 18, 41, 46, 52}) {
        // These rows are negative in every column, so each groove runs along the whole stroke.
        for (int c = 0; c < 64; ++c) ASSERT_LT(At(kAlphaTireMark, r, c), 0.0f) << r << "," << c;
    }
    for (int c = 0; c < 64; ++c) {
        // Every column mean falls within the same narrow band, so along the stroke the stamp
        // varies only as texture.
        EXPECT_GE(ColumnMean(kAlphaTireMark, c), -0.10f) << c;
        EXPECT_LE(ColumnMean(kAlphaTireMark, c), -0.04f) << c;
    }
    const float* s = BrushAlphaTable() + kAlphaTireMark * 4096;
    EXPECT_NEAR(*std::min_element(s, s + 4096), -0.498f, 0.01f);
    EXPECT_NEAR(*std::max_element(s, s + 4096), 0.369f, 0.03f);
    const int negative = CountIf(kAlphaTireMark, IsNegative);
    // 1536 = 24 x 64, the two grooves' 24 whole rows, so any count above that includes lip cells.
    EXPECT_GT(negative, 1536);  // the grooves and part of their lips
    EXPECT_LT(negative, 1700);
}

TEST(BrushAlphaTable, PathwayHasOneWideTroughBetweenLowRims) {
    ExpectBands(
        kAlphaPathway,
        {{22, 36, -0.36f, -0.05f}, {26, 30, -0.36f, -0.28f}, {9, 18, 0.0f, 0.17f}, {40, 46, 0.0f, 0.17f}});
    // Rows 0 to 7 and 48 to 63 hold exactly 0.003 in every cell.
    ExpectFlatRows(kAlphaPathway, {{0, 7}, {48, 63}});
    const float* s = BrushAlphaTable() + kAlphaPathway * 4096;
    EXPECT_NEAR(*std::min_element(s, s + 4096), -0.475f, 0.02f);
    EXPECT_NEAR(*std::max_element(s, s + 4096), 0.264f, 0.04f);
    const int negative = CountIf(kAlphaPathway, IsNegative);
    EXPECT_GT(negative, 900);
    EXPECT_LT(negative, 1216);  // fewer than the trough's 19 whole rows
    // Every column mean is negative: at each position along the stroke the trough outweighs the
    // rims.
    for (int c = 0; c < 64; ++c) EXPECT_LT(ColumnMean(kAlphaPathway, c), 0.0f) << c;
}

}  // namespace
