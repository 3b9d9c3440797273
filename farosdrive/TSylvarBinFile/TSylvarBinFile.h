// The Holter data file: a 512-byte header, 512-byte records of 83 samples of
// 3 channels at 256 Hz, and a 1024-byte patient block at the end.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SignalResampler/StreamingResampler.h"

static_assert(std::endian::native == std::endian::little,
              "the data file's records are written as they lie in memory (little-endian)");

constexpr int kRecordSamples = 83;
constexpr int kRecordChannels = 3;
constexpr std::uint32_t kStoredSamplingFreq = 256;
constexpr std::uint16_t kRecordSignature = 0xAA55;

// Integer results of the data file's operations.
constexpr int kBinFileFailed = 0;
constexpr int kBinFileOk = 1;
// addSamplesBuffer: the final chunk was written, but its last, partly filled
// record had no slot left (a recording of whole minutes); see WarningText().
constexpr int kBinFileTailDropped = 2;

#pragma pack(push, 1)

struct str_DataBinHeader {
    std::uint8_t HeaderType;
    std::uint8_t FirmwareVersion;
    std::uint16_t SamplingFreq;
    std::uint16_t ResolutionBits;
    std::uint16_t ADVref;
    std::uint16_t AnalogGain;
    std::uint16_t PGAGain;
    std::uint16_t Channels;
    std::uint16_t RecordTime;
    std::uint16_t Flags;
    std::uint16_t Flags1;
    std::uint16_t Flags2;
    std::uint16_t Flags3;
    std::uint16_t RecordSerialNumber;
    std::uint16_t Zone;
    std::uint32_t OffSet;
    std::uint16_t PaquetesOffSet;
    std::uint16_t DeviceSerialNumber;
    std::uint8_t reserved[474];
    std::uint16_t CRC;
};
using TDataBinHeader = str_DataBinHeader;

struct str_RecordData {
    std::uint16_t Signature;
    std::uint32_t Tag;
    std::uint16_t Flags;
    std::uint16_t DeviceSerialNumber;
    std::uint16_t RecordSerialNumber;
    std::uint16_t CH[kRecordSamples][kRecordChannels];
    std::uint16_t CRC;
};
using TRecordData = str_RecordData;

struct strPatientDataBin {
    std::int16_t HeaderType;
    std::int16_t Start_Year;
    std::uint8_t Start_Month;
    std::uint8_t Start_Day;
    std::uint8_t Start_Hour;
    std::uint8_t Start_Min;
    std::int32_t ID;
    std::uint8_t Name_Size;
    char Name[40];
    std::uint8_t Surname_Size;
    char Surname[40];
    std::int16_t BirthYear;
    std::uint8_t BirthMonth;
    std::uint8_t BirthDay;
    std::uint8_t Doc_type_Size;
    char Doc_type[20];
    std::uint8_t Doc_Size;
    char Doc[20];
    std::int32_t Gender;
    std::int32_t Study_ID;
    std::int32_t HV_Study_ID;
    std::int32_t Weight;
    std::int16_t Height;
    std::uint8_t Responsible_name_Size;
    char Responsible_Name[40];
    std::uint8_t Responsible_Dr_Surname_Size;
    char Responsible_Dr_Surname[40];
    std::uint8_t Requesting_Dr_Name_Size;
    char Requesting_Dr_Name[40];
    std::uint8_t Requesting_Dr_Surname_Size;
    char Requesting_Dr_Surname[40];
    std::uint8_t Institution_Name_Size;
    char Institution_Name[80];
    std::uint8_t HealthcarePlan_Size;
    char HealthcarePlan[40];
    std::uint8_t Affiliate_Number_Size;
    char Affiliate_Number[40];
    std::uint8_t Pacemaker_Type;
    std::int16_t Pacemaker_Min_HR;
    std::int16_t Pacemaker_Max_HR;
    std::uint8_t Pacemaker_Histeresis;
    std::uint8_t Pacemaker_Histeresis_Percent;
    std::int16_t Pacemaker_AV_Interval;
    std::uint8_t Study_Purpose_Size;
    char Study_Purpose[200];
    std::uint8_t MedicationsInUse_Size;
    char MedicationsInUse[200];
    std::int16_t RSN;
    std::int16_t DSN;
    std::uint8_t reserved_Size;
    std::uint8_t reserved[122];
    std::uint8_t alignment;
};
using TPatientDataBin = strPatientDataBin;

