// Submitting a dataset's runs to Slurm, and a task's own command line.
#include "command/datasets/slurm_submission.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "command/bids_command.h"
#include "command/datasets/group_step.h"
#include "command/datasets/participant.h"
#include "command/datasets/program_run.h"
#include "command/datasets/run_record.h"
#include "command/inputs/user_file.h"
#include "command/inputs/user_paths.h"
#include "command/terminal/command_name.h"
#include "common/whole_file.h"
#include "common/line_escape.h"

namespace {

// Turns a dataset's unfinished runs into a Slurm job array followed by a group job, and turns a
// task's script back into a command line. submitToSlurm counts the runs to make, sizes the array,
// writes two scripts and submits them in order, the second depending on the first. Each script
// starts this program again with its own path, and taskArguments then reads the arguments stored
// in its comment lines. The marks scriptText writes and those taskArguments looks for must
// therefore stay the same.
constexpr char kSubmissionsName[] = ".qualmira-slurm";
constexpr char kArgumentsLine[] = "# arguments:";
constexpr std::size_t kScriptLimit = 1 << 20;
// Options that are the submission's own, never a task's.
const char* const kSubmissionOptions[] = {"slurm", "sbatch", "runs-per-task", "shard", "list", "jobs"};
// Array tasks per CPU of the cluster by default: more than one, so that the tasks' uneven shares
// even out as CPUs free up, few enough that the scheduler's time per task stays small.
constexpr int kTasksPerCpu = 2;
// Used when scontrol gives no usable number.
constexpr int kDefaultMaxArraySize = 1001;

bool submissionOption(const std::string& name) {
    for (const char* option : kSubmissionOptions)
        if (name == option) return true;
    return false;
}

// `text` as one word of sh, inside single quotes.
std::string shellWord(const std::string& text) {
    std::string out = "'";
    // Nothing is special inside single quotes but the quote itself, so it is closed, escaped and
    // reopened: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A path in an sbatch file pattern, its % signs kept as they are.
std::string patternPath(const std::string& path) {
    std::string out;
    // sbatch replaces patterns such as %a in a log's name, so a folder with a % in its name would
    // otherwise be altered.
    for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

std::string thisProgram() {
    std::error_code failed;
    // The link names the running program itself, so tasks start the same one whatever their PATH
    // holds.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : self.string();
}

// The options of the command line that a task passes on, each as one argument.
std::vector<std::string> taskOptions(const CommandLine& line) {
    std::vector<std::string> options;
    for (const OptionRow& row : bidsUsage().options) {
        if (!line.given(row.name) || submissionOption(row.name)) continue;
        if (row.kind == OptionKind::flag) {
            options.push_back("--" + row.name);
        } else if (row.kind == OptionKind::texts) {
            // An option that may be repeated is passed on once for each of its texts. The "=" form
            // keeps a value that begins with dashes attached to its option.
            for (const std::string& text : line.texts(row.name)) options.push_back("--" + row.name + "=" + text);
        } else {
            // Files are made absolute because a task may start in another folder than the one the
            // user typed the path in.
            const std::string value = row.valueName == "FILE" ? absolutePath(line.text(row.name)) : line.text(row.name);
            options.push_back("--" + row.name + "=" + value);
        }
    }
    return options;
}

std::string scriptText(const std::string& program, const std::string& what, const std::vector<std::string>& arguments,
                       int shards) {
    std::string text = "#!/bin/sh\n# " + what +
                       ". The command reads its arguments from the lines\n# below, in this script itself; the "
                       "shell never reads them.\nexec " + shellWord(program) + " slurm-task \"$0\"\n";
    // The group script passes 0 and so has no such line, which tells taskArguments not to ask for
    // an array task.
    if (shards > 0) text += "# shards: " + std::to_string(shards) + "\n";
    text += std::string(kArgumentsLine) + "\n";
    // Escaping keeps an argument that holds a line break on one line, since each line is read back
    // as one argument.
    for (const std::string& argument : arguments) text += "#\t" + escapedLine(argument) + "\n";
    return text;
}

// A number from the "NAME = VALUE" lines `scontrol show config` prints; `fallback` without one.
int configNumber(const std::string& config, const std::string& name, int fallback) {
    std::size_t at = 0;
    while (at < config.size()) {
        std::size_t end = config.find('\n', at);
        if (end == std::string::npos) end = config.size();
        const std::string line = config.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, name.size(), name) != 0 || line.find('=') == std::string::npos) continue;
        // atoi skips the spaces after the "=", so "MaxArraySize   = 1001" gives 1001. Text that is
        // not a number gives 0 and so the fallback.
        const int value = std::atoi(line.c_str() + line.find('=') + 1);
        return value > 0 ? value : fallback;
    }
    return fallback;
}

// The cluster's CPUs, from `sinfo -h -o %C` ("allocated/idle/other/total"); 1 when unknown.
int clusterCpus() {
    std::string out, errors;
    if (runProgram({"sinfo", "-h", "-o", "%C"}, out, errors) != 0) return 1;
    // The total stands after the last slash: "10/5/1/16" gives 16.
    const std::size_t slash = out.rfind('/');
    const int total = slash == std::string::npos ? 0 : std::atoi(out.c_str() + slash + 1);
    return total > 0 ? total : 1;
}

std::string submissionName() {
    char when[32];
    const std::time_t now = std::time(nullptr);
    struct tm parts;
    ::gmtime_r(&now, &parts);
    std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &parts);
    // The process number tells apart two submissions made on one machine within the same second.
    return std::string(when) + "-" + std::to_string(::getpid());
}

