#pragma once
// Batch processing: jobs (source files, effects, target format, destination names), their
// preset files (".bte" effects, ".btf" format) and the run over all jobs. Every written file
// stays inside its destination folder: names are made of prefix, source name and suffix, and a
// prefix or suffix that would leave the folder is refused.
// thread: the jobs are the ui thread's; RunBatchJobs runs on a worker over copies
// (BatchRunJob) and reports through BatchControl only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VideoExport2;

// Effect flag bits.
enum : uint32_t {
    kBfxNormalize = 0x01, kBfxVolume = 0x02, kBfxFadeIn = 0x04, kBfxFadeOut = 0x08, kBfxStretch = 0x10,
    kBfxDeclip = 0x40, kBfxDcOffset = 0x80, kBfxNoise = 0x100, kBfxStretchSet = 0x1000,
};
// Format flag bits.
enum : uint32_t {
    kBfmFormat = 0x01, kBfmRate = 0x02, kBfmBits = 0x04, kBfmChannels = 0x08,
    kBfm8 = 0x100, kBfm16 = 0x200, kBfm24 = 0x400, kBfmFloat = 0x800, kBfmBitsMask = 0xF00,
    kBfmHigh = 0x10000, kBfmVeryHigh = 0x20000, kBfmUltra1 = 0x40000, kBfmUltra2 = 0x80000, kBfmQualityMask = 0xF0000,
};
// Destination flags.
enum : uint32_t {
    kBdReplace = 1, kBdBeside = 2, kBdFolder = 4, kBdModeMask = 7, kBdDeleteSources = 0x20, kBdSubFolders = 0x40,
};

#pragma pack(push, 1)
struct BatchEffectSettings {
    uint32_t be_Flags;
    float be_NormLevel;  // linear, 1.0 = 0 dB
    float be_Volume;     // linear
    int32_t be_FadeIn;   // samples at 44100 Hz
    int32_t be_FadeOut;
    char be_MasterPreset[260];
    uint32_t be_Declip[4];   // DeclipToWords
    uint32_t be_DcSetting;   // threshold in dB, a float
    uint8_t be_DcOption;     // 1: each channel its own offset
    uint8_t be_Pad[3];
    uint32_t be_Stretch[11];
    uint32_t be_Spare;
};
struct BatchFormatSettings {
    uint32_t bf_Flags;
    int32_t bf_ChannelMode;  // 0 stereo, 1 left, 2 right, 3 mono mixdown
    int32_t bf_Rate;
    int32_t bf_Kind;          // export kind
    uint32_t bf_ObjectWord;   // written as it is, never read back as an object
};
#pragma pack(pop)
static_assert(sizeof(BatchEffectSettings) == 352);
static_assert(sizeof(BatchFormatSettings) == 20);

// A step whose engine lives above the media layer (time stretching, noise reduction), made for a
// job on the ui thread with copies of everything it reads and run on the worker, file by file.
class BatchAudioStep {
public:
    virtual ~BatchAudioStep() = default;
    // The interleaved samples (1 or 2 channels at rate) replaced by the step's result; false with
    // *error, or when abort was set meanwhile.
    virtual bool Run(std::vector<float>* samples, int32_t channels, int32_t rate, const std::atomic<bool>& abort,
                     std::string* error) = 0;
};

struct BatchJob {
    BatchJob();
    ~BatchJob();
    BatchJob(BatchJob&&) noexcept;
    BatchJob& operator=(BatchJob&&) noexcept;
    std::vector<std::string> files;
    uint64_t totalSize = 0;
    BatchEffectSettings effects{};
    BatchFormatSettings format{};
    std::unique_ptr<VideoExport2> exporter;  // configured exporter of format.bf_Kind, or none
    uint32_t destFlags = kBdFolder;
    std::string destFolder, prefix, suffix;
    // The noise reduction as its Setup... left it (its settings and the noise sample's profile
    // stay in that dialog's records, not in the presets).
    std::shared_ptr<BatchAudioStep> noiseStep;
};

