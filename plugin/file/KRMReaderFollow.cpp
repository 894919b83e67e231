// The records appended to a file that is followed while it is written.
#include "KRMReader.h"
#include "NetcdfLock.h"

#include <netcdf.h>

#include <algorithm>
#include <climits>

// Compares the file with the known count of steps and fills records with the outcome. It works
// from the cheapest check to the dearest: the file's identity, then the header through nc_sync,
// then the rows the file's length really holds. Each early return leaves steps at known and times
// empty.
void KRMReader::checkRecords(size_t known, Records& records)
{
    records.state = Records::SAME;
    records.steps = known;
    records.first = known;
    records.times.clear();
    records.message.clear();
    if (!_follow || !_valid) return;

    // Before netCDF reads the header again: another run's would not fit ours.
    std::string message;
    if (!_fileWatch->isSameFile(message))
    {
        records.state = Records::REPLACED;
        records.message = message.empty() ? *_filename + ": the file was written over" : message;
        return;
    }

    size_t count = 0;
    {
        NetcdfLock lock;
        int status = nc_sync(_ncid);
        if (status == NC_NOERR) status = nc_inq_dimlen(_ncid, _ntimestepsid, &count);
        if (status != NC_NOERR)
        {
            records.state = Records::FAILED;
            records.message = *_filename + ": cannot read the header again: " + nc_strerror(status);
            return;
        }
    }

    // netCDF counts the records its header claims; only whole rows are read.
    std::unique_ptr<KRMFileLayout> layout = describeFileLayout(*_filename, getLayoutChoice());
    if (!layout->canBeFollowed() || layout->getBegunWaterRows() == KRMFileLayout::ALL_ROWS ||
        layout->getCompleteTimes() == KRMFileLayout::ALL_ROWS)
    {
        records.state = Records::FAILED;
        records.message = *_filename + ": its header can no longer be read";
        return;
    }
    // Steps are numbered with unsigned int elsewhere in the reader, so counts are capped there
    // before they are narrowed to size_t.
    const uint64_t limit = std::min<uint64_t>(count, UINT_MAX);
    const size_t complete = static_cast<size_t>(std::min<uint64_t>(layout->getCompleteWaterRows(), limit));
    // A step counts once its water row has begun and its time is whole. With 12 records claimed,
    // 12 rows begun and 11 times complete, stored is 11.
    const size_t stored = static_cast<size_t>(std::min<uint64_t>(std::min(layout->getBegunWaterRows(),
                                                                          layout->getCompleteTimes()), limit));
    if (stored < known || complete < _completeStageRows)
    {
        records.state = Records::CUT;
        records.message = *_filename + ": the file was cut short while it was followed";
        return;
    }
    // readStageRow refuses any step at or past this count, so a step whose row has only begun is
    // announced but not yet read.
    if (complete > _completeStageRows) _completeStageRows = complete;

    // The newest known step's time again: a writer may set it last.
    records.first = known > 0 ? known - 1 : 0;
    records.steps = stored;
    if (stored > records.first)
    {
        records.times.resize(stored - records.first);
        int status = _layout->readTimes(_ncid, _timeid, records.first, stored - records.first, records.times.data());
        NetcdfLock lock;
        if (status != NC_NOERR)
        {
            records.state = Records::FAILED;
            records.message = *_filename + ": cannot read the times of the new steps: " + nc_strerror(status);
            return;
        }
    }
    // SAME can still carry a time: with known and stored both 10, times holds step 9's value, read
    // again.
    records.state = stored > known ? Records::GREW : Records::SAME;
}