bool makeFolder(const std::string& path, bool mayExist, std::string& error) {
    // The folder shared by all submissions may be there already, while a submission's own folder
    // must be new, so that no earlier scripts or logs are overwritten.
    if (::mkdir(path.c_str(), 0777) == 0 || (mayExist && errno == EEXIST)) return true;
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
}

// sbatch with `arguments`; the job id it printed, or empty with `error` set.
std::string sbatch(const std::vector<std::string>& arguments, std::string& error) {
    std::vector<std::string> argv = {"sbatch", "--parsable"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string out, errors;
    const int status = runProgram(argv, out, errors);
    // With --parsable, sbatch prints the job id, followed by a semicolon and the cluster's name
    // where there is one: "1234;main" gives "1234". Output that is not all digits is taken as a
    // refusal, even with exit status 0.
    std::string id = out.substr(0, out.find_first_of(";\n"));
    if (status == 0 && !id.empty() && id.find_first_not_of("0123456789") == std::string::npos) return id;
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
    error = "sbatch refused the submission" + (errors.empty() ? std::string() : ": " + errors);
    return {};
}

}  // namespace

// Returns 2 when it stops before any job is submitted, 1 when the array is submitted but the group
// job is not, and 0 when both are or nothing needs to be done.
int submitToSlurm(const SlurmRequest& request) {
    if (!programOnPath("sbatch")) {
        errorLine("--slurm needs Slurm's sbatch, which is not on this machine's PATH");
        return 2;
    }
    const std::string program = thisProgram();
    std::size_t todo = 0;
    std::vector<std::string> folders;
    for (const DatasetRun& run : request.runs) {
        std::string why;
        folders.push_back(run.folder);
        // A rerun counts each run without looking at its folder.
        if (request.rerun || !upToDate(request.out, run, madeFromLines(run, request.options), why)) ++todo;
    }
    std::printf("%zu of %zu runs are up to date\n", request.runs.size() - todo, request.runs.size());
    std::string error;
    // The plan is written before the check for nothing to do, so it exists for a later group
    // command either way.
    if (!writePlan(request.out, request.shownOut, folders, error)) {
        errorLine(error);
        return 2;
    }
    if (todo == 0) {
        std::printf("Nothing to submit; 'qualmira bids ... group' writes the group files\n");
        return 0;
    }
    std::string config, ignored;
    // The exit status is not looked at: without output, the default array size is used.
    runProgram({"scontrol", "show", "config"}, config, ignored);
    // Slurm's highest array index is one below MaxArraySize, so 1001 allows the tasks 1 to 1000.
    const long long maxTasks = std::max(1, configNumber(config, "MaxArraySize", kDefaultMaxArraySize) - 1);
    long long perTask = request.line->integer("runs-per-task", 0);
    if (perTask <= 0) {
        // With 100 runs to make and 16 CPUs the aim is min(100, 32) = 32 tasks, and rounding up
        // gives (100 + 31) / 32 = 4 runs per task.
        const long long tasks = std::max(1LL, std::min<long long>(todo, (long long)kTasksPerCpu * clusterCpus()));
        perTask = (todo + tasks - 1) / tasks;
    }
    // The array limit overrides a smaller share the user asked for: 5000 runs at 1 per task would
    // need 5000 tasks, so with a limit of 1000 the share becomes 5.
    perTask = std::max(perTask, ((long long)todo + maxTasks - 1) / maxTasks);
    // Counted again from the final share, so 100 runs at 4 each make 25 tasks, not the 32 aimed
    // at.
    const int tasks = int(((long long)todo + perTask - 1) / perTask);

    const std::string submissions = request.out + "/" + kSubmissionsName;
    const std::string folder = submissions + "/" + submissionName();
    if (!makeFolder(submissions, true, error) || !makeFolder(folder, false, error)) {
        errorLine(error);
        return 2;
    }
    std::vector<std::string> participant = {"bids", request.dataset, request.out, "participant"};
    std::vector<std::string> options = taskOptions(*request.line);
    participant.insert(participant.end(), options.begin(), options.end());
    std::vector<std::string> group = {"bids", request.dataset, request.out, "group"};
    // Of the user's options, the group level is given just this one.
    if (request.line->given("drop-volumes")) group.push_back("--drop-volumes=" + request.line->text("drop-volumes"));
    const std::string taskScript = folder + "/task.sh", groupScript = folder + "/group.sh";
    // Both scripts are written before the first sbatch call, so a failed write leaves nothing in
    // the queue.
    if (!writeWholeFile(taskScript, scriptText(program, "One task of a dataset's runs", participant, tasks), error) ||
        !writeWholeFile(groupScript, scriptText(program, "The group level after the tasks", group, 0), error)) {
        errorLine(error);
        return 2;
    }
    const std::vector<std::string> extra = request.line->texts("sbatch");
    // The %a in the log's name is left for sbatch to replace with the task's number, while the
    // folder's own % signs are doubled. The user's sbatch options go before the script, since
    // sbatch passes anything after it to the script as arguments.
    std::vector<std::string> arrayArgs = {"--job-name=qualmira-bids", "--array=1-" + std::to_string(tasks),
                                          "--output=" + patternPath(folder) + "/task-%a.log"};
    arrayArgs.insert(arrayArgs.end(), extra.begin(), extra.end());
    arrayArgs.push_back(taskScript);
    const std::string arrayJob = sbatch(arrayArgs, error);
    if (arrayJob.empty()) {
        errorLine(error);
        return 2;
    }
    // afterany starts the group job once the array's tasks have ended, whether they succeeded or
    // not, so some failed runs do not hold back the group files.
    std::vector<std::string> groupArgs = {"--job-name=qualmira-group", "--dependency=afterany:" + arrayJob,
                                          "--output=" + patternPath(folder) + "/group.log"};
    groupArgs.insert(groupArgs.end(), extra.begin(), extra.end());
    groupArgs.push_back(groupScript);
    const std::string groupJob = sbatch(groupArgs, error);
    std::printf("Submitted %zu runs as job array %s (%d tasks, up to %lld runs each)\n", todo, arrayJob.c_str(), tasks,
                perTask);
    // The array is already in the queue by now, so the user is told how to write the group files
    // by hand.
    if (groupJob.empty()) {
        errorLine(error + "; the array runs, and 'qualmira bids ... group' writes the group files after it");
        return 1;
    }
    std::printf("The group level: job %s, after the array\n", groupJob.c_str());
    std::printf("Follow them with: squeue -j %s,%s\n", arrayJob.c_str(), groupJob.c_str());
    std::printf("             and: qualmira status %s\n", request.shownOut.c_str());
    std::printf("Job scripts and task logs: %s/\n", shownPath(folder).c_str());
    return 0;
}

