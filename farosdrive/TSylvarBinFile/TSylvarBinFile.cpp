/*
 * Creates, fills, reads and closes the recorder's binary data files, laid out as a header, then
 * fixed 512-byte records, then a patient block at the very end. A stdio layer at the bottom sizes
 * the file ahead, tracks the position and reports failures through an error text. Above it, Create
 * works out the resampling ratio and the gain and offset of each channel, and addSamplesBuffer
 * then takes the signal chunk by chunk: markers are queued, channels are resampled and scaled, and
 * the samples are packed into records. Resampler history, sample counters, pending markers and the
 * half-filled record carry over between chunks, so chunks must arrive in order and the last must
 * be marked final. Close must succeed before the file can be taken as stored.
 */
#include "TSylvarBinFile/TSylvarBinFile.h"

#include <sys/stat.h>

#include "utils/Descriptor.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <span>
#include <utility>

namespace {

constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kPatientBlockSize = sizeof(TPatientDataBin);
// Records are written one after the other; a larger stdio buffer turns them
// into few large writes.
constexpr std::size_t kStreamBufferSize = 1 << 16;

// Reads errno at the moment of the call, so call it before anything else that may set errno;
// otherwise the message names the wrong failure.
std::string SystemError() {
    return std::strerror(errno);
}

// A stream over a descriptor it borrows: closing the stream leaves the
// descriptor open. The cookie is the descriptor itself.
int CookieDescriptor(void* cookie) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
}

// The file sized by writing it: a file system that will not size a file
// ahead (FAT through some FUSE drivers answers EPERM) still takes its
// bytes. Written through pwrite, the stream's place is left at the start.
bool FillWithZeros(int fd, std::uint64_t size) {
    static const std::array<char, 65536> kZeros{};
    // The place advances by what was really written, so a short write just continues from there.
    // For 150000 bytes the chunks are 65536, 65536 and 18928.
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(kZeros.size(), size - at));
        const ssize_t n = ::pwrite(fd, kZeros.data(), chunk, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // A write that takes nothing reports no error of its own; errno is set here
                // because the caller builds its message from it.
                errno = ENOSPC;
            }
            return false;
        }
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

// A signal may interrupt the read before any byte arrives; that is retried, since the stream would
// take -1 as a real error. 0 is passed on as the end of the file.
ssize_t CookieRead(void* cookie, char* buffer, std::size_t size) {
    ssize_t n = 0;
    do {
        n = ::read(CookieDescriptor(cookie), buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// All of it or a failure (0, errno set), as the stream expects.
ssize_t CookieWrite(void* cookie, const char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(CookieDescriptor(cookie), buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return done > 0 ? static_cast<ssize_t>(done) : 0;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The stream expects the resulting absolute offset back through the pointer, whatever whence was;
// on failure the pointer's value is left as it was.
int CookieSeek(void* cookie, off64_t* offset, int whence) {
    const off64_t at = ::lseek64(CookieDescriptor(cookie), *offset, whence);
    if (at < 0) {
        return -1;
    }
    *offset = at;
    return 0;
}

// The descriptor belongs to whoever lent it, so closing the stream must not close it.
int CookieClose(void*) { return 0; }

// The descriptor number itself travels as the cookie, so nothing has to be allocated or freed for
// the stream. The pointer is never dereferenced, only turned back into the number.
std::FILE* BorrowingStream(int fd) {
    return ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "r+b",
                         {CookieRead, CookieWrite, CookieSeek, CookieClose});
}

// Copies up to width characters of a text field that ends at its first zero
// byte or at its width, and stores how many were copied.
void CopyText(const char* from, std::size_t width, std::uint8_t& sizeField, char* to) {
    // The callers pass the width of the source field, so the target must be at least as wide. A
    // text that fills the width is copied without a terminating zero, which is why its length is
    // stored beside it; that length has 8 bits, so a width above 255 would wrap.
    const std::size_t length = ::strnlen(from, width);
    std::memcpy(to, from, length);
    sizeField = static_cast<std::uint8_t>(length);
}

// n samples of one channel scaled, offset and held to 16 bits, truncated as
// TDataBinFile::StoreScaled does one by one, or rounded to the nearest count:
// eight at a time where the machine allows (the same float operations, so
// the same results).
void ScaleRun(const std::int16_t* in, std::size_t n, float gain, float offset,
              std::uint16_t* out, bool round) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    const __m128 o = _mm_set1_ps(offset);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    for (; k + 8 <= n; k += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        // Each sample is paired with itself into 32 bits and shifted down arithmetically, which
        // extends its sign: -2 is FFFE, becomes FFFEFFFE and shifts to -2. SSE2 has no direct
        // widening instruction for this.
        const __m128i s0 = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
        const __m128i s1 = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
        // max(x, lo) answers lo for NaN, as StoreScaled does.
        const __m128 f0 =
            _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(s0), g), o), lo), hi);
        const __m128 f1 =
            _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(s1), g), o), lo), hi);
        // cvtps rounds to the nearest integer (ties to even) in the default mode.
        const __m128i packed =
            round ? _mm_packs_epi32(_mm_cvtps_epi32(f0), _mm_cvtps_epi32(f1))
                  : _mm_packs_epi32(_mm_cvttps_epi32(f0), _mm_cvttps_epi32(f1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), packed);
    }
