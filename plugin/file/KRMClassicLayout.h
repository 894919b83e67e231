#ifndef KRM_CLASSIC_LAYOUT_H
#define KRM_CLASSIC_LAYOUT_H 1

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the values of each variable of a classic-format netCDF file (CDF-1,
// 64-bit offset CDF-2, CDF-5) lie, taken from the file's own header. netCDF
// reads the bytes missing from a file cut short as zeros without an error;
// this tells such a file from a complete one. It only reads the header, every
// read bounded by the file, and gives up on anything it does not understand.
class KRMClassicLayout
{
public:
    KRMClassicLayout();

    // False: not a classic-format file, or a header this cannot follow
    // ("cannot tell"). The other calls then know no variable.
    bool read(const std::string& path);

    // Exactly one variable of this name is in the header.
    bool hasVariable(const std::string& name) const;

    // Every value of the variable lies inside the file. False also for a
    // variable that hasVariable does not know.
    bool isComplete(const std::string& name) const;

    // The rows along the variable's outermost dimension (the records of a
    // record variable) that the header promises, and how many of them from
    // the first on lie wholly inside the file. A scalar is one row.
    uint64_t getNumberOfRows(const std::string& name) const;
    uint64_t getCompleteRows(const std::string& name) const;

    // The rows of which at least a first byte lies inside the file: the
    // complete ones and one cut in the middle, if any.
    uint64_t getBegunRows(const std::string& name) const;

    // Where row t of the variable lies in the file: its first byte and its
    // length. False for a variable hasVariable does not know or a row past
    // the header's count.
    bool getRowExtent(const std::string& name, uint64_t t, uint64_t& offset, uint64_t& bytes) const;

    // The longest name of a dimension or a variable in the header, in bytes.
    uint64_t getLongestName() const { return _longestName; }

protected:
    struct Variable
    {
        std::string name;
        bool named;          // false: a name too long to be one we look for
        bool record;
        uint64_t begin;
        uint64_t rows;       // records for a record variable
        uint64_t rowBytes;   // the data of one row, without padding
        uint64_t rowStride;  // from one row to the next: the record size for a record variable
    };

    const Variable* find(const std::string& name) const;

    uint64_t _fileSize;
    uint64_t _longestName;
    std::vector<Variable> _variables;
};

#endif