// Scans the script line by line. Argument lines count only after the heading, so the script's
// opening comment is not taken for arguments. A script without the heading or without any argument
// is refused.
bool taskArguments(const std::string& script, std::vector<std::string>& arguments, std::string& error) {
    std::string text;
    if (!readBoundedFile(script, kScriptLimit, "the task's script ", text, error)) return false;
    arguments.clear();
    int shards = 0;
    bool listed = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 10, "# shards: ") == 0) shards = std::atoi(line.c_str() + 10);
        if (line == kArgumentsLine) listed = true;
        else if (listed && line.compare(0, 2, "#\t") == 0) arguments.push_back(unescapedLine(line.substr(2)));
    }
    if (!listed || arguments.empty()) {
        error = script + " is not a task's script of qualmira bids --slurm";
        return false;
    }
    if (shards > 0) {
        const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
        // atoi gives 0 for text that is not a number, so such a value is refused along with those
        // out of range.
        if (task == nullptr || std::atoi(task) < 1 || std::atoi(task) > shards) {
            error = "a task of qualmira bids --slurm runs in a Slurm array task of 1 to " + std::to_string(shards);
            return false;
        }
        // Task 7 of 25 gets "--shard=7/25". The shard and jobs options are never copied into the
        // script by taskOptions, so the ones added here do not meet earlier ones.
        arguments.push_back("--shard=" + std::to_string(std::atoi(task)) + "/" + std::to_string(shards));
        // As many runs at once as the task has CPUs: Slurm sets the variable only when asked for more than one.
        const char* cpus = std::getenv("SLURM_CPUS_PER_TASK");
        // An unset or unusable value gives one run at a time, and 128 CPUs are cut to 64.
        const int workers = cpus != nullptr && std::atoi(cpus) > 0 ? std::min(64, std::atoi(cpus)) : 1;
        arguments.push_back("--jobs=" + std::to_string(workers));
    }
    return true;
}