#endif
    // Takes the last samples, fewer than eight, or all of them without SSE2. It must give the same
    // result as the vector loop, or a sample's stored value would depend on where it falls in a
    // chunk.
    for (; k < n; ++k) {
        const float scaled = static_cast<float>(in[k]) * gain + offset;
        if (!round) {
            out[k] = TDataBinFile::StoreScaled(scaled);
            continue;
        }
        // Written as a "greater than" test so that a NaN fails it and becomes the minimum. The
        // value is held before the conversion because converting a float outside the integer's
        // range is undefined.
        float held = scaled > -32768.0f ? scaled : -32768.0f;
        held = held < 32767.0f ? held : 32767.0f;
        out[k] = static_cast<std::uint16_t>(static_cast<std::int32_t>(std::nearbyint(held)));
    }
}

// n values already in data file counts, rounded to the nearest count and
// held to 16 bits (a NaN ends at the minimum, as in ScaleRun).
void RoundRun(const float* in, std::size_t n, std::uint16_t* out) {
    // Holding to 16 bits happens only here, after the filter: PhysicalRun lets values pass beyond
    // the range, and the filter may overshoot as well. Ties go to the even count, so 2.5 is stored
    // as 2 and 3.5 as 4.
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    for (; k + 8 <= n; k += 8) {
        const __m128 f0 = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + k), lo), hi);
        const __m128 f1 = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + k + 4), lo), hi);
        // cvtps rounds to the nearest integer (ties to even) in the default mode.
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(f0), _mm_cvtps_epi32(f1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), packed);
    }
#endif
    for (; k < n; ++k) {
        float held = in[k] > -32768.0f ? in[k] : -32768.0f;
        held = held < 32767.0f ? held : 32767.0f;
        out[k] = static_cast<std::uint16_t>(static_cast<std::int32_t>(std::nearbyint(held)));
    }
}

// n counts as their physical value in data file counts: count x gain + offset.
void PhysicalRun(const std::int16_t* in, std::size_t n, float gain, float offset, float* out) {
    // Nothing is rounded or held here, so the filter that follows works on the full fractions and
    // RoundRun rounds just once.
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = static_cast<float>(in[k]) * gain + offset;
    }
}

// The recorder's own calibration, one microvolt (or nanovolt) per count with
// no offset: its counts are resampled as counts, which keeps the bytes its
// files have always converted to.
// A gain given in other units (-32.768 to 32.767 mV) may miss it by the
// rounding of its decimals.
bool IsUnitCalibration(double nanovolts, double offset) {
    // The tolerance is relative, one part in a million: 999.9995 still counts as 1000, while
    // 1000.01 does not. The offset must be exactly 0, since the count path of StoreChannel
    // resamples before it applies any offset.
    const auto near = [nanovolts](double unit) { return std::fabs(nanovolts - unit) < 1e-6 * unit; };
    return offset == 0.0 && (near(1000.0) || near(1.0));
}

// Covers the bytes in front of the CRC field only. Call it after the last change to those bytes; a
// field set later would leave a checksum that no longer matches.
void SetHeaderCrc(TDataBinHeader& h) {
    h.CRC = Crc16MakeBitwise2(0, 0x1021, reinterpret_cast<const std::uint8_t*>(&h),
                              offsetof(TDataBinHeader, CRC));
}

}  // namespace

// The channels start as samplesCount_ zeros for the caller to fill. The two flag vectors run in
// parallel: flagsSamples_ gives a position within this chunk, flags_ the value that belongs to it.
// finalBuffer_ marks the end of the signal and makes addSamplesBuffer finish it.
SamplesBuffer::SamplesBuffer(std::uint32_t samplesCount_, const std::vector<std::uint16_t>& flags_,
                             const std::vector<std::uint32_t>& flagsSamples_, bool finalBuffer_)
    : ch1(samplesCount_, 0),
      ch2(samplesCount_, 0),
      ch3(samplesCount_, 0),
      flags(flags_),
      flagsSamples(flagsSamples_),
      samplesCount(samplesCount_),
      finalBuffer(finalBuffer_) {}