struct str_HolterTestCFGData {
    std::uint16_t SamplingFreq;
    std::uint16_t PGAGain;
    std::uint16_t ResolutionBits;
    std::uint16_t Channels;
    std::uint16_t RecordTime;
    std::uint16_t RecordSerialNumber;
    std::uint16_t Zone;
    std::uint16_t DeviceSerialNumber;
};
using THolterTestCfgData = str_HolterTestCFGData;

#pragma pack(pop)

static_assert(sizeof(TDataBinHeader) == 512);
static_assert(offsetof(TDataBinHeader, RecordTime) == 14);
static_assert(offsetof(TDataBinHeader, Zone) == 26);
static_assert(offsetof(TDataBinHeader, OffSet) == 28);
static_assert(offsetof(TDataBinHeader, PaquetesOffSet) == 32);
static_assert(offsetof(TDataBinHeader, DeviceSerialNumber) == 34);
static_assert(offsetof(TDataBinHeader, reserved) == 36);
static_assert(offsetof(TDataBinHeader, CRC) == 510);

static_assert(sizeof(TRecordData) == 512);
static_assert(offsetof(TRecordData, Tag) == 2);
static_assert(offsetof(TRecordData, Flags) == 6);
static_assert(offsetof(TRecordData, DeviceSerialNumber) == 8);
static_assert(offsetof(TRecordData, RecordSerialNumber) == 10);
static_assert(offsetof(TRecordData, CH) == 12);
static_assert(offsetof(TRecordData, CRC) == 510);

static_assert(sizeof(TPatientDataBin) == 1024);
static_assert(offsetof(TPatientDataBin, ID) == 8);
static_assert(offsetof(TPatientDataBin, Name_Size) == 12);
static_assert(offsetof(TPatientDataBin, Surname_Size) == 53);
static_assert(offsetof(TPatientDataBin, BirthYear) == 94);
static_assert(offsetof(TPatientDataBin, Doc_type_Size) == 98);
static_assert(offsetof(TPatientDataBin, Doc_Size) == 119);
static_assert(offsetof(TPatientDataBin, Gender) == 140);
static_assert(offsetof(TPatientDataBin, Weight) == 152);
static_assert(offsetof(TPatientDataBin, Height) == 156);
static_assert(offsetof(TPatientDataBin, Responsible_name_Size) == 158);
static_assert(offsetof(TPatientDataBin, Responsible_Dr_Surname_Size) == 199);
static_assert(offsetof(TPatientDataBin, Requesting_Dr_Name_Size) == 240);
static_assert(offsetof(TPatientDataBin, Requesting_Dr_Surname_Size) == 281);
static_assert(offsetof(TPatientDataBin, Institution_Name_Size) == 322);
static_assert(offsetof(TPatientDataBin, HealthcarePlan_Size) == 403);
static_assert(offsetof(TPatientDataBin, Affiliate_Number_Size) == 444);
static_assert(offsetof(TPatientDataBin, Pacemaker_Type) == 485);
static_assert(offsetof(TPatientDataBin, Pacemaker_Min_HR) == 486);
static_assert(offsetof(TPatientDataBin, Pacemaker_AV_Interval) == 492);
static_assert(offsetof(TPatientDataBin, Study_Purpose_Size) == 494);
static_assert(offsetof(TPatientDataBin, MedicationsInUse_Size) == 695);
static_assert(offsetof(TPatientDataBin, RSN) == 896);
static_assert(offsetof(TPatientDataBin, DSN) == 898);
static_assert(offsetof(TPatientDataBin, reserved_Size) == 900);
static_assert(offsetof(TPatientDataBin, reserved) == 901);