// The defaults of a new job apart from the settings-file values (fades, destination).
void InitBatchJobDefaults(BatchJob* job);

bool IsBatchAudioFile(const std::string& path);
enum BatchAddResult : int32_t { kBatchAdded, kBatchDuplicate, kBatchEmpty, kBatchMidi, kBatchNotAudio, kBatchMissing };
// One file (a ".mid" is refused, a duplicate ignoring case or an empty file is skipped).
BatchAddResult AddBatchFile(BatchJob* job, const std::string& path);
// A folder recursively, a ".m3u" by its existing entries, any other audio file as one file.
// Files refused as MIDI go to *midi. keepGoing (when given) is asked between entries.
int32_t AddBatchSource(BatchJob* job, const std::string& path, std::vector<std::string>* midi,
                       const std::function<bool()>& keepGoing = {});
void RemoveBatchFile(BatchJob* job, size_t index);
// Every entry followed by CR LF; false when it could not be written.
bool SaveBatchList(const BatchJob& job, const std::string& path);

// The folder of the presets ("Batch/" in the data folder, made on first use).
std::string GetBatchFolder();

// Presets: 1 read, 0 unreadable, -1 not such a preset (header text, block size, option size).
bool WriteBatchEffectPreset(const std::string& path, const BatchEffectSettings& fx);
int32_t ReadBatchEffectPreset(const std::string& path, BatchEffectSettings* fx);
bool WriteBatchFormatPreset(const std::string& path, const BatchJob& job);
// Takes the first four words; the job's exporter becomes one of the stored kind with the
// stored options (none when N is 0).
int32_t ReadBatchFormatPreset(const std::string& path, BatchJob* job);
constexpr int32_t kBatchMaxOptions = 4096;

// The processing of one job as the worker sees it.
struct BatchRunJob {
    std::vector<std::string> files;
    BatchEffectSettings effects{};
    BatchFormatSettings format{};
    std::vector<uint8_t> options;  // the exporter's options, empty without exporter object
    bool hasOptions = false;
    uint32_t destFlags = kBdFolder;
    std::string destFolder, prefix, suffix;
    // Steps of the effect flags kBfxStretch and kBfxNoise (none: the job cannot run with the flag),
    // and of the mixer master preset (none: a job with a preset cannot run).
    std::shared_ptr<BatchAudioStep> stretch, noise, master;
};
BatchRunJob SnapshotBatchJob(const BatchJob& job);
// Empty when the job can run; else why not (an effect not available to batch processing, a
// name that would leave the destination folder, a missing folder).
std::string CheckBatchJob(const BatchRunJob& job);
// Where a source's result goes; empty (and *error) when the name would leave the folder.
std::string BatchDestinationPath(const BatchRunJob& job, const std::string& source, std::string* error);

// Interleaved samples into a 32-bit float WAVE file, and such a file (the mixdown's own) back.
bool WriteBatchFloatWave(const std::string& path, const std::vector<float>& samples, int32_t channels, int32_t rate);
bool ReadBatchFloatWave(const std::string& path, std::vector<float>* samples, int32_t* channels, int32_t* rate);

struct BatchControl {
    std::atomic<bool> abort{false};
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> total{0};
    // Called on the worker after each file and at the end (the ui posts itself a message).
    std::function<void()> notify;
};
struct BatchRunResult {
    int32_t written = 0;
    bool aborted = false;
    std::vector<std::string> failures;  // "path: reason"
};
// Test seam: called on the worker where a run can be held so that an abort lands at a known
// point: before each file (block -1) and after each block written into a file's result (block
// from 0). file counts the run's files over all jobs from 0. Empty: nothing is called.
struct BatchRunSeam {
    void (*Reached)(int32_t file, int32_t block) = nullptr;
};
extern BatchRunSeam BatchRunTestSeam;

// Job by job, file by file: read, effects, format, export into a temporary file renamed into
// place, sources deleted only after their result closed. A failing file is listed and the run
// goes on; an abort removes the current file's partial result and stops.
BatchRunResult RunBatchJobs(const std::vector<BatchRunJob>& jobs, BatchControl* control);