// Works bit by bit from the highest bit down, and crc is the starting value, so a message can be
// continued from an earlier result. The single byte 0x01 with start 0 and polynomial 0x1021 shifts
// seven times without effect; its last bit then brings in the polynomial, giving 0x1021.
std::uint16_t Crc16MakeBitwise2(std::uint16_t crc, std::uint16_t poly, const std::uint8_t* pmsg,
                                std::uint16_t msg_size) {
    for (std::uint16_t i = 0; i < msg_size; ++i) {
        std::uint16_t m = static_cast<std::uint16_t>(pmsg[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            if (((crc ^ m) & 0x8000) != 0) {
                crc = static_cast<std::uint16_t>((crc << 1) ^ poly);
            } else {
                crc = static_cast<std::uint16_t>(crc << 1);
            }
            m = static_cast<std::uint16_t>(m << 1);
        }
    }
    return crc;
}

// The size of the header block and the whole records, without the patient block, so it is also the
// offset at which the patient block starts. The division comes first and drops a part of a record.
// The first factor is widened to 64 bits so that long recordings do not overflow.
std::uint64_t CalculateFileSize(std::uint16_t recordTime, std::uint16_t samplingFrequency) {
    const std::uint64_t samples = std::uint64_t{recordTime} * samplingFrequency * 60;
    return samples / kRecordSamples * kBlockSize + kBlockSize;
}

// Euclid's method: 250 and 256 go through (256, 250), (250, 6), (6, 4), (4, 2) and (2, 0) to 2.
std::int32_t gcd(std::int32_t a, std::int32_t b) {
    return b == 0 ? a : gcd(b, a % b);
}

std::uint32_t lcm(std::int32_t a, std::int32_t b) {
    // Dividing before multiplying keeps the intermediate value no larger than the result. Both
    // arguments must not be 0, as gcd would then return 0 and be divided by; Create refuses a rate
    // of 0 before it gets here.
    return static_cast<std::uint32_t>(b * (a / gcd(a, b)));
}

std::int32_t ValueInBlocksCount(std::int32_t size) {
    return size / static_cast<std::int32_t>(kBlockSize);
}

// ---------------------------------------------------------------------------
// TSylvarBinFile

void TSylvarBinFile::FileCloser::operator()(std::FILE* f) const {
    std::fclose(f);
}

// Closes through Close rather than leaving it to the members, so that buffered data is flushed
// while the stream's buffer still exists. The result is lost here: a caller who needs to know
// whether the data was stored calls Close itself.
TSylvarBinFile::~TSylvarBinFile() {
    Close();
}

// Answers 0, the failure value of most methods here, so that a failing step can record its reason
// and return in one statement.
int TSylvarBinFile::Fail(std::string text) {
    errorText = std::move(text);
    return 0;
}

int TSylvarBinFile::Create(const std::string& pathAndFileName, std::uint64_t aSize) {
    Close();
    errorText.clear();
    // The borrowed descriptor serves one Create only: it is taken out of the member at once, so a
    // later Create opens by name again. It has to be emptied explicitly, which mode "wb" does for
    // a file opened by name.
    const int borrowed = std::exchange(borrowedDescriptor, -1);
    if (borrowed >= 0 && ::ftruncate(borrowed, 0) != 0) {
        return Fail("cannot create " + pathAndFileName + ": " + SystemError());
    }
    std::FILE* f =
        borrowed >= 0 ? BorrowingStream(borrowed) : std::fopen(pathAndFileName.c_str(), "wb");
    if (f == nullptr) {
        return Fail("cannot create " + pathAndFileName + ": " + SystemError());
    }
    fileHandle.reset(f);
    // A stream made by fopencookie has no descriptor that fileno could return, so the borrowed one
    // is kept directly. Close needs it for syncing and for checking the size.
    descriptor = borrowed >= 0 ? borrowed : ::fileno(f);
    if (!streamBuffer) {
        streamBuffer = std::make_unique<char[]>(kStreamBufferSize);
    }
    // The buffer must be set before the first read or write on the stream, and must outlive it. It
    // is kept as a member and reused for the next file.
    std::setvbuf(f, streamBuffer.get(), _IOFBF, kStreamBufferSize);
    fileName = pathAndFileName;
    size = 0;
    position = 0;
    lastWasRead = false;
    if (aSize == 0) {
        return Fail("no size given for " + pathAndFileName);
    }
    // The size is compared with the largest off_t before the cast, which could otherwise turn it
    // negative. Only the two errors that mean "not supported here" lead to filling the file with
    // zeros; any other, such as a full medium, ends the creation.
    if (aSize > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        (::ftruncate(descriptor, static_cast<off_t>(aSize)) != 0 &&
         ((errno != EPERM && errno != EOPNOTSUPP) || !FillWithZeros(descriptor, aSize)))) {
        return Fail("cannot size " + pathAndFileName + " to " + std::to_string(aSize) +
                    " bytes: " + SystemError());
    }
    // Set only once the file really has this length, because Close compares the length on the
    // medium with it.
    size = aSize;
    return 1;
}

int TSylvarBinFile::Open(const std::string& aFileName) {
    Close();
    errorText.clear();
    std::FILE* f = std::fopen(aFileName.c_str(), "r+b");
    if (f == nullptr) {
        return Fail("cannot open " + aFileName + ": " + SystemError());
    }
    fileHandle.reset(f);
    descriptor = ::fileno(f);
    fileName = aFileName;
    lastWasRead = false;
    if (::fseeko(f, 0, SEEK_END) != 0) {
        const int result = Fail("cannot read the size of " + aFileName + ": " + SystemError());
        Close();
        return result;
    }
    size = static_cast<std::uint64_t>(::ftello(f));
    ::fseeko(f, 0, SEEK_SET);
    position = 0;
    return 1;
}

int TSylvarBinFile::Close() {
    if (!fileHandle) {
        return 0;
    }
    // The handle gives the stream up first, so that its deleter cannot close it a second time. The
    // order then matters: flushing hands the buffered bytes to the system, syncing brings them to
    // the medium, and only then does the length say something about the result. The first reason
    // is kept at once, as later calls may change errno.
    std::FILE* f = fileHandle.release();
    bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
    std::string why = ok ? std::string() : SystemError();
    if (const int err = ok ? utils::Sync(descriptor) : 0; err != 0) {
        ok = false;
        why = std::strerror(err);
    }
    // Every write may succeed and the file still hold less: fusefat sends
    // what is written to a file renamed while open to a stray entry.
    if (struct stat st {}; ok && ::fstat(descriptor, &st) == 0 &&
                           static_cast<std::uint64_t>(st.st_size) < size) {
        ok = false;
        why = "the file system holds " + std::to_string(st.st_size) + " of its " +
              std::to_string(size) + " bytes";
    }
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        why = SystemError();
    }
    // The name is copied because the members are cleared before the message is built; after a
    // failed close the object no longer holds a file either.
    const std::string name = fileName;
    fileName.clear();
    size = 0;
    position = 0;
    if (!ok) {
        return Fail("writing " + name + " failed: " + why);
    }
    return 1;
}

// Counts whole items and answers in bytes, so callers compare the result with the size they asked
// for. Reading a structure as one item gives either its full size or 0.
std::size_t TSylvarBinFile::Read(void* buffer, std::size_t count, std::size_t size_) {
    if (!fileHandle) {
        Fail("no file open");
        return 0;
    }
    const std::size_t items = std::fread(buffer, size_, count, fileHandle.get());
    lastWasRead = true;
    position += static_cast<std::int64_t>(items * size_);
    if (items < count) {
        Fail(std::ferror(fileHandle.get()) ? "reading " + fileName + " failed: " + SystemError()
                                           : "unexpected end of " + fileName);
    }
    return items * size_;
}

