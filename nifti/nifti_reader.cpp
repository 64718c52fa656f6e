// Reading a NIfTI file's values in file order: .nii, .nii.gz and .hdr/.img pairs, each file opened once.
#include "nifti/nifti_reader.h"

#include <memory>
#include <new>

#include "nifti/data_stream.h"
#include "nifti/nifti_format.h"

// Opens a NIfTI file or pair, finds where its values begin and hands them out in file order.
// openNiftiInput comes first and creates this state; startNiftiValues then checks the size, moves
// the stream to the first value and sets the end that mapNiftiValues and the error texts rely on.
// After that the values are either read in blocks, each continuing where the last stopped, or
// mapped as a whole. closeNiftiInput must end every successful open, because destroying this
// struct does not close its stream.
struct NiftiInput {
    DataStream* values = nullptr;  // the data file: the header's own file unless a pair
    std::string valuesPath;
    NiftiHeader header;
    std::uint64_t end = 0;  // where the values end in the data stream
};

namespace {

enum class NameKind { Single, PairHeader, PairData, Other };

// The .gz is taken off first, so "scan.img.gz" is pair data, while "scan.gz" is none of the known
// kinds.
NameKind kindOfName(const std::string& path) {
    const bool gz = hasCompressedName(path);
    const std::string base = gz ? path.substr(0, path.size() - 3) : path;
    if (endsWithNoCase(base, ".nii")) return NameKind::Single;
    if (endsWithNoCase(base, ".hdr")) return NameKind::PairHeader;
    if (endsWithNoCase(base, ".img")) return NameKind::PairData;
    return NameKind::Other;
}

// The other file of a pair: .hdr and .img swapped, each letter in the case it had.
std::string partnerOf(const std::string& path, NameKind kind) {
    std::string partner = path;
    // Steps back over the three letters, and over ".gz" as well when it is there: "a.HDR.gz" has 8
    // characters, so the letters start at 2 and become "IMG". The path must already be known as
    // one of a pair, which also makes it long enough.
    const std::size_t at = path.size() - (hasCompressedName(path) ? 6 : 3);
    const char* to = kind == NameKind::PairHeader ? "img" : "hdr";
    for (int i = 0; i < 3; ++i) {
        const char c = partner[at + i];
        partner[at + i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(to[i] - 'a' + 'A') : to[i];
    }
    return partner;
}

bool openStream(const std::string& path, DataStream*& stream, std::string& error, int inflaters) {
    InputFile file;
    if (!openInputFile(path, file, error)) return false;
    if (!openDataStream(file, stream, error, inflaters)) return false;
    // The content decides whether the stream is compressed, and the name has to admit it. The
    // stream is closed and cleared on this path, so the caller has nothing to clean up.
    if (dataStreamIsCompressed(stream) && !hasCompressedName(path)) {
        error = path + " is gzip-compressed, but its name does not end in .gz";
        closeDataStream(stream);
        stream = nullptr;
        return false;
    }
    return true;
}

// A header file that is not NIfTI after all may be a damaged compressed one: its checksum says.
std::string headerError(DataStream* stream, const std::string& headerText) {
    std::string damaged;
    // The text about damage replaces the header's own complaint only when finishing the stream
    // fails.
    if (dataStreamIsCompressed(stream) && !finishDataStream(stream, damaged)) return damaged;
    return headerText;
}

bool readHeader(DataStream* stream, const std::string& path, bool pairName, NiftiHeader& header,
                std::string& error) {
    unsigned char bytes[kNifti2HeaderSize];
    std::size_t got = 0;
    // Reads no more than a NIfTI-1 header at first. Its values may start at byte 352, and the
    // stream only moves forward, so taking 540 bytes at once could run past them. The other 192
    // bytes are fetched only once the version is known to be 2.
    if (!readDataStream(stream, bytes, kNifti1HeaderSize, got, error)) return false;
    if (got == kNifti1HeaderSize && niftiHeaderVersion(bytes, got) == 2) {
        std::size_t more = 0;
        if (!readDataStream(stream, bytes + got, kNifti2HeaderSize - got, more, error)) return false;
        got += more;
    }
    // A file shorter than a header also gets here, with a small count, and the parser refuses it.
    if (!parseNiftiHeader(bytes, got, path, pairName, header, error)) {
        error = headerError(stream, error);
        return false;
    }
    return true;
}

}  // namespace

bool hasNiftiName(const std::string& path) { return kindOfName(path) != NameKind::Other; }

// Empty for a name that is not part of a pair.
std::string niftiPairPartner(const std::string& path) {
    const NameKind kind = kindOfName(path);
    return kind == NameKind::PairHeader || kind == NameKind::PairData ? partnerOf(path, kind) : std::string();
}

bool openNiftiInput(const std::string& path, NiftiInput*& input, NiftiHeader& header, std::string& error,
                    int inflaters) {
    // Stays null until everything has succeeded, so a failed open leaves the caller nothing to
    // close.
    input = nullptr;
    const NameKind kind = kindOfName(path);
    const bool pair = kind == NameKind::PairHeader || kind == NameKind::PairData;
    // Either name of a pair will do: given the .img, the header is still read first, from the .hdr
    // beside it.
    const std::string headerPath = kind == NameKind::PairData ? partnerOf(path, kind) : path;
    std::unique_ptr<NiftiInput> opened(new (std::nothrow) NiftiInput);
    if (!opened) {
        error = "not enough memory to read " + path;
        return false;
    }
    DataStream* headerStream = nullptr;
    if (!openStream(headerPath, headerStream, error, inflaters)) return false;
    if (!readHeader(headerStream, headerPath, pair, opened->header, error)) {
        // The stream does not belong to the NiftiInput yet, so it has to be closed by hand.
        closeDataStream(headerStream);
        return false;
    }
    if (pair) {
        closeDataStream(headerStream);
        opened->valuesPath = kind == NameKind::PairData ? path : partnerOf(path, kind);
        if (!openStream(opened->valuesPath, opened->values, error, inflaters)) return false;
    } else {
        // A single file goes on with the same stream, which now stands just behind the header.
        opened->values = headerStream;
        opened->valuesPath = path;
    }
    header = opened->header;
    input = opened.release();
    return true;
}

bool startNiftiValues(NiftiInput* input, std::uint64_t bytes, std::string& error) {
    const NiftiHeader& h = input->header;
    const std::uint64_t stored = dataStreamStoredSize(input->values);
    input->end = h.dataOffset + bytes;  // the offset is at most 2^62, the values far fewer bytes
    const std::string described = "its header describes " + std::to_string(bytes) + " bytes of values from byte " +
                                  std::to_string(h.dataOffset);
    // Length is checked before any value is read. A plain file's size settles it. For a compressed
    // one only an upper bound is known, the stored size times the largest possible expansion; when
    // that product would overflow, the bound is beyond any real end and the test is skipped.
    if (!dataStreamIsCompressed(input->values)) {
        if (input->end > stored) {
            error = niftiTruncatedError(input->valuesPath) + " (" + described + "; the file has " +
                    std::to_string(stored) + " bytes)";
            return false;
        }
    } else if (stored <= UINT64_MAX / kMostInflatedPerByte && input->end > stored * kMostInflatedPerByte) {
        error = niftiTruncatedError(input->valuesPath) + " (" + described + "; " + std::to_string(stored) +
                " compressed bytes hold at most " + std::to_string(stored * kMostInflatedPerByte) + ")";
        return false;
    }
    // After a single NIfTI-1 header the stream stands at 348, so an offset of 352 skips 4 bytes. A
    // pair's data file starts at 0 and often needs no skip.
    const std::uint64_t position = dataStreamPosition(input->values);
    std::uint64_t skipped = 0;
    if (h.dataOffset > position && !skipDataStream(input->values, h.dataOffset - position, skipped, error))
        return false;
    // The skip can succeed yet come up short, which means the data ended before the first value.
    if (position + skipped < h.dataOffset) {
        error = niftiTruncatedError(input->valuesPath);
        return false;
    }
    return true;
}

bool readNiftiValues(NiftiInput* input, void* buffer, std::size_t count, std::string& error) {
    const std::size_t bytes = count * static_cast<std::size_t>(input->header.bytesPerValue);
    std::size_t got = 0;
    if (!readDataStream(input->values, buffer, bytes, got, error)) return false;
    // A short read is an error even when some values arrived; they stay in the buffer unswapped.
    // For compressed data this is where a missing end shows, since the check at the start knew
    // only a bound.
    if (got != bytes) {
        error = niftiTruncatedError(input->valuesPath);
        if (dataStreamIsCompressed(input->values))
            error += " (its compressed data hold " + std::to_string(dataStreamPosition(input->values)) +
                     " bytes; the values end at byte " + std::to_string(input->end) + ")";
        return false;
    }
    swapNiftiValues(input->header, buffer, count);
    return true;
}

// False carries no message: it means only that the values cannot be had this way, and the stream
// can still be read. The mapped bytes are as the file holds them, so a caller must heed swapSize
// itself.
bool mapNiftiValues(NiftiInput* input, const FileMapCalls& calls, MappedFile& mapped, std::size_t& first) {
    first = 0;
    if (dataStreamIsCompressed(input->values) || !mapInputFile(dataStreamFile(input->values), input->end, calls, mapped))
        return false;
    first = static_cast<std::size_t>(input->header.dataOffset);  // below `end`, which the mapping holds
    return true;
}

// Gives a caller that finds the values too short by its own means the same wording as a failed
// read.
std::string niftiShortValuesError(const NiftiInput* input) { return niftiTruncatedError(input->valuesPath); }

bool finishNiftiValues(NiftiInput* input, std::string& error) { return finishDataStream(input->values, error); }

// Accepts null. The header stream of a pair was closed during opening, so the data stream is the
// only one left.
void closeNiftiInput(NiftiInput* input) {
    if (input == nullptr) return;
    closeDataStream(input->values);
    delete input;
}