static_assert(sizeof(THolterTestCfgData) == 16);

// The converter's input for the header and the patient block. A text field
// holds up to its width in characters (ISO-8859-1), zero-terminated when shorter.
struct TestData {
    std::uint16_t RecordTime;  // minutes
    std::uint16_t SamplingFreq;  // source rate, Hz
    std::uint16_t DeviceGain;  // nanovolts per count
    std::uint16_t DeviceSerialNumber;
    std::uint16_t Start_Year;
    std::uint8_t Start_Month;
    std::uint8_t Start_Day;
    std::uint8_t Start_Hour;
    std::uint8_t Start_Min;
    std::int32_t Study_ID;
    std::int32_t PatientID;
    char PatientName[40];
    char PatientSurname[40];
    std::int16_t BirthYear;
    std::uint8_t BirthMonth;
    std::uint8_t BirthDay;
    std::uint8_t Gender;
    std::int32_t Weight;  // grams
    std::int16_t Height;  // centimetres
    char Responsible_Name[40];
    char Responsible_Dr_Surname[40];
    char Requesting_Dr_Name[40];
    char Requesting_Dr_Surname[40];
    char Institution_Name[80];
    char HealthcarePlan[40];
    char Affiliate_Number[40];
    char Doc_type[20];
    char Doc[20];
    std::uint8_t Pacemaker_Type;
    std::int16_t Pacemaker_Min_HR;
    std::int16_t Pacemaker_Max_HR;
    std::uint8_t Pacemaker_Histeresis;
    std::uint8_t Pacemaker_Histeresis_Percent;
    std::int16_t Pacemaker_AV_Interval;
    char Study_Purpose[200];
    char MedicationsInUse[200];
    // Each channel's own calibration, for recordings whose channels differ:
    // the exact nanovolts per count, negative for an inverted lead (0:
    // DeviceGain), and the nanovolts a count of 0 stands for (the offset).
    double ChannelGain[3];
    double ChannelOffset[3];
};
using TTestData = TestData;

// One chunk of the recording at its source rate: samplesCount samples per
// channel, and marker values with their sample positions in the chunk.
struct SamplesBuffer {
    SamplesBuffer(std::uint32_t samplesCount_, const std::vector<std::uint16_t>& flags_,
                  const std::vector<std::uint32_t>& flagsSamples_, bool finalBuffer_);

    std::vector<std::int16_t> ch1;  // ECG_1
    std::vector<std::int16_t> ch2;  // ECG_2
    std::vector<std::int16_t> ch3;  // ECG_3
    std::vector<std::uint16_t> flags;
    std::vector<std::uint32_t> flagsSamples;
    std::uint32_t samplesCount;
    bool finalBuffer;  // the last chunk of the recording
};
using TSamplesBuffer = SamplesBuffer;

// CRC-16, polynomial poly, most significant bit first, no reflection, no final XOR.
std::uint16_t Crc16MakeBitwise2(std::uint16_t crc, std::uint16_t poly, const std::uint8_t* pmsg,
                                std::uint16_t msg_size);
// Byte offset of the patient block for recordTime minutes at samplingFrequency:
// whole records of 83 samples, each 512 bytes, after the 512-byte header.
std::uint64_t CalculateFileSize(std::uint16_t recordTime, std::uint16_t samplingFrequency);
std::int32_t gcd(std::int32_t a, std::int32_t b);
std::uint32_t lcm(std::int32_t a, std::int32_t b);
std::int32_t ValueInBlocksCount(std::int32_t size);

// A binary file with checked I/O. Offsets are 64-bit.
class TSylvarBinFile {
public:
    TSylvarBinFile() = default;
    ~TSylvarBinFile();
    TSylvarBinFile(const TSylvarBinFile&) = delete;
    TSylvarBinFile& operator=(const TSylvarBinFile&) = delete;