std::size_t TSylvarBinFile::Write(const void* buffer, std::size_t count, std::size_t size_) {
    if (!fileHandle) {
        Fail("no file open");
        return 0;
    }
    // C requires a positioning call between reading and writing on the same stream. A seek by 0
    // from the current place satisfies that without moving, and clears lastWasRead. The opposite
    // change, a read after a write, needs a Seek by the caller, as getDataRecord does.
    if (lastWasRead && Seek(0, SEEK_CUR) != 0) {
        return 0;
    }
    const std::size_t items = std::fwrite(buffer, size_, count, fileHandle.get());
    position += static_cast<std::int64_t>(items * size_);
    if (items < count) {
        Fail("writing " + fileName + " failed: " + SystemError());
    }
    return items * size_;
}

// Answers 0 for success and -1 for failure, unlike Create, Open and Close, which answer 1 and 0.
// The position is read back from the stream, so it is absolute for each kind of origin.
int TSylvarBinFile::Seek(std::int64_t offset, int orign) {
    if (!fileHandle) {
        Fail("no file open");
        return -1;
    }
    lastWasRead = false;
    if (::fseeko(fileHandle.get(), static_cast<off_t>(offset), orign) != 0) {
        Fail("cannot seek in " + fileName + ": " + SystemError());
        return -1;
    }
    position = static_cast<std::int64_t>(::ftello(fileHandle.get()));
    return 0;
}

// ---------------------------------------------------------------------------
// TDataBinFile

void TDataBinFile::MakeHeaderFromDefault() {
    TDataBinHeader h{};
    h.HeaderType = 0xB6;
    h.FirmwareVersion = 0xDF;
    h.SamplingFreq = kStoredSamplingFreq;
    h.ResolutionBits = 16;
    h.ADVref = 1200;
    h.AnalogGain = 5762;
    h.PGAGain = 2;
    h.Channels = 7;
    h.RecordTime = 1440;
    h.Zone = 0x5AA5;
    h.OffSet = static_cast<std::uint32_t>(CalculateFileSize(1440, kStoredSamplingFreq));
    h.PaquetesOffSet = static_cast<std::uint16_t>(ValueInBlocksCount(kPatientBlockSize));
    SetHeaderCrc(h);
    header = h;
}

void TDataBinFile::MakeHeaderFromTestCfg(const THolterTestCfgData& testCfg) {
    // The default header supplies the fields the configuration does not set, such as the reference
    // voltage and the analog gain. Its CRC is out of date once the fields below change, hence the
    // second calculation at the end.
    MakeHeaderFromDefault();
    TDataBinHeader& h = *header;
    h.SamplingFreq = testCfg.SamplingFreq;
    h.ResolutionBits = testCfg.ResolutionBits;
    h.PGAGain = testCfg.PGAGain;
    h.Channels = testCfg.Channels;
    h.RecordTime = testCfg.RecordTime;
    h.RecordSerialNumber = testCfg.RecordSerialNumber;
    h.Zone = testCfg.Zone;
    h.DeviceSerialNumber = testCfg.DeviceSerialNumber;
    // The offset is checked against the 32-bit field by CreateInternal.
    h.OffSet = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(CalculateFileSize(testCfg.RecordTime, testCfg.SamplingFreq),
                                std::numeric_limits<std::uint32_t>::max()));
    SetHeaderCrc(h);
}

