#include "KRMClassicLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    const uint32_t TAG_ABSENT = 0x00;
    const uint32_t TAG_DIMENSION = 0x0A;
    const uint32_t TAG_VARIABLE = 0x0B;
    const uint32_t TAG_ATTRIBUTE = 0x0C;

    // Longer names are skipped unread: none of the names looked for is long.
    const uint64_t LONGEST_NAME_KEPT = 1024;

    // Sequential big-endian reads of the header through a small window. A
    // read that would pass the end of the file fails, and so does every
    // read after it.
    class HeaderCursor
    {
    public:
        HeaderCursor(int fd, uint64_t fileSize):
            _fd(fd), _fileSize(fileSize), _offset(0), _windowStart(0), _windowSize(0), _failed(false) {}

        uint64_t remaining() const { return _failed ? 0 : _fileSize - _offset; }

        bool bytes(unsigned char* out, uint64_t n)
        {
            if (n > remaining()) return fail();
            while (n > 0)
            {
                if (_offset < _windowStart || _offset >= _windowStart + _windowSize)
                {
                    if (!fill()) return fail();
                }
                uint64_t inWindow = _windowStart + _windowSize - _offset;
                uint64_t take = std::min(n, inWindow);
                std::memcpy(out, _window + (_offset - _windowStart), take);
                out += take;
                _offset += take;
                n -= take;
            }
            return true;
        }

        bool skip(uint64_t n)
        {
            if (n > remaining()) return fail();
            _offset += n;
            return true;
        }

        bool uint32(uint32_t& value)
        {
            unsigned char b[4];
            if (!bytes(b, 4)) return false;
            value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
            return true;
        }

        bool uint64(uint64_t& value)
        {
            uint32_t high = 0, low = 0;
            if (!uint32(high) || !uint32(low)) return false;
            value = (uint64_t(high) << 32) | low;
            return true;
        }

    private:
        bool fail()
        {
            _failed = true;
            return false;
        }

        bool fill()
        {
            for (;;)
            {
                ssize_t got = pread(_fd, _window, sizeof(_window), static_cast<off_t>(_offset));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return false;
                _windowStart = _offset;
                _windowSize = static_cast<uint64_t>(got);
                return true;
            }
        }

        int _fd;
        uint64_t _fileSize;
        uint64_t _offset;
        uint64_t _windowStart;
        uint64_t _windowSize;
        bool _failed;
        unsigned char _window[4096];
    };

    // The parts of the header whose width depends on the format.
    class HeaderParser
    {
    public:
        HeaderParser(HeaderCursor& cursor, int version):
            _cursor(cursor),
            _version(version),
            _countSize(version == 5 ? 8 : 4),
            _longestName(0)
        {}

        // NON_NEG: 32 bits, or 64 in CDF-5; netCDF reads it unsigned.
        bool count(uint64_t& value)
        {
            if (_countSize == 8) return _cursor.uint64(value);
            uint32_t narrow = 0;
            if (!_cursor.uint32(narrow)) return false;
            value = narrow;
            return true;
        }

        // OFFSET: a signed 32-bit begin in CDF-1, 64 bits otherwise.
        bool offset(uint64_t& value)
        {
            if (_version == 1)
            {
                uint32_t narrow = 0;
                if (!_cursor.uint32(narrow) || narrow > 0x7fffffffu) return false;
                value = narrow;
                return true;
            }
            return _cursor.uint64(value) && value <= uint64_t(INT64_MAX);
        }

        bool name(std::string& text, bool& kept)
        {
            uint64_t length = 0;
            if (!count(length) || length > _cursor.remaining()) return false;
            uint64_t padded = length + (4 - length % 4) % 4;
            kept = length <= LONGEST_NAME_KEPT;
            _longestName = std::max(_longestName, length);
            if (!kept) return _cursor.skip(padded);
            text.assign(static_cast<size_t>(length), '\0');
            unsigned char* out = reinterpret_cast<unsigned char*>(&text[0]);
            return (length == 0 || _cursor.bytes(out, length)) && _cursor.skip(padded - length);
        }

        // Size in bytes of one value of an external type; 0 for a type that
        // this format does not have.
        uint64_t typeSize(uint32_t type) const
        {
            switch (type)
            {
                case 1: case 2: return 1;            // byte, char
                case 3: return 2;                    // short
                case 4: case 5: return 4;            // int, float
                case 6: return 8;                    // double
                default: break;
            }
            if (_version != 5) return 0;
            switch (type)
            {
                case 7: return 1;                    // unsigned byte
                case 8: return 2;                    // unsigned short
                case 9: return 4;                    // unsigned int
                case 10: case 11: return 8;          // 64-bit integers
                default: return 0;
            }
        }

        // A list's tag and element count. ABSENT is a zero tag with a zero count.
        bool listHead(uint32_t expectedTag, uint64_t& elements)
        {
            uint32_t tag = 0;
            if (!_cursor.uint32(tag) || !count(elements)) return false;
            if (tag == TAG_ABSENT) return elements == 0;
            // Every element takes at least 8 bytes of the header.
            return tag == expectedTag && elements <= _cursor.remaining() / 8;
        }

        bool skipAttributes()
        {
            uint64_t attributes = 0;
            if (!listHead(TAG_ATTRIBUTE, attributes)) return false;
            for (uint64_t i = 0; i < attributes; ++i)
            {
                std::string ignored;
                bool kept = false;
                uint32_t type = 0;
                uint64_t values = 0;
                if (!name(ignored, kept) || !_cursor.uint32(type) || !count(values)) return false;
                uint64_t size = typeSize(type);
                if (size == 0 || values > _cursor.remaining() / size) return false;
                uint64_t bytes = values * size;
                if (!_cursor.skip(bytes + (4 - bytes % 4) % 4)) return false;
            }
            return true;
        }

        HeaderCursor& cursor() { return _cursor; }
        int version() const { return _version; }
        uint64_t longestName() const { return _longestName; }

    private:
        HeaderCursor& _cursor;
        int _version;
        int _countSize;
        uint64_t _longestName;   // of the dimensions and variables read
    };

    bool multiply(uint64_t a, uint64_t b, uint64_t& product)
    {
        return !__builtin_mul_overflow(a, b, &product);
    }

    bool add(uint64_t a, uint64_t b, uint64_t& sum)
    {
        return !__builtin_add_overflow(a, b, &sum);
    }

    // What the header says of one variable, before the layout is worked out.
    struct Declared
    {
        std::string name;
        bool named;
        std::vector<uint64_t> dimids;
        uint64_t typeSize;
        uint64_t begin;
    };
}