    // Creates (truncating) a file of aSize zero bytes, positioned at 0.
    // aSize 0 leaves the empty file open and answers 0.
    int Create(const std::string& pathAndFileName, std::uint64_t aSize);
    // The next Create writes through fd, an open descriptor of that file,
    // instead of opening it by name, and Close leaves fd open: the caller
    // may hold a lock that closing any descriptor of the file would drop.
    void WriteThrough(int fd) { borrowedDescriptor = fd; }
    // Opens an existing file for reading and writing, positioned at 0.
    int Open(const std::string& aFileName);
    // Flushes to the device and closes; 0 when not open or when any of it failed.
    int Close();

    std::size_t Read(void* buffer, std::size_t count, std::size_t size);
    std::size_t Write(const void* buffer, std::size_t count, std::size_t size);
    // orign: SEEK_SET, SEEK_CUR or SEEK_END. 0 on success, -1 on failure.
    int Seek(std::int64_t offset, int orign);

    std::FILE* Handle() const { return fileHandle.get(); }
    // The descriptor the open file is written through, or -1.
    int Descriptor() const { return fileHandle ? descriptor : -1; }
    std::uint64_t Size() const { return size; }
    std::int64_t Position() const { return position; }
    // Why the last operation that answered 0 failed.
    const std::string& ErrorText() const { return errorText; }

protected:
    int Fail(std::string text);

    struct FileCloser {
        void operator()(std::FILE* f) const;
    };
    std::unique_ptr<char[]> streamBuffer;  // outlives the stream that uses it
    std::unique_ptr<std::FILE, FileCloser> fileHandle;
    std::uint64_t size = 0;
    std::int64_t position = 0;
    std::string fileName;
    std::string errorText;
    int descriptor = -1;
    int borrowedDescriptor = -1;
    bool lastWasRead = false;  // a write after a read needs a positioning call
};

class TDataBinFile : public TSylvarBinFile {
public:
    TDataBinFile() = default;

    // Lays out the whole file (header, empty record slots, patient block) for
    // testData.RecordTime minutes and positions at the first record. info is
    // the recorder's equipment code, kept in the header's reserved bytes.
    int Create(const std::string& pathAndFileName, const TestData& testData,
               const std::string& info);
    // The same from a ready patient block and a test configuration (defaults when none).
    int Create(const std::string& pathAndFileName, const TPatientDataBin& testPatientData,
               const THolterTestCfgData* testCfg);
    int CreateInternal(const std::string& pathAndFileName);
    void MakeHeaderFromDefault();
    void MakeHeaderFromTestCfg(const THolterTestCfgData& testCfg);

    // Resamples a chunk to 256 Hz (continuing the signal of the previous
    // chunks), scales it to the file's gain and packs it into records; a
    // record may span chunks. The final chunk ends the signal and writes the
    // last record, zero-filled. Answers kBinFileOk, kBinFileTailDropped, or
    // kBinFileFailed with the reason in ErrorText(). A chunk refused for its
    // length or shape changes nothing; a refused record fails every later chunk.
    int addSamplesBuffer(const SamplesBuffer& incomingSamples);
    // Writes the next record slot; 0 when the file is full or the write fails.
    int addDataRecord(const TRecordData& aRecordData);
    std::optional<TRecordData> getDataRecord(std::uint32_t recordNumber);
    int setPatientData(const TPatientDataBin& aPatientData);
    int Open(const std::string& aFileName);