int TDataBinFile::Create(const std::string& pathAndFileName, const TestData& testData,
                         const std::string& info) {
    Close();
    errorText.clear();
    header.reset();
    patientData.reset();
    if (testData.SamplingFreq == 0) {
        return Fail("the recording's sampling rate is 0");
    }
    const std::uint64_t offset = CalculateFileSize(testData.RecordTime, kStoredSamplingFreq);
    if (offset > std::numeric_limits<std::uint32_t>::max()) {
        return Fail("a recording of " + std::to_string(testData.RecordTime) +
                    " minutes does not fit the data file's 32-bit offsets");
    }

    // Zeroed first: CopyText writes only the characters a text has, so the rest of each field
    // stays zero and no stray memory reaches the file.
    TPatientDataBin p{};
    p.Start_Year = static_cast<std::int16_t>(testData.Start_Year);
    p.Start_Month = testData.Start_Month;
    p.Start_Day = testData.Start_Day;
    p.Start_Hour = testData.Start_Hour;
    p.Start_Min = testData.Start_Min;
    p.ID = testData.PatientID;
    CopyText(testData.PatientName, sizeof testData.PatientName, p.Name_Size, p.Name);
    CopyText(testData.PatientSurname, sizeof testData.PatientSurname, p.Surname_Size, p.Surname);
    p.BirthYear = testData.BirthYear;
    p.BirthMonth = testData.BirthMonth;
    p.BirthDay = testData.BirthDay;
    CopyText(testData.Doc_type, sizeof testData.Doc_type, p.Doc_type_Size, p.Doc_type);
    CopyText(testData.Doc, sizeof testData.Doc, p.Doc_Size, p.Doc);
    p.Gender = testData.Gender;
    p.Study_ID = testData.Study_ID;
    p.Weight = testData.Weight;
    p.Height = testData.Height;
    CopyText(testData.Responsible_Name, sizeof testData.Responsible_Name, p.Responsible_name_Size,
             p.Responsible_Name);
    CopyText(testData.Responsible_Dr_Surname, sizeof testData.Responsible_Dr_Surname,
             p.Responsible_Dr_Surname_Size, p.Responsible_Dr_Surname);
    CopyText(testData.Requesting_Dr_Name, sizeof testData.Requesting_Dr_Name,
             p.Requesting_Dr_Name_Size, p.Requesting_Dr_Name);
    CopyText(testData.Requesting_Dr_Surname, sizeof testData.Requesting_Dr_Surname,
             p.Requesting_Dr_Surname_Size, p.Requesting_Dr_Surname);
    CopyText(testData.Institution_Name, sizeof testData.Institution_Name, p.Institution_Name_Size,
             p.Institution_Name);
    CopyText(testData.HealthcarePlan, sizeof testData.HealthcarePlan, p.HealthcarePlan_Size,
             p.HealthcarePlan);
    CopyText(testData.Affiliate_Number, sizeof testData.Affiliate_Number, p.Affiliate_Number_Size,
             p.Affiliate_Number);
    p.Pacemaker_Type = testData.Pacemaker_Type;
    p.Pacemaker_Min_HR = testData.Pacemaker_Min_HR;
    p.Pacemaker_Max_HR = testData.Pacemaker_Max_HR;
    p.Pacemaker_Histeresis = testData.Pacemaker_Histeresis;
    p.Pacemaker_Histeresis_Percent = testData.Pacemaker_Histeresis_Percent;
    p.Pacemaker_AV_Interval = testData.Pacemaker_AV_Interval;
    CopyText(testData.Study_Purpose, sizeof testData.Study_Purpose, p.Study_Purpose_Size,
             p.Study_Purpose);
    CopyText(testData.MedicationsInUse, sizeof testData.MedicationsInUse, p.MedicationsInUse_Size,
             p.MedicationsInUse);
    patientData = p;

    MakeHeaderFromDefault();
    TDataBinHeader& h = *header;
    h.RecordTime = testData.RecordTime;
    h.OffSet = static_cast<std::uint32_t>(offset);
    h.DeviceSerialNumber = testData.DeviceSerialNumber;
    // The equipment code and a terminating zero; a longer code is cut.
    const std::size_t infoLength = std::min(info.size(), sizeof h.reserved - 1);
    std::memcpy(h.reserved, info.data(), infoLength);
    SetHeaderCrc(h);

    if (testData.SamplingFreq == kStoredSamplingFreq) {
        upSampling = 1;
        downSampling = 1;
    } else {
        // The ratio comes from the least common multiple of both rates. For 250 Hz it is 32000, so
        // upSampling is 32000 / 250 = 128 and downSampling is 32000 / 256 = 125.
        const std::uint32_t l = lcm(testData.SamplingFreq, kStoredSamplingFreq);
        upSampling = static_cast<std::int32_t>(l / testData.SamplingFreq);
        downSampling = static_cast<std::int32_t>(l / kStoredSamplingFreq);
    }
    originalSamplFreq = testData.SamplingFreq;
    originalGain = testData.DeviceGain;
    // Recorder nanovolts per count over the file's: ADVref in nanovolts over
    // the full-scale count of the amplifier chain.
    const float chainCounts =
        static_cast<float>(h.PGAGain) * (static_cast<float>(h.AnalogGain) * 32768.0f);
    // With the default header this is 1.2e12 / 377618432, about 3177.81. A recorder gain of 1000
    // nanovolts per count then gives a factor of about 0.3147, so a count of 1000 is stored as 314
    // after truncation.
    const double divisor = 1e9 * h.ADVref / static_cast<double>(chainCounts);
    gainCorrection = static_cast<float>(static_cast<double>(originalGain) / divisor);
    for (int c = 0; c < kRecordChannels; ++c) {
        const double gain = testData.ChannelGain[c];
        // A channel gain of 0 or one that is not finite means "not given", and the channel uses
        // the gain of the device. An offset that is not finite counts as 0.
        const bool deviceGain = gain == 0.0 || !std::isfinite(gain);
        channelGain[c] = deviceGain ? gainCorrection : static_cast<float>(gain / divisor);
        const double offset = std::isfinite(testData.ChannelOffset[c]) ? testData.ChannelOffset[c] : 0.0;
        channelOffset[c] = static_cast<float>(offset / divisor);
        channelCounts[c] = IsUnitCalibration(deviceGain ? originalGain : gain, offset);
    }
    return CreateInternal(pathAndFileName);
}

int TDataBinFile::Create(const std::string& pathAndFileName, const TPatientDataBin& testPatientData,
                         const THolterTestCfgData* testCfg) {
    Close();
    errorText.clear();
    patientData = testPatientData;
    if (testCfg != nullptr) {
        if (CalculateFileSize(testCfg->RecordTime, testCfg->SamplingFreq) >
            std::numeric_limits<std::uint32_t>::max()) {
            return Fail("a recording of " + std::to_string(testCfg->RecordTime) +
                        " minutes does not fit the data file's 32-bit offsets");
        }
        MakeHeaderFromTestCfg(*testCfg);
    } else {
        MakeHeaderFromDefault();
    }
    // Samples of this layout are stored as they come: no resampling, no rescaling.
    upSampling = 1;
    downSampling = 1;
    originalSamplFreq = header->SamplingFreq;
    originalGain = 0;
    gainCorrection = 1.0f;
    // Gain 1 and offset 0 leave a 16-bit count exact in floating point, and truncating a whole
    // number changes nothing, so ScaleRun passes the samples through as they are.
    for (int c = 0; c < kRecordChannels; ++c) {
        channelGain[c] = 1.0f;
        channelOffset[c] = 0.0f;
        channelCounts[c] = true;
    }
    return CreateInternal(pathAndFileName);
}

// Resets what belongs to one signal. The tag, the number of records and writeFailed belong to the
// file and are kept, so a further signal would continue after the records already written.
void TDataBinFile::StartSignal() {
    inputSamples = 0;
    outputSamples = 0;
    pendingFlags.clear();
    samplesInDataRecord = 0;
    for (StreamingResampler& r : resamplers) {
        r.reset();
    }
}

