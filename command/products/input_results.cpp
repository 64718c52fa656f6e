// results.json of an output folder.
#include "command/products/input_results.h"

#include "common/json_text.h"
#include "hostlib/host_model.h"

namespace {

// Joins the text of results.json from ready JSON fragments, as one line ending in a line feed. The
// spike list is null when the run has no phantom and an array, possibly empty, when it has one, so
// a reader can tell the two cases apart.
std::string spikesJson(const InputResult& r) {
    if (!r.phantom) return "null";
    std::string out = "[";
    for (std::size_t i = 0; i < r.spikes.size(); ++i) {
        const PhantomSpike& s = r.spikes[i];
        out += (i > 0 ? ",{\"x\":" : "{\"x\":") + jsonInt(s.x) + ",\"y\":" + jsonInt(s.y) + ",\"z\":" + jsonInt(s.z) +
               ",\"t\":" + jsonInt(s.t) + "}";
    }
    return out + "]";
}

}  // namespace

std::string inputResultsText(const HostModel& model, const InputResult& result, const std::string& inputPath,
                             bool executed, const std::string& productFields) {
    // An empty path or metrics file name becomes null, not an empty string. `productFields` is
    // pasted in unquoted, so it must be empty or start with its comma.
    std::string out = "{\"tool\":\"qualmira run\",\"version\":" + jsonText(QUALMIRA_VERSION) +
                      ",\"input\":" + (inputPath.empty() ? std::string("null") : jsonText(inputPath)) +
                      ",\"result\":" + jsonText(resultText(result)) + ",\"executed\":" + jsonBool(executed) +
                      ",\"phantomSpikes\":" + spikesJson(result) + ",\"metricsFile\":" +
                      (result.metricsFile.empty() ? std::string("null") : jsonText(result.metricsFile)) + productFields;
    out += ",\"messageBoxes\":[";
    for (std::size_t i = 0; i < model.messageBoxes().size(); ++i)
        out += (i > 0 ? "," : "") + jsonText(model.messageBoxes()[i]);
    return out + "]}\n";
}
