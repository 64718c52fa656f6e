// Tests of the phantom-qa history: the order of the scans, the table's text, and a scan's record
// read back as it was written.
#include "command/products/phantom_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Makes a row with only what ordering needs; the name doubles as the folder, and the measures keep
// their defaults.
PhantomHistoryRow row(const std::string& name, const std::string& acquired, std::int64_t added) {
    PhantomHistoryRow r;
    r.name = r.folder = name;
    r.acquired = acquired;
    r.added = added;
    return r;
}

struct OrderCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* label;
    std::vector<PhantomHistoryRow> rows;
    std::vector<std::string> expected;
    std::string order;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OrderCase. Without it a failure would print the case as raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.label; }

class HistoryOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(HistoryOrder, FollowsTheAcquisitionTimesOnlyWhenEveryScanHasOneOfTheSameKind) {
    // A copy, because the parameter is const and the rows are sorted in place.
    std::vector<PhantomHistoryRow> rows = GetParam().rows;
    std::string order;
    orderPhantomHistory(rows, order);
    std::vector<std::string> names;
    for (const PhantomHistoryRow& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, GetParam().expected);
    EXPECT_EQ(order, GetParam().order);
}

const char kByDateTime[] = "in the order of their sidecars' AcquisitionDateTime";
const char kByTime[] = "in the order of their sidecars' AcquisitionTime";
const char kByAdding[] = "in the order they were added (not every scan's sidecar gives an acquisition time of one kind)";

// The added numbers run against the expected order wherever times decide: in DatesAndTimes, adding
// alone would give c, b, a. One missing time, or a time of day beside a full date, makes the whole
// list fall back to adding. Equal times are settled by the lower added number, 4 before 5, and
// those rows are given in reverse so that keeping the input order would fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryOrder,
    ::testing::Values(
        OrderCase{"DatesAndTimes",
                  {row("c", "2026-12-03T08:00:00", 1), row("a", "2026-12-01T09:30:00", 3),
                   row("b", "2026-12-01T10:00:00", 2)},
                  {"a", "b", "c"}, kByDateTime},
        OrderCase{"TimesOfDayOnly", {row("x", "14:00:00.0", 1), row("y", "09:15:00.0", 2)}, {"y", "x"}, kByTime},
        OrderCase{"OneWithoutATime", {row("late", "2026-12-03T08:00:00", 2), row("none", "", 1)}, {"none", "late"},
                  kByAdding},
        OrderCase{"KindsMixed", {row("p", "2026-12-03T08:00:00", 2), row("q", "07:00:00", 1)}, {"q", "p"}, kByAdding},
        OrderCase{"EqualTimesKeepTheirAdding",
                  {row("second", "2026-12-01T08:00:00", 5), row("first", "2026-12-01T08:00:00", 4)},
                  {"first", "second"}, kByDateTime}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.label; });

TEST(HistoryTable, HasOneRowPerScanWithTheShortestNumbers) {
    // The tab in the name must come out as a space, or it would split the row into one cell too
    // many.
    PhantomHistoryRow r = row("scan\t1", "2026-12-01T08:00:00", 1);
    r.volumes = 198;
    r.signal = 2000.5, r.sfnr = 0.1, r.snr = 250.0, r.fluctuation = 0.025, r.drift = 1.5, r.rdc = std::nan("");
    EXPECT_EQ(phantomHistoryTsv({r}),
              "scan\tfolder\tacquired\tvolumes\tsignal\tsfnr\tsnr\tpercent_fluctuation\tdrift\trdc\n"
              "scan 1\tscan 1\t2026-12-01T08:00:00\t198\t2000.5\t0.1\t250\t0.025\t1.5\tnan\n");
    EXPECT_EQ(nextPhantomOrder({}), 1);
    // The next number is one above the largest, not the count of rows: 3 and 7 give 8, where
    // counting would give 3.
    EXPECT_EQ(nextPhantomOrder({row("a", "", 3), row("b", "", 7)}), 8);
}

TEST(HistoryRecord, IsReadBackAsWritten) {
    PhantomScan scan;
    scan.path = "/data/qa/week1.nii.gz";
    scan.name = "week1";
    scan.acquired = "2026-12-01T08:00:00";
    scan.added = 4;
    scan.repetitionTime = 2.0;
    scan.repetitionTimeSource = "header";
    // The length of the series comes back as the row's volumes.
    scan.geometry.nt = 198;
    scan.measures.roiWidth = 2;
    scan.measures.roiSignal = 2001.25, scan.measures.roiSfnr = 199.5, scan.measures.snr = 203.0625;
    scan.measures.percentFluctuation = 0.03125, scan.measures.drift = 1.75, scan.measures.rdc = std::nan("");
    // These values and the image names go into the record, but the row read back isn't checked for
    // them.
    scan.measures.weisskoffCv = {0.01, 0.005};
    const char* const images[4] = {"s.nii.gz", "n.nii.gz", "f.nii.gz", "t.nii.gz"};
    PhantomHistoryRow back;
    std::string error;
    ASSERT_TRUE(readPhantomHistoryRow(phantomScanJson(scan, "page.html", images), back, error)) << error;
    EXPECT_EQ(back.name, "week1");
    EXPECT_EQ(back.acquired, "2026-12-01T08:00:00");
    EXPECT_EQ(back.page, "page.html");
    EXPECT_EQ(back.added, 4);
    EXPECT_EQ(back.volumes, 198);
    // Measures are compared exactly, without a tolerance, so writing them with fewer digits would
    // fail here.
    EXPECT_EQ(back.signal, 2001.25);
    EXPECT_EQ(back.sfnr, 199.5);
    EXPECT_EQ(back.snr, 203.0625);
    EXPECT_EQ(back.fluctuation, 0.03125);
    EXPECT_EQ(back.drift, 1.75);
    // NaN never equals itself, so an equality check couldn't pass.
    EXPECT_TRUE(std::isnan(back.rdc));
    // Well-formed JSON that lacks a record's content is refused with a message of its own; for the
    // cut-off text below, only the refusal is checked.
    EXPECT_FALSE(readPhantomHistoryRow("{\"name\":\"x\"}", back, error));
    EXPECT_EQ(error, "it is not a phantom QA record");
    EXPECT_FALSE(readPhantomHistoryRow("[1, 2", back, error));
}

}  // namespace
