// Parameter text fed in pieces: a line split anywhere reads like the whole line.
#include "settings/parameter_text.h"

#include <gtest/gtest.h>

#include "tests/support/float_bits.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "settings/quality_settings.h"

namespace {

// Feeds the text in pieces of `piece` bytes (0: all at once).
QualitySettings readInPieces(const std::string& text, std::size_t piece) {
    QualitySettings s = defaultQualitySettings();
    ParameterReader reader;
    startParameterReader(reader, s);
    if (piece == 0) piece = text.size();
    for (std::size_t at = 0; at < text.size(); at += piece) {
        feedParameterText(reader, text.data() + at, std::min(piece, text.size() - at));
    }
    finishParameterText(reader);
    return s;
}

QualitySettings readSplitAt(const std::string& text, std::size_t split) {
    QualitySettings s = defaultQualitySettings();
    ParameterReader reader;
    startParameterReader(reader, s);
    feedParameterText(reader, text.data(), split);
    feedParameterText(reader, text.data() + split, text.size() - split);
    finishParameterText(reader);
    return s;
}

bool sameSettings(const QualitySettings& a, const QualitySettings& b) {
    return bitsOf(a.maxDeviation) == bitsOf(b.maxDeviation) && bitsOf(a.spikeDefinition) == bitsOf(b.spikeDefinition) &&
           a.deletePresentMaps == b.deletePresentMaps && a.createTsnrMap == b.createTsnrMap &&
           a.createOutlierMap == b.createOutlierMap && a.createAutocorrMap == b.createAutocorrMap &&
           a.outliersToLog == b.outliersToLog && a.outliersToCsv == b.outliersToCsv &&
           a.addVtcNameToMapNames == b.addVtcNameToMapNames;
}

// Every line kind, CR LF and a lone CR, a number carried over, a last line without line end.
const std::string kMixedText =
    "// comment y 1\r\n"
    "ab\r\n"
    "1 2\r\n"
    "SPIKE_DEFINITION = none\r\n"
    "create_lagged_autocorr_map = yes\r"
    "\n"
    "CREATE_TSNR_MAP = n\rDELETE_PRESENT_VMPS = y\n"
    "ADD_VTC_NAME_TO_VMP_NAMES: no\n"
    "MAX_DEVIATION = 1.25E1\r";

QualitySettings mixedTextSettings() {
    QualitySettings s = defaultQualitySettings();
    s.spikeDefinition = 12.0f;
    s.createAutocorrMap = true;
    s.createTsnrMap = true;  // the Y after the lone CR belongs to its value
    s.addVtcNameToMapNames = false;
    s.maxDeviation = 12.5f;
    return s;
}

TEST(ParameterText, MixedTextReadsAsItsLinesSay) {
    EXPECT_TRUE(sameSettings(readInPieces(kMixedText, 0), mixedTextSettings()));
    // Changing CREATE_TSNR_MAP's line to an ordinary line end shows that the lone CR joined them.
    std::string separate = kMixedText;
    separate.replace(separate.find("n\rDELETE"), 2, "n\n");
    QualitySettings expected = mixedTextSettings();
    expected.createTsnrMap = false;
    EXPECT_TRUE(sameSettings(readInPieces(separate, 0), expected));
}

TEST(ParameterText, SplitAnywhereReadsLikeWhole) {
    const QualitySettings expected = mixedTextSettings();
    for (std::size_t split = 0; split <= kMixedText.size(); ++split) {
        EXPECT_TRUE(sameSettings(readSplitAt(kMixedText, split), expected)) << "split at " << split;
    }
    for (std::size_t piece : {1u, 2u, 3u, 7u}) {
        EXPECT_TRUE(sameSettings(readInPieces(kMixedText, piece), expected)) << "pieces of " << piece;
    }
}

TEST(ParameterText, NothingFedChangesNothing) {
    QualitySettings s = defaultQualitySettings();
    s.maxDeviation = 9.0f;
    ParameterReader reader;
    startParameterReader(reader, s);
    finishParameterText(reader);
    EXPECT_TRUE(sameSettings(s, [] {
        QualitySettings e = defaultQualitySettings();
        e.maxDeviation = 9.0f;
        return e;
    }()));
}

}  // namespace