KRMClassicLayout::KRMClassicLayout():
    _fileSize(0),
    _longestName(0)
{
}

bool KRMClassicLayout::read(const std::string& path)
{
    _variables.clear();
    _fileSize = 0;
    _longestName = 0;

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
    {
        close(fd);
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    HeaderCursor cursor(fd, fileSize);

    unsigned char magic[4];
    bool ok = cursor.bytes(magic, 4) && magic[0] == 'C' && magic[1] == 'D' && magic[2] == 'F' &&
              (magic[3] == 1 || magic[3] == 2 || magic[3] == 5);
    if (!ok)
    {
        close(fd);
        return false;
    }
    HeaderParser header(cursor, magic[3]);

    // numrecs, then the dimensions. A length of 0 marks the record dimension.
    uint64_t numrecs = 0;
    uint64_t dimensions = 0;
    ok = header.count(numrecs) && header.listHead(TAG_DIMENSION, dimensions);
    std::vector<uint64_t> lengths;
    const uint64_t NO_RECORD = UINT64_MAX;
    uint64_t recordDim = NO_RECORD;
    for (uint64_t d = 0; ok && d < dimensions; ++d)
    {
        std::string ignored;
        bool kept = false;
        uint64_t length = 0;
        ok = header.name(ignored, kept) && header.count(length);
        if (ok && length == 0)
        {
            ok = (recordDim == NO_RECORD);   // one record dimension at most
            recordDim = d;
        }
        lengths.push_back(length);
    }

    ok = ok && header.skipAttributes();

    uint64_t variables = 0;
    ok = ok && header.listHead(TAG_VARIABLE, variables);
    std::vector<Declared> declared;
    for (uint64_t v = 0; ok && v < variables; ++v)
    {
        Declared var;
        uint64_t ndims = 0;
        ok = header.name(var.name, var.named) && header.count(ndims) && ndims <= cursor.remaining() / 4;
        for (uint64_t i = 0; ok && i < ndims; ++i)
        {
            uint64_t dimid = 0;
            ok = header.count(dimid) && dimid < lengths.size();
            var.dimids.push_back(dimid);
        }
        uint32_t type = 0;
        uint64_t vsize = 0;
        ok = ok && header.skipAttributes() && cursor.uint32(type) && header.count(vsize) && header.offset(var.begin);
        var.typeSize = header.typeSize(type);
        ok = ok && var.typeSize != 0;
        if (ok) declared.push_back(var);
    }
    close(fd);
    if (!ok) return false;

    // The layout as netCDF works it out: the header's vsize is not used.
    // Record variables lie interleaved, one record of each in turn.
    std::vector<Variable> laidOut;
    uint64_t recsize = 0;
    const size_t NONE = SIZE_MAX;
    size_t firstRecord = NONE;
    uint64_t firstRecordPadded = 0;
    laidOut.reserve(declared.size());
    for (const Declared& var : declared)
    {
        Variable layout;
        layout.name = var.name;
        layout.named = var.named;
        layout.begin = var.begin;
        layout.record = !var.dimids.empty() && var.dimids[0] == recordDim;
        layout.rows = 0;
        layout.rowBytes = 0;
        layout.rowStride = 0;

        uint64_t product = 1;
        for (size_t i = 0; i < var.dimids.size(); ++i)
        {
            if (var.dimids[i] == recordDim)
            {
                if (i != 0) return false;   // only the outermost dimension may be the record one
                continue;
            }
            if (!multiply(product, lengths[var.dimids[i]], product)) return false;
        }
        uint64_t dataBytes = 0;
        if (!multiply(product, var.typeSize, dataBytes)) return false;

        if (layout.record)
        {
            // A record of the narrow types is padded to four bytes.
            uint64_t padded = dataBytes;
            if (!add(padded, (4 - padded % 4) % 4, padded)) return false;
            // netCDF caps a larger record in the 32-bit formats: its records
            // then lie where this cannot say.
            if (header.version() != 5 && padded > 0xfffffffeu) return false;
            if (!add(recsize, padded, recsize)) return false;
            layout.rows = numrecs;
            layout.rowBytes = dataBytes;
            if (firstRecord == NONE)
            {
                firstRecord = laidOut.size();
                firstRecordPadded = padded;
            }
        }
        else
        {
            layout.rows = var.dimids.empty() ? 1 : lengths[var.dimids[0]];
            layout.rowBytes = layout.rows ? dataBytes / layout.rows : 0;
            layout.rowStride = layout.rowBytes;
        }
        laidOut.push_back(layout);
    }

    // One record variable alone is not padded (netCDF's rule: a record size
    // equal to the first record variable's padded size).
    if (firstRecord != NONE && recsize == firstRecordPadded) recsize = laidOut[firstRecord].rowBytes;
    for (Variable& layout : laidOut)
    {
        if (layout.record) layout.rowStride = recsize;
    }

    _variables.swap(laidOut);
    _fileSize = fileSize;
    _longestName = header.longestName();
    return true;
}

const KRMClassicLayout::Variable* KRMClassicLayout::find(const std::string& name) const
{
    const Variable* found = 0;
    for (const Variable& var : _variables)
    {
        if (!var.named || var.name != name) continue;
        if (found) return 0;   // twice: which one netCDF reads is not ours to guess
        found = &var;
    }
    return found;
}

bool KRMClassicLayout::hasVariable(const std::string& name) const
{
    return find(name) != 0;
}

uint64_t KRMClassicLayout::getNumberOfRows(const std::string& name) const
{
    const Variable* var = find(name);
    return var ? var->rows : 0;
}

uint64_t KRMClassicLayout::getCompleteRows(const std::string& name) const
{
    const Variable* var = find(name);
    if (!var) return 0;
    if (var->rows == 0 || var->rowBytes == 0) return var->rows;
    // Row t lies in [begin + t * rowStride, begin + t * rowStride + rowBytes).
    if (var->begin > _fileSize || _fileSize - var->begin < var->rowBytes) return 0;
    if (var->rowStride == 0) return var->rows;
    uint64_t fit = (_fileSize - var->begin - var->rowBytes) / var->rowStride + 1;
    return std::min(fit, var->rows);
}

uint64_t KRMClassicLayout::getBegunRows(const std::string& name) const
{
    const Variable* var = find(name);
    if (!var) return 0;
    if (var->rows == 0 || var->rowBytes == 0) return var->rows;
    if (var->begin >= _fileSize) return 0;
    if (var->rowStride == 0) return var->rows;
    uint64_t begun = (_fileSize - var->begin - 1) / var->rowStride + 1;
    return std::min(begun, var->rows);
}

bool KRMClassicLayout::getRowExtent(const std::string& name, uint64_t t, uint64_t& offset, uint64_t& bytes) const
{
    const Variable* var = find(name);
    if (!var || t >= var->rows) return false;
    uint64_t step = 0;
    if (!multiply(t, var->rowStride, step) || !add(var->begin, step, offset)) return false;
    bytes = var->rowBytes;
    return true;
}

bool KRMClassicLayout::isComplete(const std::string& name) const
{
    return hasVariable(name) && getCompleteRows(name) == getNumberOfRows(name);
}
