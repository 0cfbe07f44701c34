#pragma once

// The outcome of one sector or page read, ordered by severity: a page's outcome is the largest of
// its four sectors'.

#include "NetworkEnums.h"

#include <cstdint>

enum class FlashReadResult : uint8_t {
    Ok = 0, // data valid
    Corrected = 1, // data valid, the logger corrected bit errors
    Unreadable = 2, // no usable data; callers skip it
    CorrectedMany = 3, // data valid, the logger corrected many bit errors
    Failed = 4, // no answer: link error, refused, aborted, or no link
};

constexpr FlashReadResult worseOf(FlashReadResult a, FlashReadResult b)
{
    return a < b ? b : a;
}

constexpr bool hasData(FlashReadResult r)
{
    return r == FlashReadResult::Ok || r == FlashReadResult::Corrected || r == FlashReadResult::CorrectedMany;
}

// The logger's read status of a sector (a Network::ReadStatus value) as seen by the reader.
constexpr FlashReadResult flashReadResultFromStatus(uint16_t status)
{
    switch (Network::ReadStatus(status)) {
    case Network::ReadStatus::Ok:
        return FlashReadResult::Ok;
    case Network::ReadStatus::EccCorrected:
        return FlashReadResult::Corrected;
    case Network::ReadStatus::ReadFailure:
        return FlashReadResult::Unreadable;
    case Network::ReadStatus::EccCorrectedMany:
        return FlashReadResult::CorrectedMany;
    default:
        return FlashReadResult::Failed;
    }
}

// True for the statuses whose sector data are valid (and may be cached).
constexpr bool isDataStatus(uint16_t status)
{
    return status == uint16_t(Network::ReadStatus::Ok)
        || status == uint16_t(Network::ReadStatus::EccCorrected)
        || status == uint16_t(Network::ReadStatus::EccCorrectedMany);
}