    // A scaled value as stored: truncated toward zero and held to the 16-bit
    // range, so a rail stays a rail instead of wrapping to the other sign.
    static std::uint16_t StoreScaled(float scaled) {
        float held = scaled > -32768.0f ? scaled : -32768.0f;  // NaN too
        held = held < 32767.0f ? held : 32767.0f;
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(held));
    }
    // sample × factor, truncated toward zero, saturated at the 16-bit limits.
    static std::uint16_t AdjustGain(std::int16_t sample, float gainCorrectionFactor) {
        const float scaled = static_cast<float>(sample) * gainCorrectionFactor;
        return scaled == scaled ? StoreScaled(scaled) : 0;
    }
    static std::uint16_t ApplyEndianness(std::int16_t sample);
    static std::uint16_t AdjustGainAndEndianness(std::int16_t sample, float gainCorrectionFactor);

    const std::optional<TDataBinHeader>& Header() const { return header; }
    const std::optional<TPatientDataBin>& PatientData() const { return patientData; }
    std::uint32_t DataRecordsCount() const { return dataRecordsCount; }
    std::uint32_t MaxDataRecordsCount() const { return maxDataRecordsCount; }
    std::int32_t UpSampling() const { return upSampling; }
    std::int32_t DownSampling() const { return downSampling; }
    float GainCorrection() const { return gainCorrection; }
    // The factor and the stored counts added after it, per channel.
    float ChannelGainCorrection(int channel) const { return channelGain[channel]; }
    float ChannelOffsetCorrection(int channel) const { return channelOffset[channel]; }
    // Whether a resampled channel is filtered as counts (the recorder's own
    // calibration, whose bytes stay as they were) rather than as physical values.
    bool ChannelResampledAsCounts(int channel) const { return channelCounts[channel]; }
    // Set when addSamplesBuffer answered kBinFileTailDropped.
    const std::string& WarningText() const { return warningText; }

private:
    // A sample position of the signal at its source rate, as stored.
    std::uint64_t StoredPosition(std::uint64_t sourcePosition) const;
    int RefuseChunk(std::string text);
    int FailWriting(std::string text);
    void StoreChannel(int c, const std::int16_t* in, std::uint32_t count, bool final);
    int PutSamples(const std::uint16_t* c1, const std::uint16_t* c2, const std::uint16_t* c3,
                   std::size_t count);
    int WriteFilledRecord();
    void StartSignal();

    std::int64_t recordsStart = 0;
    std::int32_t upSampling = 1;
    std::int32_t downSampling = 1;
    std::int32_t originalSamplFreq = 0;
    std::int32_t originalGain = 0;
    std::optional<TRecordData> dataRecord;
    std::uint32_t dataRecordsCount = 0;
    std::uint32_t maxDataRecordsCount = 0;
    std::optional<TPatientDataBin> patientData;
    std::optional<TRecordData> recordData;
    std::optional<TDataBinHeader> header;

    // Writer state of the file being written (reset by Create).
    float gainCorrection = 0.0f;
    float channelGain[kRecordChannels] = {};
    float channelOffset[kRecordChannels] = {};
    // Resampled as counts (the recorder's own calibration) or as physical values.
    bool channelCounts[kRecordChannels] = {true, true, true};
    std::uint16_t recordSerialNumber = 0;
    int samplesInDataRecord = 0;
    std::uint32_t tag = 1;
    bool writeFailed = false;
    std::string warningText;
    // The signal in progress: one resampler per channel (none at 256 Hz),
    // samples in and out since its start, and markers not yet reached.
    std::vector<StreamingResampler> resamplers;
    std::uint64_t inputSamples = 0;
    std::uint64_t outputSamples = 0;
    struct PendingFlag {
        std::uint64_t position;  // at 256 Hz, from the start of the signal
        std::uint16_t value;
    };
    std::deque<PendingFlag> pendingFlags;
    // Work buffers of one chunk: each channel as stored, and the samples on
    // their way through a resampler.
    std::vector<std::uint16_t> stored[kRecordChannels];
    std::vector<std::int16_t> resampledCounts;
    std::vector<float> physical;
    std::vector<float> resampledPhysical;
};

// A file holding one patient block.
class TPatientBinFile : public TSylvarBinFile {
public:
    TPatientBinFile();
    int Create(const std::string& pathAndFileName, const TPatientDataBin* aPatientData);
    std::size_t ReadPatientData();
    std::size_t WritePatientData();
    const TPatientDataBin& getPatientData() const { return patientData; }

private:
    TPatientDataBin patientData;
};