int TDataBinFile::CreateInternal(const std::string& pathAndFileName) {
    // Both Create methods must have set the header and the patient data by now: the header's
    // OffSet decides the size of the file and where the patient block goes.
    if (!header || !patientData) {
        return Fail("no header to write");
    }
    dataRecord = TRecordData{};
    recordData.reset();
    dataRecordsCount = 0;
    maxDataRecordsCount = 0;
    recordsStart = 0;
    writeFailed = false;
    warningText.clear();
    tag = 1;
    recordSerialNumber = header->RecordSerialNumber;

    // Each channel has a resampler of its own, since a resampler carries the history of its signal
    // from chunk to chunk; all are built from the same filter design. An empty list means that no
    // resampling is needed, and other methods test for that.
    resamplers.clear();
    if (upSampling != downSampling) {
        const auto filter = PolyphaseFilter::Design(upSampling, downSampling);
        for (int c = 0; c < kRecordChannels; ++c) {
            resamplers.emplace_back(filter);
        }
    }
    StartSignal();

    const std::uint64_t fileSize = std::uint64_t{header->OffSet} + kPatientBlockSize;
    if (TSylvarBinFile::Create(pathAndFileName, fileSize) != 1) {
        return 0;
    }
    if (Write(&*header, 1, sizeof(TDataBinHeader)) != sizeof(TDataBinHeader)) {
        return 0;
    }
    recordsStart = position;
    if (Seek(header->OffSet, SEEK_SET) != 0) {
        return 0;
    }
    // The room between the end of the header and the patient block, in whole records.
    // addDataRecord stops at this number, which keeps records from running over the patient block
    // written next.
    maxDataRecordsCount = static_cast<std::uint32_t>((position - recordsStart) / kBlockSize);
    if (Write(&*patientData, 1, kPatientBlockSize) != kPatientBlockSize) {
        return 0;
    }
    if (Seek(recordsStart, SEEK_SET) != 0) {
        return 0;
    }
    return 1;
}

int TDataBinFile::addDataRecord(const TRecordData& aRecordData) {
    if (!fileHandle) {
        return Fail("no data file open");
    }
    if (dataRecordsCount >= maxDataRecordsCount) {
        return Fail("the data file holds " + std::to_string(maxDataRecordsCount) +
                    " records; record " + std::to_string(dataRecordsCount + 1) +
                    " does not fit");
    }
    const std::int64_t at = recordsStart + std::int64_t{dataRecordsCount} * 512;
    // Seeking makes stdio write out its buffer, so it is skipped when the file already stands at
    // the right place; consecutive records then collect into large writes. After setPatientData or
    // getDataRecord the place differs and the seek is made.
    if ((position != at || lastWasRead) && Seek(at, SEEK_SET) != 0) {
        return 0;
    }
    if (Write(&aRecordData, 1, sizeof(TRecordData)) != sizeof(TRecordData)) {
        return 0;
    }
    recordData = aRecordData;
    // Counted only after a complete write, so a record that failed does not use up its slot.
    ++dataRecordsCount;
    return 1;
}

std::uint64_t TDataBinFile::StoredPosition(std::uint64_t sourcePosition) const {
    if (resamplers.empty()) {
        return sourcePosition;
    }
    // Multiplied before dividing to keep the fraction until the end, which is then dropped: at 250
    // Hz, source sample 125 becomes 128, and sample 3 becomes 3 (3.07).
    return sourcePosition * kStoredSamplingFreq / static_cast<std::uint64_t>(originalSamplFreq);
}

// For a chunk that is rejected before it changed the signal's counters or resamplers: the file
// stays usable and a proper chunk can still follow. FailWriting is for the other case.
int TDataBinFile::RefuseChunk(std::string text) {
    return Fail(std::move(text));
}

// Once samples have been consumed but not stored, the signal has a gap that no later chunk can
// close. The mark makes addSamplesBuffer refuse further chunks until the next Create.
int TDataBinFile::FailWriting(std::string text) {
    writeFailed = true;
    return Fail(std::move(text));
}

int TDataBinFile::WriteFilledRecord() {
    TRecordData& r = *dataRecord;
    r.RecordSerialNumber = recordSerialNumber;
    r.Tag = tag;
    if (addDataRecord(r) != 1) {
        return FailWriting(errorText);
    }
    // The tag advances only after a successful write, so stored records are numbered without gaps.
    // The flag is cleared because the same record object is filled again and would otherwise
    // repeat the marker.
    ++tag;
    r.Flags = 0;
    samplesInDataRecord = 0;
    return 1;
}

int TDataBinFile::PutSamples(const std::uint16_t* c1, const std::uint16_t* c2,
                             const std::uint16_t* c3, std::size_t count) {
    TRecordData& r = *dataRecord;
    std::size_t i = 0;
    while (i < count) {
        // The rest of the record being filled, or of the samples.
        const std::size_t n =
            std::min(count - i, static_cast<std::size_t>(kRecordSamples - samplesInDataRecord));
        // The end is exclusive: with 50 samples going in from position 0, a marker at 49 belongs
        // to this run and one at 50 waits. Markers can wait across chunks, because the resampler
        // may not yet have produced the sample they point to.
        const std::uint64_t end = outputSamples + n;
        // The last flag due by the run's last sample is the one the record keeps.
        while (!pendingFlags.empty() && pendingFlags.front().position < end) {
            r.Flags = pendingFlags.front().value;
            pendingFlags.pop_front();
        }
        std::uint16_t(*slot)[kRecordChannels] = r.CH + samplesInDataRecord;
        for (std::size_t k = 0; k < n; ++k) {
            slot[k][0] = c1[i + k];
            slot[k][1] = c2[i + k];
            slot[k][2] = c3[i + k];
        }
        i += n;
        outputSamples = end;
        samplesInDataRecord += static_cast<int>(n);
        if (samplesInDataRecord == kRecordSamples && WriteFilledRecord() != 1) {
            return 0;
        }
    }
    return 1;
}

