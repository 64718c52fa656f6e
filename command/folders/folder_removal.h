// Whether an earlier finished run can be set aside and then removed by this process: checked
// before a run starts, so that a folder the user may not remove (another user's, in a shared
// --out) is refused up front instead of being left half set aside.
#pragma once

#include <string>
#include <vector>

// Why the finished run in `folder`, whose marker claims `claims`, cannot be renamed beside itself
// and then removed claim by claim; empty when it can.
std::string removalProblem(const std::string& folder, const std::vector<std::string>& claims);