// One channel of a chunk as the data file stores it. The recorder's own
// calibration is (resampled and rounded as counts, then) scaled and
// truncated, as always, so its files keep their bytes. Any other calibration
// is scaled and rounded once to the nearest count; resampled, it is turned
// into physical values first and filtered in floating point: a count
// rounded before a large gain is applied, or an offset carried through the
// filter, would move the stored value by several counts, and a truncation
// after single-precision scaling by a little more than one.
void TDataBinFile::StoreChannel(int c, const std::int16_t* in, std::uint32_t count, bool final) {
    std::vector<std::uint16_t>& out = stored[c];
    if (resamplers.empty()) {
        out.resize(count);
        ScaleRun(in, count, channelGain[c], channelOffset[c], out.data(), !channelCounts[c]);
        return;
    }
    if (channelCounts[c]) {
        // Process and flush put their output into the same vector, so it is emptied for each chunk
        // while its memory is reused. Only the final chunk may flush: that ends the filter's
        // signal by pushing out its tail.
        resampledCounts.clear();
        resamplers[c].process(std::span<const std::int16_t>(in, count), resampledCounts);
        if (final) {
            resamplers[c].flush(resampledCounts);
        }
        out.resize(resampledCounts.size());
        ScaleRun(resampledCounts.data(), resampledCounts.size(), channelGain[c], channelOffset[c],
                 out.data(), false);
        return;
    }
    physical.resize(count);
    PhysicalRun(in, count, channelGain[c], channelOffset[c], physical.data());
    resampledPhysical.clear();
    resamplers[c].process(std::span<const float>(physical.data(), count), resampledPhysical);
    if (final) {
        resamplers[c].flush(resampledPhysical);
    }
    out.resize(resampledPhysical.size());
    RoundRun(resampledPhysical.data(), resampledPhysical.size(), out.data());
}

int TDataBinFile::addSamplesBuffer(const SamplesBuffer& incomingSamples) {
    const SamplesBuffer& in = incomingSamples;
    if (!fileHandle || !header || !dataRecord) {
        return Fail("no data file created");
    }
    if (writeFailed) {
        return 0;  // errorText still tells why the file stopped
    }
    warningText.clear();
    const std::uint32_t count = in.samplesCount;
    // The Create that takes patient data and a configuration accepts a rate of 0, so it is caught
    // here, before StoredPosition could divide by it.
    if (originalSamplFreq <= 0) {
        return RefuseChunk("the recording's sampling rate is 0");
    }
    if (in.ch1.size() < count || in.ch2.size() < count || in.ch3.size() < count) {
        return RefuseChunk("a chunk's channels hold fewer than its " + std::to_string(count) +
                           " samples");
    }

    // Markers: positions at 256 Hz counted from the start of the signal, so
    // that they land on the right sample whatever the chunking.
    std::size_t flagCount = in.flagsSamples.size();
    if (in.flags.size() < flagCount) {
        std::cout << "Error to get the flag samples." << std::endl;
        flagCount = in.flags.size();
    }
    std::vector<PendingFlag> chunkFlags;
    for (std::size_t f = 0; f < flagCount; ++f) {
        const std::uint32_t at = in.flagsSamples[f];
        // A marker at or past the end of its chunk points to no sample and is dropped.
        if (at < count) {
            chunkFlags.push_back({StoredPosition(inputSamples + at), in.flags[f]});
        }
    }
    // Stable, so that of two markers at the same position the one given last also comes last and
    // is the one the record keeps. Sorting within the chunk is enough, as positions in a later
    // chunk are never smaller than those before.
    std::stable_sort(chunkFlags.begin(), chunkFlags.end(),
                     [](const PendingFlag& a, const PendingFlag& b) { return a.position < b.position; });
    pendingFlags.insert(pendingFlags.end(), chunkFlags.begin(), chunkFlags.end());
    // Raised only after the markers are placed, since they need the chunk's start. At 250 Hz, a
    // marker at 125 in a chunk that follows 1000 samples is source sample 1125, stored at 1152.
    inputSamples += count;

    dataRecord->Signature = kRecordSignature;
    dataRecord->DeviceSerialNumber = header->DeviceSerialNumber;
    dataRecord->RecordSerialNumber = recordSerialNumber;

    const std::int16_t* source[kRecordChannels] = {in.ch1.data(), in.ch2.data(), in.ch3.data()};
    for (int c = 0; c < kRecordChannels; ++c) {
        StoreChannel(c, source[c], count, in.finalBuffer);
    }
    int result = PutSamples(stored[0].data(), stored[1].data(), stored[2].data(), stored[0].size());
    if (result != 1 || !in.finalBuffer) {
        return result;
    }

    // End of the signal: it must have become exactly its length at 256 Hz
    // (a part of a sample at the end counts as one, as in resampling).
    const std::uint64_t expected =
        resamplers.empty() ? inputSamples : resamplers.front().filter().outputLength(inputSamples);
    if (outputSamples != expected) {
        return FailWriting("the recording resampled to " + std::to_string(outputSamples) +
                           " samples instead of " + std::to_string(expected));
    }
    if (samplesInDataRecord > 0) {
        const int filled = samplesInDataRecord;
        TRecordData& r = *dataRecord;
        // The record object still holds samples of the record before it, so the unused slots are
        // zeroed rather than stored with old signal.
        for (int s = filled; s < kRecordSamples; ++s) {
            for (int c = 0; c < kRecordChannels; ++c) {
                r.CH[s][c] = 0;
            }
        }
        if (dataRecordsCount >= maxDataRecordsCount) {
            // A recording of whole minutes ends 5 samples per minute past the
            // last whole record, and the layout leaves no slot for them.
            warningText = "the last " + std::to_string(filled) +
                          " samples of the recording do not fit the data file's " +
                          std::to_string(maxDataRecordsCount) + " records and were left out";
            // Only an incomplete last record may be left out this way, with a result of its own
            // and a warning. A full record without a slot fails in addDataRecord and stops the
            // file. The flag and the fill count are cleared so that nothing of the dropped tail
            // remains.
            result = kBinFileTailDropped;
            r.Flags = 0;
            samplesInDataRecord = 0;
        } else {
            result = WriteFilledRecord();
        }
    }
    // Any further signal in this file carries record serial number 0 until the next Create takes
    // the number from the header again.
    recordSerialNumber = 0;
    StartSignal();
    return result;
}

std::optional<TRecordData> TDataBinFile::getDataRecord(std::uint32_t recordNumber) {
    recordData.reset();
    // Records count from 0, and the limit is the number of slots in the file, not of records
    // written so far. The cached record is dropped first, so after a failure no older one is left
    // to be mistaken for the answer.
    if (!fileHandle || recordNumber >= maxDataRecordsCount) {
        Fail("no record " + std::to_string(recordNumber));
        return std::nullopt;
    }
    if (Seek(recordsStart + std::int64_t{recordNumber} * 512, SEEK_SET) != 0) {
        return std::nullopt;
    }
    TRecordData r;
    if (Read(&r, 1, sizeof r) != sizeof r) {
        return std::nullopt;
    }
    recordData = r;
    return recordData;
}

int TDataBinFile::setPatientData(const TPatientDataBin& aPatientData) {
    // The block is found from the end of the file, so it needs no offset from the header. Success
    // also requires that the write ended exactly at the known size, which shows that the block was
    // replaced and the file did not grow.
    if (Seek(-static_cast<std::int64_t>(kPatientBlockSize), SEEK_END) != 0) {
        patientData.reset();
        return 0;
    }
    patientData = aPatientData;
    if (Write(&*patientData, 1, kPatientBlockSize) != kPatientBlockSize) {
        return 0;
    }
    return static_cast<std::uint64_t>(position) == size ? 1 : 0;
}

int TDataBinFile::Open(const std::string& aFileName) {
    dataRecordsCount = 0;
    recordsStart = 0;
    maxDataRecordsCount = 0;
    if (TSylvarBinFile::Open(aFileName) != 1) {
        return 0;
    }
    // A data file has at least its header block and the patient block; the subtraction below is
    // unsigned and would wrap for anything shorter.
    if (size < kBlockSize + kPatientBlockSize) {
        return Fail(aFileName + " is too short for a data file");
    }
    // The number of slots follows from the file's length, not from the header. The count of
    // written records stays 0 after opening, so addDataRecord would start at the first slot.
    maxDataRecordsCount =
        static_cast<std::uint32_t>((size - kBlockSize - kPatientBlockSize) / kBlockSize);
    TPatientDataBin p;
    TDataBinHeader h;
    if (Seek(-static_cast<std::int64_t>(kPatientBlockSize), SEEK_END) != 0 ||
        Read(&p, 1, sizeof p) != sizeof p || Seek(0, SEEK_SET) != 0 ||
        Read(&h, 1, sizeof h) != sizeof h) {
        return 0;
    }
    // Taken over only when both blocks were read in full, so a failed read does not leave half a
    // header behind.
    patientData = p;
    header = h;
    recordsStart = kBlockSize;
    return 1;
}

// Swaps the two bytes, 0x1234 to 0x3412, working on the unsigned value so that the right shift
// brings in zeros instead of copies of the sign.
std::uint16_t TDataBinFile::ApplyEndianness(std::int16_t sample) {
    const auto u = static_cast<std::uint16_t>(sample);
    return static_cast<std::uint16_t>((u >> 8) | (u << 8));
}

std::uint16_t TDataBinFile::AdjustGainAndEndianness(std::int16_t sample,
                                                    float gainCorrectionFactor) {
    // The gain must come first: once the bytes are swapped, the value is no longer a number that
    // can be scaled.
    return ApplyEndianness(static_cast<std::int16_t>(AdjustGain(sample, gainCorrectionFactor)));
}

// ---------------------------------------------------------------------------
// TPatientBinFile

TPatientBinFile::TPatientBinFile() : patientData{} {}

int TPatientBinFile::Create(const std::string& pathAndFileName,
                            const TPatientDataBin* aPatientData) {
    if (TSylvarBinFile::Create(pathAndFileName, kPatientBlockSize) != 1) {
        return 0;
    }
    // Without patient data the file still gets its full length and reads as zeros, to be filled
    // later through WritePatientData.
    if (aPatientData == nullptr) {
        return 1;
    }
    patientData = *aPatientData;
    return WritePatientData() == kPatientBlockSize ? 1 : 0;
}

// Reads at the current position, which is the start right after Open; after other access, seek
// there first. The answer is the block's size, or 0 if the block could not be read whole.
std::size_t TPatientBinFile::ReadPatientData() {
    return Read(&patientData, 1, kPatientBlockSize);
}

// Also works at the current position, so a rewrite after reading needs a Seek to the start, or the
// block would land behind the first one.
std::size_t TPatientBinFile::WritePatientData() {
    return Write(&patientData, 1, kPatientBlockSize);
}
